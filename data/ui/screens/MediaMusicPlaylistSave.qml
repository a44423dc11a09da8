// Save what is playing now as a new named playlist; the playlists saved
// before stay as they are.
import QtQuick
import "../components"

Screen {
    id: screen
    title: "Save as a new playlist"
    subtitle: "What is playing now becomes a new playlist; your other playlists stay as they are."
    property string problem: ""
    function save() {
        if (name.text === "") { problem = "Give the playlist a name."; return; }
        if (app.call("OnPlayListSave", "-1", name.text) === false) { problem = "The playlist could not be saved."; return; }
        app.back();
    }
    Column {
        x: Theme.margin; y: 170; spacing: 26
        TextEntry { id: name; app: screen.app; placeholder: "Playlist name"; focus: true; KeyNavigation.down: ok; onSubmitted: ok.forceActiveFocus() }
        FButton { id: ok; label: "Save"; KeyNavigation.up: name; onPressed: screen.save() }
        PlainLabel { text: screen.problem; color: Theme.warn; font.family: Theme.font; font.pixelSize: Theme.bodySize }
    }
}
