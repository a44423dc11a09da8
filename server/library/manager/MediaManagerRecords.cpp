// The media manager's watch-folder rows, object queries and album-metadata
// links.
#include <soci/soci.h>

#include "FileSystem.h"
#include "JsonValue.h"
#include "Logger.h"
#include "Utils.h"
#include "database/DBInterface.h"
#include "library/manager/MediaManager.h"

namespace ZORVA {

namespace {

// A deleted folder keeps its row with the second status, which lets AddWatchFolder bring the same
// row back later.
const char* const kStatusNew = "new";
const char* const kStatusDeleted = "deleted";

}  // namespace

// --- Watch folders ----------------------------------------------------------------

bool MediaManager::AddWatchFolder(const std::string& path) {
    // Three outcomes: an unknown path gets a new row, a deleted one is revived under its old id,
    // and any other known path is refused with false.
    Logger& log = Logger::Instance();
    if (!IsValidDirectory(path)) {
        log.Log(1, "%s is not valid directory", path.c_str());
        return false;
    }
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;

    // Covers both the lookup and the write, so that two calls with one path cannot both find it
    // absent and insert it twice.
    std::lock_guard<std::mutex> lock(watchFolderLock);
    const int id = db->FindWatchFolder(path);
    WatchFolderInfo row;
    if (id > 0 && db->SelectWatchFolder(id, row)) {
        if (row.status != kStatusDeleted) {
            log.Log(2, "Watchfolder already added!");
            return false;
        }
        row.status = kStatusNew;
        // Safe to call with watchFolderLock held, as UpdateWatchFolder does not take it; it also
        // stamps the row with the current time.
        return UpdateWatchFolder(row);
    }
    WatchFolderInfo folder;
    // Stands for "no row yet"; ids of stored rows are above 0, as the lookups here test.
    folder.id = -1;
    folder.path = path;
    folder.status = kStatusNew;
    folder.update_time = NowUtcIsoString();
    return db->InsertWatchFolder(folder);
}

// Marks the row as deleted instead of removing it. A path without a row gives false.
bool MediaManager::DeleteWatchFolder(const std::string& path) {
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    std::lock_guard<std::mutex> lock(watchFolderLock);
    const int id = db->FindWatchFolder(path);
    WatchFolderInfo row;
    if (id < 1 || !db->SelectWatchFolder(id, row)) return false;
    row.status = kStatusDeleted;
    return db->UpdateWatchFolder(row);
}

// The status is not looked at, so a folder marked as deleted is found too and the caller has to
// check row status itself.
bool MediaManager::FindWatchFolder(const std::string& path, WatchFolderInfo& folder) {
    const auto start = Clock::now();
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    const int id = db->FindWatchFolder(path);
    const bool found = id > 0 && db->SelectWatchFolder(id, folder);
    AddProfilerSample("MediaManager_FindWatchFolder", start);
    return found;
}

// Reads the rows in the database; GetRegisteredWatchFolders gives the registry's copies, which may
// differ until SyncWatchFolders has run.
bool MediaManager::GetWatchFolderList(std::vector<WatchFolderInfo>& folders) {
    const auto start = Clock::now();
    DBInterface* db = GetDBInterface();
    if (db == nullptr || !db->GetWatchFolderList(folders)) return false;
    AddProfilerSample("MediaManager_GetWatchFolderList", start);
    return true;
}

// Stamps the caller's own record as well as the row. SyncWatchFolders decides by update_time which
// side is newer, so a change written without a new stamp could lose to an older copy. Takes no
// lock, because AddWatchFolder calls it while holding one.
bool MediaManager::UpdateWatchFolder(WatchFolderInfo& folder) {
    const auto start = Clock::now();
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    folder.update_time = NowUtcIsoString();
    const bool written = db->UpdateWatchFolder(folder);
    AddProfilerSample("MediaManager_UpdateWatchFolder", start);
    return written;
}

namespace {

// The setting stored under this key is a JSON array of mount point texts.
constexpr const char* kMountPointsKey = "watch.mount_points";
// Enough for any desktop; a machine that mounts ever new names stops adding.
constexpr size_t kMaxMountPoints = 256;

}  // namespace

// A missing or empty setting gives an empty set, and entries that are empty or not text are
// skipped. It takes no lock itself, since RememberMountPoints calls it with mountPointsLock held.
std::set<std::string> MediaManager::GetRememberedMountPoints() {
    std::set<std::string> points;
    std::string text;
    if (!GetSetting(kMountPointsKey, text) || text.empty()) return points;
    const JsonArray list = JsonArray::FromValue(JsonValue::Parse(text));
    for (size_t i = 0; i < list.Size(); ++i) {
        std::string point;
        if (list.GetString(i, point) && !point.empty()) points.insert(point);
    }
    return points;
}

// Adds to the remembered points and removes none. The lock spans reading, merging and writing, so
// that one call cannot overwrite points another has just added.
void MediaManager::RememberMountPoints(const std::set<std::string>& points) {
    std::lock_guard<std::mutex> guard(mountPointsLock);
    std::set<std::string> merged = GetRememberedMountPoints();
    const size_t before = merged.size();
    for (const std::string& point : points) {
        // The size is tested before each insert: with 255 points remembered and three new ones,
        // the first in set order is added and the other two are left out.
        if (!point.empty() && merged.size() < kMaxMountPoints) merged.insert(point);
    }
    // Merging can only grow the set, so an equal size means nothing new and the setting need not
    // be written.
    if (merged.size() == before) return;
    JsonArray list;
    for (const std::string& point : merged) list.AppendString(point);
    SetSetting(kMountPointsKey, list.AsString());
}

// Works in two directions: registry records newer than their rows are written to the database,
// then rows the registry lacks are added to it. Unless forced, it does nothing within
// kWatchFolderSyncSeconds of the last recorded sync.
void MediaManager::SyncWatchFolders(bool force) {
    const auto start = Clock::now();
    const int64_t now = Now();
    if (!force && now - lastWatchFolderSync.load() < kWatchFolderSyncSeconds) return;

    DBInterface* db = GetDBInterface();
    if (db != nullptr) {
        std::vector<WatchFolderInfo> records;
        watchFolders.GetAll(records);
        if (!records.empty()) {
            // The registry's records are copies taken at an earlier hand-over;
            // a row changed since (deleted, re-added, rescanned) is newer and
            // keeps its state. update_time is ISO UTC text, so text order is
            // time order.
            std::vector<WatchFolderInfo> newer;
            for (const WatchFolderInfo& record : records) {
                WatchFolderInfo row;
                const int id = db->FindWatchFolder(record.path);
                // Only a strictly newer record is written, so equal times leave the row alone. A
                // record without a row is not inserted here.
                if (id > 0 && db->SelectWatchFolder(id, row) && record.update_time > row.update_time) {
                    newer.push_back(record);
                }
            }
            // Having nothing newer counts as a successful sync. If the write fails the time is not
            // moved, so the next unforced call tries again at once.
            if (newer.empty() || db->SyncWatchFolders(newer)) lastWatchFolderSync = now;
        }
        std::vector<WatchFolderInfo> rows;
        if (db->GetWatchFolderList(rows)) {
            for (WatchFolderInfo& row : rows) {
                WatchFolderInfo held;
                // Paths already in the registry keep their record, even if the row differs; only
                // missing ones are added.
                if (!watchFolders.Get(row.path, held)) watchFolders.Add(row);
            }
        }
    }
    AddProfilerSample("MediaManager_SyncWatchFolders", start);
}

void MediaManager::GetRegisteredWatchFolders(std::vector<WatchFolderInfo>& folders) const {
    watchFolders.GetAll(folders);
}

// --- Objects ------------------------------------------------------------------------

bool MediaManager::GetObjectsWithStatus(std::vector<int>& ids, int status) {
    // Adds to ids without clearing it. The rows are gathered in a local vector first, so a
    // database error halfway leaves the caller's list untouched.
    const auto start = Clock::now();
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    std::vector<int> found;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        int id = 0;
        soci::statement statement =
            (sql.prepare << "SELECT o.id FROM objects o WHERE o.status = :status ORDER BY o.id",
             soci::into(id), soci::use(status, "status"));
        // Without an argument execute only starts the query; each fetch then puts the next row
        // into id, until it returns false.
        statement.execute();
        while (statement.fetch()) found.push_back(id);
    } catch (const std::exception& e) {
        LogDatabaseError("GetObjectsWithStatus", e);
        return false;
    }
    ids.insert(ids.end(), found.begin(), found.end());
    AddProfilerSample("MediaManager_GetObjectsWithStatus", start);
    return true;
}

