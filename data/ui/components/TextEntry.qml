// A text field for the remote and the keyboard: typing on a keyboard goes
// straight in, Enter opens the on-screen keyboard for the arrow keys.
import QtQuick
import "../js/Typing.js" as Typing

Rectangle {
    id: entry
    property string text: ""
    property string placeholder: ""
    property bool secret: false
    property App app: null
    signal submitted()
    width: 560
    height: 68
    radius: 10
    color: Theme.panel
    border.color: activeFocus ? Theme.focus : Theme.panelLight
    border.width: activeFocus ? 4 : 2
    activeFocusOnTab: true

    PlainLabel {
        x: 20
        width: parent.width - 40
        anchors.verticalCenter: parent.verticalCenter
        text: entry.text === "" ? entry.placeholder : (entry.secret ? "•".repeat(entry.text.length) : entry.text)
        color: entry.text === "" ? Theme.dim : Theme.text
        font.family: Theme.font
        font.pixelSize: Theme.bodySize
        elide: Text.ElideLeft
    }
    Rectangle {
        visible: entry.activeFocus
        width: 3; height: 36
        anchors.verticalCenter: parent.verticalCenter
        x: Math.min(parent.width - 20, 22 + Math.max(0, entry.text.length) * 17)
        color: Theme.focus
    }
    Keys.onPressed: function (event) {
        if (event.key === Qt.Key_Backspace) {
            if (entry.text.length > 0) { entry.text = entry.text.slice(0, -1); event.accepted = true; }
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true;
            if (entry.app) entry.app.openKeyboard(entry); else entry.submitted();
        } else {
            var typed = Typing.typed(event, Qt.Key_unknown, Qt.ShiftModifier, Qt.ControlModifier, Qt.AltModifier);
            if (typed !== "") { entry.text += typed; event.accepted = true; }
            else if (event.key === Qt.Key_unknown) event.accepted = true;
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: { entry.forceActiveFocus(); if (entry.app) entry.app.openKeyboard(entry); }
    }
}
