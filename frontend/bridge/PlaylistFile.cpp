/*
 * Reads and writes the saved playlists as JSON and remembers in state how the file on disk was
 * found. Load must come before Save, which relies on that state to decide whether the existing
 * file has to be renamed before a new one takes its place. Load first judges the file as a whole
 * (readable, an object, recent enough) and then each playlist by itself, dropping broken ones with
 * a warning. Lists that share an id are given separate ones, because PlaylistManager keys its
 * playlists by id.
 */
#include "frontend/bridge/PlaylistFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <set>
#include <utility>

#include "FileSystem.h"
#include "JsonValue.h"
#include "Logger.h"

namespace ZORVA {

namespace {

// Nesting limit for the parser. What Save writes is four levels deep: the root object, the
// Playlists array, a playlist object and its Items array.
constexpr int kMaxDepth = 16;
// Thousands of lists of thousands of ids fit; beyond that the file is not
// one this program wrote, and parsing it would cost hundreds of megabytes.
constexpr size_t kMaxFileBytes = 4u * 1024 * 1024;

std::string Folder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// An integer, or text of decimal digits; anything else is -1.
int ItemId(const JsonArray& items, size_t index) {
    if (items.GetType(index) == JsonTypeInt) {
        int value = -1;
        return items.GetInt(index, value) ? value : -1;
    }
    std::string text;
    // Nine digits at most keep the value at or below 999999999, which fits a 32-bit int, so stoi
    // cannot throw for range; the digit test rules out signs and blanks.
    if (!items.GetString(index, text) || text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stoi(text);
}

std::string LocalTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y%m%d%H%M%S", &local);
    return text;
}

}  // namespace

std::string PlaylistFile::DefaultPath() { return JoinPath(JoinPath(GetAppDir("ZORVA"), "playlists"), "main.zvpl"); }

PlaylistFile::PlaylistFile(std::string pathIn) : path(std::move(pathIn)) {}

bool PlaylistFile::EnsureFolder() const {
    const std::string folder = Folder(path);
    if (IsValidDirectory(folder) || CreateDirectories(folder)) return true;
    Logger::Instance().Log(LogLevelError, "Unable to create playlist folder '%s'", folder.c_str());
    return false;
}

PlaylistFile::State PlaylistFile::Load(std::vector<SavedPlaylist>& out) {
    out.clear();
    // The result is not needed here: without a folder there is no file either, and the load ends
    // as Absent.
    EnsureFolder();
    if (!Exists(path)) return state = State::Absent;

    std::string text;
    if (!ReadRegularFile(path, text, kMaxFileBytes, true)) {
        // Taken at once, because the string building and logging below may change errno.
        const int error = errno;
        const std::string reason = error == EINVAL  ? std::string("not a regular file")
                                   : error == EFBIG ? "larger than " + std::to_string(kMaxFileBytes) + " bytes"
                                                    : std::string(std::strerror(error));
        Logger::Instance().Log(LogLevelError, "PlaylistManager: Unable to read playlists file! ('%s': %s)",
                               path.c_str(), reason.c_str());
        return state = State::Unreadable;
    }
    std::string error;
    const JsonValue parsed = JsonValue::ParseUntrusted(text, kMaxDepth, &error);
    // Assigning a new string gives back the text buffer of up to 4 MiB, which clear() would
    // normally keep, before the lists are built.
    text = std::string();
    if (!parsed.IsObject()) {
        Logger::Instance().Log(LogLevelError, "PlaylistManager: Unable to read playlists file! ('%s')", path.c_str());
        return state = State::Unreadable;
    }
    const JsonObject root = JsonObject::FromValue(parsed);
    int version = 0;
    // The type test means that a version written as text, such as "3", is not accepted. A missing
    // or unusable version counts as 0 and so falls under the Outdated case below.
    if (root.GetType("version") != JsonTypeInt || !root.GetInt("version", version)) {
        Logger::Instance().Log(LogLevelError, "PlaylistManager: Cannot get playlist version from file!");
        version = 0;
    }
    if (version < kVersion) {
        Logger::Instance().Log(LogLevelWarn,
                               "PlaylistManager: Unable to read outdated playlists file! (version is %d, required %d)",
                               version, kVersion);
        return state = State::Outdated;
    }
    // From here on the file counts as Read, whichever single entries are dropped.
    state = State::Read;
    JsonArray playlists;
    if (root.GetType("Playlists") != JsonTypeArray || !root.GetArray("Playlists", playlists)) {
        Logger::Instance().Log(LogLevelWarn, "PlaylistManager: Cannot get playlists from file.");
        return state;
    }

    // The ids in the file are collected before a new one is handed out, so a replacement never
    // takes the id of a later list. With the ids 5, 5, 1 the second list skips 1 and becomes 2,
    // and the third keeps 1.
    std::set<int> usedIds;
    for (size_t i = 0; i < playlists.Size(); ++i) {
        JsonObject element;
        int id = 0;
        if (playlists.GetObject(i, element) && element.GetType("ID") == JsonTypeInt && element.GetInt("ID", id)) {
            usedIds.insert(id);
        }
    }
    std::set<int> taken;
    // Ids only ever join usedIds, so the lowest free one never moves down.
    int free = 1;
    for (size_t i = 0; i < playlists.Size(); ++i) {
        const int index = static_cast<int>(i);
        JsonObject element;
        if (playlists.GetType(i) != JsonTypeObject || !playlists.GetObject(i, element)) {
            Logger::Instance().Log(LogLevelWarn, "PlaylistManager: Cannot read playlist object[%d]", index);
            continue;
        }
        SavedPlaylist playlist;
        if (!element.GetString("Title", playlist.title) || playlist.title.empty()) {
            Logger::Instance().Log(LogLevelWarn, "PlaylistManager: Cannot read playlist title for object[%d]", index);
            continue;
        }
        if (element.GetType("ID") != JsonTypeInt || !element.GetInt("ID", playlist.id)) {
            Logger::Instance().Log(LogLevelWarn, "PlaylistManager: Cannot read playlist id for object[%d] [title='%s']",
                                   index, playlist.title.c_str());
            continue;
        }
        JsonArray items;
        if (element.GetType("Items") != JsonTypeArray || !element.GetArray("Items", items)) {
            Logger::Instance().Log(LogLevelWarn, "Cannot read playlist items for object[%d], [title='%s', id=%d]",
                                   index, playlist.title.c_str(), playlist.id);
            continue;
        }
        if (items.Size() == 0) {
            Logger::Instance().Log(LogLevelWarn,
                                   "PlaylistManager: Playlist appears empty for object[%d], [title='%s', id=%d]",
                                   index, playlist.title.c_str(), playlist.id);
            continue;
        }
        // Unreadable elements stay in as -1; Playlist::Append refuses them when the playlist is
        // built.
        for (size_t k = 0; k < items.Size(); ++k) playlist.items.push_back(ItemId(items, k));
        if (taken.count(playlist.id) != 0) {
            // A second list under a used id would be lost at the next save.
            while (usedIds.count(free) != 0) ++free;
            Logger::Instance().Log(LogLevelWarn,
                                   "PlaylistManager: Playlist id %d of object[%d] [title='%s'] is already used, "
                                   "given id %d",
                                   playlist.id, index, playlist.title.c_str(), free);
            playlist.id = free;
            usedIds.insert(free);
        }
        // Entered only when the list is accepted, so a dropped one does not force a later list
        // with the same id to change.
        taken.insert(playlist.id);
        out.push_back(std::move(playlist));
    }
    return state;
}

// Renaming keeps the old content whole and frees the path. When it fails, Save gives up and the
// file stays where it is.
bool PlaylistFile::MoveAside() {
    const std::string aside = path + ".unreadable-" + LocalTimeStamp();
    if (!Rename(path, aside)) {
        Logger::Instance().Log(LogLevelError, "PlaylistManager: Cannot move '%s' aside to '%s'; it is not written over",
                               path.c_str(), aside.c_str());
        return false;
    }
    Logger::Instance().Log(LogLevelWarn, "PlaylistManager: Kept the unreadable playlists file '%s' as '%s'",
                           path.c_str(), aside.c_str());
    return true;
}

bool PlaylistFile::Save(std::vector<SavedPlaylist> playlists) {
    if (!EnsureFolder()) return false;
    // Exists is asked again because the file can be gone by now, for instance when an earlier Save
    // moved it aside and then failed to write. The order of the tests lets MoveAside run only when
    // there is something to move.
    if ((state == State::Unreadable || state == State::Outdated) && Exists(path) && !MoveAside()) return false;
    std::stable_sort(playlists.begin(), playlists.end(),
                     [](const SavedPlaylist& a, const SavedPlaylist& b) { return a.id < b.id; });
    JsonArray list;
    for (const SavedPlaylist& playlist : playlists) {
        if (playlist.temporary) {
            Logger::Instance().Log(LogLevelWarn, "PlaylistManager: Discarding unsaved playlist.");
            continue;
        }
        if (playlist.items.empty()) {
            Logger::Instance().Log(LogLevelWarn, "PlaylistManager: Not writing empty playlist to file (id=%d)",
                                   playlist.id);
            continue;
        }
        JsonObject entry;
        entry.SetString("Title", playlist.title);
        entry.SetInt("ID", playlist.id);
        JsonArray items;
        for (int item : playlist.items) items.AppendInt(item);
        entry.SetArray("Items", items);
        list.Append(entry);
    }
    JsonObject root;
    root.SetString("Description", "ZORVA Playlist File");
    root.SetInt("version", kVersion);
    root.SetArray("Playlists", list);
    if (!root.SaveToFile(path)) return false;
    // Set only after a successful write: the file is now in the current format, and later saves
    // replace it without moving it aside.
    state = State::Read;
    return true;
}

}  // namespace ZORVA
