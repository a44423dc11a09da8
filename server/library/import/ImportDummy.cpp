// Watch folders kept in "zms_watch_profileid.json" of the media server's
// cache folder; media operations do nothing.
#include "library/import/ImportDummy.h"

#include "FileSystem.h"
#include "JsonValue.h"
#include "Utils.h"

namespace ZORVA {

namespace {

// A record with this status stays in the list and is still written by SyncWatchFolders; the next
// LoadWatchFolders leaves it out.
const char* const kStatusDeleted = "DELETED";

// Each field is read only when its JSON type fits, so a missing or mistyped one keeps the value a
// new WatchFolderInfo starts with. update_time is not read here, and SyncWatchFolders does not
// write it either: it lasts only as long as the record in memory.
WatchFolderInfo FromJson(const JsonObject& item) {
    WatchFolderInfo info;
    if (item.GetType("id") == JsonTypeInt) item.GetInt("id", info.id);
    if (item.GetType("path") == JsonTypeString) item.GetString("path", info.path);
    if (item.GetType("status") == JsonTypeString) item.GetString("status", info.status);
    if (item.GetType("scan_time") == JsonTypeString) item.GetString("scan_time", info.scan_time);
    if (item.GetType("num_imported") == JsonTypeInt) item.GetInt("num_imported", info.num_imported);
    if (item.GetType("num_total") == JsonTypeInt) item.GetInt("num_total", info.num_total);
    return info;
}

}  // namespace

// Initialisation of a local static runs once even when several threads make the first call
// together, so all callers share one list and one lock.
ImportInterface* GetDefaultImportInterface() {
    static ImportInterface* const instance = new ImportDummy();
    return instance;
}

// Returns a copy made under the lock; empty until LoadWatchFolders has run.
std::string ImportDummy::GetFilePath() {
    std::lock_guard<std::mutex> guard(lock);
    return filePath;
}

// Replaces the list in memory, so additions and changes not yet synced are dropped. When the file
// cannot be loaded or has no "data" array, the list ends up empty, but the path is set all the
// same and a later sync can write there.
void ImportDummy::LoadWatchFolders() {
    const std::string folder = JoinPath(GetCacheDir("ZMediaServer"), "watchfolder");
    CheckCreateDirectory(folder);
    const std::string path = JoinPath(folder, "zms_watch_profileid.json");

    std::vector<WatchFolderInfo> loaded;
    JsonValue content;
    if (content.LoadFromFile(path)) {
        const JsonObject root = JsonObject::FromValue(content);
        JsonArray data;
        if (root.GetType("data") == JsonTypeArray && root.GetArray("data", data)) {
            for (size_t i = 0; i < data.Size(); ++i) {
                JsonObject item;
                if (data.GetType(i) != JsonTypeObject || !data.GetObject(i, item)) continue;
                WatchFolderInfo info = FromJson(item);
                if (info.status != kStatusDeleted) loaded.push_back(info);
            }
        }
    }
    // The file is read and parsed before the lock is taken; other callers see either the old list
    // or the complete new one.
    std::lock_guard<std::mutex> guard(lock);
    filePath = path;
    folders.swap(loaded);
}

void ImportDummy::SyncWatchFolders() {
    std::string path;
    JsonObject content;
    {
        // The lock covers only the building of the JSON snapshot. The file is written after its
        // release, so a slow disk does not hold up the other methods.
        std::lock_guard<std::mutex> guard(lock);
        if (filePath.empty()) return;
        path = filePath;
        JsonArray data;
        for (const WatchFolderInfo& info : folders) {
            JsonObject item;
            item.SetInt("id", info.id);
            item.SetString("path", info.path);
            item.SetString("status", info.status);
            item.SetString("scan_time", info.scan_time);
            item.SetInt("num_imported", info.num_imported);
            item.SetInt("num_total", info.num_total);
            data.Append(item);
        }
        content.SetArray("data", data);
    }
    content.SaveToFile(path);
}

void ImportDummy::GetWatchFolders(std::vector<WatchFolderInfo>& out) {
    std::lock_guard<std::mutex> guard(lock);
    out = folders;
}

void ImportDummy::AddWatchFolder(const WatchFolderInfo& info) {
    std::lock_guard<std::mutex> guard(lock);
    folders.push_back(info);
}

// The loop goes on after a match because AddWatchFolder does not check for duplicates and a path
// can be listed more than once.
void ImportDummy::DeleteWatchFolder(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock);
    for (WatchFolderInfo& info : folders) {
        if (info.path != path) continue;
        info.num_imported = 0;
        info.num_total = 0;
        info.status = kStatusDeleted;
        info.update_time = NowUtcIsoString();
    }
}

// The caller must hold the lock and go on holding it while it uses the pointer: an added folder or
// a reload can invalidate it. Taking the lock here would deadlock, as std::mutex is not recursive.
WatchFolderInfo* ImportDummy::FindFirst(const std::string& path) {
    for (WatchFolderInfo& info : folders) {
        if (info.path == path) return &info;
    }
    return nullptr;
}

bool ImportDummy::SetWatchFolderStatus(const std::string& path, const std::string& status) {
    std::lock_guard<std::mutex> guard(lock);
    WatchFolderInfo* info = FindFirst(path);
    if (info == nullptr) return false;
    info->status = status;
    info->update_time = NowUtcIsoString();
    return true;
}

bool ImportDummy::SetWatchFolderScanTime(const std::string& path, const std::string& scanTime) {
    std::lock_guard<std::mutex> guard(lock);
    WatchFolderInfo* info = FindFirst(path);
    if (info == nullptr) return false;
    info->scan_time = scanTime;
    info->update_time = NowUtcIsoString();
    return true;
}

bool ImportDummy::SetWatchFolderScanCount(const std::string& path, int count) {
    std::lock_guard<std::mutex> guard(lock);
    WatchFolderInfo* info = FindFirst(path);
    if (info == nullptr) return false;
    // With num_total 10 and num_imported 4, a count of 3 gives 13 and 3.
    info->num_total += count;
    info->num_imported = count;
    info->update_time = NowUtcIsoString();
    return true;
}

bool ImportDummy::SetWatchFolderScanResult(const std::string& path, int count) {
    std::lock_guard<std::mutex> guard(lock);
    WatchFolderInfo* info = FindFirst(path);
    if (info == nullptr) return false;
    info->num_total = count;
    // Keeps num_imported within the new total: with 8 imported, a count of 5 lowers it to 5, while
    // a count of 9 leaves it at 8.
    if (info->num_imported > count) info->num_imported = count;
    info->update_time = NowUtcIsoString();
    return true;
}

}  // namespace ZORVA
