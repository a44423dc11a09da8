// The classes the program creates by name, and helpers over their objects.
// Collection, MediaCollection and MediaPlaylist are arrays so that the
// program can push items onto them.
.pragma library

function Collection() { return []; }
function MediaCollection() { return []; }
function MediaPlaylist() { var list = []; list.title = ""; list.id = ""; return list; }

function MediaFile() {
    this.id = ""; this.type = ""; this.recordType = ""; this.title = "";
    this.artist = ""; this.rating = 0; this.thumbImage = ""; this.thumbImageLarge = "";
    this.largeImage = ""; this.metaData = null;
}
function MediaFileMetadata() {
    this.synopsis = ""; this.genres = []; this.yearReleased = -1; this.duration = -1;
    this.director = []; this.cast = []; this.classification = "";
}
function ImageHolder() { this.id = 0; this.url = ""; }
function Profile() { this.name = ""; this.id = ""; this.image = ""; }
function ProfileSettings() { this.updateOnRate = true; this.autoCheckIn = false; this.alertWhileWatching = true; }
function SocialFeedItem() {
    this.comment = ""; this.image = ""; this.date = null; this.name = "";
    this.parent_id = ""; this.id = ""; this.feedType = 0; this.canReply = false;
}
function SystemSettings() { this.startOnLogin = false; this.startFullScreen = false; this.showBackgroundVideo = true; }
function WatchFolder() { this.id = -1; this.path = ""; this.type = 1; this.status = ""; }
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

// The program calls some functions of display objects by capitalised names,
// which QML does not allow a declared function to have. Each such name is
// made to reach the same function declared with a lower-case first letter
// (on the objects of the movie that declare it).
var displayObjectFunctions = ["DisplayErrorScreen", "SetFullScreenBtnVisible", "SetRestoreScreenBtnVisible",
                              "BackToPreviousPage", "ConfirmConnectedForEditProfilePage",
                              "OnNotifyFacebookConnected", "OnDeleteProfileSuccess"];

function exposeCapitalisedFunctions(item, names) {
    var shared = Object.getPrototypeOf(item);
    for (var i = 0; i < names.length; ++i) {
        (function (name) {
            var declared = name.charAt(0).toLowerCase() + name.slice(1);
            if (shared.hasOwnProperty(name)) return;
            shared[name] = function () {
                if (typeof this[declared] !== "function") throw new TypeError(name + " is not a function of this object");
                return this[declared].apply(this, arguments);
            };
        })(names[i]);
    }
}
