// TV: the series.
import QtQuick
import "../components"

Screen {
    id: screen
    title: "TV"
    subtitle: busy ? "" : series.length + " series"
    property var series: []
    property bool busy: true
    Component.onCompleted: app.getMedia("TV Shows", null, null, function (list) { screen.series = list; screen.busy = false; })
    ItemGrid {
        focus: true
        x: Theme.gridX; y: 130; width: Theme.gridWidth; height: 590
        tileWidth: 180; tileHeight: 260; glyph: "▣"
        items: screen.series; itemCount: screen.series.length
        onActivated: function (index) { screen.app.go("MediaTvSeason", { series: screen.series[index] }); }
    }
    Loading { x: Theme.margin; y: 200; width: 1000; loading: screen.busy; count: screen.series.length
              emptyText: "No TV series yet. Add a folder with episodes in Settings › Media folders." }
}
