// The library's known and unrecognised items of one kind: edit the
// details of one, or take it out of the library. An album or a series is a
// folder of items: editing opens its items, removing takes out each of them.
import QtQuick
import "../components"
import "../js/Model.js" as Model

Screen {
    id: screen
    property string mediaType: params.mediaType || "Movies"
    // The album or series whose items this list shows (null: the whole kind).
    property var container: params.container || null
    property var items: []
    property bool busy: true
    property string note: ""
    title: container ? Model.text(container.title, "Untitled") : (mediaType === "TV Shows" ? "TV" : mediaType) + " in the library"
    subtitle: note
    function refresh() {
        busy = true;
        // An album or series whose items were all removed stays in the
        // server's lists for a while, counted empty: it is no longer shown.
        var done = function (list) { screen.items = Model.toArray(list).filter(function (i) { return !screen.emptied(i); }); screen.busy = false; };
        if (container) app.getMedia(mediaType, String(container.id), null, done);
        else app.getMedia(mediaType, null, { doLibrarySearch: true }, done);
    }
    Component.onCompleted: refresh()
    function isFolder(item) { return item.recordType === "Album" || item.recordType === "Season"; }
    function emptied(item) {
        if (item.recordType === "Album") return Model.number(item.numChildren, -1) === 0;
        if (item.recordType === "Season") return Model.number(item.trackNumber, -1) === 0;
        return false;
    }
    function partsOf(item) { return item.recordType === "Album" ? "tracks" : "episodes"; }
    function stateOf(status) {
        if (status === "imported" || status === "searching") return "waiting for online details";
        if (status === "unknown") return "unrecognised";
        return status === "ready" ? "" : status;
    }
    function edit(item) {
        if (isFolder(item)) { app.go("SettingsMediaLibraryList", { mediaType: mediaType, container: item }); return; }
        var name = item.type === "Music" ? "SettingsMediaLibraryEditMusic" : (item.type === "TV Shows" ? "SettingsMediaLibraryEditTV" : "SettingsMediaLibraryEditVideo");
        app.go(name, { item: item });
    }
    function where(item) {
        var kinds = { 2: "removable drive", 3: "this computer", 4: "network", 5: "disc" };
        var kind = Model.text(item.filePath) !== "" ? app.call("CheckMediaFileLocation", String(item.filePath)) : undefined;
        return kinds[kind] || "";
    }
    // Takes one item out; true when the server did.
    function removeItem(item) { return app.call("OnMediaItemDeleted", String(item.id)) === true; }
    // An album or series: each of its items, as the server lists them now.
    function removeFolder(folder) {
        var title = Model.text(folder.title, "Untitled");
        note = "Removing " + title + "...";
        app.getMedia(mediaType, String(folder.id), null, function (list, growing) {
            if (growing) return;
            var parts = Model.toArray(list);
            var removed = 0;
            for (var i = 0; i < parts.length; ++i) if (screen.removeItem(parts[i])) ++removed;
            if (parts.length === 0) screen.note = "Nothing of " + title + " is left to remove.";
            else if (removed === parts.length) screen.note = "Removed " + title + " (" + removed + " " + screen.partsOf(folder) + ").";
            else screen.note = "The server kept " + (parts.length - removed) + " of the " + parts.length + " " + screen.partsOf(folder) + " of " + title + ".";
            screen.refresh();
        });
    }
    function remove(item) {
        var title = Model.text(item.title, "this item");
        var question = isFolder(item) ? "Remove " + title + " and all its " + partsOf(item) + " from the library?"
                                      : "Remove " + title + " from the library?";
        app.confirm(question, "Remove", function () {
            if (screen.isFolder(item)) { screen.removeFolder(item); return; }
            screen.note = screen.removeItem(item) ? "Removed " + title + "." : "The server kept " + title + ".";
            screen.refresh();
        });
    }
    ButtonRow {
        id: actions
        x: Theme.margin; y: 130
        KeyNavigation.down: list
        actions: [
            { label: "Edit details", run: function () { var i = screen.items[list.currentIndex]; if (i) screen.edit(i); } },
            { label: "Where is it?", run: function () {
                var i = screen.items[list.currentIndex];
                if (!i) return;
                if (screen.isFolder(i)) { screen.note = Model.text(i.title) + " is a folder of " + screen.partsOf(i) + ": open it to see where each one is."; return; }
                screen.note = Model.text(i.filePath) + (screen.where(i) !== "" ? " (" + screen.where(i) + ")" : "");
            } },
            { label: "Remove from library", run: function () { var i = screen.items[list.currentIndex]; if (i) screen.remove(i); } }
        ]
    }
    ItemList {
        id: list
        focus: true
        x: Theme.margin; y: 220; width: Theme.contentWidth; height: 480
        items: screen.items; itemCount: screen.items.length
        textOf: function (i) { return i ? Model.text(i.title, "Untitled") : ""; }
        detailOf: function (i) { return i ? (i.recordType === "Album" ? "album" : (i.recordType === "Season" ? "series" : screen.stateOf(Model.text(i.dbStatus)))) : ""; }
        onActivated: function (index) { screen.edit(screen.items[index]); }
        Keys.onUpPressed: function (event) { if (currentIndex === 0) actions.forceActiveFocus(); else event.accepted = false; }
        // Left reaches the actions for the row under the focus.
        Keys.onLeftPressed: actions.forceActiveFocus()
    }
    // A list read again (after a removal) stays on show until the new one is in.
    Loading { x: Theme.margin; y: 240; width: 1000; loading: screen.busy && screen.items.length === 0; count: screen.items.length
              emptyText: screen.container ? "Nothing of " + Model.text(screen.container.title, "it") + " is left in the library." : "Nothing of this kind in the library." }
}
