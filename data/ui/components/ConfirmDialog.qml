// A question with two answers over the current screen.
import QtQuick

Rectangle {
    id: dialog
    property App app: null
    property string question: ""
    property string yesLabel: "Yes"
    property string noLabel: "No"
    signal accepted()
    visible: false
    anchors.fill: parent
    color: Theme.shade
    z: 60

    function open() {
        visible = true;
        takeFocus();
    }
    function takeFocus() { noButton.forceActiveFocus(); }
    function close() {
        visible = false;
        if (app) app.restoreFocus();
    }
    MouseArea { anchors.fill: parent }
    Rectangle {
        anchors.centerIn: parent
        width: 720; height: 300; radius: 18
        color: Theme.panel
        border.color: Theme.focus; border.width: 2
        PlainLabel {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 30
            // A long question (a folder's path) wraps inside the box.
            width: parent.width - 80
            height: 120
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            elide: Text.ElideMiddle
            maximumLineCount: 3
            fontSizeMode: Text.Fit
            minimumPixelSize: Theme.smallSize
            text: dialog.question
            color: Theme.text; font.family: Theme.font; font.pixelSize: Theme.titleSize - 6; font.bold: true
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 170
            spacing: 40
            FButton {
                id: yesButton
                label: dialog.yesLabel
                KeyNavigation.right: noButton
                onPressed: { dialog.close(); dialog.accepted(); }
            }
            FButton {
                id: noButton
                label: dialog.noLabel
                KeyNavigation.left: yesButton
                onPressed: dialog.close()
            }
        }
    }
    Keys.onPressed: function (event) {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Backspace || event.key === Qt.Key_Back
                || event.key === Qt.Key_Home || event.key === Qt.Key_HomePage) {
            event.accepted = true;
            close();
        }
    }
}
