// A series: its seasons (the episodes are grouped by season here).
import QtQuick
import "../components"
import "../js/Model.js" as Model

Screen {
    id: screen
    property var series: params.series || ({})
    property var seasons: []
    property bool busy: true
    title: Model.text(series.title, "Series")
    Component.onCompleted: app.getMedia("TV Shows", String(series.id), null, function (list) {
        screen.seasons = Model.groupBy(Model.toArray(list), function (e) {
            var n = Model.number(e.numSeason, -1);
            return n >= 0 ? "Season " + (n < 10 ? "0" : "") + n : "Other episodes";
        });
        screen.busy = false;
    })
    Poster { x: Theme.margin; y: 140; width: 300; height: 440; glyph: "▣"; address: Model.text(screen.series.thumbImage) }
    MenuList {
        focus: true
        x: 420; y: 140; width: 800; height: 560
        entries: screen.seasons.map(function (s) {
            return { title: s.key, detail: s.items.length + " episodes", run: function () { screen.app.go("MediaTvEpisode", { series: screen.series, season: s.key, episodes: s.items }); } };
        })
    }
    Loading { x: 420; y: 160; width: 800; loading: screen.busy; count: screen.seasons.length; emptyText: "No episodes of this series yet." }
}
