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

// ---- titles -----------------------------------------------------------------
// Until the online details arrive, a TV episode's title is the name of its
// file ("Harbour.Lights.S02E01.720p.HDTV.x264-GRP"). Such an episode is named
// by its place in the series, "Season 2 · Episode 1", followed by the
// episode's own title where the file name carries one; any other title is
// shown as it is.
var videoExtension = /\.(mkv|mp4|m4v|avi|mov|wmv|mpg|mpeg|ts|m2ts|vob|divx|flv|webm|ogv)$/i;
var seasonAndEpisode = /^(.*?)(?:^|[ ._\-\[(])s(\d{1,3})[ ._\-]?e(\d{1,4})(?:[ ._\-]?e\d{1,4})*(.*)$/i;
var seasonByEpisode = /^(.*?)(?:^|[ ._\-\[(])(\d{1,2})x(\d{2,3})(.*)$/i;
// Where the episode's title ends and the release's details begin.
var releaseDetails = /(?:^|[ ._\-\[(])(?:\d{3,4}[pi]|hdtv|pdtv|sdtv|web|web-?dl|web-?rip|webrip|amzn|nf|hulu|dsnp|bluray|blu-ray|bdrip|brrip|dvdrip|dvd|xvid|divx|[xh]\.?26[45]|hevc|avc|aac\d?(?:\.\d)?|ac3|eac3|dd[p+]?\d?(?:\.\d)?|dts|proper|repack|internal|real|readnfo|hdr|10bit|multi|subbed|dubbed)(?:[ ._\-\])]|$)/i;

function baseName(path) {
    var name = text(path).replace(/\\/g, "/");
    return name.substring(name.lastIndexOf("/") + 1);
}

// Whether a title is only a file name: the item's own, one with a video
// extension, a scene release's name, or words joined by dots without a space.
function fileNamed(item) {
    if (!item) return false;
    var title = text(item.title);
    if (title === "") return true;
    var file = baseName(item.filePath);
    if (file !== "" && (title === file || title === file.replace(videoExtension, ""))) return true;
    if (videoExtension.test(title)) return true;
    if (seasonAndEpisode.test(title) || seasonByEpisode.test(title)) return true;
    return title.indexOf(" ") < 0 && /[._][^._]+[._]/.test(title);
}

// The season, episode and episode title a release name carries (or null).
function releaseEpisode(name) {
    var stem = text(name).replace(videoExtension, "");
    var found = seasonAndEpisode.exec(stem) || seasonByEpisode.exec(stem);
    if (!found) return null;
    var rest = found[4];
    var details = releaseDetails.exec(rest);
    if (details) rest = rest.substring(0, details.index);
    rest = rest.replace(/-[^ ._\-]+$/, "").replace(/[._]+/g, " ").replace(/^[ \-]+|[ \-]+$/g, "");
    return { season: parseInt(found[2], 10), episode: parseInt(found[3], 10), title: rest };
}

function isEpisode(item) {
    return !!item && item.type === "TV Shows" && item.recordType !== "Season";
}

// The title an item is shown by.
function titleOf(item, fallback) {
    var none = fallback === undefined ? "" : fallback;
    if (!item) return none;
    var title = text(item.title);
    if (!isEpisode(item) || !fileNamed(item)) return title !== "" ? title : none;
    var release = releaseEpisode(title) || releaseEpisode(baseName(item.filePath));
    var season = number(item.numSeason, -1), episode = number(item.numEpisode, -1);
    if (season < 0 && release) season = release.season;
    if (episode < 1 && release) episode = release.episode;
    var parts = [];
    if (season >= 0) parts.push("Season " + season);
    if (episode >= 1) parts.push("Episode " + episode);
    if (parts.length === 0) return title !== "" ? title : none;
    if (release && release.title !== "") parts.push(release.title);
    return parts.join(" · ");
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

