// What a list shows while it loads and when it is empty.
import QtQuick

PlainLabel {
    property bool loading: true
    property bool growing: false
    property int count: 0
    property string emptyText: "Nothing here yet."
    // Only where no rows are: while a list grows, its screen's subtitle says
    // so ("so far, more arriving…"); a line here would lie over the rows.
    visible: loading || count === 0
    text: loading || growing ? "Loading…" : emptyText
    color: Theme.dim
    font.family: Theme.font
    font.pixelSize: Theme.bodySize
    wrapMode: Text.WordWrap
}
