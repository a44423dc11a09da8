// The base of every screen: the stage it belongs to, the parameters it was
// opened with, its title, and the hooks the stage calls:
// - goBack(): Back was pressed; true when the screen took it for itself
//   (closing a panel first), false to leave the screen;
// - facebookConfirmed(connected): the program's answer on a Facebook link;
// - focusMemo() / restoreFocusMemo(memo): where the person's focus is, so
//   that Back brings them to the element they left. The default finds the
//   focused element by its place among the screen's items and keeps the
//   entry chosen in the list, grid or row on the way to it; a list whose
//   rows are still arriving gets its entry back once they are there.
import QtQuick
import "../js/Model.js" as Model

FocusScope {
    id: screen
    required property App app
    required property var params
    required property string screenName
    property string title: ""
    property string subtitle: ""
    width: Theme.stageWidth
    height: Theme.stageHeight

    function goBack() { return false; }
    function facebookConfirmed(connected) { }

    // The chosen entry of a list or grid (currentIndex) or of a row of
    // buttons (current); -1 for anything else.
    function chosenIn(item) {
        if (item.currentIndex !== undefined && item.count !== undefined) return item.currentIndex;
        if (item.current !== undefined && typeof item.current === "number") return item.current;
        return -1;
    }
    function focusMemo() {
        var focused = screen.Window.activeFocusItem;
        if (!focused) return null;
        // From the screen down to the focused item: the child's place under
        // each parent, stopping at the first list, grid or row (its rows
        // come and go; its chosen entry names the place).
        var chain = [];
        for (var item = focused; item && item !== screen; item = item.parent) chain.unshift(item);
        if (!item) return null;
        var path = [];
        var parent = screen;
        for (var i = 0; i < chain.length; ++i) {
            var place = parent.children ? Array.prototype.indexOf.call(parent.children, chain[i]) : -1;
            if (place < 0) break;
            path.push(place);
            var chosen = chosenIn(chain[i]);
            if (chosen >= 0) return { path: path, chosen: chosen };
            parent = chain[i];
        }
        return { path: path, chosen: -1 };
    }
    function restoreFocusMemo(memo) {
        if (!memo || !memo.path) return;
        var item = screen;
        for (var i = 0; i < memo.path.length; ++i) {
            var next = item.children ? item.children[memo.path[i]] : undefined;
            if (!next) return;
            item = next;
        }
        if (!item.visible && memo.chosen < 0) return;
        var target = item;
        if (memo.chosen < 0) {
            target.forceActiveFocus();
            return;
        }
        // A view takes model changes once a frame: forceLayout() catches it
        // up, so that the entry set is not undone by changes still pending.
        var apply = function () {
            if (target.forceLayout !== undefined) target.forceLayout();
            if (target.count !== undefined && target.count <= memo.chosen) return false;
            if (target.currentIndex !== undefined && target.count !== undefined) target.currentIndex = memo.chosen;
            else target.current = memo.chosen;
            target.forceActiveFocus();
            return true;
        };
        if (apply() || target.countChanged === undefined) return;
        // The rows are still on their way: the entry comes back with them
        // (once the view has taken them in), unless the person has gone to
        // another element meanwhile.
        var before = screen.Window.activeFocusItem;
        var onRows = function () {
            target.countChanged.disconnect(onRows);
            Qt.callLater(function () {
                var now = screen.Window.activeFocusItem;
                if (now !== before && !screen.holds(target, now)) return;
                if (!apply()) target.countChanged.connect(onRows);
            });
        };
        target.countChanged.connect(onRows);
    }
    // Whether `item` lies inside `outer` (or is it).
    function holds(outer, item) {
        for (; item; item = item.parent) if (item === outer) return true;
        return false;
    }
    // A screen over a playing video fades its heading with its controls.
    property real headingOpacity: 1

    PlainLabel {
        id: heading
        x: Theme.margin
        y: 30
        width: parent.width - 2 * Theme.margin - 200
        text: Model.shown(screen.title)
        opacity: screen.headingOpacity
        visible: opacity > 0
        color: Theme.text
        font.family: Theme.font
        font.pixelSize: Theme.titleSize
        font.bold: true
        // A long title (an album's, a film's) gets smaller and takes two
        // lines rather than losing its end.
        height: 56
        verticalAlignment: Text.AlignVCenter
        fontSizeMode: Text.Fit
        minimumPixelSize: 22
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
    PlainLabel {
        x: Theme.margin
        y: 88
        width: parent.width - 2 * Theme.margin
        text: Model.shown(screen.subtitle)
        opacity: screen.headingOpacity
        visible: text !== "" && opacity > 0
        color: Theme.dim
        font.family: Theme.font
        font.pixelSize: Theme.smallSize
        elide: Text.ElideRight
    }
}
