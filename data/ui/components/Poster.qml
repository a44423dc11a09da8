// A picture from the server with a drawn placeholder until it has loaded
// (and for good when the item has none).
import QtQuick
import "../js/Model.js" as Model

Rectangle {
    id: poster
    property string address: ""
    property string caption: ""
    property string glyph: "♪"
    color: Theme.panelLight
    radius: 8
    clip: true
    PlainLabel {
        anchors.centerIn: parent
        visible: image.status !== Image.Ready
        text: poster.glyph
        color: Theme.dim
        font.pixelSize: Math.min(poster.width, poster.height) * 0.4
    }
    Image {
        id: image
        anchors.fill: parent
        source: Model.picture(poster.address)
        asynchronous: true
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: Math.max(64, poster.width)
        sourceSize.height: Math.max(64, poster.height)
    }
}
