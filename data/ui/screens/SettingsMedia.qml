// Media settings.
import QtQuick
import "../components"

Screen {
    id: screen
    title: "Library and metadata"
    MenuList {
        focus: true
        x: Theme.margin; y: 140; width: 800; height: 500
        entries: [
            { title: "Media folders", run: function () { screen.app.go("SettingsMediaFolders"); } },
            { title: "Edit the library's details", run: function () { screen.app.go("SettingsMediaLibrary"); } }
        ]
    }
}
