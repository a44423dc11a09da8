// Movies: the poster grid.
import QtQuick
import "../components"

Screen {
    id: screen
    title: "Movies"
    subtitle: busy ? "" : movies.length + (movies.length === 1 ? " movie" : " movies")
    property var movies: []
    property bool busy: true
    property bool growing: false
    Component.onCompleted: {
        app.getMedia("Movies", null, null, function (list, more) { screen.movies = list; screen.growing = more; screen.busy = false; });
    }
    ItemGrid {
        id: grid
        focus: true
        x: Theme.gridX; y: 130
        width: Theme.gridWidth; height: 590
        tileWidth: 180; tileHeight: 260
        glyph: "▶"
        items: screen.movies
        itemCount: screen.movies.length
        onActivated: function (index) { screen.app.go("MediaMoviesSynopsis", { item: screen.movies[index] }); }
    }
    Loading { x: Theme.margin; y: 200; width: 1000; loading: screen.busy; growing: screen.growing; count: screen.movies.length
              emptyText: "No movies yet. Add a folder with films in Settings › Media folders." }
}
