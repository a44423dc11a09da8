// Settings.
import QtQuick
import "../components"

Screen {
    id: screen
    title: "Settings"
    MenuList {
        focus: true
        x: Theme.margin; y: 140; width: 800; height: 500
        entries: [
            { title: "Account and profiles", run: function () { screen.app.go("SettingsAccount"); } },
            { title: "Media folders", detail: screen.app && screen.app.hasFolders ? "" : "none yet", run: function () { screen.app.go("SettingsMediaFolders"); } },
            { title: "Library and metadata", run: function () { screen.app.go("SettingsMedia"); } },
            { title: "System", run: function () { screen.app.go("SettingsSystem"); } }
        ]
    }
}
