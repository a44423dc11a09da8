// The folders the media server watches, with their state and the library's
// counts; add one through the folder picker, remove one.
import QtQuick
import "../components"
import "../js/Model.js" as Model

Screen {
    id: screen
    title: "Media folders"
    subtitle: "Ready " + (app ? app.mediaRecognised : 0) + "  ·  being scanned " + (app ? app.mediaPending : 0)
              + "  ·  unrecognised " + (app ? app.mediaUnknown : 0) + "  ·  downloading " + (app ? app.mediaDownloads : 0)
    property var folders: []
    property bool busy: true
    property string note: ""

    // The folder picker's answer (this screen is the callback object).
    function onAddWatchFolder(path) {
        note = "Added " + path + ". ZORVA scans it now.";
        refresh();
        return true;
    }
    function refresh(polled) {
        app.call("OnGetAllWatchFolders", { onRequestWatchFoldersSuccess: function (list) {
            screen.follow(Model.toArray(list || []), polled === true);
            screen.busy = false;
            screen.app.hasFolders = screen.folders.length > 0;
            return true;
        } });
        app.call("OnGetMediaStatus");
    }
    // The server's list, asked again while the screen is open: a folder
    // added elsewhere appears and a scan's state moves on. The rows are
    // replaced only when something changed, and the row the person is on
    // stays theirs. The program answers a failed request with an empty
    // list: on a poll that empties the list it must say so twice.
    property int emptyPolls: 0
    function follow(next, polled) {
        if (polled && next.length === 0 && folders.length > 0 && ++emptyPolls < 2) return;
        emptyPolls = 0;
        var same = next.length === folders.length;
        for (var i = 0; same && i < next.length; ++i)
            same = String(next[i].path) === String(folders[i].path) && String(next[i].status) === String(folders[i].status);
        if (same) return;
        var current = list.currentIndex >= 0 && list.currentIndex < folders.length ? String(folders[list.currentIndex].path) : null;
        folders = next;
        for (var j = 0; current !== null && j < next.length; ++j)
            if (String(next[j].path) === current) { list.currentIndex = j; return; }
        if (list.currentIndex >= next.length) list.currentIndex = next.length - 1;
    }
    // The server's state of a folder in words a person uses.
    function statusText(status) {
        var word = Model.text(status, "").toLowerCase();
        switch (word) {
        case "": return "";
        case "scanning": return "Being scanned";
        case "scanned": return "Up to date";
        case "watching": return "Watched";
        case "disconnected": return "Not connected";
        case "deleted": return "Removed";
        }
        return word.charAt(0).toUpperCase() + word.slice(1);
    }
    function remove(folder) {
        if (app.call("OnDeleteWatchFolder", String(folder.path)) === true) note = "Removed " + folder.path + ".";
        refresh();
    }
    Component.onCompleted: refresh()
    // The counts and the folders' states move while the server scans. The
    // wait runs as an animation, so that it follows the movie's clock (a
    // timer alone may follow the wall clock).
    property real pollWait: 0
    SequentialAnimation {
        running: true
        loops: Animation.Infinite
        NumberAnimation { target: screen; property: "pollWait"; from: 0; to: 1; duration: Theme.statusPoll }
        ScriptAction { script: screen.refresh(true) }
    }

    FButton {
        id: add
        x: Theme.margin; y: 140
        label: "+  Add a folder"
        focus: true
        KeyNavigation.down: list
        onPressed: screen.app.call("OnAddWatchFolder", screen)
    }
    PlainLabel {
        x: 420; y: 150; width: 800
        text: screen.note !== "" ? Model.shown(screen.note) : (screen.folders.length > 0 ? "Enter on a folder removes it." : "")
        color: Theme.good; font.family: Theme.font; font.pixelSize: Theme.smallSize; elide: Text.ElideMiddle
    }
    ItemList {
        id: list
        x: Theme.margin; y: 230; width: Theme.contentWidth; height: 400
        items: screen.folders; itemCount: screen.folders.length
        textOf: function (f) { return f ? String(f.path) : ""; }
        detailOf: function (f) { return f ? screen.statusText(f.status) : ""; }
        onActivated: function (index) {
            var folder = screen.folders[index];
            screen.app.confirm("Stop watching " + folder.path + "?", "Remove", function () { screen.remove(folder); });
        }
        Keys.onUpPressed: function (event) { if (currentIndex === 0) add.forceActiveFocus(); else event.accepted = false; }
    }
    Loading { x: Theme.margin; y: 250; width: 1100; loading: screen.busy; count: screen.folders.length
              emptyText: "No folder yet. Add the folders that hold your music, films, TV episodes and photos." }
}
