// The classes the program creates by name, and helpers over their objects.
// Collection, MediaCollection and MediaPlaylist are arrays so that the
// program can push items onto them.
.pragma library

function Collection() { return []; }
function MediaCollection() { return []; }
function MediaPlaylist() { return []; }

// Every other object starts empty: the program sets the members it has.
function MediaFile() {}
function MediaFileMetadata() {}
function ImageHolder() {}
function Profile() {}
function ProfileSettings() {}
function SocialFeedItem() {}
function SystemSettings() {}
function WatchFolder() {}
function ZVDate(year, month, day, hours, minutes, seconds, milliseconds) {
    this.year = year; this.month = month; this.day = day;
    this.hours = hours; this.minutes = minutes; this.seconds = seconds; this.milliseconds = milliseconds;
}

function classTable() {
    return {
        "com.zorva.model.Collection": Collection,
        "com.zorva.model.MediaCollection": MediaCollection,
        "com.zorva.model.MediaPlaylist": MediaPlaylist,
        "com.zorva.model.MediaFile": MediaFile,
        "com.zorva.model.MediaFileMetadata": MediaFileMetadata,
        "com.zorva.model.ImageHolder": ImageHolder,
        "com.zorva.model.Profile": Profile,
        "com.zorva.model.ProfileSettings": ProfileSettings,
        "com.zorva.model.SocialFeedItem": SocialFeedItem,
        "com.zorva.model.SystemSettings": SystemSettings,
        "com.zorva.model.WatchFolder": WatchFolder,
        "com.zorva.utils.ZVDate": ZVDate
    };
}

// A list that the program is still filling says so with a member set to
// false ("complete" or "isComplete"); any other list is final when it arrives.
function isGrowing(list) {
    return list !== null && list !== undefined && (list.complete === false || list.isComplete === false);
}

function text(value, fallback) {
    if (value === undefined || value === null || value === "Unknown" || value === "") return fallback === undefined ? "" : fallback;
    return String(value);
}

// Text from outside as the stage shows it: direction overrides, embeddings
// and isolates (U+202A-U+202E, U+2066-U+2069) taken out, so that a name reads
// in the order its characters have ("gnp.exe" never shows as "exe.png").
// The marks U+200E and U+200F stay: they cannot reorder what follows them.
function shown(value) {
    if (value === undefined || value === null) return "";
    return String(value).replace(/[\u202A-\u202E\u2066-\u2069]/g, "");
}

function number(value, fallback) {
    var n = Number(value);
    return isNaN(n) ? fallback : n;
}

// The picture address of an item for a tile: the program hands server
// addresses or local paths; both go through the kit's picture provider.
function picture(address) {
    if (!address || address === "Unknown") return "";
    return "image://zorva/" + encodeURIComponent(address);
}

function clock(seconds) {
    var s = Math.max(0, Math.floor(number(seconds, 0)));
    var h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60), r = s % 60;
    var mm = (h > 0 && m < 10 ? "0" : "") + m;
    return (h > 0 ? h + ":" : "") + mm + ":" + (r < 10 ? "0" : "") + r;
}

function genreOf(item) {
    var meta = item ? item.metaData : null;
    if (meta && meta.genres && meta.genres.length > 0) return String(meta.genres[0]);
    return "Other";
}

// Groups items by a key; returns [{key, items}] sorted by key.
function groupBy(items, keyOf) {
    var map = {}, keys = [];
    for (var i = 0; i < items.length; ++i) {
        var key = keyOf(items[i]);
        if (!map.hasOwnProperty(key)) { map[key] = []; keys.push(key); }
        map[key].push(items[i]);
    }
    keys.sort(function (a, b) { return a.localeCompare(b); });
    var out = [];
    for (var k = 0; k < keys.length; ++k) out.push({ key: keys[k], items: map[keys[k]] });
    return out;
}

function ids(items) {
    var out = [];
    for (var i = 0; i < items.length; ++i) out.push(String(items[i].id));
    return out;
}

// A plain copy of a list the program handed over (an array or array-like).
function toArray(list) {
    var out = [];
    if (list === null || list === undefined) return out;
    for (var i = 0; i < list.length; ++i) out.push(list[i]);
    return out;
}

