#include "library/background/MediaCheckerPlugin.h"

#include <boost/algorithm/string/predicate.hpp>
#include <soci/soci.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "FileSystem.h"
#include "JsonValue.h"
#include "Logger.h"
#include "Utils.h"
#include "database/DBInterface.h"
#include "database/MediaRecords.h"
#include "platform/LocationType.h"
#include "services/api/ZServiceApi.h"

namespace ZORVA {

namespace {

namespace fs = std::filesystem;

constexpr const char* kDvdPrefix = "dvd://";
constexpr size_t kDvdPrefixLength = 6;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool LiesIn(const std::string& path, const std::string& folder) {
    if (folder == "/") return !path.empty() && path.front() == '/';
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

// A folder with at least one entry. A disk that is not mounted leaves its
// mount point behind as an empty folder (or no folder at all).
bool HasEntries(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return false;
    fs::directory_iterator entries(folder, error);
    return !error && entries != fs::directory_iterator();
}

// The path's closest folder that exists ("" when none does).
std::string NearestExistingFolder(const std::string& path) {
    std::error_code error;
    fs::path folder = fs::path(path).parent_path();
    while (!folder.empty() && !fs::exists(folder, error)) {
        const fs::path up = folder.parent_path();
        if (up == folder) break;
        folder = up;
    }
    return folder.string();
}

// Removable, network and optical media and URLs may simply be absent.
bool MayBeAbsent(int location) {
    return location == kLocationRemovable || location == kLocationNetwork || location == kLocationOptical ||
           location == kLocationUrl;
}

// Which folders the files of the library live in, and whether each is there
// now, worked out once per scan.
class FolderAvailability {
public:
    FolderAvailability(std::vector<std::string> roots, std::set<std::string> remembered)
        : roots(std::move(roots)),
          mounted(LocationType::MountPoints()),
          listedMounts(LocationType::FstabMountPoints()),
          rememberedMounts(std::move(remembered)) {}

    // False when a missing file says nothing about the file itself: its
    // watch folder (or, outside every watch folder, its nearest existing
    // parent folder) is missing or empty; the closest folder still there is
    // empty (what a disk that is not mounted leaves of its mount point, or
    // a folder the user emptied, whose items stay until it goes itself); or
    // a folder on the way down is a mount point listed in fstab that is not
    // mounted now.
    bool CanJudge(const std::string& path) {
        // A disk once mounted inside a watch folder and not mounted now,
        // whether or not its mount point is still there.
        for (const std::string& point : rememberedMounts) {
            if (!LiesIn(path, point) || IsMounted(point)) continue;
            if (reported.insert(point).second) {
                Logger::Instance().Log(2, "[MediaChecker] Disk not mounted at %s, its objects are kept", point.c_str());
            }
            return false;
        }
        std::string root;
        for (const std::string& candidate : roots) {
            if (candidate.size() > root.size() && LiesIn(path, candidate)) root = candidate;
        }
        const std::string nearest = NearestExistingFolder(path);
        if (root.empty()) root = nearest;
        if (!Available(root, "[MediaChecker] Folder not available, its objects are kept: %s")) return false;
        if (nearest.empty()) return false;
        if (nearest != root &&
            !Available(nearest, "[MediaChecker] Folder empty (a disk not mounted?), its objects are kept: %s")) {
            return false;
        }
        for (std::string folder = nearest; !folder.empty() && LiesIn(folder, root);
             folder = fs::path(folder).parent_path().string()) {
            if (listedMounts.count(folder) != 0 && mounted.count(folder) == 0) {
                if (reported.insert(folder).second) {
                    Logger::Instance().Log(2, "[MediaChecker] Disk not mounted at %s, its objects are kept",
                                           folder.c_str());
                }
                return false;
            }
            if (folder == root || folder == "/") break;
        }
        return true;
    }

private:
    bool IsMounted(const std::string& point) const {
        if (mounted.count(point) != 0) return true;
        std::error_code error;
        const fs::path real = fs::canonical(point, error);
        return !error && mounted.count(real.string()) != 0;
    }

    bool Available(const std::string& folder, const char* message) {
        auto known = available.find(folder);
        if (known != available.end()) return known->second;
        const bool present = !folder.empty() && HasEntries(folder);
        if (!present) Logger::Instance().Log(2, message, folder.c_str());
        available.emplace(folder, present);
        return present;
    }

    std::vector<std::string> roots;
    std::set<std::string> mounted;
    std::set<std::string> listedMounts;
    std::set<std::string> rememberedMounts;
    std::map<std::string, bool> available;
    std::set<std::string> reported;
};

}  // namespace

// --- WorkerThread ---------------------------------------------------------------

MediaCheckerPlugin::WorkerThread::WorkerThread(MediaManager* manager, Queue<CheckerTask>* tasks,
                                               const MediaManager::BackgroundTimings& timings)
    : manager(manager), tasks(tasks), timings(timings) {}

void MediaCheckerPlugin::WorkerThread::Step() {
    if (manager->GetState() != MediaManagerStateReady) {
        WaitForStop(timings.checkerNotReadyWaitMs);
        return;
    }
    if (manager->IsPaused()) return;
    CheckerTask task;
    if (!tasks->Pop(task)) {
        WaitForStop(timings.checkerStepWaitMs);
        return;
    }
    const int64_t now = Now();
    if (now >= task.dueTime) {
        RunTask(task.type);
        if (!task.repeat) {
            WaitForStop(timings.checkerStepWaitMs);
            return;
        }
        task.dueTime = now + task.interval;
        // A run longer than the interval: the next one counts from its end.
        const int64_t finished = Now();
        if (task.dueTime <= finished) task.dueTime = finished + task.interval;
    }
    tasks->Push(task);
    WaitForStop(timings.checkerStepWaitMs);
}

void MediaCheckerPlugin::WorkerThread::RunTask(int type) {
    // A task that throws must neither lose its schedule nor end the worker.
    try {
        switch (type) {
            case kScanDeletedMediaObjects: ScanDeletedMediaObjects(); break;
            case kScanVirtualContainers: ScanVirtualContainers(); break;
            case kUpdateMusicAlbums: UpdateMusicAlbums(); break;
            case kProcessMissingThumbnails: manager->ProcessMissingThumbnails(); break;
            case kResetObjectStatus: ResetObjectStatus(); break;
            default: break;
        }
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[MediaChecker] Task %d failed: %s", type, e.what());
    } catch (...) {
        Logger::Instance().Log(1, "[MediaChecker] Task %d failed", type);
    }
}

void MediaCheckerPlugin::WorkerThread::ScanDeletedMediaObjects() {
    DBInterface* db = manager->GetDBInterface();
    if (db == nullptr) return;
    Logger& log = Logger::Instance();
    log.Log(3, "Scanning deleted media objects ...");
    const auto start = std::chrono::steady_clock::now();

    std::vector<std::pair<int, std::string>> rows;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        int id = -1;
        std::string path;
        soci::indicator pathIndicator = soci::i_ok;
        const int deleted = MediaStatusDeleted;
        soci::statement statement =
            (sql.prepare << "SELECT id, filepath FROM objects WHERE status != :deleted AND 1=1",
             soci::into(id), soci::into(path, pathIndicator), soci::use(deleted, "deleted"));
        statement.execute();
        while (statement.fetch()) {
            if (pathIndicator == soci::i_ok) rows.emplace_back(id, path);
        }
    } catch (const std::exception& e) {
        log.Log(1, "[%s] soci_error: %s", "ZORVA::MediaCheckerPlugin::WorkerThread::ScanDeletedMediaObjects",
                e.what());
    }

