// One playlist: play it, reorder or remove tracks, delete it.
import QtQuick
import "../components"
import "../js/Model.js" as Model

Screen {
    id: screen
    property string playlistId: params.id || "-1"
    property var tracks: []
    property bool busy: true
    property string note: ""
    title: params.title || "Playlist"
    subtitle: note !== "" ? note : (busy ? "" : tracks.length + " tracks")
    function refresh() {
        app.call("GetPlaylist", { addPlaylistDetailsFromZService: function (playlist, temporary) {
            screen.tracks = Model.toArray(playlist || []);
            for (var i = 0; i < screen.tracks.length; ++i) screen.app.knownItems[String(screen.tracks[i].id)] = screen.tracks[i];
            screen.busy = false;
            return true;
        } }, playlistId);
    }
    Component.onCompleted: refresh()
    ButtonRow {
        id: actions
        x: Theme.margin; y: 130
        focus: true
        KeyNavigation.down: list
        actions: [
            { label: "▶  Play", run: function () { screen.app.play(screen.tracks); } },
            { label: "Move up", run: function () {
                var i = list.currentIndex;
                if (i <= 0 || i >= screen.tracks.length) return;
                screen.app.call("OnPlayListSwap", screen.playlistId, Number(screen.tracks[i].id), Number(screen.tracks[i - 1].id));
                screen.refresh(); list.currentIndex = i - 1;
            } },
            { label: "Remove track", run: function () {
                var t = screen.tracks[list.currentIndex];
                if (!t) return;
                screen.app.call("OnPlayListDelete", screen.playlistId, String(t.id));
                screen.refresh();
            } },
            { label: "Delete playlist", run: function () {
                screen.app.confirm("Delete the playlist " + screen.title + "?", "Delete", function () {
                    if (screen.app.call("OnPlayListDeleteWhole", screen.playlistId) !== false) screen.app.back();
                    else screen.note = "The playlist could not be deleted.";
                });
            } }
        ]
    }
    ItemList {
        id: list
        x: Theme.margin; y: 220; width: Theme.contentWidth; height: 480
        items: screen.tracks; itemCount: screen.tracks.length
        textOf: function (t, i) { return t ? (i + 1) + ".  " + Model.text(t.title, "Untitled") : ""; }
        detailOf: function (t) { return t ? Model.text(t.artist) : ""; }
        onActivated: function (index) { screen.app.play(screen.tracks, screen.tracks[index]); }
        Keys.onUpPressed: function (event) { if (currentIndex === 0) actions.forceActiveFocus(); else event.accepted = false; }
        // Left reaches the actions for the track under the focus.
        Keys.onLeftPressed: actions.forceActiveFocus()
    }
    Loading { x: Theme.margin; y: 240; width: 1000; loading: screen.busy; count: screen.tracks.length; emptyText: "This playlist is empty." }
}
