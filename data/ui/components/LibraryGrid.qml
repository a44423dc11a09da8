// A library's top grid (films, TV series, photo albums): the posters of
// everything of one kind; Enter opens the chosen one's own screen.
import QtQuick
// Explicitly: QtQuick has a Screen of its own, and the folder's own types rank below it.
import "../components"

Screen {
    id: screen
    // What the grid lists, as the program names it ("Movies", "TV Shows", "Photos").
    required property string mediaType
    // The screen an entry opens, and the parameter that carries the entry.
    required property string next
    required property string nextKey
    property string glyph: "▶"
    property real tileWidth: 180
    property real tileHeight: 260
    // The count under the title ("1 movie", "12 movies"); none when `many` is empty.
    property string one: ""
    property string many: ""
    property string emptyText: ""
    property var items: []
    property bool busy: true
    property bool growing: false
    subtitle: busy || many === "" ? "" : items.length + " " + (items.length === 1 ? one : many) + (growing ? " so far, more arriving…" : "")
    Component.onCompleted: {
        app.getMedia(mediaType, null, null, function (list, more) { screen.items = list; screen.growing = more; screen.busy = false; });
    }
    function open(index) {
        var params = {};
        params[nextKey] = items[index];
        app.go(next, params);
    }
    ItemGrid {
        id: grid
        focus: true
        x: Theme.gridX; y: 130
        width: Theme.gridWidth; height: Theme.stageHeight - y
        tileWidth: screen.tileWidth; tileHeight: screen.tileHeight
        glyph: screen.glyph
        items: screen.items
        itemCount: screen.items.length
        onActivated: function (index) { screen.open(index); }
    }
    Loading { x: Theme.margin; y: 200; width: 1000; loading: screen.busy; growing: screen.growing; count: screen.items.length
              emptyText: screen.emptyText }
}
