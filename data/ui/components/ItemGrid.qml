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
    // Below each poster: two lines of title, and one of artist where shown.
    cellHeight: tileHeight + 44 + Math.ceil(captionFont.height) * 2 + (showArtist ? Math.ceil(artistFont.height) : 0)
    FontMetrics { id: captionFont; font.family: Theme.font; font.pixelSize: Theme.smallSize }
    FontMetrics { id: artistFont; font.family: Theme.font; font.pixelSize: Theme.smallSize - 2 }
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
        // The caption: the title in two lines at most and the artist in one,
        // each ending in an ellipsis. The focused tile shows both whole on a
        // plate of its own, moved up over its poster as far as it needs.
        Rectangle {
            id: plate
            readonly property real below: art.y + art.height + (tile.current ? 18 : 8)
            x: 4
            y: tile.current ? Math.max(4, Math.min(below, tile.height - 4 - height)) : below
            width: grid.tileWidth + 16
            height: caption.implicitHeight + 8
            radius: 8
            color: tile.current ? Theme.background : "transparent"
            Column {
                id: caption
                x: 4; y: 4
                width: parent.width - 8
                PlainLabel {
                    // As many lines as the cell holds beside the artist's.
                    readonly property int focusedLines: Math.max(2, Math.floor((tile.height - 16 - (artist.visible ? artist.height : 0)) / captionFont.height))
                    width: parent.width
                    text: tile.item ? Model.shown(Model.titleOf(tile.item, "Untitled")) : ""
                    color: tile.current ? Theme.focus : Theme.text
                    font.family: Theme.font
                    font.pixelSize: Theme.smallSize
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    maximumLineCount: tile.current ? focusedLines : 2
                    horizontalAlignment: Text.AlignHCenter
                }
                PlainLabel {
                    id: artist
                    width: parent.width
                    visible: text !== ""
                    text: tile.item && grid.showArtist ? Model.shown(Model.text(tile.item.artist)) : ""
                    color: tile.current ? Theme.text : Theme.dim
                    font.family: Theme.font
                    font.pixelSize: Theme.smallSize - 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    maximumLineCount: tile.current ? 4 : 1
                    horizontalAlignment: Text.AlignHCenter
                }
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: { grid.currentIndex = tile.index; grid.forceActiveFocus(); grid.activated(tile.index); }
        }
    }
    // The focused entry always stays on the stage.
    onCurrentIndexChanged: {
        if (restoreTo < 0 && itemCount === seenCount) chosenIndex = currentIndex;
        positionViewAtIndex(currentIndex, GridView.Contain);
    }
    // The model is a count: each time a list that is still arriving grows,
    // the view starts over (count, then the first entry current, then count
    // again). The entry the person chose is put back once the list grew.
    property int chosenIndex: 0
    property int seenCount: 0
    property int restoreTo: -1
    Timer { id: restoreSoon; interval: 0; onTriggered: grid.restoreChosen() }
    function restoreChosen() {
        if (restoreTo < 0) return;
        var to = Math.min(restoreTo, count - 1);
        restoreTo = -1;
        currentIndex = to;
    }
    onCountChanged: {
        // A new count passes through none on its way.
        if (count === 0) return;
        if (followEnd) { currentIndex = count - 1; positionViewAtEnd(); }
        else if (seenCount > 0 && count > seenCount) {
            restoreTo = chosenIndex;
            restoreSoon.restart();
        } else if (count === seenCount) restoreChosen();
        seenCount = count;
    }
    Keys.onReturnPressed: activated(currentIndex)
    Keys.onEnterPressed: activated(currentIndex)
    // Page keys (a remote's page buttons arrive as these): a screenful up or
    // down, End to the last entry, Control+Home to the first (Home alone is the
    // main menu's). End stays at the end while a long list is still arriving.
    property bool followEnd: false
    Keys.onPressed: function (event) {
        // A screenful keeps the column: whole rows of whole cells.
        var page = Math.max(1, Math.floor(width / cellWidth)) * Math.max(1, Math.floor(height / cellHeight));
        var last = count - 1;
        var to = -1;
        if (event.key === Qt.Key_PageDown) to = Math.min(last, Math.max(currentIndex, 0) + page);
        else if (event.key === Qt.Key_PageUp) to = Math.max(0, currentIndex - page);
        else if (event.key === Qt.Key_End) to = last;
        else if (event.key === Qt.Key_Home && (event.modifiers & Qt.ControlModifier)) to = 0;
        else { followEnd = false; return; }
        event.accepted = true;
        followEnd = event.key === Qt.Key_End;
        if (to >= 0) currentIndex = to;
        // The last row whole, down to the grid's foot.
        if (followEnd) positionViewAtEnd();
    }
}
