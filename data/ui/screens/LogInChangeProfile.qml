// Choose (or change) the profile; the program sends the account's profiles.
pragma ComponentBehavior: Bound
import QtQuick
import "../components"
import "../js/Model.js" as Model

Screen {
    id: screen
    title: "Who is watching?"
    subtitle: app && app.profiles.length === 0 ? "No profiles yet: create one." : ""
    property var entries: []
    function refresh() {
        var list = [];
        var profiles = app.profiles;
        for (var i = 0; i < profiles.length; ++i)
            list.push({ title: String(profiles[i].name), image: String(profiles[i].image), profile: profiles[i] });
        list.push({ title: "New profile", create: true });
        entries = list;
    }
    Component.onCompleted: {
        app.call("OnRequestProfiles", { addProfilesFromZService: function () { screen.refresh(); return true; } });
        refresh();
    }
    Connections { target: screen.app; function onProfilesChanged() { screen.refresh(); } }
    ListView {
        id: list
        x: Theme.margin; y: 200; width: Theme.contentWidth; height: 320
        orientation: ListView.Horizontal
        spacing: 40
        focus: true
        model: screen.entries.length
        delegate: Column {
            id: tile
            required property int index
            property var entry: screen.entries[index]
            property bool current: ListView.isCurrentItem && list.activeFocus
            spacing: 14
            Poster {
                width: 200; height: 200
                glyph: tile.entry.create ? "+" : "☺"
                address: tile.entry.image || ""
                border.color: tile.current ? Theme.focus : "transparent"; border.width: 5
                scale: tile.current ? 1.08 : 1
                MouseArea { anchors.fill: parent; onClicked: { list.currentIndex = tile.index; screen.choose(tile.index); } }
            }
            PlainLabel {
                width: 200; horizontalAlignment: Text.AlignHCenter
                text: Model.shown(tile.entry.title); elide: Text.ElideRight
                // The chosen tile shows a long name whole.
                wrapMode: tile.current ? Text.Wrap : Text.NoWrap; maximumLineCount: tile.current ? 4 : 1
                color: tile.current ? Theme.focus : Theme.text
                font.family: Theme.font; font.pixelSize: Theme.bodySize
            }
        }
        Keys.onReturnPressed: screen.choose(currentIndex)
        Keys.onEnterPressed: screen.choose(currentIndex)
    }
    function choose(index) {
        var entry = entries[index];
        if (!entry) return;
        if (entry.create) { app.go("LogInProfileCreate"); return; }
        app.call("OnChooseProfile", String(entry.profile.id), String(entry.profile.name));
        app.currentProfileId = String(entry.profile.id);
        app.currentProfileName = String(entry.profile.name);
        if (params.first) app.enterLibrary(); else app.back();
    }
}
