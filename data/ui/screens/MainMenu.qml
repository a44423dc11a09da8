// The main menu: the library, playlists, search, social and settings.
pragma ComponentBehavior: Bound
import QtQuick
import "../components"
import "../js/Model.js" as Model

Screen {
    id: screen
    title: "ZORVA"
    subtitle: app && app.currentProfileName !== "" ? "Profile: " + app.currentProfileName : (app && !app.signedIn ? "Not signed in: your library works, profiles and social need an account." : "")
    // Signed out, the pending items wait for online details that only come
    // after signing in: that is no scan, nothing to poll for.
    property bool waitingForDetails: app ? app.mediaPending > 0 && !app.signedIn : false
    property bool scanning: app ? app.mediaPending > 0 && app.signedIn : false
    // The tiles keep their places whatever happens: what is playing is the
    // last tile (End reaches it), after every other, while something plays.
    function entries() {
        var music = { title: "Music", glyph: "♫", run: function () { screen.app.go("MediaMusic"); } };
        var movies = { title: "Movies", glyph: "▶", run: function () { screen.app.go("MediaMovies"); } };
        var tv = { title: "TV", glyph: "▣", run: function () { screen.app.go("MediaTv"); } };
        var photos = { title: "Photos", glyph: "▦", run: function () { screen.app.go("MediaPhotos"); } };
        var playlists = { title: "Playlists", glyph: "☰", run: function () { screen.app.go("MediaMusicPlaylists"); } };
        var search = { title: "Search", glyph: "⌕", run: function () { screen.app.go("Search"); } };
        var account = app.signedIn ? { title: "Social", glyph: "☺", run: function () { screen.app.go("SocialFeed"); } }
                                   : { title: "Sign in", glyph: "☺", run: function () { screen.app.go("LogInSignIn"); } };
        var settings = { title: "Settings", glyph: "⚙", run: function () { screen.app.go("Settings"); } };
        var exit = { title: "Exit", glyph: "✕", run: function () { screen.app.back(); } };
        var playing = { title: "Playing", glyph: "♪", run: function () { screen.app.showPlaying(); } };
        if (app.mediaPlaying) return [music, movies, tv, photos, playlists, search, account, settings, exit, playing];
        return [music, movies, tv, photos, playlists, search, account, settings, exit];
    }
    // Set, not bound: a new set of tiles keeps the focused one (rebuild()).
    property var menu: []
    // The title of the tile with the focus.
    readonly property string focusedTitle: list.currentIndex >= 0 && list.currentIndex < menu.length ? menu[list.currentIndex].title : ""
    // What is playing, for the line under the tiles.
    readonly property string playingTitle: app.mediaPlaying && app.player && app.player.current ? Model.text(app.player.current.title) : ""
    // Where the focused tile is on the stage (it always stays on it).
    readonly property real focusedX: list.currentItem ? list.x + list.currentItem.x - list.contentX : 0
    readonly property real focusedWidth: list.currentItem ? list.currentItem.width : 0
    // A new set of tiles keeps the focus on the tile it was on.
    function rebuild() {
        var index = list.currentIndex;
        menu = entries();
        // The view takes the new tiles at once, not at the next frame, so
        // that the focus set here stays.
        list.forceLayout();
        list.currentIndex = Math.max(0, Math.min(index, menu.length - 1));
    }
    Connections {
        target: screen.app
        function onSignedInChanged() { screen.rebuild(); }
        function onMediaPlayingChanged() { screen.rebuild(); }
    }
    Component.onCompleted: {
        menu = entries();
        app.call("OnGetMediaStatus");
    }
    readonly property bool polling: poll.running
    Timer {
        id: poll
        interval: Theme.statusPoll; repeat: true
        running: screen.app !== null && (!screen.app.hasFolders || screen.scanning)
        onTriggered: {
            screen.app.call("OnGetMediaStatus");
            if (!screen.app.hasFolders) screen.app.hasFolders = screen.app.call("HasWatchFolders") === true;
        }
    }

    ListView {
        id: list
        x: Theme.margin; y: 170
        width: Theme.contentWidth; height: 300
        orientation: ListView.Horizontal
        spacing: 26
        focus: !banner.visible
        model: screen.menu.length
        highlightFollowsCurrentItem: true
        preferredHighlightBegin: 40
        preferredHighlightEnd: width - 40
        highlightRangeMode: ListView.ApplyRange
        KeyNavigation.down: banner.visible ? bannerButton : null
        delegate: Rectangle {
            id: tile
            required property int index
            property var entry: screen.menu[index]
            property bool current: ListView.isCurrentItem && list.activeFocus
            width: 190; height: 250; radius: 16
            y: 20
            color: current ? Theme.focus : Theme.panel
            scale: current ? 1.1 : 1.0
            Behavior on scale { NumberAnimation { duration: Theme.grow } }
            PlainLabel { anchors.horizontalCenter: parent.horizontalCenter; y: 40; text: tile.entry.glyph; font.pixelSize: 80; color: tile.current ? Theme.textOnFocus : Theme.text }
            PlainLabel {
                anchors.horizontalCenter: parent.horizontalCenter; y: 170
                text: tile.entry.title
                color: tile.current ? Theme.textOnFocus : Theme.text
                font.family: Theme.font; font.pixelSize: Theme.bodySize; font.bold: true
            }
            MouseArea { anchors.fill: parent; onClicked: { list.currentIndex = tile.index; tile.entry.run(); } }
        }
        onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
        Keys.onPressed: function (event) {
            if (event.key !== Qt.Key_End) return;
            event.accepted = true;
            currentIndex = count - 1;
        }
        Keys.onReturnPressed: screen.menu[currentIndex].run()
        Keys.onEnterPressed: screen.menu[currentIndex].run()
    }

    // What is playing, and how to reach it.
    PlainLabel {
        visible: screen.app.mediaPlaying
        x: Theme.margin; y: 470; width: Theme.contentWidth
        text: "Playing" + (screen.playingTitle !== "" ? ": " + screen.playingTitle : "") + ". The last tile (End) takes you back to it."
        elide: Text.ElideRight
        color: Theme.dim; font.family: Theme.font; font.pixelSize: Theme.smallSize
    }

    // First run: no folder is watched yet.
    Rectangle {
        id: banner
        visible: screen.app !== null && !screen.app.hasFolders
        x: Theme.margin; y: 500; width: Theme.contentWidth; height: 150; radius: 14
        color: Theme.panelLight
        PlainLabel {
            x: 30; y: 22; width: parent.width - 400
            text: "Your library is empty. Tell ZORVA where your music, films and photos are: Settings › Media folders."
            wrapMode: Text.WordWrap
            color: Theme.text; font.family: Theme.font; font.pixelSize: Theme.bodySize
        }
        FButton {
            id: bannerButton
            anchors.right: parent.right; anchors.rightMargin: 30; anchors.verticalCenter: parent.verticalCenter
            label: "Add media folders"
            focus: banner.visible
            KeyNavigation.up: list
            onPressed: screen.app.go("SettingsMediaFolders")
        }
    }
    // The library's state while the server scans.
    PlainLabel {
        visible: screen.app !== null && screen.app.hasFolders
        x: Theme.margin; y: 540; width: Theme.contentWidth
        text: screen.app ? (screen.scanning ? "Scanning your library… " : "Library: ") + screen.app.mediaRecognised + " ready, "
                            + screen.app.mediaPending + (screen.waitingForDetails ? " waiting for online details (sign in to get them), " : " being scanned, ")
                            + screen.app.mediaUnknown + " unrecognised" : ""
        wrapMode: Text.WordWrap
        color: screen.scanning ? Theme.focus : Theme.dim
        font.family: Theme.font; font.pixelSize: Theme.bodySize - 2
    }
}
