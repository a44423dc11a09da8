// Sign in with user name and password.
import QtQuick
import "../components"

Screen {
    id: screen
    title: "Sign in"
    subtitle: "Type on the keyboard, or press Enter on a field for the on-screen keyboard."
    property string problem: ""
    // A sign-in is on its way to the server; its end comes to signInFinished.
    property bool waiting: false
    function signIn() {
        if (waiting) return;
        if (user.text === "" || password.text === "") { problem = "Enter your user name and password."; return; }
        if (app.call("OnRequestSignIn", user.text, password.text) === true) {
            waiting = true;
            problem = "Signing in...";
        } else {
            problem = "The online service did not answer: try again later.";
        }
    }
    function signInFinished(signedIn, refused) {
        waiting = false;
        if (signedIn) {
            problem = "";
            app.signedIn = true;
            app.replace("LogInWelcome", { user: user.text });
        } else if (refused) {
            problem = "Cannot sign in. Check your user name and password.";
        } else {
            // The program says in its box that the service did not answer.
            problem = "The online service did not answer: try again later.";
        }
    }
    Column {
        x: Theme.margin; y: 170
        spacing: 26
        TextEntry { id: user; app: screen.app; placeholder: "User name"; focus: true; KeyNavigation.down: password }
        TextEntry { id: password; app: screen.app; placeholder: "Password"; secret: true; KeyNavigation.down: go; KeyNavigation.up: user }
        FButton { id: go; label: "Sign in"; KeyNavigation.up: password; onPressed: screen.signIn() }
        PlainLabel { text: screen.problem; color: screen.waiting ? Theme.dim : Theme.warn; font.family: Theme.font; font.pixelSize: Theme.bodySize }
    }
}
