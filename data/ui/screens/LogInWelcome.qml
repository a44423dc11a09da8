// Signed in: on to choosing a profile.
import QtQuick
import "../components"

Screen {
    id: screen
    title: "Welcome" + (params.user ? ", " + params.user : "")
    subtitle: "You are signed in."
    FButton {
        x: Theme.margin; y: 200
        focus: true
        label: "Choose a profile"
        onPressed: screen.app.replace("LogInChangeProfile", { first: true })
    }
}
