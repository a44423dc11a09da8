// Watch folders in memory, written to the table on request; media operations
// handed to the media manager.
#include "library/manager/MediaImportInterface.h"

#include <algorithm>
#include <cstddef>

#include "Logger.h"
#include "ThreadFunc.h"
#include "Utils.h"
#include "database/DBInterface.h"
#include "database/MediaObject.h"
#include "database/MediaStatus.h"
#include "library/manager/MediaManager.h"

namespace ZORVA {

namespace {

const char* const kStatusDeleted = "DELETED";

// The row needs writing when anything the importer changes differs; the
// status and update_time alone miss a rescan finished within the second of
// the previous write.
bool RowDiffers(const WatchFolderInfo& row, const WatchFolderInfo& record) {
    return row.status != record.status || row.update_time != record.update_time ||
           row.scan_time != record.scan_time || row.num_imported != record.num_imported ||
           row.num_total != record.num_total || row.num_unknown != record.num_unknown || row.type != record.type;
}

}  // namespace

MediaImportInterface::MediaImportInterface() : manager(MediaManager::GetInstance()) {}

MediaImportInterface::MediaImportInterface(MediaManager& manager) : manager(manager) {}

void MediaImportInterface::LoadWatchFolders() {
    std::vector<WatchFolderInfo> rows;
    if (!manager.GetWatchFolderList(rows)) return;
    for (const WatchFolderInfo& row : rows) {
        // A path already in the list keeps its record, so loading again does not undo status or
        // count changes that are still only in memory.
        if (row.status != kStatusDeleted) AddWatchFolder(row);
    }
}

void MediaImportInterface::SyncWatchFolders() {
    // Held across the database calls, so look-ups and setters wait until the whole list is done.
    // Nothing called from here may come back for the list, since std::mutex is not recursive and
    // the thread would wait for itself.
    std::lock_guard<std::mutex> guard(lock);
    for (auto& entry : folders) {
        WatchFolderInfo& record = entry.second;
        WatchFolderInfo row;
        if (!manager.FindWatchFolder(record.path, row)) {
            DBInterface* db = manager.GetDBInterface();
            if (db != nullptr) {
                WatchFolderInfo inserted = record;
                // The record may still carry the id of a row that is gone, so the insert starts
                // without one. The new id is kept only on success; after a failure the record is
                // unchanged, and the next sync tries again if the row is still not found.
                inserted.id = -1;
                if (db->InsertWatchFolder(inserted)) record.id = inserted.id;
            }
            continue;
        }
        // The setters change memory only, so this is where their changes reach an existing row.
        // Records equal to their row cost no write.
        if (RowDiffers(row, record)) manager.UpdateWatchFolder(record);
    }
}

void MediaImportInterface::AddMediaFile(const std::string& path) {
    // Every text the library shows must be UTF-8; such a path never is
    // (the importer reports it).
    if (!IsValidUtf8(path)) return;
    if (!manager.AddMediaFile(path)) {
        Logger::Instance().Log(2, "WARN: cannot add media file! '%s'", path.c_str());
    }
    // Pauses after a failure as well, so that a long run of files leaves time for other threads.
    SleepMilliseconds(1);
}

void MediaImportInterface::AddMediaFolder(const std::string& path) {
    if (!IsValidUtf8(path)) return;
    if (!manager.AddMediaFolder(path)) {
        Logger::Instance().Log(2, "Warn: cannot add media folder! '%s'", path.c_str());
    }
}

void MediaImportInterface::RemoveMediaFile(const std::string& path) {
    if (!manager.RemoveMediaByPath(path)) {
        Logger::Instance().Log(2, "Warn: cannot remove media file from database! '%s'",
                               path.c_str());
    }
}

void MediaImportInterface::RemoveMediaFolder(const std::string& path) {
    if (!manager.RemoveMediaByPath(path)) {
        Logger::Instance().Log(2, "Warn: cannot remove media folder from database! '%s'",
                               path.c_str());
    }
}

// A deleted folder does not count: one that comes back at its path must be
// added again.
bool MediaImportInterface::IsKnown(const std::string& path) {
    const int id = manager.FindObjectByFilePath(path);
    if (id == -1) return false;
    MediaObject object;
    // A path that has an id counts as known even if its object cannot be read; answering false
    // would present a stored item as new.
    if (!manager.GetObject(id, object)) return true;
    return object.status != MediaStatusDeleted;
}

// A file that changed, or came back after the importer or the checker deleted
// it, must be read again.
bool MediaImportInterface::IsMediaFileKnown(const std::string& path) {
    return manager.IsMediaFileCurrent(path);
}

// Unlike a file, a folder is judged by its stored status alone and not by whether its content
// changed.
bool MediaImportInterface::IsMediaFolderKnown(const std::string& path) { return IsKnown(path); }

bool MediaImportInterface::GetMediaFilesInFolder(const std::string& folder,
                                                 std::vector<std::string>& out) {
    std::vector<int> ids;
    // False means the look-up failed, while a folder without items gives true and adds nothing. A
    // caller must not take the first for an empty folder.
    if (!manager.FindObjectsInFolder(folder, ids)) return false;
    for (int id : ids) {
        MediaObject object;
        // Ids and objects are fetched by separate calls, so an object may be gone by now; it is
        // passed over like a deleted one.
        if (!manager.GetObject(id, object) || object.status == MediaStatusDeleted) continue;
        if (object.filepath.compare(0, 6, "dvd://") == 0) continue;
        out.push_back(object.filepath);
    }
    return true;
}

void MediaImportInterface::GetWatchFolders(std::vector<WatchFolderInfo>& out) {
    std::lock_guard<std::mutex> guard(lock);
    // Appends copies, so the caller can work through them without the lock while the list changes;
    // edits to them do not reach the list.
    for (const auto& entry : folders) out.push_back(entry.second);
}

void MediaImportInterface::AddWatchFolder(const WatchFolderInfo& info) {
    if (info.path.empty()) return;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The check and the insertion share one lock, so of two threads adding the same path only
        // one goes on to the manager.
        if (FindWatchFolder(info.path) != nullptr) return;
        folders.emplace(info.path, info);
    }
    // The manager checks the folder and writes its row; the list is ours
    // either way. The record carries the row's id from then on.
    manager.AddWatchFolder(info.path);
    WatchFolderInfo row;
    // A record that came with an id needs no look-up: a row loaded with id 12 skips this, while a
    // new folder with id -1 fetches the id of the row the manager wrote.
    if (info.id <= 0 && manager.FindWatchFolder(info.path, row) && row.id > 0) {
        std::lock_guard<std::mutex> guard(lock);
        // Searched for again because the lock was free during the manager's work, and
        // DeleteWatchFolder may have removed the record. A pointer from before that gap must not
        // be used.
        WatchFolderInfo* record = FindWatchFolder(info.path);
        if (record != nullptr) record->id = row.id;
    }
}

