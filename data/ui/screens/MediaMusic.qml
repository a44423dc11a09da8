// Music: albums, artists, genres and all tracks of the server's music.
import QtQuick
import "../components"
import "../js/Model.js" as Model

Screen {
    id: screen
    title: params.artist ? params.artist : (params.genre ? params.genre : "Music")
    // An artist's page counts the albums it shows, and names the artist in
    // full (a long name does not fit the heading).
    subtitle: busy ? "" : (tab === 3 ? tracks.length + (tracks.length === 1 ? " track" : " tracks")
                                     : (params.artist ? params.artist + "  ·  " : "") + shown.length + (shown.length === 1 ? " album" : " albums")) + (growing ? " so far, more arriving…" : "")
    property int tab: params.tab !== undefined ? params.tab : 0
    property var albums: []
    property var shown: []
    property var groups: []
    property var tracks: []
    property bool busy: true
    property bool growing: false
    property bool tracksAsked: false

    function filtered() {
        if (!params.artist) return albums;
        return albums.filter(function (a) { return Model.text(a.artist, "Unknown artist") === params.artist; });
    }
    function showTab(index) {
        tab = index;
        // Kept with the screen's parameters: Back from an artist finds the tab again.
        params.tab = index;
        if (tab === 1) groups = Model.groupBy(albums, function (a) { return Model.text(a.artist, "Unknown artist"); });
        else if (tab === 2) groups = Model.groupBy(albums, Model.genreOf);
        else if (tab === 3 && !tracksAsked) {
            tracksAsked = true;
            busy = true;
            // The folder of all music lists every track.
            app.getMedia("Music", "4", null, function (list, more) {
                screen.tracks = list; screen.growing = more; screen.busy = false;
            });
        }
    }
    Component.onCompleted: {
        app.getMedia("Music", null, params.genre ? { genre: params.genre } : null, function (list, more) {
            screen.albums = list;
            screen.shown = screen.filtered();
            screen.growing = more;
            screen.busy = false;
            screen.showTab(screen.tab);
        });
    }

    ButtonRow {
        id: tabs
        x: Theme.margin; y: 120
        visible: !screen.params.artist && !screen.params.genre
        focus: visible
        current: screen.tab
        actions: [
            { label: "Albums", run: function () { screen.showTab(0); grid.forceActiveFocus(); } },
            { label: "Artists", run: function () { screen.showTab(1); groupList.forceActiveFocus(); } },
            { label: "Genres", run: function () { screen.showTab(2); groupList.forceActiveFocus(); } },
            { label: "All tracks", run: function () { screen.showTab(3); trackList.forceActiveFocus(); } }
        ]
        onCurrentChanged: screen.showTab(current)
        KeyNavigation.down: screen.tab === 0 ? grid : (screen.tab === 3 ? trackList : groupList)
    }
    ItemGrid {
        id: grid
        visible: screen.tab === 0
        focus: !tabs.visible
        x: Theme.gridX; y: tabs.visible ? 200 : 130
        width: Theme.gridWidth; height: Theme.stageHeight - y
        tileWidth: 200; tileHeight: 200
        glyph: "♫"
        showArtist: true
        items: screen.shown
        itemCount: screen.shown.length
        onActivated: function (index) { screen.app.go("MediaMusicAlbum", { album: screen.shown[index] }); }
        Keys.onUpPressed: function (event) { if (currentIndex < 5 && tabs.visible) tabs.forceActiveFocus(); else event.accepted = false; }
    }
    ItemList {
        id: groupList
        visible: screen.tab === 1 || screen.tab === 2
        x: Theme.margin; y: 200; width: Theme.contentWidth; height: 500
        items: screen.groups
        itemCount: screen.groups.length
        textOf: function (g) { return g ? g.key : ""; }
        detailOf: function (g) { return g ? g.items.length + (g.items.length === 1 ? " album" : " albums") : ""; }
        onActivated: function (index) {
            var g = screen.groups[index];
            if (screen.tab === 1) screen.app.go("MediaMusic", { artist: g.key });
            else screen.app.go("MediaMusic", { genre: g.key });
        }
        Keys.onUpPressed: function (event) { if (currentIndex === 0) tabs.forceActiveFocus(); else event.accepted = false; }
    }
    ItemList {
        id: trackList
        visible: screen.tab === 3
        x: Theme.margin; y: 200; width: Theme.contentWidth; height: 500
        items: screen.tracks
        itemCount: screen.tracks.length
        textOf: function (t) { return t ? Model.text(t.title, "Untitled") : ""; }
        detailOf: function (t) { return t ? Model.text(t.artist) : ""; }
        onActivated: function (index) {
            // Plays on from the chosen track (a long list is played in part).
            screen.app.play(screen.tracks.slice(index, index + 500));
        }
        Keys.onUpPressed: function (event) { if (currentIndex === 0) tabs.forceActiveFocus(); else event.accepted = false; }
    }
    Loading {
        x: Theme.margin; y: 300; width: 1000
        loading: screen.busy
        growing: screen.growing
        count: screen.tab === 3 ? screen.tracks.length : screen.albums.length
        emptyText: "No music yet. Add a folder with music in Settings › Media folders."
    }
}
