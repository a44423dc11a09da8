// The stage: the root of the movie, the object every screen and box calls
// (`app`), and the invoker the program calls back on. It keeps the
// program's state (ProgramModel), the way between screens (Navigator) and
// the library requests (Requests); what is drawn around the screens (the
// chrome: boxes, keyboard, notices) is given to it by the movie's main file,
// which answers the `...Asked` signals.
import QtQuick
import "../js/Model.js" as Model

Item {
    id: root
    width: Theme.stageWidth
    height: Theme.stageHeight
    focus: true

    // Classes the program creates by name.
    property var classes: Model.classTable()

    // State the program sets through the model.
    property alias signedIn: programModel.signedIn
    property alias mediaRecognised: programModel.mediaRecognised
    property alias mediaPending: programModel.mediaPending
    property alias mediaUnknown: programModel.mediaUnknown
    property alias mediaDownloads: programModel.mediaDownloads
    property alias mediaPlaying: programModel.mediaPlaying
    property alias profiles: programModel.profiles
    property alias socialFeed: programModel.socialFeed
    property alias unreadPosts: programModel.unreadPosts
    // The model object handed to the program.
    readonly property var model: programModel.object

    // State of the movie itself.
    property bool zorvaReady: false
    property bool hasFolders: true
    property bool isMain: true
    property bool fullScreen: false
    property string currentProfileId: ""
    property string currentProfileName: ""
    readonly property alias currentName: navigator.currentName
    readonly property alias currentParams: navigator.currentParams
    readonly property alias history: navigator.history
    readonly property alias knownItems: requests.knownItems
    // Items of the list playing, by id.
    property var playingItems: ({})

    // Check in, Like and Share work only for a signed-in profile linked to Facebook.
    readonly property bool socialReady: signedIn && profileLinked(profiles, currentProfileId)
    function profileLinked(list, id) {
        for (var i = 0; i < list.length; ++i)
            if (list[i] && String(list[i].id) === id) return list[i].facebookConnected === true;
        return false;
    }

    // ---- what the main file gives the stage ------------------------------------
    // Where screens are loaded.
    property Loader screens: null
    // The player object the program drives; the player screens show it.
    property var player: null
    // The boxes over the screens, topmost first: each has `visible` and `takeFocus()`.
    property var boxes: []
    property bool keyboardOpen: false
    property bool leaving: false
    property bool errorOpen: false
    property string lastNotice: ""
    signal exitAsked()
    signal keyboardAsked(Item target)
    signal questionAsked(string text, string yesLabel, var run)
    signal noticeAsked(string text)
    signal errorAsked(string message, var labels, var ids, bool flag)
    signal socialAlertAsked(var item)

    // The screen on show (typed loosely: each screen offers its own functions).
    readonly property var shown: screens ? screens.item : null
    function currentScreen() { return shown; }

    ProgramModel {
        id: programModel
        errorVisible: root.errorOpen
        onReady: root.onReady()
        onSocialAlert: function (item) { root.socialAlertAsked(item); }
    }
    Navigator {
        id: navigator
        onShowing: function (name, params, focus) { root.load(name, params, focus); }
    }
    Requests {
        id: requests
        program: function () { return root.call.apply(root, arguments); }
        onPartFailed: function (error) { root.tell("Part of the list could not be read: " + error); }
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
    function request(send, done) { requests.request(send, done); }
    function getMedia(mediaType, parentId, filter, done) { requests.getMedia(mediaType, parentId, filter, done); }
    function itemById(id) {
        var key = String(id);
        return playingItems[key] || requests.knownItems[key];
    }

    // ---- screens and history ----------------------------------------------------
    function go(name, params) {
        var screen = shown;
        navigator.go(name, params, screen && screen.focusMemo !== undefined ? screen.focusMemo() : null);
    }
    function replace(name, params) { navigator.replace(name, params); }
    function show(name, params) { navigator.show(name, params || {}, null); }
    function load(name, params, focus) {
        requests.newScreen();
        // The program mirrors the screen first, so what the new screen asks
        // for on its way in reaches the program's side of that screen.
        call("OnEnterScreen", navigator.idOf(name));
        if (!screens) return;
        // Screen files lie beside this folder, in screens/.
        screens.setSource(Qt.resolvedUrl("../" + navigator.fileOf(name)), { app: root, params: params, screenName: name });
        // Back on a screen left earlier: the focus goes where the person left it.
        var screen = shown;
        if (focus && screen && screen.restoreFocusMemo !== undefined) screen.restoreFocusMemo(focus);
    }
    function back() {
        // Nothing to go back to (the main menu, a first screen): leave, after asking.
        if (navigator.back()) return;
        if (currentName !== "Intro") exitAsked();
    }
    function home() {
        if (!zorvaReady) return;
        navigator.restart("MainMenu", {});
    }

    function onReady() {
        if (zorvaReady) return;
        zorvaReady = true;
        call("OnMediaPlayerInit", player);
        isMain = call("IsZORVAMain") !== false;
        hasFolders = call("HasWatchFolders") === true;
        var loggedIn = call("IsLoggedIn");
        if (loggedIn === true) signedIn = true;
        if (signedIn) {
            navigator.restart("LogInChangeProfile", { first: true });
        } else if (call("IsSignInSkipped") === true) {
            // They chose to go on without an account: no welcome at every start.
            enterLibrary();
        } else {
            navigator.restart("LogInFirstBoot", {});
        }
    }
    function enterLibrary() {
        hasFolders = call("HasWatchFolders") === true;
        navigator.restart("MainMenu", {});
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
        player.current = first;
        player.isVideo = first.type === "Movies" || first.type === "TV Shows";
        call("PlayMedia", list, String(first.id));
        go(player.isVideo ? "MediaVideoplayer" : "MediaAudioPlayer", {});
    }
    // The screen of what is playing now.
    function showPlaying() {
        if (mediaPlaying && player) go(player.isVideo ? "MediaVideoplayer" : "MediaAudioPlayer", {});
    }

    function openKeyboard(target) { keyboardAsked(target); }
    // Asks before something that cannot be undone.
    function confirm(text, yesLabel, run) { questionAsked(text, yesLabel, run); }
    // A short notice at the foot of the screen.
    function tell(text) {
        lastNotice = text;
        noticeAsked(text);
    }

    // The keys belong to the topmost open box, else to the screen on show.
    // Every box calls this when it closes: the screen beneath may have
    // changed while it was open (a box raised while a screen loads).
    function boxOnTop() {
        for (var i = 0; i < boxes.length; ++i) if (boxes[i].visible) return boxes[i];
        return null;
    }
    function errorShowing() { return errorOpen; }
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
        errorAsked(String(message), labels || [], ids || [], !!flag);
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
    // The end of a sign-in, frames after the call that began it.
    function signInFinished(signedIn, refused) {
        var screen = shown;
        if (screen && screen.signInFinished !== undefined) screen.signInFinished(!!signedIn, !!refused);
        return true;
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
