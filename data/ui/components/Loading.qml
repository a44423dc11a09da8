// What a list shows while it loads, when it is empty, or while it grows.
import QtQuick

PlainLabel {
    property bool loading: true
    property bool growing: false
    property int count: 0
    property string emptyText: "Nothing here yet."
    visible: loading || count === 0 || growing
    text: loading ? "Loading…" : (count === 0 ? emptyText : count + " so far, more arriving…")
    color: Theme.dim
    font.family: Theme.font
    font.pixelSize: Theme.bodySize
    wrapMode: Text.WordWrap
}
