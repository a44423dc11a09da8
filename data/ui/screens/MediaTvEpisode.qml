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
        x: Theme.margin; y: 140; width: 1280 - 2 * Theme.margin; height: synopsis.text !== "" ? 400 : 560
        items: screen.episodes; itemCount: screen.episodes.length
        textOf: function (e) {
            if (!e) return "";
            // An episode known only by its file is named by its place already.
            if (Model.fileNamed(e)) return Model.titleOf(e, "Episode");
            return (Model.number(e.numEpisode, -1) > 0 ? e.numEpisode + ".  " : "") + Model.text(e.title, "Episode");
        }
        onActivated: function (index) { screen.app.go("MediaMoviesSynopsis", { item: screen.episodes[index] }); }
    }
    // The synopsis of the episode in focus, under the list.
    PlainLabel {
        id: synopsis
        property var item: screen.episodes[list.currentIndex]
        x: Theme.margin; y: 560; width: 1280 - 2 * Theme.margin; height: 140
        text: item && item.metaData ? Model.shown(Model.text(item.metaData.synopsis)) : ""
        wrapMode: Text.WordWrap; elide: Text.ElideRight
        color: Theme.dim; font.family: Theme.font; font.pixelSize: Theme.smallSize
    }
}
