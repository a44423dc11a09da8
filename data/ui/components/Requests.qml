// The library requests of the screens. The program serves one at a time,
// so they wait here in turn. `send(callback)` makes the call and answers
// whether it was accepted; `done(list, growing)` gets the list (again
// while it grows). Rows of the screen on show are kept by id, and
// forgotten when it goes so that a long list's objects can be collected.
import QtQml
import "../js/Model.js" as Model

QtObject {
    id: requests
    // Calls the program: program(name, args...).
    property var program: function () { return undefined; }
    // Rows of the screen on show by id.
    property var knownItems: ({})
    property int screenSerial: 0
    property var queue: []
    // Part of a list could not be read.
    signal partFailed(string error)

    // A new screen: rows that arrive for the one before are not kept, and
    // what it asked for and was not sent yet is not asked at all.
    function newScreen() {
        knownItems = ({});
        ++screenSerial;
        // The one the program took is still served to its end.
        queue = queue.length > 0 && queue[0].accepted ? [queue[0]] : [];
    }
    function request(send, done) {
        queue.push({ send: send, done: done, screen: screenSerial });
        if (queue.length === 1) pump();
    }
    function getMedia(mediaType, parentId, filter, done) {
        request(function (cb) {
            return requests.program("GetMedia", cb, { parentId: parentId === undefined ? null : parentId, mediaType: mediaType,
                                                      filter: filter === undefined ? null : filter });
        }, done);
    }
    function pump() {
        if (queue.length === 0) return;
        var entry = queue[0];
        entry.callback = {
            addMediaFromZService: function (list) { requests.delivered(entry, list); return true; },
            // A big list grows on the following frames; each frame that added
            // rows (and the end of the list) comes here.
            updateMediaFromZService: function (list, firstNew) { requests.delivered(entry, list); return true; }
        };
        // Refused (the program is still busy): try again shortly.
        entry.accepted = entry.send(entry.callback) !== false;
        if (!entry.accepted) retry.start();
    }
    function delivered(entry, list) {
        var items = list || [];
        // Rows for a screen already left are not kept.
        for (var i = entry.screen === screenSerial ? (entry.known || 0) : items.length; i < items.length; ++i) {
            var item = items[i];
            if (item && item.id !== undefined) knownItems[String(item.id)] = item;
        }
        entry.known = items.length;
        var growing = Model.isGrowing(list);
        // A list that grows stays the same array: handing it again still
        // tells the screens' bindings (an assignment always notifies). Rows
        // for a screen already left go nowhere; the request still ends
        // before the next one is sent, as the program serves one at a time.
        if (entry.screen === screenSerial) {
            // A fault in the screen must not keep the queue waiting.
            try { entry.done(items, growing); } catch (e) { console.log("a screen could not take its list: " + e); }
            if (list && list.error) partFailed(String(list.error));
        }
        if (!growing) finish(entry);
    }
    function finish(entry) {
        if (queue.length > 0 && queue[0] === entry) {
            queue.shift();
            pump();
        }
    }
    property Timer retry: Timer { interval: Theme.retryTime; onTriggered: requests.pump() }
}
