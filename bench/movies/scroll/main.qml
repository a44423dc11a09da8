// A list of 10,000 rows, each with a picture and two texts, scrolling
// through without end: the movie clock moves it one row every 100 ms.
import QtQuick

Item {
    id: stage
    width: 1280
    height: 720
    property string picture: ""
    property bool scrolling: false

    function start(path) {
        picture = path
        scrolling = true
    }

    Rectangle { anchors.fill: parent; color: "#101820" }

    ListView {
        id: list
        anchors.fill: parent
        anchors.margins: 20
        model: 10000
        cacheBuffer: 200
        delegate: Item {
            width: list.width
            height: 72
            Rectangle { anchors.fill: parent; anchors.margins: 2; color: index % 2 ? "#1c2a3a" : "#24364a"; radius: 6 }
            Image {
                x: 8; y: 6; width: 60; height: 60
                source: stage.picture === "" ? "" : "image://zorva/" + encodeURIComponent(stage.picture)
                asynchronous: true
            }
            Text { x: 80; y: 8; text: "Title of item " + (index + 1); color: "white"; font.pixelSize: 24 }
            Text { x: 80; y: 40; text: "Artist " + (index % 97) + " \u2022 " + (1960 + index % 60); color: "#a0b0c0"; font.pixelSize: 18 }
        }
        NumberAnimation on contentY {
            running: stage.scrolling
            from: 0; to: 72 * 9990
            duration: 100 * 9990
            loops: Animation.Infinite
        }
    }
}