void MediaImportInterface::DeleteWatchFolder(const std::string& path) {
    if (path.empty()) return;
    {
        std::lock_guard<std::mutex> guard(lock);
        // A path that is not listed never reaches the manager. The lock ends with this block, so
        // the list stays usable while the manager works.
        if (folders.erase(path) == 0) return;
    }
    manager.DeleteWatchFolder(path);
}

bool MediaImportInterface::GetWatchFolder(const std::string& path, WatchFolderInfo& out) {
    std::lock_guard<std::mutex> guard(lock);
    const WatchFolderInfo* record = FindWatchFolder(path);
    if (record == nullptr) return false;
    out = *record;
    return true;
}

// Like the setters below, this changes only the record in memory, which SyncWatchFolders later
// compares with the row. False means the path is not in the list.
bool MediaImportInterface::SetWatchFolderStatus(const std::string& path,
                                                const std::string& status) {
    std::lock_guard<std::mutex> guard(lock);
    WatchFolderInfo* record = FindWatchFolder(path);
    if (record == nullptr) return false;
    record->status = status;
    record->update_time = NowUtcIsoString();
    return true;
}

bool MediaImportInterface::SetWatchFolderScanTime(const std::string& path,
                                                  const std::string& scanTime) {
    std::lock_guard<std::mutex> guard(lock);
    WatchFolderInfo* record = FindWatchFolder(path);
    if (record == nullptr) return false;
    record->scan_time = scanTime;
    record->update_time = NowUtcIsoString();
    return true;
}

bool MediaImportInterface::SetWatchFolderScanCount(const std::string& path, int count) {
    std::lock_guard<std::mutex> guard(lock);
    WatchFolderInfo* record = FindWatchFolder(path);
    if (record == nullptr) return false;
    // The total grows by the count while the imported number is replaced by it: a total of 10 and
    // a count of 3 give a total of 13 with 3 imported.
    record->num_total += count;
    record->num_imported = count;
    record->update_time = NowUtcIsoString();
    return true;
}

bool MediaImportInterface::SetWatchFolderScanResult(const std::string& path, int count) {
    std::lock_guard<std::mutex> guard(lock);
    WatchFolderInfo* record = FindWatchFolder(path);
    if (record == nullptr) return false;
    record->num_total = count;
    // Here the total is set, not added to, and the imported number is capped so that it cannot
    // exceed it: 12 imported and a count of 8 leave both at 8.
    if (record->num_imported > count) record->num_imported = count;
    record->update_time = NowUtcIsoString();
    return true;
}

bool MediaImportInterface::SetWatchFolderImportCounts(const std::string& path, int imported, int queued) {
    std::lock_guard<std::mutex> guard(lock);
    WatchFolderInfo* record = FindWatchFolder(path);
    if (record == nullptr) return false;
    // Equal counts leave update_time alone, so they cause no write at the next sync. The total is
    // tested too because other setters change it on their own: with 7 imported and 3 queued, a
    // total of 8 is still corrected to 10.
    if (record->num_imported == imported && record->num_queued == queued &&
        record->num_total == imported + queued) {
        return true;
    }
    record->num_imported = imported;
    record->num_queued = queued;
    record->num_total = imported + queued;
    record->update_time = NowUtcIsoString();
    return true;
}

