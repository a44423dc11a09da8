// A button for the remote: Enter or a click presses it; the focused one
// is drawn larger with the focus colour.
import QtQuick

Rectangle {
    id: button
    property string label: ""
    property bool available: true
    property int fontSize: Theme.bodySize
    property int minWidth: 200
    signal pressed()
    width: Math.max(minWidth, caption.implicitWidth + 48)
    height: 64
    radius: 12
    color: activeFocus ? Theme.focus : (available ? Theme.panelLight : Theme.panel)
    scale: activeFocus ? 1.06 : 1.0
    opacity: available ? 1.0 : 0.5
    Behavior on scale { NumberAnimation { duration: Theme.grow } }
    activeFocusOnTab: true

    // The focus ring: a white rim behind the button. A border on the scaled
    // button left stray marks beside its rounded corners in the software
    // renderer.
    Rectangle {
        z: -2
        visible: button.activeFocus
        anchors.fill: parent
        anchors.margins: -3
        radius: button.radius + 3
        color: Theme.white
    }
    // The software renderer draws a rounded rectangle as corners and edges;
    // at a fractional scale a seam between them lets what lies behind show
    // through as a thin line: behind the fill lies its own colour, rounded
    // less so that the two seams never meet.
    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.margins: 1
        radius: button.radius / 2
        color: button.color
    }

    PlainLabel {
        id: caption
        anchors.centerIn: parent
        text: button.label
        color: button.activeFocus ? Theme.textOnFocus : Theme.text
        font.family: Theme.font
        font.pixelSize: button.fontSize
        font.bold: button.activeFocus
    }
    Keys.onPressed: function (event) {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            event.accepted = true;
            if (button.available) button.pressed();
        }
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onEntered: button.forceActiveFocus()
        onClicked: { button.forceActiveFocus(); if (button.available) button.pressed(); }
    }
}
