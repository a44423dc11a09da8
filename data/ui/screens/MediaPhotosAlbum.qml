// A photo album; Enter shows a picture full screen, Left and Right walk on.
import QtQuick
import "../components"
import "../js/Model.js" as Model

Screen {
    id: screen
    property var album: params.album || ({})
    property var photos: []
    property bool busy: true
    property int viewing: -1
    title: Model.text(album.title, "Album")
    function goBack() { if (viewing < 0) return false; viewing = -1; grid.forceActiveFocus(); return true; }
    Component.onCompleted: app.getMedia("Photos", String(album.id), null, function (list) { screen.photos = list; screen.busy = false; })
    function open(index) {
        var photo = photos[index];
        // A picture whose file has gone is not opened.
        if (photo && Model.text(photo.largeImage) !== "" && photo.largeImage.charAt(0) === "/" && app.call("CheckFileExists", photo.largeImage) === false) return;
        viewing = index;
        full.forceActiveFocus();
    }
    ItemGrid {
        id: grid
        focus: true
        x: Theme.gridX; y: 130; width: Theme.gridWidth; height: 590
        tileWidth: 240; tileHeight: 180; glyph: "▦"
        items: screen.photos; itemCount: screen.photos.length
        onActivated: function (index) { screen.open(index); }
    }
    Loading { x: Theme.margin; y: 200; width: 1000; loading: screen.busy; count: screen.photos.length; emptyText: "This album is empty." }
    Rectangle {
        id: full
        visible: screen.viewing >= 0
        anchors.fill: parent
        color: Theme.black
        property var photo: screen.photos[screen.viewing]
        Image {
            anchors.fill: parent
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            source: full.photo ? Model.picture(Model.text(full.photo.largeImage, Model.text(full.photo.thumbImageLarge))) : ""
        }
        PlainLabel {
            anchors.bottom: parent.bottom; anchors.bottomMargin: 20; anchors.horizontalCenter: parent.horizontalCenter
            text: full.photo ? Model.shown(Model.text(full.photo.title)) + "   " + (screen.viewing + 1) + " / " + screen.photos.length : ""
            color: Theme.text; font.family: Theme.font; font.pixelSize: Theme.smallSize; style: Text.Outline; styleColor: Theme.black
        }
        Keys.onLeftPressed: if (screen.viewing > 0) screen.viewing--
        Keys.onRightPressed: if (screen.viewing < screen.photos.length - 1) screen.viewing++
        MouseArea { anchors.fill: parent; onClicked: { screen.viewing = -1; grid.forceActiveFocus(); } }
        WheelHandler { onWheel: function (event) { if (event.angleDelta.y < 0 && screen.viewing < screen.photos.length - 1) screen.viewing++; else if (event.angleDelta.y > 0 && screen.viewing > 0) screen.viewing--; } }
    }
}