bool MediaManager::GetObjectPathsWithStatus(std::vector<std::pair<int, std::string>>& objects, int status) {
    // Lists only objects that have a detail row, in id order, and like GetObjectsWithStatus
    // appends to the caller's list only after the whole read has worked.
    const auto start = Clock::now();
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    std::vector<std::pair<int, std::string>> found;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        int id = 0;
        std::string path;
        // SOCI throws when a NULL is read without an indicator. With it, an object without a path
        // is listed with empty text.
        soci::indicator pathIndicator = soci::i_ok;
        soci::statement statement =
            (sql.prepare << "SELECT o.id, o.filepath FROM objects o WHERE o.status = :status "
                            "AND EXISTS (SELECT 1 FROM object_details d WHERE d.object_id = o.id) ORDER BY o.id",
             soci::into(id), soci::into(path, pathIndicator), soci::use(status, "status"));
        statement.execute();
        while (statement.fetch()) found.emplace_back(id, pathIndicator == soci::i_ok ? path : std::string());
    } catch (const std::exception& e) {
        LogDatabaseError("GetObjectPathsWithStatus", e);
        return false;
    }
    objects.insert(objects.end(), found.begin(), found.end());
    AddProfilerSample("MediaManager_GetObjectPathsWithStatus", start);
    return true;
}

