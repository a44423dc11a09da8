// The alert bubble for a new post or comment: shown for a while, then the
// program is told it is done so it can send the next one.
import QtQuick
import "../js/Model.js" as Model

Rectangle {
    id: bubble
    property App app: null
    property var item: null
    visible: opacity > 0
    opacity: 0
    z: 40
    width: 520; height: 130; radius: 14
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    anchors.margins: 30
    color: Theme.panel
    border.color: Theme.focus; border.width: 2
    Behavior on opacity { NumberAnimation { duration: Theme.fade } }

    function show(alertItem) {
        item = alertItem;
        opacity = 1;
        timer.restart();
    }
    Timer {
        id: timer
        interval: Theme.alertTime
        onTriggered: {
            bubble.opacity = 0;
            var done = bubble.item;
            bubble.item = null;
            if (bubble.app && done) bubble.app.call("OnSocialAlertComplete", done);
        }
    }
    Poster {
        x: 16; y: 16; width: 98; height: 98
        glyph: "☺"
        address: bubble.item ? Model.text(bubble.item.image) : ""
    }
    Column {
        x: 130; y: 18; width: parent.width - 150
        spacing: 6
        PlainLabel {
            width: parent.width
            text: bubble.item ? Model.shown(Model.text(bubble.item.name, "A friend")) : ""
            color: Theme.focus; font.family: Theme.font; font.pixelSize: Theme.smallSize; font.bold: true
            elide: Text.ElideRight
        }
        PlainLabel {
            width: parent.width
            text: bubble.item ? Model.shown(Model.text(bubble.item.comment)) : ""
            color: Theme.text; font.family: Theme.font; font.pixelSize: Theme.smallSize
            wrapMode: Text.WordWrap; maximumLineCount: 2; elide: Text.ElideRight
        }
    }
}
