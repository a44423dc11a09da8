// Put right what the library knows about a movie, an episode or a track:
// find the right title online, or choose other artwork.
pragma ComponentBehavior: Bound
import QtQuick
import "../components"
import "../js/Model.js" as Model

Screen {
    id: screen
    property var item: params.item || ({})
    property string mediaType: item.type === "Music" ? "Music" : (item.type === "TV Shows" ? "TV Shows" : "Movies")
    property var results: []
    property bool searching: false
    property var posters: []
    property var backdrops: []
    property int poster: -1
    property int backdrop: -1
    property string note: ""
    property bool artwork: params.artwork === true
    title: Model.text(item.title, "Untitled")
    subtitle: note !== "" ? note : (artwork ? "Choose a poster and a backdrop." : "Search online for the right " + (mediaType === "Music" ? "track" : (mediaType === "TV Shows" ? "series" : "movie")) + ".")

    function search() {
        if (field.text === "" || searching) return;
        searching = true;
        results = [];
        app.getMedia(mediaType, null, { search: field.text, doOnlineSearch: true }, function (list) {
            screen.results = Model.toArray(list);
            screen.searching = false;
            screen.note = screen.results.length === 0 ? "Nothing found online." : "";
        });
    }
    function choose(result) {
        if (mediaType === "TV Shows") { app.go("SettingsMediaTVEpisodeChoosing", { item: item, series: result }); return; }
        note = app.call("OnChooseMediaMeta", String(item.id), result) === true ? "Details changed." : "The details could not be changed.";
    }
    function loadArtwork() {
        artwork = true;
        var result = {};
        app.call("OnGetArtwork", item, result);
        posters = Model.toArray(result.thumbImageAlternatives || []);
        backdrops = Model.toArray(result.largeImageAlternatives || []);
        poster = Math.max(0, Model.number(item.thumbImageIndex, 0));
        backdrop = Math.max(0, Model.number(item.largeImageIndex, 0));
        if (posters.length === 0 && backdrops.length === 0) note = "No other artwork is known for this item.";
        posterRow.forceActiveFocus();
    }
    function saveArtwork() {
        item.thumbImageIndex = poster;
        item.largeImageIndex = backdrop;
        note = app.call("OnMediaChanged", item) === true ? "Artwork changed." : "The artwork could not be changed.";
    }
    Component.onCompleted: if (artwork) loadArtwork()

    Row {
        id: top
        x: Theme.margin; y: 130; spacing: 20
        visible: !screen.artwork
        TextEntry { id: field; app: screen.app; width: 600; text: Model.text(screen.item.title); placeholder: "Title"; focus: !screen.artwork
                    KeyNavigation.right: find; KeyNavigation.down: list; onSubmitted: screen.search() }
        FButton { id: find; label: "Search online"; KeyNavigation.left: field; KeyNavigation.right: art; KeyNavigation.down: list; onPressed: screen.search() }
        FButton { id: art; label: "Artwork"; KeyNavigation.left: find; KeyNavigation.down: list; onPressed: screen.loadArtwork() }
    }
    ItemList {
        id: list
        visible: !screen.artwork
        x: Theme.margin; y: 230; width: Theme.contentWidth; height: 470
        items: screen.results; itemCount: screen.results.length
        textOf: function (r) { return r ? Model.text(r.title, "Untitled") : ""; }
        detailOf: function (r) { return r ? [Model.text(r.artist), r.metaData && Model.number(r.metaData.yearReleased, -1) > 0 ? String(r.metaData.yearReleased) : ""].filter(function (s) { return s !== ""; }).join(" · ") : ""; }
        onActivated: function (index) { screen.choose(screen.results[index]); }
        Keys.onUpPressed: function (event) { if (currentIndex === 0) field.forceActiveFocus(); else event.accepted = false; }
    }
    Loading { x: Theme.margin; y: 250; width: 1000; visible: screen.searching; loading: true }

    // Artwork: posters on one row, backdrops on the next; Enter on "Use" keeps the choice.
    Column {
        visible: screen.artwork
        x: Theme.margin; y: 130; spacing: 16
        PlainLabel { text: "Poster"; color: Theme.dim; font.family: Theme.font; font.pixelSize: Theme.smallSize }
        ListView {
            id: posterRow
            width: Theme.contentWidth; height: 200
            orientation: ListView.Horizontal; spacing: 16
            model: screen.posters.length
            currentIndex: screen.poster
            onCurrentIndexChanged: screen.poster = currentIndex
            KeyNavigation.down: backdropRow
            delegate: Poster {
                required property int index
                width: 130; height: 190
                address: screen.posters[index] ? String(screen.posters[index].url) : ""
                border.color: index === screen.poster ? (posterRow.activeFocus ? Theme.focus : Theme.text) : "transparent"; border.width: 5
            }
        }
        PlainLabel { text: "Backdrop"; color: Theme.dim; font.family: Theme.font; font.pixelSize: Theme.smallSize }
        ListView {
            id: backdropRow
            width: Theme.contentWidth; height: 150
            orientation: ListView.Horizontal; spacing: 16
            model: screen.backdrops.length
            currentIndex: screen.backdrop
            onCurrentIndexChanged: screen.backdrop = currentIndex
            KeyNavigation.up: posterRow
            KeyNavigation.down: use
            delegate: Poster {
                required property int index
                width: 240; height: 135
                address: screen.backdrops[index] ? String(screen.backdrops[index].url) : ""
                border.color: index === screen.backdrop ? (backdropRow.activeFocus ? Theme.focus : Theme.text) : "transparent"; border.width: 5
            }
        }
        FButton { id: use; label: "Use these"; KeyNavigation.up: backdropRow; onPressed: screen.saveArtwork() }
    }
}
