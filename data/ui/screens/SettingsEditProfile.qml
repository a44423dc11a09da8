// One profile: its name, Facebook connection, social settings, deletion.
import QtQuick
import "../components"

Screen {
    id: screen
    property string profileId: params.id || ""
    property bool connected: false
    property string picture: ""
    property var settings: null
    property string note: ""
    title: "Profile: " + (params.name || "")
    subtitle: note !== "" ? note : (connected ? "Connected to Facebook" : "Not connected to Facebook")

    // Answers from the program (this screen is the callback object).
    function onNotifyFacebookConnected(value) { connected = !!value; return true; }
    function onReceiveFacebookProfilePicture(url) { picture = String(url); return true; }
    function onGetProfileSettingsSuccess(value) { settings = { updateOnRate: !!value.updateOnRate, autoCheckIn: !!value.autoCheckIn, alertWhileWatching: !!value.alertWhileWatching }; return true; }
    function onDeleteProfileSuccess(wasCurrent) {
        deleting = false;
        if (wasCurrent) { app.currentProfileId = ""; app.currentProfileName = ""; app.replace("LogInChangeProfile", { first: true }); }
        else app.back();
        return true;
    }
    // The program has said in its box why the profile stays.
    function onDeleteProfileFailed() { deleting = false; note = ""; return true; }
    function facebookConfirmed(value) { connected = value; }
    // A deletion is on its way to the server.
    property bool deleting: false
    function deleteProfile() {
        if (deleting) return;
        deleting = true;
        note = "Deleting the profile...";
        app.call("OnDeleteProfile", screen, profileId);
    }
    function toggle(name) {
        if (!settings) return;
        var next = { updateOnRate: settings.updateOnRate, autoCheckIn: settings.autoCheckIn, alertWhileWatching: settings.alertWhileWatching };
        next[name] = !next[name];
        if (app.call("OnSetProfileSetting", Number(profileId), next) !== false) settings = next;
    }
    Component.onCompleted: {
        app.call("OnEditProfileScreenInit", screen, profileId);
        app.call("OnGetProfileSetting", screen, Number(profileId));
    }
    Poster { x: Theme.margin; y: 140; width: 200; height: 200; glyph: "☺"; address: screen.picture }
    Column {
        x: 320; y: 140; spacing: 18
        // Profiles keep the name they were made with: the program has no rename.
        PlainLabel {
            width: 880
            text: "A profile keeps the name it was made with."
            color: Theme.dim; font.family: Theme.font; font.pixelSize: Theme.smallSize
        }
        MenuList {
            id: menu
            width: 880; height: 400
            focus: true
            entries: [
                // The program cannot unlink a profile: say where it is done
                // rather than show it unlinked.
                { title: screen.connected ? "Disconnect from Facebook" : "Connect to Facebook",
                  detail: screen.connected ? "in Facebook's settings" : "", run: function () {
                    if (screen.connected) screen.note = "ZORVA cannot disconnect a profile: remove ZORVA in your Facebook settings.";
                    else { screen.app.call("OnConnectToFacebook", screen.profileId); screen.note = "Finish in your browser."; }
                } },
                { title: "Post my ratings", detail: screen.settings ? (screen.settings.updateOnRate ? "on" : "off") : "…", run: function () { screen.toggle("updateOnRate"); } },
                { title: "Check in automatically", detail: screen.settings ? (screen.settings.autoCheckIn ? "on" : "off") : "…", run: function () { screen.toggle("autoCheckIn"); } },
                { title: "Alerts while watching", detail: screen.settings ? (screen.settings.alertWhileWatching ? "on" : "off") : "…", run: function () { screen.toggle("alertWhileWatching"); } },
                { title: "Delete this profile", run: function () { screen.app.confirm("Delete the profile " + (screen.params.name || "") + "?", "Delete", function () { screen.deleteProfile(); }); } }
            ]
        }
    }
}
