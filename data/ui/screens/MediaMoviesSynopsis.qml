// A movie (or episode): synopsis with its metadata, rating and play.
pragma ComponentBehavior: Bound
import QtQuick
import "../components"
import "../js/Model.js" as Model

Screen {
    id: screen
    property var item: params.item || ({})
    property var meta: item.metaData || ({})
    property int stars: Math.max(0, Math.min(5, Math.round(Model.number(item.rating, 0))))
    property string note: ""
    title: Model.titleOf(item, "Untitled")
    subtitle: [Model.number(meta.yearReleased, -1) > 0 ? String(meta.yearReleased) : "",
               Model.genreOf(item) !== "Other" ? Model.genreOf(item) : "",
               Model.number(meta.duration, -1) > 0 ? Model.clock(meta.duration) : "",
               Model.text(meta.classification)].filter(function (s) { return s !== ""; }).join("  ·  ")

    function rate(value) {
        stars = value;
        item.rating = value;
        app.call("OnItemRated", item);
        note = "Rated " + value + (value === 1 ? " star" : " stars");
    }
    Image {
        anchors.fill: parent
        source: Model.picture(Model.text(screen.item.largeImage))
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        opacity: 0.25
        z: -1
    }
    Poster {
        x: Theme.margin; y: 140; width: 300; height: 440
        glyph: "▶"
        address: Model.text(screen.item.thumbImageLarge, Model.text(screen.item.thumbImage))
    }
    Column {
        x: 420; y: 140; width: 800; spacing: 20
        PlainLabel {
            width: parent.width; height: 230
            text: Model.shown(Model.text(screen.meta.synopsis, "No synopsis."))
            wrapMode: Text.WordWrap; elide: Text.ElideRight
            color: Theme.text; font.family: Theme.font; font.pixelSize: Theme.smallSize + 2
        }
        PlainLabel {
            width: parent.width
            text: Model.shown((screen.meta.director && screen.meta.director.length && Model.text(screen.meta.director[0]) !== "" ? "Director: " + Model.toArray(screen.meta.director).join(", ") + "\n" : "")
                  + (screen.meta.cast && screen.meta.cast.length && Model.text(screen.meta.cast[0]) !== "" ? "Cast: " + Model.toArray(screen.meta.cast).slice(0, 5).join(", ") : ""))
            wrapMode: Text.WordWrap; maximumLineCount: 3; elide: Text.ElideRight
            color: Theme.dim; font.family: Theme.font; font.pixelSize: Theme.smallSize
        }
        ButtonRow {
            id: actions
            focus: true
            actions: [
                { label: "▶  Play", run: function () { screen.app.play([screen.item]); } },
                { label: "Artwork", run: function () { screen.app.go(screen.item.type === "TV Shows" ? "SettingsMediaLibraryEditTV" : "SettingsMediaLibraryEditVideo", { item: screen.item, artwork: true }); } }
            ]
            KeyNavigation.down: rating
        }
        // Stars: Left and Right choose, Enter stores the rating.
        FocusScope {
            id: rating
            width: 500; height: 70
            property int choice: Math.max(1, screen.stars)
            KeyNavigation.up: actions
            Row {
                spacing: 10
                Repeater {
                    model: 5
                    PlainLabel {
                        required property int index
                        text: index < (rating.activeFocus ? rating.choice : screen.stars) ? "★" : "☆"
                        color: rating.activeFocus ? Theme.focus : Theme.text
                        font.pixelSize: 54
                        MouseArea { anchors.fill: parent; onClicked: { rating.forceActiveFocus(); rating.choice = parent.index + 1; screen.rate(parent.index + 1); } }
                    }
                }
                PlainLabel { text: rating.activeFocus ? "  Enter to rate" : "  Rate"; color: Theme.dim; font.family: Theme.font; font.pixelSize: Theme.smallSize; anchors.verticalCenter: parent.verticalCenter }
            }
            Keys.onLeftPressed: choice = Math.max(1, choice - 1)
            Keys.onRightPressed: choice = Math.min(5, choice + 1)
            Keys.onReturnPressed: screen.rate(choice)
            Keys.onEnterPressed: screen.rate(choice)
        }
        PlainLabel { text: Model.shown(screen.note); color: Theme.good; font.family: Theme.font; font.pixelSize: Theme.bodySize }
    }
}
