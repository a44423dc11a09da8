// The account's profiles: edit one or create another.
import QtQuick
import "../components"

Screen {
    id: screen
    title: "Profiles"
    Component.onCompleted: app.call("OnRequestProfiles", { addProfilesFromZService: function () { return true; } })
    MenuList {
        focus: true
        x: Theme.margin; y: 140; width: 800; height: 520
        entries: {
            var out = [];
            var profiles = screen.app ? screen.app.profiles : [];
            for (var i = 0; i < profiles.length; ++i) {
                (function (p) {
                    out.push({ title: String(p.name), detail: String(p.id) === screen.app.currentProfileId ? "current" : "",
                               run: function () { screen.app.go("SettingsEditProfile", { id: String(p.id), name: String(p.name) }); } });
                })(profiles[i]);
            }
            out.push({ title: "Create a profile", run: function () { screen.app.go("LogInProfileCreate"); } });
            return out;
        }
    }
}
