// The social feed: the profile's status, what was played lately and the
// friends' posts; reading it marks the posts read.
import QtQuick
import "../components"
import "../js/Model.js" as Model

Screen {
    id: screen
    title: "Social"
    subtitle: status !== "" ? "Your status: " + status : ""
    property var posts: []
    property string status: ""
    property var recent: null
    property bool busy: true
    Component.onCompleted: {
        app.call("OnRequestFacebookStatus", { OnGetFacebookStatus: function (item) { screen.status = Model.text(item.comment); return true; } });
        app.call("OnGetRecentPostedMedia", { onGetRecentPlayMedia: function (item) { screen.recent = item; return true; } });
        var asked = app.call("OnGetSocialFeed", { OnUpdateSocialFeed: function (list) { screen.received(list); return true; } });
        if (asked === false) busy = false;
        if (app.socialFeed.length > 0) received(app.socialFeed);
    }
    Connections { target: screen.app; function onSocialFeedChanged() { screen.received(screen.app.socialFeed); } }
    function received(list) {
        posts = Model.toArray(list || []);
        busy = false;
        var ids = [];
        for (var i = 0; i < posts.length; ++i) if (posts[i].feedType === 0 && Model.text(posts[i].parent_id) !== "") ids.push(String(posts[i].parent_id));
        if (ids.length > 0) { app.call("OnSetAllPostRead", ids); app.unreadPosts = 0; }
    }
    ButtonRow {
        id: actions
        x: Theme.margin; y: 130
        focus: true
        KeyNavigation.down: list
        actions: [
            { label: "Update status", run: function () { screen.app.go("SocialResponse", {}); } },
            { label: "Comment", run: function () { var p = screen.posts[list.currentIndex]; if (p && p.canReply) screen.app.go("SocialResponse", { post: p }); } }
        ]
    }
    PlainLabel {
        x: Theme.margin; y: 210; width: Theme.contentWidth
        visible: screen.recent !== null
        text: screen.recent ? "Lately checked in: " + Model.shown(Model.text(screen.recent.title)) : ""
        color: Theme.dim; font.family: Theme.font; font.pixelSize: Theme.smallSize
    }
    ItemList {
        id: list
        x: Theme.margin; y: 250; width: Theme.contentWidth; height: 450
        rowHeight: 66
        items: screen.posts; itemCount: screen.posts.length
        textOf: function (p) { return p ? (p.feedType === 1 ? "      ↳ " : "") + Model.text(p.name, "Someone") + ": " + Model.text(p.comment) : ""; }
        onActivated: function (index) { var p = screen.posts[index]; if (p && p.canReply) screen.app.go("SocialResponse", { post: p }); }
        Keys.onUpPressed: function (event) { if (currentIndex === 0) actions.forceActiveFocus(); else event.accepted = false; }
    }
    Loading { x: Theme.margin; y: 270; width: 1000; loading: screen.busy; count: screen.posts.length; emptyText: "Nothing new from your friends." }
}
