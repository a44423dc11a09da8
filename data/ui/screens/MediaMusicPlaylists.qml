// The saved playlists; save what is playing now as a new one.
import QtQuick
import "../components"
import "../js/Model.js" as Model

Screen {
    id: screen
    title: "Playlists"
    property var playlists: []
    property bool busy: true
    function refresh() {
        app.call("GetPlaylists", { addPlaylistsFromZService: function (list) { screen.playlists = Model.toArray(list || []); screen.busy = false; return true; } });
    }
    Component.onCompleted: refresh()
    MenuList {
        id: list
        focus: true
        x: Theme.margin; y: 140; width: Theme.contentWidth; height: 480
        entries: {
            var out = [];
            if (screen.app && screen.app.mediaPlaying)
                out.push({ title: "Save what is playing as a new playlist", detail: "your playlists stay", run: function () { screen.app.go("MediaMusicPlaylistSave"); } });
            for (var i = 0; i < screen.playlists.length; ++i) {
                (function (p) {
                    out.push({ title: String(p.title), detail: "", run: function () { screen.app.go("MediaMusicPlaylistView", { id: String(p.id), title: String(p.title) }); } });
                })(screen.playlists[i]);
            }
            return out;
        }
    }
    Loading { x: Theme.margin; y: 220; width: 1000; loading: screen.busy; count: list.entries.length
              emptyText: "No playlists yet. Play an album, then save it here as a playlist, or use “Add to a playlist” on an album." }
}
