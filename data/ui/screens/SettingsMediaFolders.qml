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
    function refresh() {
        app.call("OnGetAllWatchFolders", { onRequestWatchFoldersSuccess: function (list) {
            screen.folders = Model.toArray(list || []);
            screen.busy = false;
            screen.app.hasFolders = screen.folders.length > 0;
            return true;
        } });
        app.call("OnGetMediaStatus");
    }
    function remove(folder) {
        if (app.call("OnDeleteWatchFolder", String(folder.path)) === true) note = "Removed " + folder.path + ".";
        refresh();
    }
    Component.onCompleted: refresh()
    // The counts move while the server scans.
    Timer { interval: Theme.statusPoll; repeat: true; running: true; onTriggered: screen.app.call("OnGetMediaStatus") }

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
        detailOf: function (f) { return f ? Model.text(f.status) : ""; }
        onActivated: function (index) {
            var folder = screen.folders[index];
            screen.app.confirm("Stop watching " + folder.path + "?", "Remove", function () { screen.remove(folder); });
        }
        Keys.onUpPressed: function (event) { if (currentIndex === 0) add.forceActiveFocus(); else event.accepted = false; }
    }
    Loading { x: Theme.margin; y: 250; width: 1100; loading: screen.busy; count: screen.folders.length
              emptyText: "No folder yet. Add the folders that hold your music, films, TV episodes and photos." }
}
