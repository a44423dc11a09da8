// Which screen is on show, the way back, and where the person's focus was
// on each screen they left. It knows screens by name only; the stage loads
// them when `showing` is signalled.
import QtQml
import "../js/Screens.js" as Screens

QtObject {
    id: navigator
    property string currentName: ""
    property var currentParams: ({})
    // The screens left on the way here, oldest first: {name, params, focus}.
    property var history: []
    // A screen to show, with its parameters and the focus it had when it
    // was left (null when it is new).
    signal showing(string name, var params, var focus)

    function knows(name) { return Screens.idOf(name) >= 0; }
    function idOf(name) { return Screens.idOf(name); }
    function fileOf(name) { return Screens.fileOf(name); }

    // `focus`: where the person was on the screen being left, given back
    // to it on the way back.
    function go(name, params, focus) {
        if (currentName !== "")
            history.push({ name: currentName, params: currentParams, focus: focus === undefined ? null : focus });
        show(name, params || {}, null);
    }
    function replace(name, params) { show(name, params || {}, null); }
    // False when there is nothing to go back to.
    function back() {
        if (history.length === 0) return false;
        var previous = history.pop();
        show(previous.name, previous.params, previous.focus);
        return true;
    }
    // A new start: the screens left are forgotten.
    function restart(name, params) {
        history = [];
        show(name, params || {}, null);
    }
    function show(name, params, focus) {
        currentName = name;
        currentParams = params;
        showing(name, params, focus);
    }
}
