// Text typed on a keyboard. The window may send a letter as a key without
// its text (the key code alone) and then, or instead, the character on its
// own; the character a key stands for is taken once either way.
.pragma library

var lastFromKey = "";

function charOfKey(key, shift) {
    if (key >= 0x41 && key <= 0x5a) {   // Qt.Key_A .. Qt.Key_Z
        var letter = String.fromCharCode(key);
        return shift ? letter : letter.toLowerCase();
    }
    if (key >= 0x30 && key <= 0x39) return String.fromCharCode(key);   // Qt.Key_0 .. Qt.Key_9
    switch (key) {
    case 0x20: return " ";
    case 0x2e: return ".";
    case 0x2d: return shift ? "_" : "-";
    case 0x2c: return ",";
    case 0x40: return "@";
    default: return "";
    }
}

// The character the event types, or "" (also for a repeat of the same
// character that was already taken from its key).
function typed(event, keyUnknown, shiftModifier, controlModifier, altModifier) {
    if (event.modifiers & (controlModifier | altModifier)) return "";
    var text = event.text;
    if (event.key === keyUnknown || event.key === 0) {
        if (text.length !== 1 || text < " " || text === "\u007f") return "";
        if (text === lastFromKey) { lastFromKey = ""; return ""; }
        lastFromKey = "";
        return text;
    }
    if (text.length === 1 && text >= " " && text !== "\u007f") { lastFromKey = ""; return text; }
    var derived = charOfKey(event.key, (event.modifiers & shiftModifier) !== 0);
    lastFromKey = derived;
    return derived;
}
