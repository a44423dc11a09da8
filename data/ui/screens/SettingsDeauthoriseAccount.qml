// Sign this computer out of the account; asks for the account's password.
import QtQuick
import "../components"

Screen {
    id: screen
    title: "Deauthorise this computer"
    subtitle: "Your library stays; profiles and social features need signing in again."
    property string problem: ""
    function confirm() {
        if (app.call("CheckAdminPassword", password.text) === true) {
            app.signedIn = false;
            app.home();
        } else {
            problem = "That is not the account's password.";
        }
    }
    Column {
        x: Theme.margin; y: 170; spacing: 26
        TextEntry { id: password; app: screen.app; placeholder: "Account password"; secret: true; focus: true; KeyNavigation.down: ok }
        FButton { id: ok; label: "Deauthorise"; KeyNavigation.up: password; onPressed: screen.confirm() }
        PlainLabel { text: screen.problem; color: Theme.warn; font.family: Theme.font; font.pixelSize: Theme.bodySize }
    }
}
