// What the stage draws around and over its screens: the backdrop, the
// screens' place, the window buttons, the unread-posts badge, and the boxes
// (social alert, keyboard, questions, error screen, notices).
import QtQuick

Item {
    id: chrome
    required property App app
    anchors.fill: parent
    readonly property bool onVideo: app.currentName === "MediaVideoplayer"
    property alias screens: screenPlace
    property alias keyboard: keyboardBox
    property alias exitQuestion: confirmExit
    property alias question: questionBox
    property alias errorScreen: errorBox
    property alias alert: alertBox
    property alias notice: noticeBox

    // The background video plays under the movie; menus dim it, a playing
    // video shows through clear.
    Rectangle {
        anchors.fill: parent
        color: chrome.onVideo ? "transparent" : Theme.background
        opacity: 0.82
    }
    Rectangle {
        anchors.fill: parent
        visible: !chrome.onVideo
        gradient: Gradient {
            GradientStop { position: 0.0; color: Theme.glow }
            GradientStop { position: 1.0; color: Theme.clear }
        }
    }

    Loader {
        id: screenPlace
        anchors.fill: parent
        focus: true
        // A box the program opened while the screen was loading keeps the keys.
        onLoaded: chrome.app.restoreFocus()
    }

    // Window buttons (mouse) in the top right corner.
    Row {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 10
        visible: !chrome.onVideo
        Repeater {
            model: [{ glyph: chrome.app.fullScreen ? "▭" : "□", run: function () { chrome.app.toggleFullScreen(); } },
                    { glyph: "✕", run: function () { confirmExit.open(); } }]
            Rectangle {
                required property var modelData
                width: 44; height: 44; radius: 8
                color: mouse.containsMouse ? Theme.focus : Theme.glass
                PlainLabel { anchors.centerIn: parent; text: parent.modelData.glyph; color: Theme.text; font.pixelSize: 24 }
                MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; onClicked: parent.modelData.run() }
            }
        }
    }

    // The unread posts of the social feed.
    Rectangle {
        visible: chrome.app.unreadPosts > 0 && !chrome.onVideo
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 18
        anchors.rightMargin: 130
        width: 44; height: 44; radius: 22
        color: Theme.warn
        PlainLabel { anchors.centerIn: parent; text: chrome.app.unreadPosts > 99 ? "99+" : String(chrome.app.unreadPosts); color: Theme.white; font.pixelSize: 20; font.bold: true }
    }

    SocialAlert { id: alertBox; app: chrome.app }
    OnScreenKeyboard { id: keyboardBox }
    ConfirmDialog {
        id: confirmExit
        app: chrome.app
        question: "Leave ZORVA?"
        yesLabel: "Leave"
        noLabel: "Stay"
        onAccepted: chrome.app.call("OnCloseApp")
    }
    ConfirmDialog {
        id: questionBox
        property var onYes: null
        app: chrome.app
        onAccepted: if (onYes) onYes.call(chrome.app)
        function ask(text, yes, run) {
            question = text;
            yesLabel = yes;
            noLabel = "Cancel";
            onYes = run;
            open();
        }
    }
    ErrorScreen { id: errorBox; app: chrome.app }
    // A short notice at the foot of the screen.
    Rectangle {
        id: noticeBox
        function show(text) { noticeText.text = text; opacity = 1; noticeTimer.restart(); }
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: noticeText.implicitWidth + 60; height: 56; radius: 12
        color: Theme.panel
        border.color: Theme.warn; border.width: 2
        opacity: 0
        visible: opacity > 0
        z: 45
        PlainLabel { id: noticeText; anchors.centerIn: parent; color: Theme.text; font.family: Theme.font; font.pixelSize: Theme.smallSize }
        Timer { id: noticeTimer; interval: Theme.noticeTime; onTriggered: noticeBox.opacity = 0 }
    }
}
