// Choose which part of the library to edit.
import QtQuick
import "../components"

Screen {
    id: screen
    title: "Edit the library's details"
    MenuList {
        focus: true
        x: Theme.margin; y: 140; width: 800; height: 500
        entries: [
            { title: "Movies", run: function () { screen.app.go("SettingsMediaLibraryList", { mediaType: "Movies" }); } },
            { title: "TV", run: function () { screen.app.go("SettingsMediaLibraryList", { mediaType: "TV Shows" }); } },
            { title: "Music", run: function () { screen.app.go("SettingsMediaLibraryList", { mediaType: "Music" }); } }
        ]
    }
}
