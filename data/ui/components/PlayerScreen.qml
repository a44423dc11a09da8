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
    function stop() { app.call("OnMediaStopBtnClick"); }
    function next() { if (player.enabled.nextButton) app.call("OnMediaPlayNextItem"); }
    function previous() { if (player.enabled.previousButton) app.call("OnMediaPlayPrevItem"); }
    function toggleMute() { player.muted = !player.muted; app.call("OnMuteButtonClicked", player.muted); }
    function volumeBy(step) {
        player.volume = Math.max(0, Math.min(100, player.volume + step));
        app.call("OnVolumeChanged", player.volume);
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
            { label: "◀◀", enabled: p.enabled.previousButton, run: function () { screen.previous(); } },
            { label: p.paused ? "▶" : "❚❚", enabled: true, run: function () { screen.togglePause(); } },
            { label: "■", enabled: true, run: function () { screen.stop(); } },
            { label: "▶▶", enabled: p.enabled.nextButton, run: function () { screen.next(); } },
            { label: p.shuffle ? "Shuffle on" : "Shuffle", enabled: p.enabled.shuffleButton, run: function () { p.shuffle = !p.shuffle; screen.app.call("OnMediaShuffle", p.shuffle); } },
            { label: p.loop ? "Loop on" : "Loop", enabled: p.enabled.loopButton, run: function () { p.loop = !p.loop; screen.app.call("OnMediaLoop", p.loop); } },
            { label: p.muted ? "Sound" : "Mute", enabled: true, run: function () { screen.toggleMute(); } },
            { label: "Vol −", enabled: true, run: function () { screen.volumeBy(-10); } },
            { label: "Vol +", enabled: true, run: function () { screen.volumeBy(10); } }
        ];
        if (video) list.push({ label: screen.zoomed ? "Fit" : "Zoom", enabled: p.enabled.zoomButton, run: function () { screen.zoomed = !screen.zoomed; screen.app.call("OnZoom", screen.zoomed); } });
        return list;
    }
    // Pause, and the media keys where they arrive, act at once, also while
    // the controls are hidden: a person pressing Pause expects the film to
    // pause, not a menu to appear. Answers whether it acted.
    function transport(key) {
        if (!player) return false;
        switch (key) {
        case Qt.Key_MediaTogglePlayPause:
        case Qt.Key_Pause:
            togglePause(); return true;
        case Qt.Key_MediaPlay:
        case Qt.Key_Play:
            if (player.paused) togglePause();
            return true;
        case Qt.Key_MediaPause:
            if (!player.paused) togglePause();
            return true;
        case Qt.Key_MediaStop: stop(); return true;
        case Qt.Key_MediaNext: next(); return true;
        case Qt.Key_MediaPrevious: previous(); return true;
        case Qt.Key_VolumeUp: volumeBy(10); return true;
        case Qt.Key_VolumeDown: volumeBy(-10); return true;
        case Qt.Key_VolumeMute: toggleMute(); return true;
        }
        return false;
    }
    // Keys that leave the screen (Back, the main menu, full screen) belong
    // to the stage whether or not the controls show.
    function leaves(key) {
        return key === Qt.Key_Escape || key === Qt.Key_Backspace || key === Qt.Key_Back
            || key === Qt.Key_Home || key === Qt.Key_HomePage || key === Qt.Key_F11;
    }

    // ---- the controls come and go ----------------------------------------------
    // They go after a few seconds without a key while something plays (a
    // paused player keeps them), and any key brings them back.
    property bool controlsShown: true
    readonly property int idleMs: Theme.controlsIdle
    // The controls' opacity, faded on the movie's clock.
    property real shownLevel: controlsShown ? 1 : 0
    Behavior on shownLevel { NumberAnimation { duration: Theme.fade } }
    // The control row that had the focus when they went: it gets it back.
    property Item focusBeforeHiding: null
    headingOpacity: video ? shownLevel : 1

    function stillActive() {
        if (!controlsShown) showControls();
        idleClock.restart();
    }
    function hideControls() {
        if (!controlsShown || !player || player.paused) return;
        focusBeforeHiding = head.activeFocus ? head : (extras.activeFocus ? extras : buttons);
        // A box over the screen (an error, the keyboard) keeps the keys.
        if (screen.activeFocus) keyCatcher.forceActiveFocus();
        else keyCatcher.focus = true;
        controlsShown = false;
    }
    function showControls() {
        controlsShown = true;
        var target = focusBeforeHiding !== null ? focusBeforeHiding : buttons;
        if (keyCatcher.activeFocus) target.forceActiveFocus();
        else target.focus = true;
    }
    // The quiet time runs as an animation, so that it follows the movie's
    // clock (a timer alone may follow the wall clock).
    property real quietSoFar: 0
    NumberAnimation {
        id: idleClock
        target: screen; property: "quietSoFar"; from: 0; to: 1
        duration: screen.idleMs
        running: true
        onFinished: screen.hideControls()
    }
    // Pausing keeps the controls; playing again starts their time anew, as
    // does the next item.
    onItemChanged: stillActive()
    Connections {
        target: screen.player
        function onPausedChanged() { screen.stillActive(); }
        // The program's word on the playing sits with the play head.
        function onNoticeChanged() { if (screen.player.notice !== "") screen.stillActive(); }
    }
    // While the controls are hidden this has the focus: a key only brings
    // them back (the media keys also act, the leaving keys go on).
    Item {
        id: keyCatcher
        objectName: "playerKeyCatcher"
        Keys.onPressed: function (event) {
            if (screen.leaves(event.key)) return;
            event.accepted = true;
            // Space pauses a film as on every player; with the controls on
            // show it presses the focused button instead.
            if (event.key === Qt.Key_Space) screen.togglePause();
            else screen.transport(event.key);
            screen.stillActive();
        }
    }
    // Keys the controls did not take: the media keys, and the time starts anew.
    Keys.onPressed: function (event) {
        if (!screen.leaves(event.key) && screen.transport(event.key)) event.accepted = true;
        screen.stillActive();
    }

    // A button pressed counts as a key for the controls' time.
    function active(list) {
        return list.map(function (entry) {
            return { label: entry.label, enabled: entry.enabled,
                     run: function () { screen.stillActive(); entry.run(); } };
        });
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

    // A playing video shows through; its controls sit on a dark band that
    // goes with them. The band lies under everything, the heading too (which
    // it would otherwise dim to a grey shadow of itself).
    Rectangle {
        z: -2
        visible: screen.video && opacity > 0
        opacity: screen.shownLevel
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
    // The play head and the player's word; over a video they sit just above
    // the buttons and go with them, beside the cover for music they stay.
    Column {
        id: infoColumn
        objectName: "playerInfo"
        x: screen.video ? Theme.margin : 430
        y: screen.video ? controlsColumn.y - 12 - height : 170
        width: Theme.stageWidth - x - Theme.margin
        spacing: 14
        opacity: screen.video ? screen.shownLevel : 1
        visible: opacity > 0
        PlainLabel {
            visible: !screen.video
            width: parent.width
            text: screen.item ? Model.shown(Model.text(screen.item.parentTitle)) : ""
            // The album's name whole: a long one takes a second line.
            wrapMode: Text.WordWrap; maximumLineCount: 2
            color: Theme.dim; font.family: Theme.font; font.pixelSize: Theme.bodySize; elide: Text.ElideRight
        }
        // The play head: Left and Right seek while it has the focus.
        FocusScope {
            id: head
            width: parent.width; height: 60
            onActiveFocusChanged: if (activeFocus) screen.stillActive()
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
                        screen.stillActive();
                        if (screen.player.duration > 0) screen.seekBy(mouse.x / width * screen.player.duration - screen.player.position);
                    }
                }
            }
            PlainLabel {
                y: 38
                width: parent.width
                text: screen.player ? Model.clock(screen.player.position / 1000) + " / " + Model.clock(screen.player.duration / 1000)
                                      + "      Volume " + (screen.player.muted ? "off" : screen.player.volume) : ""
                color: Theme.text; font.family: Theme.font; font.pixelSize: Theme.smallSize
                elide: Text.ElideRight
            }
            Keys.onLeftPressed: { screen.stillActive(); screen.seekBy(-10000); }
            Keys.onRightPressed: { screen.stillActive(); screen.seekBy(10000); }
            KeyNavigation.down: buttons
        }
        // An answer of the social buttons, else the program's word on the
        // playing (no sound output, say).
        PlainLabel {
            width: parent.width
            text: Model.shown(screen.message !== "" ? screen.message : (screen.player ? screen.player.notice : ""))
            visible: text !== ""
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: screen.message !== "" && screen.messageGood ? Theme.good : Theme.warn
            font.family: Theme.font; font.pixelSize: screen.message !== "" ? Theme.bodySize : Theme.smallSize
        }
    }
    // Two rows of buttons. A row wider than the stage (long labels, the
    // state words "on") is drawn a little smaller rather than cut: the
    // focused button grows by a few per cent, which the room left keeps on
    // the stage too.
    Column {
        id: controlsColumn
        objectName: "playerControls"
        x: Theme.margin
        y: screen.height - 24 - height
        width: screen.width - 2 * Theme.margin
        spacing: 14
        opacity: screen.shownLevel
        visible: screen.controlsShown || opacity > 0
        ButtonRow {
            id: buttons
            focus: true
            minWidth: 92
            current: 1
            fontSize: 26
            spacing: 12
            transformOrigin: Item.Left
            scale: Math.min(1, (controlsColumn.width - 16) / Math.max(1, width))
            actions: screen.player ? screen.active(screen.controls()) : []
            onCurrentChanged: screen.stillActive()
            onActiveFocusChanged: if (activeFocus) screen.stillActive()
            KeyNavigation.up: head
            KeyNavigation.down: extras
        }
        ButtonRow {
            id: extras
            KeyNavigation.up: buttons
            minWidth: 150
            fontSize: 26
            spacing: 12
            transformOrigin: Item.Left
            scale: Math.min(1, (controlsColumn.width - 16) / Math.max(1, width))
            actions: screen.active(screen.extraActions(screen.app !== null && screen.app.socialReady))
            onCurrentChanged: screen.stillActive()
            onActiveFocusChanged: if (activeFocus) screen.stillActive()
        }
    }
    // The subtitle of the moment: above the controls while they show, near
    // the foot of the stage when they are gone; never under them.
    Rectangle {
        id: subtitleBox
        objectName: "playerSubtitle"
        visible: screen.player !== null && screen.player.subtitle !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: screen.controlsShown ? screen.height - screen.subtitleFloor + 12 : 40
        width: Math.min(parent.width - 120, subtitleText.implicitWidth + 40)
        height: subtitleText.height + 16
        radius: 8
        color: Theme.shade
        PlainLabel {
            id: subtitleText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, screen.width - 160)
            text: screen.player !== null ? Model.shown(screen.player.subtitle) : ""
            color: Theme.white
            font.family: Theme.font
            font.pixelSize: 32
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
    // The top of what the controls cover: over a video the play head goes
    // with the buttons, beside the cover for music only the buttons.
    readonly property real subtitleFloor: video ? infoColumn.y : controlsColumn.y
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
        onPressed: screen.stillActive()
        onPositionChanged: {
            screen.stillActive();
            if (screen.video) screen.app.call("MouseShow", true);
        }
    }
}
