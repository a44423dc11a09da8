// Search the library's movies, TV episodes and music by title.
import QtQuick
import "../components"
import "../js/Model.js" as Model

Screen {
    id: screen
    title: "Search"
    property var results: []
    property int pending: 0
    property string asked: ""
    subtitle: pending > 0 ? "Searching…" : (asked === "" ? "Type a title, then Search. Enter opens the on-screen keyboard; Done there searches." : results.length + " found for “" + asked + "”")
    function search() {
        if (field.text === "" || pending > 0) return;
        asked = field.text;
        results = [];
        var kinds = ["Movies", "TV Shows", "Music"];
        pending = kinds.length;
        for (var i = 0; i < kinds.length; ++i) {
            app.getMedia(kinds[i], null, { search: asked }, function (found) {
                screen.results = screen.results.concat(Model.toArray(found));
                screen.pending--;
                if (screen.pending === 0 && screen.results.length > 0) { resultList.currentIndex = 0; resultList.forceActiveFocus(); }
            });
        }
    }
    function open(item) {
        if (item.type === "Music") app.play([item]);
        else app.go("MediaMoviesSynopsis", { item: item });
    }
    Row {
        x: Theme.margin; y: 140; spacing: 24
        TextEntry { id: field; app: screen.app; width: 700; placeholder: "Title"; focus: true; KeyNavigation.right: go; KeyNavigation.down: resultList; onSubmitted: screen.search() }
        FButton { id: go; label: "Search"; KeyNavigation.left: field; KeyNavigation.down: resultList; onPressed: screen.search() }
    }
    ItemList {
        id: resultList
        x: Theme.margin; y: 240; width: Theme.contentWidth; height: 460
        focus: false
        items: screen.results; itemCount: screen.results.length
        textOf: function (r) { return r ? Model.titleOf(r, "Untitled") : ""; }
        detailOf: function (r) { return r ? (r.type === "Music" ? "Music · " + Model.text(r.artist) : (r.type === "TV Shows" ? "TV · " + Model.text(r.parentTitle) : "Movie")) : ""; }
        onActivated: function (index) { screen.open(screen.results[index]); }
        Keys.onUpPressed: function (event) { if (currentIndex === 0) field.forceActiveFocus(); else event.accepted = false; }
    }
    Loading { x: Theme.margin; y: 260; width: 1000; loading: screen.pending > 0; count: screen.asked === "" ? 1 : screen.results.length; emptyText: "Nothing in your library matches." }
}
