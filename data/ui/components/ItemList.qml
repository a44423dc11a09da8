// A virtualised list of rows; `textOf(item, index)` and `detailOf(item)`
// give each row's two columns. Only the rows on screen exist.
pragma ComponentBehavior: Bound
import QtQuick
import "../js/Model.js" as Model
import "../js/Theme.js" as Theme

ListView {
    id: list
    property var items: []
    property int itemCount: 0
    property var textOf: function (item, index) { return item ? String(item.title) : ""; }
    property var detailOf: function (item) { return ""; }
    property int rowHeight: 60
    signal activated(int index)
    model: itemCount
    clip: true
    focus: true
    highlightFollowsCurrentItem: true
    preferredHighlightBegin: rowHeight
    preferredHighlightEnd: height - rowHeight
    highlightRangeMode: ListView.ApplyRange
    highlightMoveDuration: 100
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: true
    delegate: Rectangle {
        id: row
        required property int index
        property var item: list.items[index]
        property bool current: ListView.isCurrentItem && list.activeFocus
        width: list.width
        // A row holds one line; the focused row grows to show its whole text.
        height: current ? Math.max(list.rowHeight, Math.max(title.implicitHeight, detail.implicitHeight) + 16) : list.rowHeight
        radius: 8
        color: current ? Theme.focus : (index % 2 ? Theme.panel : "transparent")
        PlainLabel {
            id: title
            x: 20
            // Without a detail the title has the whole row.
            width: (detail.text !== "" ? parent.width * 0.68 : parent.width - 20) - 20
            anchors.verticalCenter: parent.verticalCenter
            text: Model.shown(list.textOf.call(list, row.item, row.index))
            color: row.current ? "#101010" : Theme.text
            font.family: Theme.font
            font.pixelSize: Theme.bodySize - 2
            font.bold: row.current
            wrapMode: row.current ? Text.Wrap : Text.NoWrap
            maximumLineCount: row.current ? 6 : 1
            elide: Text.ElideRight
        }
        PlainLabel {
            id: detail
            x: parent.width * 0.68
            width: parent.width * 0.32 - 20
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignRight
            text: Model.shown(list.detailOf.call(list, row.item))
            color: row.current ? "#202020" : Theme.dim
            font.family: Theme.font
            font.pixelSize: Theme.smallSize
            wrapMode: row.current ? Text.Wrap : Text.NoWrap
            maximumLineCount: row.current ? 4 : 1
            elide: Text.ElideRight
        }
        MouseArea {
            anchors.fill: parent
            onClicked: { list.currentIndex = row.index; list.forceActiveFocus(); list.activated(row.index); }
        }
    }
    // The focused entry always stays on the stage.
    onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
    Keys.onReturnPressed: activated(currentIndex)
    Keys.onEnterPressed: activated(currentIndex)
}
