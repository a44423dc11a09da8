// The base of every screen: its title, the application it belongs to and
// the parameters it was opened with. A screen that wants Back for itself
// (closing a panel first) gives `goBack` a function that answers true.
import QtQuick
import "../js/Model.js" as Model
import "../js/Theme.js" as Theme

FocusScope {
    id: screen
    property var app: null
    property var params: ({})
    property string screenName: ""
    property string title: ""
    property string subtitle: ""
    property var goBack: undefined
    width: 1280
    height: 720

    PlainLabel {
        id: heading
        x: Theme.margin
        y: 30
        width: parent.width - 2 * Theme.margin - 200
        text: Model.shown(screen.title)
        color: Theme.text
        font.family: Theme.font
        font.pixelSize: Theme.titleSize
        font.bold: true
        // A long title (an album's, a film's) gets smaller and takes two
        // lines rather than losing its end.
        height: 56
        verticalAlignment: Text.AlignVCenter
        fontSizeMode: Text.Fit
        minimumPixelSize: 22
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
    PlainLabel {
        x: Theme.margin
        y: 88
        width: parent.width - 2 * Theme.margin
        text: Model.shown(screen.subtitle)
        visible: text !== ""
        color: Theme.dim
        font.family: Theme.font
        font.pixelSize: Theme.smallSize
        elide: Text.ElideRight
    }
}
