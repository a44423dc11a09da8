// Add tracks to a saved playlist, or make a new playlist of them.
import QtQuick
import "../components"
import "../js/Model.js" as Model

Screen {
    id: screen
    property var items: params.items || []
    property var playlists: []
    property string note: ""
    title: "Add to a playlist"
    subtitle: note !== "" ? note : items.length + (items.length === 1 ? " track" : " tracks")
              + (playlists.length === 0 ? " · no saved playlist yet: make a new one" : "")
    Component.onCompleted: app.call("GetPlaylists", { addPlaylistsFromZService: function (list) { screen.playlists = Model.toArray(list || []); return true; } })
    MenuList {
        focus: true
        x: Theme.margin; y: 140; width: Theme.contentWidth; height: 520
        // A new playlist is always offered: with none saved yet it is the way on.
        entries: {
            var out = [{ title: "New playlist", detail: "from these tracks", run: function () {
                screen.app.go("MediaMusicPlaylistSave", { items: screen.items });
            } }];
            for (var i = 0; i < screen.playlists.length; ++i) {
                (function (p) {
                    out.push({ title: String(p.title), run: function () {
                        screen.app.call("OnPlayListAdd", String(p.id), Model.ids(screen.items));
                        screen.note = "Added to " + p.title + ".";
                    } });
                })(screen.playlists[i]);
            }
            return out;
        }
    }
}
