// The ten-foot look in one place: type that reads from three metres on a
// 720-line stage, one focus colour for everything that can be chosen, the
// stage's content area and the pace of every movement.
pragma Singleton
import QtQuick

QtObject {
    // The stage the movie is drawn for; the player scales it to the window.
    readonly property int stageWidth: 1280
    readonly property int stageHeight: 720
    // The content area: the stage less a margin either side.
    readonly property int margin: 64
    readonly property int contentWidth: stageWidth - 2 * margin
    // Grids reach 12 pixels into each margin so that a focused tile's
    // enlarged border stays clear of the edge.
    readonly property int gridX: margin - 12
    readonly property int gridWidth: contentWidth + 24

    readonly property color background: "#0b1526"
    readonly property color panel: "#16233a"
    readonly property color panelLight: "#22334f"
    readonly property color focus: "#f2a93b"
    readonly property color text: "#f4f6fa"
    readonly property color dim: "#a9b6cc"
    readonly property color warn: "#ff7b6b"
    readonly property color good: "#6fd39a"
    // Text on the focus colour.
    readonly property color textOnFocus: "#101010"
    readonly property color dimOnFocus: "#202020"
    readonly property color white: "#ffffff"
    readonly property color black: "#000000"
    readonly property color clear: "#00000000"
    // The window buttons' face.
    readonly property color glass: "#40ffffff"
    // The blue light at the top of every menu.
    readonly property color glow: "#60203a66"
    // Dark layers: under a dialog, the keyboard, an error, a subtitle, a
    // playing video's title and controls.
    readonly property color shade: "#b0000000"
    readonly property color keyboardShade: "#c0000000"
    readonly property color errorShade: "#d0000000"
    readonly property color videoTop: "#a0000000"
    readonly property color videoBottom: "#e0000000"

    readonly property string font: "DejaVu Sans"
    readonly property int titleSize: 46
    readonly property int bodySize: 30
    readonly property int smallSize: 24

    // Durations in milliseconds.
    readonly property int grow: 90          // a focused tile or button growing
    readonly property int listMove: 100     // a list's highlight moving
    readonly property int gridMove: 120     // a grid's highlight moving
    readonly property int fade: 250         // a box fading in or out
    readonly property int spin: 1000        // one turn of the waiting wheel
    readonly property int noticeTime: 5000  // a notice at the foot of the stage
    readonly property int messageTime: 4000 // a player's answer to a button
    readonly property int alertTime: 6000   // a social alert
    readonly property int statusPoll: 2000  // asking the server how the scan goes
    readonly property int controlsIdle: 5000 // the player's controls hide after this long without a key
    readonly property int retryTime: 250    // asking a busy program again
}
