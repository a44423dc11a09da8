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
            color: row.current ? Theme.textOnFocus : Theme.text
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
            color: row.current ? Theme.dimOnFocus : Theme.dim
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
    onCurrentIndexChanged: {
        if (restoreTo < 0 && itemCount === seenCount) chosenIndex = currentIndex;
        positionViewAtIndex(currentIndex, ListView.Contain);
    }
    // The model is a count: each time a list that is still arriving grows,
    // the view starts over (count, then the first entry current, then count
    // again). The entry the person chose is put back once the list grew.
    property int chosenIndex: 0
    property int seenCount: 0
    property int restoreTo: -1
    Timer { id: restoreSoon; interval: 0; onTriggered: list.restoreChosen() }
    function restoreChosen() {
        if (restoreTo < 0) return;
        var to = Math.min(restoreTo, count - 1);
        restoreTo = -1;
        currentIndex = to;
    }
    onCountChanged: {
        // A new count passes through none on its way.
        if (count === 0) return;
        if (followEnd) currentIndex = count - 1;
        else if (seenCount > 0 && count > seenCount) {
            restoreTo = chosenIndex;
            restoreSoon.restart();
        } else if (count === seenCount) restoreChosen();
        seenCount = count;
    }
    Keys.onReturnPressed: activated(currentIndex)
    Keys.onEnterPressed: activated(currentIndex)
    // Page keys (a remote's page buttons arrive as these): a screenful up or
    // down, End to the last row, Control+Home to the first (Home alone is the
    // main menu's). End stays at the end while a long list is still arriving.
    property bool followEnd: false
    Keys.onPressed: function (event) {
        var page = Math.max(1, Math.floor(height / rowHeight));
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
    }
}
