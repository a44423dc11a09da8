// Save a new named playlist: of what is playing now, or (given `items`) of
// chosen tracks. The playlists saved before stay as they are.
import QtQuick
import "../components"
import "../js/Model.js" as Model

Screen {
    id: screen
    // Tracks chosen elsewhere ("Add to a playlist"), or none: what is playing.
    readonly property var items: params.items || null
    title: items ? "New playlist" : "Save as a new playlist"
    subtitle: items ? items.length + (items.length === 1 ? " track" : " tracks")
                      + (app && app.mediaPlaying ? "; saving stops what is playing" : "")
                    : "What is playing now becomes a new playlist; your other playlists stay as they are."
    property string problem: ""
    function save() {
        if (name.text === "") { problem = "Give the playlist a name."; return; }
        if (items) {
            // The program builds a new list in its one unsaved list, which is
            // also the one that plays: stopping first gives the tracks a list
            // of their own (and leaves no earlier list in that place).
            app.call("OnMediaStopBtnClick");
            if (app.call("OnPlayListAdd", "-1", Model.ids(items)) === false) { problem = "The playlist could not be made."; return; }
        }
        if (app.call("OnPlayListSave", "-1", name.text) === false) { problem = "The playlist could not be saved."; return; }
        app.back();
    }
    Column {
        x: Theme.margin; y: 170; spacing: 26
        TextEntry { id: name; app: screen.app; placeholder: "Playlist name"; focus: true; KeyNavigation.down: ok; onSubmitted: ok.forceActiveFocus() }
        FButton { id: ok; label: screen.items && screen.app && screen.app.mediaPlaying ? "Stop playing and save" : "Save"; KeyNavigation.up: name; onPressed: screen.save() }
        PlainLabel { text: screen.problem; color: Theme.warn; font.family: Theme.font; font.pixelSize: Theme.bodySize }
    }
}
