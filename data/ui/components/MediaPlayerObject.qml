// The media player object the program drives while it plays: it keeps what
// the player screens show (item, play head, buttons, volume, spinner).
import QtQuick

Item {
    id: player
    property App app: null
    property var current: null
    property bool isVideo: false
    property real position: 0
    property real duration: 0
    property int volume: 80
    property bool muted: false
    property bool shuffle: false
    property bool loop: false
    property bool paused: false
    property bool spinner: false
    property bool stopped: true
    // The subtitle the program shows at its time ("" when none covers it),
    // one line of the entry per line of text.
    property string subtitle: ""
    // A word from the program about the playing itself (no sound output, say).
    property string notice: ""
    property var enabled: ({ shuffleButton: true, loopButton: true, zoomButton: true, previousButton: true, nextButton: true })
    visible: false

    function changeMedia(id) {
        var item = app ? app.itemById(id) : null;
        current = item ? item : { id: String(id), title: "", artist: "", type: isVideo ? "Movies" : "Music" };
        position = 0;
        duration = 0;
        paused = false;
        stopped = false;
        subtitle = "";
        return true;
    }
    function setButton(name, on) {
        if (name === "shuffleButton") shuffle = !!on;
        else if (name === "loopButton") loop = !!on;
        return true;
    }
    function setEnabled(name, on) {
        var copy = {};
        for (var key in enabled) copy[key] = enabled[key];
        copy[name] = on;
        enabled = copy;
    }
    function enableButton(name) { setEnabled(String(name), true); return true; }
    function disableButton(name) { setEnabled(String(name), false); return true; }
    function setVolume(value) { volume = Math.max(0, Math.min(100, Number(value))); return true; }
    function updatePlayHead(pos, dur) {
        position = Number(pos) || 0;
        duration = Number(dur) || 0;
        stopped = false;
        return true;
    }
    function showSpinner() { spinner = true; return true; }
    function hideSpinner() { spinner = false; return true; }
    function stopVideo() { stopped = true; spinner = false; position = 0; subtitle = ""; notice = ""; return true; }
    function showNotice(text) { notice = text === undefined || text === null ? "" : String(text); return true; }
    // An entry's lines come joined by "<br>"; the stage shows them as lines,
    // and anything else in the file's text as it is written.
    function showSubtitle(text) { subtitle = text === undefined || text === null ? "" : String(text).split("<br>").join("\n"); return true; }
    function hideSubtitle() { subtitle = ""; return true; }
    function goBackScreen() {
        if (app && (app.currentName === "MediaAudioPlayer" || app.currentName === "MediaVideoplayer")) app.back();
        return true;
    }
}
