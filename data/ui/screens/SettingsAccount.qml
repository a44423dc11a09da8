// The account: profiles, the online account pages, deauthorising this computer.
import QtQuick
import "../components"

Screen {
    id: screen
    title: "Account"
    property bool loggedIn: false
    subtitle: loggedIn ? "Signed in" : "Not signed in"
    Component.onCompleted: loggedIn = app.call("IsLoggedIn") === true
    MenuList {
        focus: true
        x: Theme.margin; y: 140; width: 800; height: 520
        entries: screen.loggedIn ? [
            { title: "Change profile", run: function () { screen.app.go("LogInChangeProfile", {}); } },
            { title: "Manage profiles", run: function () { screen.app.go("SettingsManageProfiles"); } },
            { title: "Account details (opens the browser)", run: function () { screen.app.call("OnEditAccountDetails"); } },
            { title: "Billing and help (opens the browser)", run: function () { screen.app.call("OnEditBillingDetails"); } },
            { title: "Deauthorise this computer", run: function () { screen.app.go("SettingsDeauthoriseAccount"); } }
        ] : [
            { title: "Sign in", run: function () { screen.app.go("LogInSignIn"); } },
            { title: "Create an account (opens the browser)", run: function () { screen.app.call("OnCreateAccount"); } }
        ]
    }
}
