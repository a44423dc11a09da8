// A virtualised grid of tiles over a list of MediaFile objects. Only the
// tiles on screen exist; the model is the count, each tile reads its item.
pragma ComponentBehavior: Bound
import QtQuick
import "../js/Model.js" as Model

GridView {
    id: grid
    property var items: []
    property int itemCount: 0
    property string glyph: "▶"
    property real tileWidth: 210
    property real tileHeight: 300
    property bool showArtist: false
    signal activated(int index)
    model: itemCount
    cellWidth: tileWidth + 24
    cellHeight: tileHeight + 72
    clip: true
    focus: true
    keyNavigationWraps: false
    highlightFollowsCurrentItem: true
    preferredHighlightBegin: 40
    preferredHighlightEnd: height - 40
    highlightRangeMode: GridView.ApplyRange
    highlightMoveDuration: Theme.gridMove
    cacheBuffer: cellHeight
    boundsBehavior: Flickable.StopAtBounds
    delegate: Item {
        id: tile
        required property int index
        property var item: grid.items[index]
        property bool current: GridView.isCurrentItem && grid.activeFocus
        width: grid.cellWidth
        height: grid.cellHeight
        z: current ? 2 : 1
        Poster {
            id: art
            x: 12; y: 12
            width: grid.tileWidth
            height: grid.tileHeight
            glyph: grid.glyph
            address: tile.item ? Model.text(tile.item.thumbImageLarge, Model.text(tile.item.thumbImage)) : ""
            border.color: tile.current ? Theme.focus : "transparent"
            border.width: 5
            scale: tile.current ? 1.08 : 1.0
            Behavior on scale { NumberAnimation { duration: Theme.grow } }
        }
        PlainLabel {
            anchors.top: art.bottom
            anchors.topMargin: tile.current ? 18 : 8
            x: 8
            width: grid.tileWidth + 8
            text: tile.item ? Model.shown(Model.text(tile.item.title, "Untitled") + (grid.showArtist && Model.text(tile.item.artist) !== "" ? "\n" + tile.item.artist : "")) : ""
            color: tile.current ? Theme.focus : Theme.text
            font.family: Theme.font
            font.pixelSize: Theme.smallSize
            // Two lines at most, each held to the tile: a long title wraps,
            // and what does not fit ends in an ellipsis.
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 2
            horizontalAlignment: Text.AlignHCenter
        }
        MouseArea {
            anchors.fill: parent
            onClicked: { grid.currentIndex = tile.index; grid.forceActiveFocus(); grid.activated(tile.index); }
        }
    }
    // The focused entry always stays on the stage.
    onCurrentIndexChanged: positionViewAtIndex(currentIndex, GridView.Contain)
    Keys.onReturnPressed: activated(currentIndex)
    Keys.onEnterPressed: activated(currentIndex)
}
