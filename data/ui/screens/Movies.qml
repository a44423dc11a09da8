// Movies: the poster grid.
import QtQuick
import "../components"
import "../js/Theme.js" as Theme

Screen {
    id: screen
    title: "Movies"
    subtitle: busy ? "" : movies.length + (movies.length === 1 ? " movie" : " movies") + (growing ? " so far, more arriving…" : "")
    property var movies: []
    property bool busy: true
    property bool growing: false
    Component.onCompleted: {
        app.getMedia("Movies", null, null, function (list, more) { screen.movies = list; screen.growing = more; screen.busy = false; });
    }
    ItemGrid {
        id: grid
        focus: true
        x: Theme.margin - 12; y: 130
        width: 1280 - 2 * Theme.margin + 24; height: 590
        tileWidth: 180; tileHeight: 260
        glyph: "▶"
        items: screen.movies
        itemCount: screen.movies.length
        onActivated: function (index) { screen.app.go("MediaMoviesSynopsis", { item: screen.movies[index] }); }
    }
    Loading { x: Theme.margin; y: 200; width: 1000; loading: screen.busy; growing: screen.growing; count: screen.movies.length
              emptyText: "No movies yet. Add a folder with films in Settings › Media folders." }
}