int MediaManager::GetRecentUpdatedObjectCount(const std::string& since) {
    // Counts objects whose own row or detail row changed at or after since. A database error also
    // gives 0, so a caller cannot tell it from "nothing changed".
    const auto start = Clock::now();
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return 0;
    int count = 0;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        // Objects deleted since count too: their albums and genres may have
        // emptied, and the pass clears those.
        std::string from = since;
        // The left join keeps objects that have no details, which can still count through their
        // own update_time. The one bound value serves both places where :since is named.
        sql << "SELECT count(*) FROM objects o LEFT JOIN object_details d "
               "    ON o.id = d.object_id "
               " WHERE (d.update_time >= :since OR o.update_time >= :since)",
            soci::into(count), soci::use(from, "since");
    } catch (const std::exception& e) {
        LogDatabaseError("GetRecentUpdatedObjectCount", e);
        count = 0;
    }
    AddProfilerSample("MediaManager_GetRecentUpdatedObjectCount", start);
    return count;
}

// --- Album metadata ---------------------------------------------------------------------

bool MediaManager::GetMusicAlbumMetaWithContainerId(int containerId, MetaDataInfo& meta) {
    // Looks for the album's metadata id in two steps, the stored link first and the container's
    // tracks second; metaId 0 means not found yet. An id found through the tracks is used for this
    // call and not saved as a link.
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    int metaId = 0;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        int value = 0;
        soci::indicator indicator = soci::i_ok;
        soci::statement stored =
            (sql.prepare << "SELECT meta_id FROM album_meta WHERE album_id = :container_id",
             soci::into(value, indicator), soci::use(containerId, "container_id"));
        // execute(true) fetches the first row and tells whether there was one; a NULL meta_id
        // leaves metaId at 0 and so leads to the second query.
        if (stored.execute(true) && indicator == soci::i_ok) metaId = value;

        if (metaId == 0) {
            // No stored link: the album row is the grandparent of the active
            // track metadata of the container's entries.
            value = 0;
            indicator = soci::i_ok;
            // m1 is the track and m2 its release, so m2.parent_id is the album: track 30 under
            // release 20 under album 10 gives 10. Only the first group is read, so a container
            // with tracks of several albums yields one of them.
            soci::statement fromTracks =
                (sql.prepare << "SELECT m2.parent_id FROM virtual_objects v "
                                "  JOIN object_meta o ON v.object_id = o.object_id "
                                "  JOIN metadata m1 ON o.meta_id = m1.id "
                                "  JOIN metadata m2 ON m1.parent_id = m2.id "
                                " WHERE v.parent_id = :parent_id "
                                "   AND o.active = 'true' "
                                " GROUP BY o.meta_id",
                 soci::into(value, indicator), soci::use(containerId, "parent_id"));
            if (fromTracks.execute(true) && indicator == soci::i_ok) metaId = value;
        }
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[%s] soci_error: %s\n",
                               "ZORVA::MediaManager::GetMusicAlbumMetaWithContainerId", e.what());
        return false;
    }
    if (metaId == 0) return false;
    return db->SelectMetaDataById(metaId, meta);
}

