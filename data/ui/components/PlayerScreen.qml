// The audio and video player screens over the media player object (the
// screens MediaAudioPlayer and MediaVideoplayer are this with their names).
import QtQuick
import "../components"
import "../js/Model.js" as Model

Screen {
    id: screen
    property var player: app ? app.player : null
    property var item: player ? player.current : null
    property bool video: screenName === "MediaVideoplayer"
    property string message: ""
    // The program's answers to the social buttons: only these two are a success.
    readonly property bool messageGood: message === "You Checked In" || message === "You Liked This"
    property int stars: item ? Math.max(0, Math.min(5, Math.round(Model.number(item.rating, 0)))) : 0
    property bool zoomed: false
    title: item ? Model.titleOf(item, "") : ""
    subtitle: item ? Model.text(item.artist, Model.text(item.parentTitle)) : ""

    // Answers of the social buttons.
    function onShowMessage(text) { message = String(text); messageTimer.restart(); return true; }
    function onCommentClickSuccess(post) { app.go("SocialResponse", { post: post }); return true; }

    function seekBy(ms) {
        if (!player || player.duration <= 0) return;
        var target = Math.max(0, Math.min(player.duration, player.position + ms));
        player.position = target;
        app.call("OnSeek", target);
    }
    function togglePause() {
        if (player.paused) { app.call("OnMediaPlayBtnClick"); player.paused = false; }
        else { app.call("OnMediaPauseBtnClick"); player.paused = true; }
    }
    function rate(value) {
        if (!item) return;
        item.rating = value;
        stars = value;
        app.call("OnRatingStarClicked", item);
    }
    function controls() {
        var p = player;
        var list = [
            { label: "◀◀", enabled: p.enabled.previousButton, run: function () { screen.app.call("OnMediaPlayPrevItem"); } },
            { label: p.paused ? "▶" : "❚❚", enabled: true, run: function () { screen.togglePause(); } },
            { label: "■", enabled: true, run: function () { screen.app.call("OnMediaStopBtnClick"); } },
            { label: "▶▶", enabled: p.enabled.nextButton, run: function () { screen.app.call("OnMediaPlayNextItem"); } },
            { label: p.shuffle ? "Shuffle on" : "Shuffle", enabled: p.enabled.shuffleButton, run: function () { p.shuffle = !p.shuffle; screen.app.call("OnMediaShuffle", p.shuffle); } },
            { label: p.loop ? "Loop on" : "Loop", enabled: p.enabled.loopButton, run: function () { p.loop = !p.loop; screen.app.call("OnMediaLoop", p.loop); } },
            { label: p.muted ? "Sound" : "Mute", enabled: true, run: function () { p.muted = !p.muted; screen.app.call("OnMuteButtonClicked", p.muted); } },
            { label: "Vol −", enabled: true, run: function () { p.volume = Math.max(0, p.volume - 10); screen.app.call("OnVolumeChanged", p.volume); } },
            { label: "Vol +", enabled: true, run: function () { p.volume = Math.min(100, p.volume + 10); screen.app.call("OnVolumeChanged", p.volume); } }
        ];
        if (video) list.push({ label: screen.zoomed ? "Fit" : "Zoom", enabled: p.enabled.zoomButton, run: function () { screen.zoomed = !screen.zoomed; screen.app.call("OnZoom", screen.zoomed); } });
        return list;
    }
    // Rating always; the social actions only where they can work.
    function extraActions(social) {
        var list = [{ label: stars > 0 ? "★".repeat(stars) + "☆".repeat(5 - stars) : "Rate ☆", run: function () { screen.rate(screen.stars >= 5 ? 1 : screen.stars + 1); } }];
        if (!social) return list;
        list.push({ label: "Check in", run: function () { screen.app.call("OnFacebookCheckinClicked", screen); } });
        list.push({ label: "Like", run: function () { screen.app.call("OnFacebookLikeClicked", screen); } });
        list.push({ label: "Share", run: function () { screen.app.call("OnFacebookShareClicked", screen); } });
        return list;
    }
    Component.onCompleted: {
        app.call("OnAutoCheckInTest");
        if (video) app.call("MouseShow", false);
    }
    Timer { id: messageTimer; interval: Theme.messageTime; onTriggered: screen.message = "" }

    // A playing video shows through; its controls sit on a dark band.
    Rectangle {
        visible: screen.video
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: Theme.videoTop }
            GradientStop { position: 0.25; color: Theme.clear }
            GradientStop { position: 0.6; color: Theme.clear }
            GradientStop { position: 1.0; color: Theme.videoBottom }
        }
    }
    Poster {
        visible: !screen.video
        x: Theme.margin; y: 150; width: 320; height: 320
        glyph: "♫"
        address: screen.item ? Model.text(screen.item.thumbImageLarge, Model.text(screen.item.thumbImage)) : ""
    }
    Column {
        x: screen.video ? Theme.margin : 430
        y: screen.video ? 400 : 170
        width: Theme.stageWidth - x - Theme.margin
        spacing: 14
        PlainLabel {
            visible: !screen.video
            width: parent.width
            text: screen.item ? Model.shown(Model.text(screen.item.parentTitle)) : ""
            color: Theme.dim; font.family: Theme.font; font.pixelSize: Theme.bodySize; elide: Text.ElideRight
        }
        // The play head: Left and Right seek while it has the focus.
        FocusScope {
            id: head
            width: parent.width; height: 60
            Rectangle {
                y: 20; width: parent.width; height: 14; radius: 7
                color: Theme.panelLight
                border.color: head.activeFocus ? Theme.focus : "transparent"; border.width: 3
                Rectangle {
                    height: parent.height; radius: 7
                    width: screen.player && screen.player.duration > 0 ? parent.width * Math.min(1, screen.player.position / screen.player.duration) : 0
                    color: Theme.focus
                }
                MouseArea {
                    anchors.fill: parent; anchors.margins: -12
                    onClicked: function (mouse) {
                        if (screen.player.duration > 0) screen.seekBy(mouse.x / width * screen.player.duration - screen.player.position);
                    }
                }
            }
            PlainLabel {
                y: 38
                text: screen.player ? Model.clock(screen.player.position / 1000) + " / " + Model.clock(screen.player.duration / 1000)
                                      + "      Volume " + (screen.player.muted ? "off" : screen.player.volume) : ""
                color: Theme.text; font.family: Theme.font; font.pixelSize: Theme.smallSize
            }
            Keys.onLeftPressed: screen.seekBy(-10000)
            Keys.onRightPressed: screen.seekBy(10000)
            KeyNavigation.down: buttons
        }
        // An answer of the social buttons, else the program's word on the
        // playing (no sound output, say).
        PlainLabel {
            width: parent.width
            text: Model.shown(screen.message !== "" ? screen.message : (screen.player ? screen.player.notice : ""))
            wrapMode: Text.WordWrap
            color: screen.message !== "" && screen.messageGood ? Theme.good : Theme.warn
            font.family: Theme.font; font.pixelSize: screen.message !== "" ? Theme.bodySize : Theme.smallSize
        }
    }
    Column {
        id: controlsColumn
        x: Theme.margin
        y: screen.video ? 540 : 500
        spacing: 18
        ButtonRow {
            id: buttons
            focus: true
            minWidth: 100
            current: 1
            fontSize: 26
            spacing: 14
            actions: screen.player ? screen.controls() : []
            KeyNavigation.up: head
            KeyNavigation.down: extras
        }
        ButtonRow {
            id: extras
            KeyNavigation.up: buttons
            minWidth: 150
            fontSize: 26
            actions: screen.extraActions(screen.app !== null && screen.app.socialReady)
        }
    }
    // The subtitle of the moment, over the video and above the controls.
    Rectangle {
        visible: screen.player !== null && screen.player.subtitle !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: controlsColumn.top
        anchors.bottomMargin: 12
        width: Math.min(parent.width - 120, subtitleText.implicitWidth + 40)
        height: subtitleText.implicitHeight + 16
        radius: 8
        color: Theme.shade
        PlainLabel {
            id: subtitleText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, screen.width - 160)
            text: screen.player !== null ? Model.shown(screen.player.subtitle) : ""
            color: Theme.white
            font.pixelSize: 32
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
    // Waiting for the player.
    Rectangle {
        visible: screen.player !== null && screen.player.spinner
        anchors.centerIn: parent
        width: 90; height: 90; radius: 45
        color: "transparent"
        border.color: Theme.focus; border.width: 8
        Rectangle { width: 24; height: 24; radius: 12; color: Theme.focus; x: 33; y: -8 }
        RotationAnimation on rotation { from: 0; to: 360; duration: Theme.spin; loops: Animation.Infinite; running: screen.player !== null && screen.player.spinner }
    }
    MouseArea {
        anchors.fill: parent
        z: -1
        hoverEnabled: screen.video
        onPositionChanged: if (screen.video) screen.app.call("MouseShow", true)
    }
}
