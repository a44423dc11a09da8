// Choose the episode of the series found online that this video is.
import QtQuick
import "../components"
import "../js/Model.js" as Model

Screen {
    id: screen
    property var item: params.item || ({})
    property var series: params.series || ({})
    property var episodes: []
    property bool busy: true
    property var forward: null
    property string note: ""
    title: "Which episode of " + Model.text(series.title, "the series") + "?"
    subtitle: note !== "" ? note : "This video: " + Model.titleOf(item)

    // The program answers here (a display object); the answer goes on to
    // the request queue that sent it.
    function addMediaFromZService(list) { if (forward) forward.addMediaFromZService(list); return true; }
    Component.onCompleted: {
        app.request(function (cb) { screen.forward = cb; return screen.app.call("OnGetTVEpisodes", screen, screen.series); },
                    function (list) { screen.episodes = Model.toArray(list); screen.busy = false; });
    }
    ItemList {
        focus: true
        x: Theme.margin; y: 140; width: Theme.contentWidth; height: 560
        items: screen.episodes; itemCount: screen.episodes.length
        textOf: function (e) { return e ? ["Season " + e.numSeason, "Episode " + e.numEpisode, Model.text(e.title)].filter(function (t) { return t !== ""; }).join(" · ") : ""; }
        onActivated: function (index) {
            screen.note = screen.app.call("OnChooseMediaMeta", String(screen.item.id), screen.episodes[index]) !== false ? "Details changed." : "The details could not be changed.";
        }
    }
    Loading { x: Theme.margin; y: 160; width: 1000; loading: screen.busy; count: screen.episodes.length; emptyText: "No episodes found for this series." }
}
