// Add tracks to a saved playlist.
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
    Component.onCompleted: app.call("GetPlaylists", { addPlaylistsFromZService: function (list) { screen.playlists = Model.toArray(list || []); return true; } })
    MenuList {
        focus: true
        x: Theme.margin; y: 140; width: Theme.contentWidth; height: 520
        entries: screen.playlists.map(function (p) {
            return { title: String(p.title), run: function () {
                screen.app.call("OnPlayListAdd", String(p.id), Model.ids(screen.items));
                screen.note = "Added to " + p.title + ".";
            } };
        })
    }
    Loading { x: Theme.margin; y: 220; width: 1000; loading: false; count: screen.playlists.length
              emptyText: "No saved playlists yet: play the tracks, then save them in Playlists." }
}
