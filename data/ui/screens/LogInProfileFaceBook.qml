// Offer to connect the new profile to Facebook; the browser does the rest.
import QtQuick
import "../components"

Screen {
    id: screen
    title: "Connect " + (params.name || "the profile") + " to Facebook?"
    subtitle: note === "" ? "Share what you watch and see your friends' posts." : note
    property string note: ""
    function facebookConfirmed(connected) { note = connected ? "Connected to Facebook." : "Not connected to Facebook."; }
    ButtonRow {
        x: Theme.margin; y: 200
        focus: true
        actions: [
            { label: "Connect", run: function () { screen.app.call("OnConnectToFacebook", String(screen.params.profileId)); screen.note = "Finish in your browser, then come back."; } },
            { label: "Continue", run: function () { screen.app.enterLibrary(); } }
        ]
    }
}
