// Create a profile and make it the current one.
import QtQuick
import "../components"

Screen {
    id: screen
    title: "Create a profile"
    property string problem: ""
    function create() {
        if (name.text === "") { problem = "Give the profile a name."; return; }
        var id = app.call("OnCreateProfile", name.text);
        if (id === undefined || id === null || String(id) === "-1") { problem = "The profile could not be created."; return; }
        app.currentProfileId = String(id);
        app.currentProfileName = name.text;
        app.replace("LogInProfileFaceBook", { profileId: String(id), name: name.text });
    }
    Column {
        x: Theme.margin; y: 170; spacing: 26
        TextEntry { id: name; app: screen.app; placeholder: "Profile name"; focus: true; KeyNavigation.down: ok }
        FButton { id: ok; label: "Create"; KeyNavigation.up: name; onPressed: screen.create() }
        PlainLabel { text: screen.problem; color: Theme.warn; font.family: Theme.font; font.pixelSize: Theme.bodySize }
    }
}
