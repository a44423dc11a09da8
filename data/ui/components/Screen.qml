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
    // A screen over a playing video fades its heading with its controls.
    property real headingOpacity: 1
    width: 1280
    height: 720

    PlainLabel {
        id: heading
        x: Theme.margin
        y: 30
        width: parent.width - 2 * Theme.margin - 200
        text: Model.shown(screen.title)
        opacity: screen.headingOpacity
        visible: opacity > 0
        color: Theme.text
        font.family: Theme.font
        font.pixelSize: Theme.titleSize
        font.bold: true
        elide: Text.ElideRight
    }
    PlainLabel {
        x: Theme.margin
        y: 88
        width: parent.width - 2 * Theme.margin
        text: Model.shown(screen.subtitle)
        opacity: screen.headingOpacity
        visible: text !== "" && opacity > 0
        color: Theme.dim
        font.family: Theme.font
        font.pixelSize: Theme.smallSize
        elide: Text.ElideRight
    }
}
