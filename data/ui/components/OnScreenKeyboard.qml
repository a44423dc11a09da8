// The on-screen keyboard: keys walked with the arrows by rows and columns,
// Enter types the key under the focus; "Done" (or Back) returns to the field.
pragma ComponentBehavior: Bound
import QtQuick
import "../js/Typing.js" as Typing

Rectangle {
    id: keyboard
    property var target: null
    property bool shifted: false
    readonly property var keys: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "0",
        "q", "w", "e", "r", "t", "y", "u", "i", "o", "p",
        "a", "s", "d", "f", "g", "h", "j", "k", "l", "@",
        "z", "x", "c", "v", "b", "n", "m", ".", "-", "_",
        "Aa", "Space", "⌫", "Done"]
    visible: false
    anchors.fill: parent
    color: Theme.keyboardShade
    z: 50

    // Columns each key of the last row takes.
    readonly property var lastRowSpans: [2, 4, 2, 2]
    function firstOfRow(row) { return row * 10; }
    function rowLength(row) { return row < 4 ? 10 : lastRowSpans.length; }
    function placeOf(index) {
        if (index < 40) return { row: Math.floor(index / 10), column: index % 10, span: 1 };
        var column = 0;
        for (var i = 40; i < index; ++i) column += lastRowSpans[i - 40];
        return { row: 4, column: column, span: lastRowSpans[index - 40] };
    }
    function indexAt(row, column) {
        if (row < 4) return row * 10 + column;
        var start = 0;
        for (var i = 0; i < lastRowSpans.length; ++i) {
            if (column < start + lastRowSpans[i]) return 40 + i;
            start += lastRowSpans[i];
        }
        return keys.length - 1;
    }

    function open(field) {
        target = field;
        visible = true;
        grid.setIndex(10);
        takeFocus();
    }
    function takeFocus() { grid.forceActiveFocus(); }
    // Done hands the text on; Back only returns to the field.
    function close(done) {
        visible = false;
        var field = target;
        target = null;
        if (field) {
            field.forceActiveFocus();
            if (done) field.submitted();
        }
    }
    function handleKey(event) {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) { event.accepted = true; close(false); }
        else if (event.key === Qt.Key_Backspace) { event.accepted = true; if (target) target.text = target.text.slice(0, -1); }
        else if (event.key === Qt.Key_Home) { event.accepted = true; }
        else if (target && event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter) {
            var typed = Typing.typed(event, Qt.Key_unknown, Qt.ShiftModifier, Qt.ControlModifier, Qt.AltModifier);
            if (typed !== "") { event.accepted = true; target.text += typed; }
        }
    }
    function press(index) {
        if (!target) return;
        var key = keys[index];
        if (key === "Done") close(true);
        else if (key === "Space") target.text += " ";
        else if (key === "⌫") target.text = target.text.slice(0, -1);
        else if (key === "Aa") shifted = !shifted;
        else target.text += shifted ? key.toUpperCase() : key;
    }

    MouseArea { anchors.fill: parent }
    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 40
        width: 1000; height: 540
        radius: 16
        color: Theme.panel
        Rectangle {
            x: 40; y: 24; width: parent.width - 80; height: 64; radius: 10
            color: Theme.background
            PlainLabel {
                x: 20; anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 40
                text: keyboard.target ? (keyboard.target.secret ? "•".repeat(keyboard.target.text.length) : keyboard.target.text) : ""
                color: Theme.text; font.family: Theme.font; font.pixelSize: Theme.bodySize
                elide: Text.ElideLeft
            }
        }
        // Five rows of ten columns; the last row's four keys are wider, so
        // that each key has one above or below it: Up and Down keep to the
        // column, Left and Right stay in the row (both wrap).
        Item {
            id: grid
            x: 40; y: 110
            width: 920; height: 400
            property int currentIndex: 0
            // The column Up and Down keep, also through a wide key.
            property int column: 0
            function setIndex(index) {
                currentIndex = index;
                var place = keyboard.placeOf(index);
                if (column < place.column || column >= place.column + place.span) column = place.column;
            }
            function moveAcross(step) {
                var place = keyboard.placeOf(currentIndex);
                var first = keyboard.firstOfRow(place.row), count = keyboard.rowLength(place.row);
                currentIndex = first + (currentIndex - first + step + count) % count;
                column = keyboard.placeOf(currentIndex).column;
            }
            function moveAlong(step) {
                var row = (keyboard.placeOf(currentIndex).row + step + 5) % 5;
                currentIndex = keyboard.indexAt(row, column);
            }
            Repeater {
                model: keyboard.keys.length
                delegate: Item {
                    id: cell
                    required property int index
                    property string key: keyboard.keys[index]
                    property var place: keyboard.placeOf(index)
                    property bool current: grid.currentIndex === index
                    x: place.column * 92; y: place.row * 80
                    width: place.span * 92
                    height: 80
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 6
                        radius: 8
                        color: cell.current ? Theme.focus : Theme.panelLight
                        PlainLabel {
                            anchors.centerIn: parent
                            text: keyboard.shifted && cell.key.length === 1 ? cell.key.toUpperCase() : cell.key
                            color: cell.current ? Theme.textOnFocus : Theme.text
                            font.family: Theme.font; font.pixelSize: cell.key.length > 1 ? Theme.smallSize : Theme.bodySize
                        }
                        MouseArea { anchors.fill: parent; onClicked: { grid.setIndex(cell.index); keyboard.press(cell.index); } }
                    }
                }
            }
            Keys.onLeftPressed: moveAcross(-1)
            Keys.onRightPressed: moveAcross(1)
            Keys.onUpPressed: moveAlong(-1)
            Keys.onDownPressed: moveAlong(1)
            Keys.onReturnPressed: keyboard.press(currentIndex)
            Keys.onEnterPressed: keyboard.press(currentIndex)
            // Typed characters, Back and Backspace, before the grid's own keys.
            Keys.onPressed: function (event) { keyboard.handleKey(event); }
        }
    }
}
