// First start: sign in, make an account, or browse without an account.
import QtQuick
import "../components"

Screen {
    id: screen
    title: "Welcome to ZORVA"
    subtitle: "Sign in to use profiles and social features; your library works without an account."
    ItemList {
        x: Theme.margin; y: 170; width: 700; height: 400
        rowHeight: 76
        items: [
            { title: "Sign in", run: function () { screen.app.go("LogInSignIn"); } },
            { title: "Create an account", run: function () { screen.app.call("OnCreateAccount"); } },
            { title: "Continue without signing in", run: function () { screen.app.call("OnContinueWithoutSignIn"); screen.app.enterLibrary(); } }
        ]
        itemCount: items.length
        onActivated: function (index) { items[index].run(); }
    }
}
