// The episodes of one season.
import QtQuick
import "../components"
import "../js/Model.js" as Model

Screen {
    id: screen
    property var episodes: (params.episodes || []).slice().sort(function (a, b) { return Model.number(a.numEpisode, 0) - Model.number(b.numEpisode, 0); })
    title: Model.text((params.series || {}).title, "Series")
    subtitle: params.season || ""
    ItemList {
        id: list
        focus: true
        x: Theme.margin; y: 140; width: 700; height: 560
        items: screen.episodes; itemCount: screen.episodes.length
        textOf: function (e) { return e ? (Model.number(e.numEpisode, -1) > 0 ? e.numEpisode + ".  " : "") + Model.text(e.title, "Episode") : ""; }
        onActivated: function (index) { screen.app.go("MediaMoviesSynopsis", { item: screen.episodes[index] }); }
    }
    PlainLabel {
        property var item: screen.episodes[list.currentIndex]
        x: 800; y: 150; width: 420; height: 500
        text: item && item.metaData ? Model.shown(Model.text(item.metaData.synopsis)) : ""
        wrapMode: Text.WordWrap; elide: Text.ElideRight
        color: Theme.dim; font.family: Theme.font; font.pixelSize: Theme.smallSize
    }
}