    std::vector<std::string> roots;
    std::vector<WatchFolderInfo> folders;
    manager->GetWatchFolderList(folders);
    manager->GetRegisteredWatchFolders(folders);
    for (const WatchFolderInfo& folder : folders) {
        // The importer writes "DELETED", the manager "deleted".
        if (!boost::algorithm::iequals(folder.status, "deleted") && !folder.path.empty()) roots.push_back(WithoutTrailingSlash(folder.path));
    }
    FolderAvailability availability(std::move(roots), manager->GetRememberedMountPoints());

    std::vector<int> vanished;
    size_t checked = 0;
    for (const auto& row : rows) {
        // A pause (a service browsing, say) holds the scan where it is.
        if (++checked % 256 == 0) {
            while (manager->IsPaused() && !IsStopRequested()) WaitForStop(100);
        }
        if (IsStopRequested()) break;
        const std::string& path = row.second;
        const bool dvd = path.compare(0, kDvdPrefixLength, kDvdPrefix) == 0;
        const std::string file = dvd ? path.substr(kDvdPrefixLength) : path;
        // Existence first: the location type reads the mount table, and
        // nearly every file of a library is there.
        if (Exists(file) || MayBeAbsent(GetLocationType(path))) continue;
        // The disk is judged by the closest folder still there, so that a
        // removed folder counts like a removed file.
        const std::string folder = NearestExistingFolder(file);
        if (folder.empty() || GetLocationType(folder) != kLocationFixed) continue;
        if (!availability.CanJudge(file)) continue;
        vanished.push_back(row.first);
    }
    if (!vanished.empty()) {
        log.Log(3, "\t%d objects to be deleted", static_cast<int>(vanished.size()));
        for (int id : vanished) manager->DeleteObject(id);
    }
    log.Log(3, " Scanning finished in %.3f seconds", SecondsSince(start));
}

void MediaCheckerPlugin::WorkerThread::ScanVirtualContainers() {
    Logger& log = Logger::Instance();
    log.Log(3, "Starting full scan of virtual containers ...");
    if (!manager->UpdateVirtualContainers("")) log.Log(1, "Error: cannot update virtual containers!");
}

void MediaCheckerPlugin::WorkerThread::ResetObjectStatus() {
    DBInterface* db = manager->GetDBInterface();
    if (db == nullptr) return;
    Logger& log = Logger::Instance();
    log.Log(3, "Reset object status ...");
    const auto start = std::chrono::steady_clock::now();
    // Under the database plug-in's write lock, like every other writer.
    db->RunWriteTransaction("ZORVA::MediaCheckerPlugin::WorkerThread::ResetObjectStatus",
                            [](soci::session& sql) {
                                const int imported = MediaStatusImported;
                                const int searching = MediaStatusSearching;
                                const int unknown = MediaStatusUnknown;
                                sql << "UPDATE objects SET status = :imported "
                                       "WHERE status = :searching OR status = :unknown",
                                    soci::use(imported, "imported"), soci::use(searching, "searching"),
                                    soci::use(unknown, "unknown");
                                return true;
                            });
    log.Log(3, "Reset object status finished in %.3f seconds", SecondsSince(start));
}

void MediaCheckerPlugin::WorkerThread::UpdateMusicAlbums() {
    if (manager->GetState() != MediaManagerStateReady) return;
    Logger& log = Logger::Instance();
    DBInterface* db = manager->GetDBInterface();
    std::vector<VirtualObject> albums;
    if (db == nullptr || !db->SelectVirtualObjectsByParentId(kMusicAlbumFolderId, albums)) {
        log.Log(1, "Error: cannot get music albums!");
        return;
    }
    // Without a Meta service, or while no account is logged in, every album
    // would fail alike: the first refusal ends the asking, and the pass says
    // so in one line instead of two per album every few minutes.
    AlbumRecognition blocked = AlbumRecognition::Asked;
    int waiting = 0;
    for (const VirtualObject& album : albums) {
        if (album.title.empty() || album.title == "Unknown") continue;
        if (manager->GetState() != MediaManagerStateReady || IsStopRequested()) break;
        int metaId = 0;
        if (manager->GetAlbumMetaId(album.id, metaId)) {
            LinkAlbumTracks(album, metaId);
            continue;
        }
        if (blocked == AlbumRecognition::Asked) blocked = RecognizeAlbum(album);
        if (blocked != AlbumRecognition::Asked) ++waiting;
    }
    if (blocked == AlbumRecognition::NoService) {
        log.Log(2, "[MediaChecker] No Meta service: %d album(s) wait for a later pass to be recognised", waiting);
    } else if (blocked == AlbumRecognition::NotLoggedIn) {
        log.Log(3, "[MediaChecker] Not logged in: %d album(s) wait for a later pass to be recognised", waiting);
    }
}

void MediaCheckerPlugin::WorkerThread::LinkAlbumTracks(const VirtualObject& album, int albumMetaId) {
    // 0 marks an album the Meta service did not recognise.
    if (albumMetaId == 0) return;
    DBInterface* db = manager->GetDBInterface();
    std::vector<VirtualObject> tracks;
    if (db == nullptr || !db->SelectVirtualObjectsByParentId(album.id, tracks)) return;
    for (const VirtualObject& track : tracks) {
        MediaObjectDetail detail;
        if (!manager->GetObjectDetail(track.object_id, detail) || detail.track_no <= 0) continue;
        int trackMetaId = 0;
        if (!manager->FindTrackMetaIdWithAlbumMetaIdAndTrackNo(albumMetaId, detail.track_no, trackMetaId) ||
            trackMetaId <= 0) {
            continue;
        }
        if (!manager->SetActiveMeta(track.object_id, trackMetaId)) {
            Logger::Instance().Log(1, "Error: cannot associate object (%d) with meta (%d)!", track.object_id,
                                   trackMetaId);
        }
    }
}

MediaCheckerPlugin::WorkerThread::AlbumRecognition MediaCheckerPlugin::WorkerThread::RecognizeAlbum(
    const VirtualObject& album) {
    Logger& log = Logger::Instance();
    std::shared_ptr<ZServiceApi> api = manager->GetServiceApi();
    if (!api) return AlbumRecognition::NoService;

    JsonObject data;
    data.SetString("album", album.title);
    data.SetInt("searchLimit", 3);
    ServiceRequest request("Meta", "RecognizeAlbum", data, "POST");
    ServiceResponse response;
    const int result = api->CallService(request, response);
    if (result == kServiceNotFound) return AlbumRecognition::NoService;
    // Refused before anything went online; nothing to report per album.
    if (result == kServiceNotLoggedIn) return AlbumRecognition::NotLoggedIn;
    log.Log(3, "Updating music album: '%s' ...", album.title.c_str());
    if (result != kServiceOk) {
        log.Log(1, "Error: internal error while recognizing music album '%s'!\n%s", album.title.c_str(),
                response.GetError().c_str());
        return AlbumRecognition::Asked;
    }

    std::string status;
    response.body.GetString("status", status);
    JsonValue replyData;
    response.body.GetValue("data", replyData);
    const JsonObject reply = JsonObject::FromValue(replyData);
    int metaId = 0;
    const bool hasMetaId = replyData.IsObject() && (reply.GetInt("meta_id", metaId) || reply.GetInt("id", metaId));

    if (status != "success") {
        // Only a plain "no" is final. A reply without a status, or one that
        // names the album's metadata but failed to store it, is a passing
        // failure: the album is asked again at the next pass.
        if (status.empty() || (hasMetaId && metaId > 0)) {
            log.Log(1, "Error: internal error while recognizing music album '%s'!\n%s", album.title.c_str(),
                    response.GetError().c_str());
            return AlbumRecognition::Asked;
        }
        log.Log(2, "Error: cannot recognize music album '%s'!\n!", album.title.c_str());
        StoreAlbumMeta(album.id, 0);
        return AlbumRecognition::Asked;
    }
    if (!replyData.IsObject()) {
        log.Log(1, "Error: invalid data returned from meta service!\n%s", replyData.ToStyledString().c_str());
        return AlbumRecognition::Asked;
    }
    if (!hasMetaId) {
        log.Log(1, "Error: missing meta_id from response data!\n%s", replyData.ToStyledString().c_str());
        return AlbumRecognition::Asked;
    }
    StoreAlbumMeta(album.id, metaId);
    return AlbumRecognition::Asked;
}

void MediaCheckerPlugin::WorkerThread::StoreAlbumMeta(int albumId, int metaId) {
    if (!manager->ReplaceAlbumMeta(albumId, metaId)) {
        Logger::Instance().Log(1, "Error: cannot set album meta! album_id: %d, meta_id: %d", albumId, metaId);
    }
}

// --- MediaCheckerPlugin -------------------------------------------------------------

MediaCheckerPlugin::MediaCheckerPlugin(MediaManager* manager) : MediaManagerPlugin(manager) {}

MediaCheckerPlugin::~MediaCheckerPlugin() { threads.StopAll(); }

bool MediaCheckerPlugin::Start() {
    if (started) return true;
    if (manager == nullptr) return false;
    // Tasks left from an earlier run are posted afresh below.
    CheckerTask stale;
    while (tasks.Pop(stale)) {
    }
    const MediaManager::BackgroundTimings timings = manager->GetBackgroundTimings();
    threads.CreateNamedThread("MediaCheckerPlugin::WorkerThread", new WorkerThread(manager, &tasks, timings));
    threads.StartAll();
    started = true;

    // Due times 0, 5 and 10 lie in the past: those run at their first turn.
    auto post = [this](int type, int64_t dueTime, int64_t interval, bool repeat) {
        CheckerTask task;
        task.type = type;
        task.dueTime = dueTime;
        task.interval = interval;
        task.repeat = repeat;
        PostTask(task);
    };
    post(kScanDeletedMediaObjects, 0, 0, false);
    post(kResetObjectStatus, 5, 0, false);
    post(kScanVirtualContainers, Now() + timings.checkerVirtualFoldersFirstSeconds,
         timings.checkerVirtualFoldersIntervalSeconds, true);
    post(kUpdateMusicAlbums, Now() + timings.checkerAlbumsFirstSeconds, timings.checkerAlbumsIntervalSeconds, true);
    post(kProcessMissingThumbnails, 10, 0, false);
    return true;
}

void MediaCheckerPlugin::Stop() {
    threads.StopAll();
    started = false;
    MediaManagerPlugin::Stop();
}

const std::string& MediaCheckerPlugin::GetName() {
    static const std::string name("MediaChecker");
    return name;
}

bool MediaCheckerPlugin::PostTask(const CheckerTask& task) { return tasks.Push(task); }

}  // namespace ZORVA
