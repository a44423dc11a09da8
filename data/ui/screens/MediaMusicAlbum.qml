// An album: its tracks, play all, shuffle, add to a playlist.
import QtQuick
import "../components"
import "../js/Model.js" as Model

Screen {
    id: screen
    property var album: params.album || ({})
    property var tracks: []
    property bool busy: true
    title: Model.text(album.title, "Album")
    subtitle: Model.text(album.artist)
    Component.onCompleted: {
        app.getMedia("Music", String(album.id), null, function (list) {
            var sorted = Model.toArray(list);
            sorted.sort(function (a, b) { return Model.number(a.trackNumber, 0) - Model.number(b.trackNumber, 0); });
            screen.tracks = sorted;
            screen.busy = false;
        });
    }
    // The left column: the cover and the album's actions one under the
    // other, clear of the tracks.
    Column {
        x: Theme.margin; y: 140
        width: 420 - Theme.margin - 36
        spacing: 12
        Poster {
            width: 260; height: width
            glyph: "♫"
            address: Model.text(screen.album.thumbImageLarge) !== "" ? screen.album.thumbImageLarge : Model.text(screen.album.largeImage)
        }
        FButton {
            id: playAll
            label: "Play all"
            minWidth: 300
            KeyNavigation.right: list
            KeyNavigation.down: shuffle
            onPressed: { screen.app.call("OnMediaShuffle", false); screen.app.play(screen.tracks); }
        }
        FButton {
            id: shuffle
            label: "Shuffle"
            minWidth: 300
            KeyNavigation.up: playAll
            KeyNavigation.right: list
            KeyNavigation.down: addButton
            onPressed: { screen.app.call("OnMediaShuffle", true); screen.app.play(screen.tracks); }
        }
        FButton {
            id: addButton
            label: "Add to a playlist"
            minWidth: 300
            KeyNavigation.up: shuffle
            KeyNavigation.right: list
            onPressed: screen.app.go("MediaMusicPlaylistUpdate", { items: screen.tracks })
        }
    }
    ItemList {
        id: list
        focus: true
        x: 420; y: 140; width: 800; height: 560
        items: screen.tracks
        itemCount: screen.tracks.length
        textOf: function (t, i) { return t ? (Model.number(t.trackNumber, -1) > 0 ? t.trackNumber + ".  " : "") + Model.text(t.title, "Untitled") : ""; }
        detailOf: function (t) { return t && t.metaData && Model.number(t.metaData.duration, -1) > 0 ? Model.clock(t.metaData.duration) : ""; }
        onActivated: function (index) { screen.app.play(screen.tracks, screen.tracks[index]); }
        KeyNavigation.left: playAll
    }
    Loading { x: 420; y: 160; width: 800; loading: screen.busy; count: screen.tracks.length; emptyText: "This album has no tracks." }
}
