// Photos: the albums.
import QtQuick
import "../components"

Screen {
    id: screen
    title: "Photos"
    property var albums: []
    property bool busy: true
    // The import takes no picture files: an empty Photos says so plainly.
    readonly property string emptyText: "ZORVA does not import pictures: your library holds music, films and TV shows."
    Component.onCompleted: app.getMedia("Photos", null, null, function (list) { screen.albums = list; screen.busy = false; })
    ItemGrid {
        focus: true
        x: Theme.gridX; y: 130; width: Theme.gridWidth; height: 590
        tileWidth: 240; tileHeight: 180; glyph: "▦"
        items: screen.albums; itemCount: screen.albums.length
        onActivated: function (index) { screen.app.go("MediaPhotosAlbum", { album: screen.albums[index] }); }
    }
    Loading { x: Theme.margin; y: 200; width: 1000; loading: screen.busy; count: screen.albums.length
              emptyText: screen.emptyText }
}
