// System settings: start on login, start full screen, background video.
import QtQuick
import "../components"

Screen {
    id: screen
    title: "System"
    property var settings: null
    property string note: ""
    subtitle: note
    function onGetSystemSettings(value) {
        settings = { startOnLogin: !!value.startOnLogin, startFullScreen: !!value.startFullScreen, showBackgroundVideo: !!value.showBackgroundVideo };
        return true;
    }
    function toggle(name) {
        if (!settings) return;
        var next = { startOnLogin: settings.startOnLogin, startFullScreen: settings.startFullScreen, showBackgroundVideo: settings.showBackgroundVideo };
        next[name] = !next[name];
        if (app.call("OnSystemSettingsChanged", next) !== false) settings = next;
    }
    Component.onCompleted: app.call("GetSystemSettings", screen)
    function stateOf(name) { return settings ? (settings[name] ? "on" : "off") : "…"; }
    MenuList {
        focus: true
        x: Theme.margin; y: 140; width: 900; height: 520
        entries: [
            { title: "Start ZORVA when I log in", detail: screen.stateOf("startOnLogin"), run: function () { screen.toggle("startOnLogin"); } },
            { title: "Start full screen", detail: screen.stateOf("startFullScreen"), run: function () { screen.toggle("startFullScreen"); } },
            { title: "Background video", detail: screen.stateOf("showBackgroundVideo"), run: function () { screen.toggle("showBackgroundVideo"); } },
            { title: screen.app && screen.app.fullScreen ? "Leave full screen" : "Full screen", run: function () { screen.app.toggleFullScreen(); } },
            { title: "Online channels", run: function () {
                screen.app.call("SendOnlineRequest", "OnlineChannels");
                screen.note = "Online channels are not offered in this version.";
            } },
            { title: "Show the library's state on screen", run: function () {
                // The program prints it only where its debug settings allow; the
                // movie shows it itself and hands it on to the log.
                var state = "Library: " + screen.app.mediaRecognised + " ready, " + screen.app.mediaPending + " scanning, " + screen.app.mediaUnknown + " unrecognised";
                screen.app.tell(state);
                screen.app.call("PrintToScreen", state);
            } }
        ]
    }
}
