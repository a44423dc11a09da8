// The error screen: the program's text and its buttons; a press reports the
// button's id and then that the screen was dismissed.
import QtQuick
import "../js/Model.js" as Model

Rectangle {
    id: error
    property App app: null
    property string message: ""
    property var labels: []
    property var ids: []
    property bool playback: false
    visible: false
    anchors.fill: parent
    color: Theme.errorShade
    z: 80

    function open(text, buttonLabels, buttonIds, fromPlayer) {
        message = text;
        labels = Model.toArray(buttonLabels);
        ids = Model.toArray(buttonIds);
        playback = fromPlayer;
        visible = true;
        buttons.current = 0;
        takeFocus();
    }
    function takeFocus() { buttons.forceActiveFocus(); }
    function press(index) {
        var id = index < ids.length ? Number(ids[index]) : 0;
        visible = false;
        if (app) {
            app.call("OnErrorScreenButtonPressed", id);
            app.call("OnErrorDismissed");
        }
        if (app) app.restoreFocus();
    }
    function actions() {
        var out = [];
        var count = Math.max(1, labels.length);
        for (var i = 0; i < count; ++i) {
            (function (index) {
                out.push({ label: index < error.labels.length ? String(error.labels[index]) : "Close", run: function () { error.press(index); } });
            })(i);
        }
        return out;
    }

    MouseArea { anchors.fill: parent }
    Rectangle {
        anchors.centerIn: parent
        width: 900; height: 380; radius: 18
        color: Theme.panel
        border.color: Theme.warn; border.width: 3
        PlainLabel {
            x: 50; y: 40; width: parent.width - 100; height: 200
            text: Model.shown(error.message)
            wrapMode: Text.WordWrap
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignHCenter
            color: Theme.text; font.family: Theme.font; font.pixelSize: Theme.bodySize + 2
        }
        ButtonRow {
            id: buttons
            anchors.horizontalCenter: parent.horizontalCenter
            y: 270
            actions: error.visible ? error.actions() : []
        }
    }
    Keys.onPressed: function (event) {
        // Back picks the button that closes (id 0) when there is one; it never
        // reaches the screens beneath while the box is open.
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Backspace || event.key === Qt.Key_Back
                || event.key === Qt.Key_Home || event.key === Qt.Key_HomePage) {
            event.accepted = true;
            for (var i = 0; i < ids.length; ++i) if (Number(ids[i]) === 0) { press(i); return; }
            // A box with one button that does not leave ZORVA (id 1): Back is that button.
            if (ids.length <= 1 && (ids.length === 0 || Number(ids[0]) !== 1)) press(0);
        }
    }
}
