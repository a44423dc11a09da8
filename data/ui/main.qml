// The ZORVA ten-foot interface. The root item is the stage (1280x720, scaled
// by the player); it is also the invoker the program calls back on.
pragma ComponentBehavior: Bound
import QtQuick
import "js/Model.js" as Model
import "js/Screens.js" as Screens
import "components"

Item {
    id: root
    width: Theme.stageWidth
    height: Theme.stageHeight
    focus: true

    // Classes the program creates by name.
    property var classes: Model.classTable()

    // State the program sets through the model.
    property bool signedIn: false
    property int mediaRecognised: 0
    property int mediaPending: 0
    property int mediaUnknown: 0
    property int mediaDownloads: 0
    property bool mediaPlaying: false
    property var profiles: []
    property var socialFeed: []
    property int unreadPosts: 0

    // State of the movie itself.
    property bool zorvaReady: false
    property bool hasFolders: true
    property bool isMain: true
    property bool fullScreen: false
    property string currentProfileId: ""
    property string currentProfileName: ""
    property string currentName: ""
    property var currentParams: ({})
    property var history: []
    // Items of the screen on show by id (forgotten when it goes, so a long
    // list's objects can be collected), and those of the list playing.
    property var knownItems: ({})
    property var playingItems: ({})
    property int screenSerial: 0
    property var queue: []

    // Check in, Like and Share work only for a signed-in profile linked to Facebook.
    readonly property bool socialReady: signedIn && profileLinked(profiles, currentProfileId)
    function profileLinked(list, id) {
        for (var i = 0; i < list.length; ++i)
            if (list[i] && String(list[i].id) === id) return list[i].facebookConnected === true;
        return false;
    }

    readonly property bool keyboardOpen: keyboard.visible
    readonly property bool leaving: confirmExit.visible

    // The model object handed to the program: a plain object whose members
    // reach the properties above, so the program's writes update the screens.
    property var model: makeModel()

    function makeModel() {
        var m = {
            versionMajor: 0,
            versionMinor: 99,
            buildNumber: 14,
            getCurrentScreen: function () { return { onZorvaReady: function () { root.onReady(); return true; } }; },
            isErrorScreenVisible: function () { return errorScreen.visible; },
            SetMediaPlaying: function (playing) { root.mediaPlaying = !!playing; return true; },
            setProfiles: function (list) { root.profiles = Model.toArray(list || []); return true; },
            setSocialFeeds: function (list) { root.socialFeed = Model.toArray(list || []); return true; },
            setSocialNotificationBubble: function (count) { root.unreadPosts = Model.number(count, 0); return true; },
            showSocialAlert: function (item) { alert.show(item); return true; }
        };
        var bind = function (name, prop) {
            Object.defineProperty(m, name, {
                enumerable: true,
                get: function () { return root[prop]; },
                set: function (v) { root[prop] = v; }
            });
        };
        bind("isSignedIn", "signedIn");
        bind("mediaFileRecognised", "mediaRecognised");
        bind("mediaFilePending", "mediaPending");
        bind("mediaFileUnknown", "mediaUnknown");
        bind("mediaFileDownloads", "mediaDownloads");
        return m;
    }

    // ---- calls into the program -------------------------------------------------
    function call(name) {
        var args = [name];
        for (var i = 1; i < arguments.length; ++i) args.push(arguments[i]);
        // The program's interface is set on the movie's context by the player.
        var program = typeof ExternalInterface === "undefined" ? null : ExternalInterface; // qmllint disable unqualified
        if (!program) return undefined;
        return program.call.apply(program, args);
    }

    // The program serves one library request at a time: requests wait here.
    // `send(callback)` makes the call and answers whether it was accepted;
    // `done(list)` gets the list (again while it grows).
    function request(send, done) {
        queue.push({ send: send, done: done, screen: screenSerial });
        if (queue.length === 1) pump();
    }
    function pump() {
        if (queue.length === 0) return;
        var entry = queue[0];
        entry.callback = {
            addMediaFromZService: function (list) { root.delivered(entry, list); return true; },
            // A big list grows on the following frames; each frame that added
            // rows (and the end of the list) comes here.
            updateMediaFromZService: function (list, firstNew) { root.delivered(entry, list); return true; }
        };
        if (entry.send(entry.callback) === false) {
            // Refused (the program is still busy): try again shortly.
            retry.start();
        }
    }
    function delivered(entry, list) {
        var items = list || [];
        // Rows for a screen already left are not kept.
        for (var i = entry.screen === screenSerial ? (entry.known || 0) : items.length; i < items.length; ++i) {
            var item = items[i];
            if (item && item.id !== undefined) knownItems[String(item.id)] = item;
        }
        entry.known = items.length;
        var growing = Model.isGrowing(list);
        safely(entry, items, growing);
        if (list && list.error) notice.show("Part of the list could not be read: " + list.error);
        if (!growing) finish(entry);
    }
    // The screen that asked may have been left meanwhile.
    function safely(entry, list, growing) {
        // A list that grows stays the same array: handing it again still
        // tells the screens' bindings (an assignment always notifies).
        try { entry.done(list, growing); } catch (e) { console.log("a list arrived for a screen already left: " + e); }
    }
    function finish(entry) {
        if (queue.length > 0 && queue[0] === entry) {
            queue.shift();
            pump();
        }
    }
    function getMedia(mediaType, parentId, filter, done) {
        request(function (cb) {
            return root.call("GetMedia", cb, { parentId: parentId === undefined ? null : parentId, mediaType: mediaType, filter: filter === undefined ? null : filter });
        }, done);
    }
    Timer { id: retry; interval: Theme.retryTime; onTriggered: root.pump() }
    function itemById(id) {
        var key = String(id);
        return playingItems[key] || knownItems[key];
    }

    // ---- screens and history ----------------------------------------------------
    function go(name, params) {
        if (currentName !== "") history.push({ name: currentName, params: currentParams });
        show(name, params || {});
    }
    function replace(name, params) { show(name, params || {}); }
    function show(name, params) {
        currentName = name;
        currentParams = params;
        knownItems = ({});
        ++screenSerial;
        // The program mirrors the screen first, so what the new screen asks
        // for on its way in reaches the program's side of that screen.
        call("OnEnterScreen", Screens.idOf(name));
        screens.setSource(Screens.fileOf(name), { app: root, params: params, screenName: name });
    }
    function back() {
        // Nothing to go back to (the main menu, a first screen): leave, after asking.
        if (history.length === 0) {
            if (currentName !== "Intro") confirmExit.open();
            return;
        }
        var previous = history.pop();
        show(previous.name, previous.params);
    }
    function home() {
        if (!zorvaReady) return;
        history = [];
        show("MainMenu", {});
    }
    // The screen on show (typed loosely: each screen offers its own functions).
    property var shown: screens.item
    function currentScreen() { return shown; }

    function onReady() {
        if (zorvaReady) return;
        zorvaReady = true;
        call("OnMediaPlayerInit", playerObject);
        isMain = call("IsZORVAMain") !== false;
        hasFolders = call("HasWatchFolders") === true;
        var loggedIn = call("IsLoggedIn");
        if (loggedIn === true) signedIn = true;
        history = [];
        if (signedIn) {
            show("LogInChangeProfile", { first: true });
        } else if (call("IsSignInSkipped") === true) {
            // They chose to go on without an account: no welcome at every start.
            enterLibrary();
        } else {
            show("LogInFirstBoot", {});
        }
    }
    function enterLibrary() {
        history = [];
        hasFolders = call("HasWatchFolders") === true;
        show("MainMenu", {});
    }

    function play(items, start) {
        var list = [];
        var playing = {};
        for (var i = 0; i < items.length; ++i) {
            list.push(String(items[i].id));
            playing[String(items[i].id)] = items[i];
        }
        if (list.length === 0) return;
        playingItems = playing;
        var first = start === undefined ? items[0] : start;
        playerObject.current = first;
        playerObject.isVideo = first.type === "Movies" || first.type === "TV Shows";
        call("PlayMedia", list, String(first.id));
        go(playerObject.isVideo ? "MediaVideoplayer" : "MediaAudioPlayer", {});
    }

    function openKeyboard(target) { keyboard.open(target); }

    // The keys belong to the topmost open box, else to the screen on show.
    // Every box calls this when it closes: the screen beneath may have
    // changed while it was open (a box raised while a screen loads).
    function boxOnTop() {
        var boxes = [errorScreen, question, confirmExit, keyboard];
        for (var i = 0; i < boxes.length; ++i) if (boxes[i].visible) return boxes[i];
        return null;
    }
    readonly property bool errorOpen: errorScreen.visible
    function errorShowing() { return errorScreen.visible; }
    function restoreFocus() {
        var box = boxOnTop();
        if (box) box.takeFocus();
        else if (shown) shown.forceActiveFocus();
    }
    function toggleFullScreen() {
        if (fullScreen) { if (call("OnRestoreScreen") !== false) fullScreen = false; }
        else if (call("OnFullScreen") !== false) fullScreen = true;
    }

    // ---- the invoker's functions ------------------------------------------------
    // The program calls them with a capital first letter (DisplayErrorScreen);
    // QML methods start in lower case, and the player looks them up so.
    function displayErrorScreen(message, markShown, labels, ids, flag) {
        errorScreen.open(String(message), labels || [], ids || [], !!flag);
        return true;
    }
    function setFullScreenBtnVisible() { fullScreen = false; return true; }
    function setRestoreScreenBtnVisible() { fullScreen = true; return true; }
    function backToPreviousPage() { back(); return true; }
    function confirmConnectedForEditProfilePage(connected) {
        var screen = shown;
        if (screen && screen.facebookConfirmed !== undefined) screen.facebookConfirmed(!!connected);
        return true;
    }

    // ---- look -------------------------------------------------------------------
    // The background video plays under the movie; menus dim it, a playing
    // video shows through clear.
    Rectangle {
        anchors.fill: parent
        color: root.currentName === "MediaVideoplayer" ? "transparent" : Theme.background
        opacity: 0.82
    }
    Rectangle {
        anchors.fill: parent
        visible: root.currentName !== "MediaVideoplayer"
        gradient: Gradient {
            GradientStop { position: 0.0; color: Theme.glow }
            GradientStop { position: 1.0; color: Theme.clear }
        }
    }

    Loader {
        id: screens
        anchors.fill: parent
        focus: true
        // A box the program opened while the screen was loading keeps the keys.
        onLoaded: root.restoreFocus()
    }

    // Window buttons (mouse) in the top right corner.
    Row {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 10
        visible: root.currentName !== "MediaVideoplayer"
        Repeater {
            model: [{ glyph: root.fullScreen ? "▭" : "□", run: function () { root.toggleFullScreen(); } },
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
        visible: root.unreadPosts > 0 && root.currentName !== "MediaVideoplayer"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 18
        anchors.rightMargin: 130
        width: 44; height: 44; radius: 22
        color: Theme.warn
        PlainLabel { anchors.centerIn: parent; text: root.unreadPosts > 99 ? "99+" : String(root.unreadPosts); color: Theme.white; font.pixelSize: 20; font.bold: true }
    }

    SocialAlert { id: alert; app: root }
    OnScreenKeyboard { id: keyboard }
    ConfirmDialog {
        id: confirmExit
        app: root
        question: "Leave ZORVA?"
        yesLabel: "Leave"
        noLabel: "Stay"
        onAccepted: root.call("OnCloseApp")
    }
    ConfirmDialog {
        id: question
        property var onYes: null
        app: root
        onAccepted: if (onYes) onYes.call(root)
    }
    // Asks before something that cannot be undone.
    function confirm(text, yesLabel, run) {
        question.question = text;
        question.yesLabel = yesLabel;
        question.noLabel = "Cancel";
        question.onYes = run;
        question.open();
    }
    ErrorScreen { id: errorScreen; app: root }
    // A short notice at the foot of the screen.
    function tell(text) { notice.show(text); }
    property string lastNotice: ""
    Rectangle {
        id: notice
        function show(text) { noticeText.text = text; root.lastNotice = text; opacity = 1; noticeTimer.restart(); }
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
        Timer { id: noticeTimer; interval: Theme.noticeTime; onTriggered: notice.opacity = 0 }
    }

    Keys.onPressed: function (event) {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Backspace || event.key === Qt.Key_Back) {
            event.accepted = true;
            var screen = shown;
            if (screen && screen.goBack !== undefined && screen.goBack()) return;
            back();
        } else if (event.key === Qt.Key_Home || event.key === Qt.Key_HomePage) {
            event.accepted = true;
            home();
        } else if (event.key === Qt.Key_F11) {
            event.accepted = true;
            toggleFullScreen();
        }
    }

    // The player object the program drives; the player screens show it.
    property alias player: playerObject
    MediaPlayerObject { id: playerObject; app: root }

    // The first calls wait for the player's first frame (the program can
    // answer from then on).
    Timer {
        interval: 0
        running: true
        onTriggered: {
            root.call("SetExternalInvoker", root);
            root.call("SetZorvaModel", root.model);
            root.show("Intro", {});
        }
    }
}
