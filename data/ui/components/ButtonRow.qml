// A row of buttons walked with Left and Right; `actions` is a list of
// {label, run} and a press runs the entry.
pragma ComponentBehavior: Bound
import QtQuick

FocusScope {
    id: row
    property var actions: []
    property int current: 0
    property int minWidth: 200
    property int fontSize: 30
    property int spacing: 24
    height: 72
    width: buttons.width
    Row {
        id: buttons
        spacing: row.spacing
        anchors.verticalCenter: parent.verticalCenter
        Repeater {
            id: repeater
            model: row.actions.length
            FButton {
                required property int index
                label: row.actions[index] ? row.actions[index].label : ""
                available: row.actions[index] ? row.actions[index].enabled !== false : false
                minWidth: row.minWidth
                fontSize: row.fontSize
                focus: index === row.current
                onActiveFocusChanged: if (activeFocus) row.current = index
                onPressed: if (row.actions[index]) row.actions[index].run()
            }
        }
    }
    Keys.onLeftPressed: function (event) { event.accepted = current > 0; if (current > 0) current--; }
    Keys.onRightPressed: function (event) { event.accepted = current < actions.length - 1; if (current < actions.length - 1) current++; }
    onCurrentChanged: { var item = repeater.itemAt(current); if (item) item.forceActiveFocus(); }
}
