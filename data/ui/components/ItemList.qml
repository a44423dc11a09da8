// A virtualised list of rows; `textOf(item, index)` and `detailOf(item)`
// give each row's two columns. Only the rows on screen exist.
pragma ComponentBehavior: Bound
import QtQuick
import "../js/Model.js" as Model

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
    highlightMoveDuration: Theme.listMove
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: true
    delegate: Rectangle {
        id: row
        required property int index
        property var item: list.items[index]
        property bool current: ListView.isCurrentItem && list.activeFocus
        width: list.width
        height: list.rowHeight
        radius: 8
        color: current ? Theme.focus : (index % 2 ? Theme.panel : "transparent")
        PlainLabel {
            x: 20
            width: parent.width * 0.68 - 20
            anchors.verticalCenter: parent.verticalCenter
            text: Model.shown(list.textOf.call(list, row.item, row.index))
            color: row.current ? Theme.textOnFocus : Theme.text
            font.family: Theme.font
            font.pixelSize: Theme.bodySize - 2
            font.bold: row.current
            elide: Text.ElideRight
        }
        PlainLabel {
            x: parent.width * 0.68
            width: parent.width * 0.32 - 20
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignRight
            text: Model.shown(list.detailOf.call(list, row.item))
            color: row.current ? Theme.dimOnFocus : Theme.dim
            font.family: Theme.font
            font.pixelSize: Theme.smallSize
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