// Goes the opposite way, from an album down to one of its tracks. m2 is a release of the album and
// m1 a track under it, so the number is searched for in all releases and the first row fetched is
// used.
bool MediaManager::FindTrackMetaIdWithAlbumMetaIdAndTrackNo(int albumMetaId, int trackNo,
                                                            int& metaId) {
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        int id = 0;
        soci::statement statement =
            (sql.prepare << "SELECT m1.id FROM metadata m1 LEFT JOIN metadata m2 "
                            "    ON m1.parent_id = m2.id "
                            " WHERE m2.parent_id = :album_id "
                            "   AND m1.meta_no = :track_no",
             soci::into(id), soci::use(albumMetaId, "album_id"), soci::use(trackNo, "track_no"));
        // No matching track is a plain false without a log entry; metaId is set only when a row
        // was read.
        if (!statement.execute(true)) return false;
        metaId = id;
        return true;
    } catch (const std::exception& e) {
        LogDatabaseError("FindTrackMetaIdWithAlbumMetaIdAndTrackNo", e);
        return false;
    }
}

// Deletes the album's links before inserting the new one, so that GetAlbumMetaId and the
// stored-link query find a single answer.
bool MediaManager::ReplaceAlbumMeta(int albumId, int metaId) {
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    Logger& log = Logger::Instance();
    // If the old links cannot be removed, the insert is not tried, as it would leave a second link
    // beside them.
    if (!db->DeleteAlbumMeta(albumId)) {
        log.Log(1, "Error: cannot delete album_meta with album_id %d!", albumId);
        return false;
    }
    AlbumMetaInfo link;
    link.album_id = albumId;
    link.meta_id = metaId;
    if (!db->InsertAlbumMeta(link)) {
        log.Log(1, "Error: cannot insert into album_meta!\n%s",
                link.ToJsonObject().AsString().c_str());
        return false;
    }
    return true;
}

// Reads only the stored link and does not fall back on the tracks as
// GetMusicAlbumMetaWithContainerId does. Without a link it returns false and leaves metaId alone.
bool MediaManager::GetAlbumMetaId(int albumId, int& metaId) {
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    std::vector<AlbumMetaInfo> links;
    if (!db->SelectAlbumMetasByAlbumId(albumId, links) || links.empty()) return false;
    metaId = links.front().meta_id;
    return true;
}

}  // namespace ZORVA
