// A menu of entries {title, detail, run}: Enter runs the chosen entry.
import QtQuick

ItemList {
    id: menu
    property var entries: []
    items: entries
    itemCount: entries.length
    rowHeight: 72
    textOf: function (e) { return e ? e.title : ""; }
    detailOf: function (e) { return e && e.detail ? e.detail : ""; }
    onActivated: function (index) { if (entries[index] && entries[index].run) entries[index].run(); }
}
