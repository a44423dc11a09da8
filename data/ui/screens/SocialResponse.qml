// Write a comment on a post, or a new status when there is no post.
import QtQuick
import "../components"
import "../js/Model.js" as Model

Screen {
    id: screen
    property var post: params.post || null
    property string status: ""
    title: post ? "Comment" : "Update your status"
    subtitle: post ? Model.text(post.name) + ": " + Model.text(post.comment) : (status !== "" ? "Now: " + status : "")
    Component.onCompleted: if (!post) app.call("OnRequestFacebookStatus", { OnGetFacebookStatus: function (item) { screen.status = Model.text(item.comment); return true; } })
    function send() {
        if (field.text === "") return;
        if (post) app.call("OnPostComment", String(post.parent_id !== undefined && post.parent_id !== "" ? post.parent_id : post.id), field.text);
        else app.call("OnUpdateFacebookStatus", field.text);
        app.back();
    }
    Column {
        x: Theme.margin; y: 170; spacing: 26
        TextEntry { id: field; app: screen.app; width: 900; placeholder: screen.post ? "Your comment" : "What are you watching?"; focus: true; KeyNavigation.down: ok }
        FButton { id: ok; label: "Post"; KeyNavigation.up: field; onPressed: screen.send() }
    }
}
