// The start screen: the program's name on a band with the start-up state,
// a close and a full-screen button; Escape closes, F11 goes full screen.
import QtQuick
import "js/Model.js" as Model

Item {
    id: stage
    width: 1280
    height: 720
    focus: true

    property var classes: Model.classes

    // The model the program reads and sets.
    QtObject {
        id: model
        objectName: "model"
        property int versionMajor: 0
        property int versionMinor: 99
        property int buildNumber: 14
        property bool isSignedIn: false
        property int mediaFileRecognised: 0
        property int mediaFilePending: 0
        property int mediaFileUnknown: 0
        property int mediaFileDownloads: 0
        property bool errorVisible: false

        function getCurrentScreen() { return startScreen }
        function isErrorScreenVisible() { return errorVisible }
        function setMediaPlaying(playing) { return true }
        function setProfiles(profiles) { return true }
        function setSocialFeeds(feeds) { return true }
        function setSocialNotificationBubble(count) { return true }
        function showSocialAlert(item) { return true }
    }

    // What the program shows on the screen through. QML method names start
    // in lower case: the kit finds "DisplayErrorScreen" as displayErrorScreen.
    Item {
        id: invoker
        objectName: "invoker"
        function displayErrorScreen(message, markShown, labels, ids, flag) {
            model.errorVisible = true
            status.text = message
            return true
        }
        function setFullScreenBtnVisible() { fullScreenButton.visible = true; return true }
        function setRestoreScreenBtnVisible() { fullScreenButton.visible = false; return true }
        function backToPreviousPage() { return true }
        function confirmConnectedForEditProfilePage(connected) { return true }
    }

    Item {
        id: startScreen
        objectName: "startScreen"
        property int screenIndex: 0
        function onZorvaReady() { status.text = "Ready"; return true }
    }

    Rectangle {
        id: band
        x: 0; y: 250; width: 1280; height: 220
        color: "#B0101C30"
        Text {
            id: title
            x: 0; y: 20; width: 1280; height: 110
            text: "ZORVA"
            color: "white"
            font.family: "DejaVu Sans"
            font.pixelSize: 96
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        Text {
            id: status
            x: 0; y: 150; width: 1280; height: 50
            text: "Starting\u2026"
            color: "#B0C4DE"
            font.family: "DejaVu Sans"
            font.pixelSize: 32
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    Rectangle {
        id: closeButton
        x: 20; y: 20; width: 60; height: 40
        color: "#60FF4040"
        MouseArea { anchors.fill: parent; onClicked: ExternalInterface.call("OnCloseApp") }
    }
    Rectangle {
        id: fullScreenButton
        x: 1200; y: 20; width: 60; height: 40
        color: "#60FFFFFF"
        MouseArea { anchors.fill: parent; onClicked: ExternalInterface.call("OnFullScreen") }
    }

    Keys.onPressed: function (event) {
        if (event.key === Qt.Key_Escape) {
            ExternalInterface.call("OnCloseApp")
            event.accepted = true
        } else if (event.key === Qt.Key_F11) {
            ExternalInterface.call("OnFullScreen")
            event.accepted = true
        }
    }

    // The program answers calls once the movie runs: the first frame.
    Timer {
        interval: 0
        running: true
        onTriggered: {
            ExternalInterface.call("SetExternalInvoker", invoker)
            ExternalInterface.call("SetZorvaModel", model)
            ExternalInterface.call("OnEnterScreen", 0)
        }
    }
}
