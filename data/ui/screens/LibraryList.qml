// The library's known and unrecognised items of one kind: edit the
// details of one, or take it out of the library.
import QtQuick
import "../components"
import "../js/Model.js" as Model
import "../js/Theme.js" as Theme

Screen {
    id: screen
    property string mediaType: params.mediaType || "Movies"
    property var items: []
    property bool busy: true
    property string note: ""
    title: (mediaType === "TV Shows" ? "TV" : mediaType) + " in the library"
    subtitle: note
    function refresh() {
        busy = true;
        app.getMedia(mediaType, null, { doLibrarySearch: true }, function (list) { screen.items = Model.toArray(list); screen.busy = false; });
    }
    Component.onCompleted: refresh()
    function stateOf(status) {
        if (status === "imported" || status === "searching") return "waiting for online details";
        if (status === "unknown") return "unrecognised";
        return status === "ready" ? "" : status;
    }
    function edit(item) {
        var name = item.type === "Music" ? "SettingsMediaLibraryEditMusic" : (item.type === "TV Shows" ? "SettingsMediaLibraryEditTV" : "SettingsMediaLibraryEditVideo");
        app.go(name, { item: item });
    }
    function where(item) {
        var kinds = { 2: "removable drive", 3: "this computer", 4: "network", 5: "disc" };
        var kind = Model.text(item.filePath) !== "" ? app.call("CheckMediaFileLocation", String(item.filePath)) : undefined;
        return kinds[kind] || "";
    }
    ButtonRow {
        id: actions
        x: Theme.margin; y: 130
        KeyNavigation.down: list
        actions: [
            { label: "Edit details", run: function () { var i = screen.items[list.currentIndex]; if (i) screen.edit(i); } },
            { label: "Where is it?", run: function () { var i = screen.items[list.currentIndex]; if (i) screen.note = Model.text(i.filePath) + (screen.where(i) !== "" ? " (" + screen.where(i) + ")" : ""); } },
            { label: "Remove from library", run: function () {
                var i = screen.items[list.currentIndex];
                if (!i) return;
                screen.app.confirm("Remove " + Model.text(i.title, "this item") + " from the library?", "Remove", function () {
                    screen.note = screen.app.call("OnMediaItemDeleted", String(i.id)) === true ? "Removed " + i.title + "." : "The server kept " + i.title + ".";
                    screen.refresh();
                });
            } }
        ]
    }
    ItemList {
        id: list
        focus: true
        x: Theme.margin; y: 220; width: 1280 - 2 * Theme.margin; height: 480
        items: screen.items; itemCount: screen.items.length
        textOf: function (i) { return i ? Model.text(i.title, "Untitled") : ""; }
        detailOf: function (i) { return i ? (i.recordType === "Album" ? "album" : screen.stateOf(Model.text(i.dbStatus))) : ""; }
        onActivated: function (index) { screen.edit(screen.items[index]); }
        Keys.onUpPressed: function (event) { if (currentIndex === 0) actions.forceActiveFocus(); else event.accepted = false; }
    }
    Loading { x: Theme.margin; y: 240; width: 1000; loading: screen.busy; count: screen.items.length; emptyText: "Nothing of this kind in the library." }
}
