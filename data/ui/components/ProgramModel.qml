// The model object handed to the program: a plain object whose members
// reach the properties here, so the program's writes update the screens.
import QtQml
import "../js/Model.js" as Model

QtObject {
    id: model
    property bool signedIn: false
    property int mediaRecognised: 0
    property int mediaPending: 0
    property int mediaUnknown: 0
    property int mediaDownloads: 0
    property bool mediaPlaying: false
    property var profiles: []
    property var socialFeed: []
    property int unreadPosts: 0
    // Set by the stage: whether its error screen is up.
    property bool errorVisible: false
    // The program's second stage is done: the movie may start.
    signal ready()
    signal socialAlert(var item)

    property var object: make()

    function make() {
        var m = {
            versionMajor: 0,
            versionMinor: 99,
            buildNumber: 14,
            getCurrentScreen: function () { return { onZorvaReady: function () { model.ready(); return true; } }; },
            isErrorScreenVisible: function () { return model.errorVisible; },
            SetMediaPlaying: function (playing) { model.mediaPlaying = !!playing; return true; },
            setProfiles: function (list) { model.profiles = Model.toArray(list || []); return true; },
            setSocialFeeds: function (list) { model.socialFeed = Model.toArray(list || []); return true; },
            setSocialNotificationBubble: function (count) { model.unreadPosts = Model.number(count, 0); return true; },
            showSocialAlert: function (item) { model.socialAlert(item); return true; }
        };
        var bind = function (name, prop) {
            Object.defineProperty(m, name, {
                enumerable: true,
                get: function () { return model[prop]; },
                set: function (v) { model[prop] = v; }
            });
        };
        bind("isSignedIn", "signedIn");
        bind("mediaFileRecognised", "mediaRecognised");
        bind("mediaFilePending", "mediaPending");
        bind("mediaFileUnknown", "mediaUnknown");
        bind("mediaFileDownloads", "mediaDownloads");
        return m;
    }
}
