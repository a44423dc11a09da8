// The start screen while the program finds the media server and signs in.
pragma ComponentBehavior: Bound
import QtQuick
import "../components"

Screen {
    id: intro
    property int waited: 0
    PlainLabel {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 230
        text: "ZORVA"
        color: Theme.text
        font.family: Theme.font; font.pixelSize: 110; font.bold: true; font.letterSpacing: 12
    }
    PlainLabel {
        id: status
        anchors.horizontalCenter: parent.horizontalCenter
        y: 400
        width: 1000
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: intro.waited < 10 ? "Starting…"
            : "The media server is not answering yet. ZORVA keeps looking for it; if it does not start, check that ZMediaServer is installed and can run."
        color: intro.waited < 10 ? Theme.dim : Theme.warn
        font.family: Theme.font; font.pixelSize: Theme.bodySize
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        // Below the status however many lines it takes.
        anchors.top: status.bottom
        anchors.topMargin: 40
        spacing: 18
        Repeater {
            model: 3
            Rectangle {
                required property int index
                width: 18; height: 18; radius: 9
                color: Theme.focus
                opacity: (intro.waited % 3) === index ? 1 : 0.3
            }
        }
    }
    Timer { interval: 1000; repeat: true; running: true; onTriggered: intro.waited++ }
}