// Stamps update_time even when the count is the same, unlike SetWatchFolderImportCounts.
bool MediaImportInterface::SetWatchFolderUnknownCount(const std::string& path, int count) {
    std::lock_guard<std::mutex> guard(lock);
    WatchFolderInfo* record = FindWatchFolder(path);
    if (record == nullptr) return false;
    record->num_unknown = count;
    record->update_time = NowUtcIsoString();
    return true;
}

int MediaImportInterface::ImportMediaFile(const std::string& path) {
    if (!IsValidUtf8(path)) return 0;  // see AddMediaFile
    const MediaManager::ImportOutcome outcome = manager.ImportMediaFile(path);
    if (outcome != MediaManager::ImportOutcome::Stored) {
        Logger::Instance().Log(2, "WARN: cannot add media file! '%s'", path.c_str());
    }
    SleepMilliseconds(1);
    // Tells a failed write (-1) apart from a file that was refused or is already current (0), as
    // the same file may well be stored on a later attempt.
    switch (outcome) {
        case MediaManager::ImportOutcome::Stored: return 1;
        case MediaManager::ImportOutcome::WriteFailed: return -1;
        default: return 0;
    }
}

void MediaImportInterface::ImportMediaFiles(const std::vector<std::string>& paths, std::vector<int>& outcomes,
                                            const std::function<bool()>& stop) {
    outcomes.clear();
    // See AddMediaFile: such a path is refused without a word here. The
    // paths are copied only when some are left out (a first scan passes
    // tens of thousands).
    std::vector<std::string> valid;
    // Leads from a position in valid back to the one in paths: for a good, a bad and a good path,
    // valid has two entries and at holds 0 and 2.
    std::vector<size_t> at;
    const bool allValid = std::all_of(paths.begin(), paths.end(), [](const std::string& p) { return IsValidUtf8(p); });
    if (!allValid) {
        for (size_t i = 0; i < paths.size(); ++i) {
            if (!IsValidUtf8(paths[i])) continue;
            valid.push_back(paths[i]);
            at.push_back(i);
        }
    }
    // Refers to one of the two vectors without copying it, so neither may change until the results
    // have been read.
    const std::vector<std::string>& imported = allValid ? paths : valid;
    const auto pathIndex = [&](size_t k) { return allValid ? k : at[k]; };
    std::vector<MediaManager::ImportOutcome> results;
    // The import yields to the service between batches, as it did between
    // single files.
    manager.ImportMediaFiles(imported, results, stop, [] { SleepMilliseconds(1); });
    // Preset to 0, so a path left out for its encoding, which gets no result of its own, reads
    // like a refused one.
    std::vector<int> byPath(paths.size(), 0);
    size_t reached = paths.size();
    for (size_t k = 0; k < imported.size(); ++k) {
        int outcome = 0;
        // Relies on the manager giving one result for each path passed in, including those it did
        // not reach; the index is not checked.
        switch (results[k]) {
            case MediaManager::ImportOutcome::Stored: outcome = 1; break;
            case MediaManager::ImportOutcome::Current: outcome = 0; break;
            case MediaManager::ImportOutcome::WriteFailed: outcome = -1; break;
            case MediaManager::ImportOutcome::Refused: outcome = 0; break;
            case MediaManager::ImportOutcome::NotReached:
                // Keeps the smallest such position, whatever order the results come in, and goes
                // on to the next path without logging or storing an outcome.
                reached = std::min(reached, pathIndex(k));
                continue;
        }
        // Tests the result instead of the outcome, because a current file also counts as 0 but
        // deserves no warning.
        if (results[k] == MediaManager::ImportOutcome::Refused ||
            results[k] == MediaManager::ImportOutcome::WriteFailed) {
            Logger::Instance().Log(2, "WARN: cannot add media file! '%s'", paths[pathIndex(k)].c_str());
        }
        byPath[pathIndex(k)] = outcome;
    }
    // Cut before the first path not reached, so the length tells the caller where to resume. If
    // the third of five paths was not reached, two outcomes are returned, even when a later path
    // has a result.
    outcomes.assign(byPath.begin(), byPath.begin() + static_cast<std::ptrdiff_t>(reached));
}

int MediaImportInterface::CountStoredFiles(const std::string& folder) {
    return manager.CountStoredFilesInFolder(folder);
}

void MediaImportInterface::RememberMountPoints(const std::set<std::string>& points) {
    manager.RememberMountPoints(points);
}

void MediaImportInterface::ForgetMediaFolder(const std::string& folder) {
    // Concerns the library's items only; the folder's entry in the list here stays until
    // DeleteWatchFolder is called.
    if (!manager.PurgeObjectsInFolder(folder)) {
        Logger::Instance().Log(2, "Warn: cannot remove the items of folder '%s' from the library!", folder.c_str());
    }
}

// The caller must hold the lock, which this cannot take itself without blocking the methods that
// already have it. The pointer stays valid while other folders are added, but not once its own
// entry is erased, so it must not be used after the lock is released.
WatchFolderInfo* MediaImportInterface::FindWatchFolder(const std::string& path) {
    auto it = folders.find(path);
    return it == folders.end() ? nullptr : &it->second;
}

}  // namespace ZORVA
