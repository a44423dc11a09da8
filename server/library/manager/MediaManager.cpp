/*
 * Brings the media library up and down in a fixed order and answers the lookups that services
 * share. Initialize prepares the media libraries, registers and starts the plug-ins, and only then
 * attaches the image cache and the thumbnail generator, because both steps follow the database
 * plug-in handing over its DBInterface. Shutdown writes the watch folders first, while that
 * interface still works, and then stops the workers. Settings, record lookups and the status count
 * load the interface pointer once per call and report false when it is null. Lifecycle state,
 * pause flag and interface are atomics read without a lock, while the plug-in registry, pause
 * counter and settings map each have a mutex.
 */
#include "library/manager/MediaManager.h"

#include <soci/soci.h>

#include <boost/make_shared.hpp>
#include <sstream>
#include <utility>

#include "CryptoHelper.h"
#include "Logger.h"
#include "Profiler.h"
#include "ThreadFunc.h"
#include "database/DBInterface.h"
#include "database/MediaDBPlugin.h"
#include "library/readers/ImageOperations.h"
#include "library/readers/MediaContainer.h"
#include "library/background/MediaCheckerPlugin.h"
#include "library/background/MetadataUpdaterPlugin.h"
#include "library/readers/TagReader.h"
#include "library/readers/ThumbnailGenerator.h"

namespace ZORVA {

// The state is held as a plain int, so the default branch covers values outside the enum. The
// results are string literals, which callers may keep without copying.
const char* MediaManagerStateName(int state) {
    switch (state) {
        case MediaManagerStateUninitialized: return "uninitialized";
        case MediaManagerStateInitializing: return "initializing";
        case MediaManagerStateReady: return "ready";
        case MediaManagerStateUpdating: return "updating";
        case MediaManagerStateShutdown: return "shutdown";
        case MediaManagerStateStopping: return "stopping";
        default: return "unknown";
    }
}

// A function-local static is constructed once even when several threads make the first call, and
// destroyed at process exit.
MediaManager& MediaManager::GetInstance() {
    static MediaManager instance;
    return instance;
}

MediaManager::MediaManager() = default;

MediaManager::~MediaManager() {
    // Shutdown clears the flag, so plug-ins it has stopped are not stopped a second time here.
    if (initialized.load()) UnloadPlugins();
}

void MediaManager::AddProfilerSample(const char* name, Clock::time_point start) {
    // The sample is in seconds, as a double: 250 ms is recorded as 0.25.
    Profiler::Instance().AddSample(name,
                                   std::chrono::duration<double>(Clock::now() - start).count());
}

void MediaManager::LogDatabaseError(const char* operation, const std::exception& error) {
    Logger::Instance().Log(1, "[ZORVA::MediaManager::%s] soci_error: %s", operation, error.what());
}

// --- Lifecycle ----------------------------------------------------------------

bool MediaManager::Initialize(const std::string& path) {
    Logger& log = Logger::Instance();
    // On this path the path argument is ignored: the open database stays the one given at the
    // first successful start.
    if (initialized.load()) {
        Profiler::Instance().Clear();
        return true;
    }
    log.Log(3, "[ZMediaManager] Initializing ...");
    state = MediaManagerStateInitializing;
    // Must be set before CreateBuiltinPlugins, which passes it to the database plug-in's
    // constructor.
    databasePath = path;

    log.Log(4, " ... Initializing TagLib ...");
    TagReader::GetInstance().Initialize();
    log.Log(4, " ... Initializing FFmpeg ...");
    InitMediaContainers();
    log.Log(4, " ... Initializing Magick++ ...");
    InitImageLibrary();
    log.Log(4, " ... Initializing CryptoHelper ...");
    try {
        CryptoHelper::Initialize();
    } catch (const std::exception& e) {
        log.Log(1, "[ZMediaManager] Exception caught when initialize CryptoHelper! %s", e.what());
        // No plug-in has been created yet in this run, so there is nothing to stop before leaving.
        return false;
    }

    log.Log(4, " ... Initializing plugins ...");
    CreateBuiltinPlugins();
    if (!LoadPlugins()) {
        // LoadPlugins stops at the first failure and leaves the plug-ins started before it
        // running, so they are stopped here.
        UnloadPlugins();
        return false;
    }

    log.Log(4, " ... Initializing ImageCache ...");
    // Has to follow LoadPlugins: the interface is null until the database plug-in has started and
    // called SetDBInterface.
    imageCache.SetDatabase(GetDBInterface());
    if (!imageCache.Reload()) {
        StopAfterFailedStart(false);
        return false;
    }

    log.Log(4, " ... Initializing ThumbnailGenerator ...");
    if (!ThumbnailGenerator::GetInstance().Start()) {
        // Passes true although Start failed, so the generator's Stop also runs after an incomplete
        // start.
        StopAfterFailedStart(true);
        return false;
    }

    initialized = true;
    state = MediaManagerStateReady;
    Profiler::Instance().Clear();
    return true;
}

// Undoes the steps of Initialize in reverse: generator, cache, plug-ins. The cache lets go of the
// database interface before the plug-in that provides it is stopped.
void MediaManager::StopAfterFailedStart(bool generatorStarted) {
    if (generatorStarted) ThumbnailGenerator::GetInstance().Stop();
    imageCache.Stop();
    imageCache.SetDatabase(nullptr);
    UnloadPlugins();
}

void MediaManager::Shutdown() {
    Logger& log = Logger::Instance();
    if (initialized.load()) {
        state = MediaManagerStateStopping;
        log.Log(4, "[ZMediaManager] Sync WatchFolders ...");
        // Forced, so the ten-second limit between hand-overs does not skip this last one. It must
        // come before UnloadPlugins, since the records are written through the database plug-in.
        SyncWatchFolders(true);
        log.Log(4, "[ZMediaManager] Stopping ThumbnailGenerator ...");
        ThumbnailGenerator::GetInstance().Stop();
        log.Log(4, "[ZMediaManager] Stopping ImageCache ...");
        imageCache.Stop();
        log.Log(4, "[ZMediaManager] Unloading plugins ...");
        UnloadPlugins();
        // The cache keeps answering look-ups; writes now fail instead of
        // reaching a stopped database plug-in.
        imageCache.SetDatabase(nullptr);
        log.Log(4, "[ZMediaManager] MediaManager is stopped");
    }
    // Reached for a manager that was never initialised too: the report is still logged and the
    // state still becomes "shutdown".
    std::ostringstream report;
    Profiler::Instance().Report(report);
    log.Log(3, "\n[Profiling] Report: %s", report.str().c_str());
    state = MediaManagerStateShutdown;
    initialized = false;
}

void MediaManager::SetMaxPosters(int count) { maxPosters = count; }

void MediaManager::SetMaxBackdrops(int count) { maxBackdrops = count; }

// --- Plug-ins -------------------------------------------------------------------

void MediaManager::CreateBuiltinPlugins() {
    {
        // The plug-ins of an earlier run are stopped; a second database
        // plug-in on the same file must not start beside a new one.
        std::lock_guard<std::mutex> lock(pluginsLock);
        // Matches by pointer, so plug-ins registered from elsewhere through AddPlugin stay in the
        // registry. Erasing invalidates the iterator, hence the break straight after it.
        for (const PluginPtr& old : builtinPlugins) {
            for (auto entry = plugins.begin(); entry != plugins.end(); ++entry) {
                if (entry->second == old) {
                    plugins.erase(entry);
                    break;
                }
            }
        }
        builtinPlugins.clear();
    }

    auto database = boost::make_shared<MediaDBPlugin>(this, databasePath, kDatabasePoolSize);
    MediaDBPlugin::ManagerCalls calls;
    // These callbacks capture this, so the manager must outlive any use the database plug-in makes
    // of them. The first one is how dbInterface gets its value.
    calls.setDBInterface = [this](DBInterface* db) { SetDBInterface(db); };
    calls.downloadImage = [this](ImageInfo& image, int priority) { return DownloadImage(image, priority); };
    calls.objectsChanged = [this]() { NotifyObjectsChanged(); };
    database->SetManagerCalls(std::move(calls));

    // In creation order; the registry orders them by priority.
    const std::vector<PluginPtr> created = {database, boost::make_shared<MetaUpdaterPlugin>(this),
                                            boost::make_shared<MediaCheckerPlugin>(this)};

    for (const PluginPtr& plugin : created) {
        if (!AddPlugin(plugin)) continue;
        // Taken only after AddPlugin has returned, because AddPlugin locks the same non-recursive
        // mutex and would otherwise deadlock.
        std::lock_guard<std::mutex> lock(pluginsLock);
        builtinPlugins.push_back(plugin);
    }
}

bool MediaManager::AddPlugin(PluginPtr plugin) {
    if (!plugin || plugin->GetName().empty()) return false;
    plugin->SetMediaManager(this);
    // The priority is read once, at registration; a plug-in that changes it later keeps its place
    // in the order.
    const int priority = plugin->GetPriority();
    std::lock_guard<std::mutex> lock(pluginsLock);
    // A multimap inserts an equal key after those present.
    plugins.emplace(priority, std::move(plugin));
    return true;
}

// Returns a snapshot in ascending priority. The shared pointers in it keep each plug-in alive even
// if the registry drops it while the caller is still iterating.
std::vector<MediaManager::PluginPtr> MediaManager::PluginsInOrder() {
    std::lock_guard<std::mutex> lock(pluginsLock);
    std::vector<PluginPtr> ordered;
    ordered.reserve(plugins.size());
    for (const auto& entry : plugins) ordered.push_back(entry.second);
    return ordered;
}

bool MediaManager::LoadPlugins() {
    // Started and stopped without the registry lock: a plug-in's start calls
    // back into the manager.
    const std::vector<PluginPtr> ordered = PluginsInOrder();
    Logger& log = Logger::Instance();
    // Walks the ascending snapshot backwards. With A(1), B(5), C(5) registered in that order, the
    // start order is C, B, A, and UnloadPlugins stops A, B, C.
    for (auto plugin = ordered.rbegin(); plugin != ordered.rend(); ++plugin) {
        if (!(*plugin)->Start()) {
            log.Log(1, "[ZMediaManager] Error load plugin: %s", (*plugin)->GetName().c_str());
            return false;
        }
        log.Log(3, "[ZMediaManager] Plugin %s is loaded", (*plugin)->GetName().c_str());
    }
    return true;
}

void MediaManager::UnloadPlugins() {
    // Goes through the whole registry, including plug-ins whose Start failed or was never reached,
    // so Stop has to cope with that.
    for (const PluginPtr& plugin : PluginsInOrder()) plugin->Stop();
}

void MediaManager::SetDBInterface(DBInterface* db) { dbInterface = db; }

// --- Background tasks ---------------------------------------------------------------

bool MediaManager::PauseBackgroundTasks() {
    std::lock_guard<std::mutex> lock(pauseLock);
    // Two pauses bring the count to 2; the first resume leaves 1 and the work stays paused, the
    // second reaches 0 and clears the flag.
    if (!paused.load()) {
        Logger::Instance().Log(3, " --- ALL BACKGROUND TASKS ARE PAUSED ---");
        paused = true;
        pauseCount = 1;
    } else {
        ++pauseCount;
    }
    return true;
}

bool MediaManager::ResumeBackgroundTasks() {
    std::lock_guard<std::mutex> lock(pauseLock);
    // A surplus resume leaves the count alone; if it went to -1, the bookkeeping of the next
    // pauses would no longer match.
    if (!paused.load()) return true;
    if (--pauseCount < 1) {
        Logger::Instance().Log(3, " --- ALL BACKGROUND TASKS ARE RESUMED ---");
        paused = false;
        pauseCount = 0;
    }
    return true;
}

// --- Settings -----------------------------------------------------------------------

bool MediaManager::GetSetting(const std::string& key, std::string& value) {
    {
        // Held only for the map lookup and released before the database is asked, so a slow read
        // does not block other readers.
        std::lock_guard<std::mutex> lock(settingsLock);
        auto cached = settings.find(key);
        if (cached != settings.end()) {
            value = cached->second;
            return true;
        }
    }
    DBInterface* db = GetDBInterface();
    SettingsInfo row;
    // On failure the caller's value is left as it was, so a default placed there beforehand
    // survives.
    if (db == nullptr || !db->SelectSetting(key, row)) return false;
    value = row.value;
    return true;
}

bool MediaManager::SetSetting(const std::string& key, const std::string& value) {
    // Writers of settings go one at a time, so the cache ends up with the
    // value that was written last; readers only wait for the map itself.
    std::lock_guard<std::mutex> write(settingsWriteLock);
    {
        std::lock_guard<std::mutex> lock(settingsLock);
        auto cached = settings.find(key);
        // Compares with the cache only. A key not yet set in this process is written even if the
        // table already holds the same value.
        if (cached != settings.end() && cached->second == value) return true;
    }
    DBInterface* db = GetDBInterface();
    SettingsInfo row;
    row.key = key;
    row.value = value;
    // The row is written before the cache changes, so a failed write leaves GetSetting answering
    // as before.
    if (db == nullptr || !db->ReplaceSetting(row)) {
        Logger::Instance().Log(1, "[ZMediaManager] Cannot write setting '%s'", key.c_str());
        return false;
    }
    std::lock_guard<std::mutex> lock(settingsLock);
    settings[key] = value;
    return true;
}

// --- Records --------------------------------------------------------------------------

bool MediaManager::GetObject(int id, MediaObject& object) {
    const auto start = Clock::now();
    DBInterface* db = GetDBInterface();
    // Failed reads return before the sample is added, so the profiler's figures cover successful
    // reads only.
    if (db == nullptr || !db->SelectObject(id, object)) return false;
    AddProfilerSample("MediaManager_GetObject", start);
    return true;
}

bool MediaManager::GetObjectDetail(int objectId, MediaObjectDetail& detail) {
    const auto start = Clock::now();
    DBInterface* db = GetDBInterface();
    if (objectId == -1 || db == nullptr) return false;
    if (!db->SelectObjectDetailWithObjectId(objectId, detail)) {
        Logger::Instance().Log(2, "WARN: object_details not found, object_id: %d", objectId);
        return false;
    }
    if (detail.object_id == -1) {
        // Nothing was read after all: one more try after a moment.
        SleepMilliseconds(1);
        // The second read's result is final: there is no third try, and this path adds no profiler
        // sample.
        return db->SelectObjectDetailWithObjectId(objectId, detail);
    }
    AddProfilerSample("MediaManager_GetObjectDetail", start);
    return true;
}

bool MediaManager::GetVirtualObject(int id, VirtualObject& node) {
    const auto start = Clock::now();
    DBInterface* db = GetDBInterface();
    if (db == nullptr || !db->SelectVirtualObject(id, node)) return false;
    AddProfilerSample("MediaManager_GetVirtualObject", start);
    return true;
}

bool MediaManager::GetChildObjects(int containerId, std::vector<VirtualObject>& children) {
    DBInterface* db = GetDBInterface();
    return db != nullptr && db->SelectVirtualObjectsByParentId(containerId, children);
}

// --- Status ---------------------------------------------------------------------------

bool MediaManager::GetStatus(JsonObject& out) {
    const auto start = Clock::now();
    // Read once, so the reported name and the decision to count agree even if the state changes
    // meanwhile.
    const int current = state.load();
    out.SetString("status", MediaManagerStateName(current));
    bool result = true;
    if (current == MediaManagerStateReady) {
        JsonObject counts;
        out.SetObject("counts", counts);
        // GROUP BY yields no row for a status without objects, so the zeros keep these members
        // present in the reply.
        for (const char* name : {"imported", "ready", "unknown", "invalid", "searching", "deleted"}) {
            counts.SetInt(name, 0);
        }
        int64_t total = 0;
        DBInterface* db = GetDBInterface();
        if (db == nullptr) {
            result = false;
        } else {
            try {
                soci::session sql(*db->GetConnectionPool(true));
                int status = -1;
                // SOCI throws when a null is fetched without an indicator; with one, a null status
                // is counted under -1 below.
                soci::indicator statusIndicator = soci::i_ok;
                long long count = 0;
                // The bound variables are overwritten by each fetch. The IS NOT NULL test drops
                // objects without a details row, and count(*) counts joined rows, so an object
                // with two details rows would count twice.
                soci::statement statement =
                    (sql.prepare << "SELECT o.status status, count(*) cnt "
                                    "  FROM objects o LEFT JOIN object_details d "
                                    "    ON o.id = d.object_id "
                                    " WHERE d.id IS NOT NULL "
                                    " GROUP BY o.status",
                     soci::into(status, statusIndicator), soci::into(count));
                statement.execute();
                while (statement.fetch()) {
                    const int value = statusIndicator == soci::i_ok ? status : -1;
                    const std::string name = MediaStatusToString(static_cast<MediaStatus>(value));
                    if (!name.empty()) counts.SetInt(name, static_cast<int>(count));
                    // Added even when the status has no name, so the total may exceed the named
                    // counts: 10 "ready" and 2 nameless give "ready" 10 and "total" 12.
                    total += count;
                }
            } catch (const std::exception& e) {
                LogDatabaseError("GetStatus", e);
                result = false;
            }
        }
        // Set after a failure too, holding whatever was added up before the error, or 0 without a
        // database; the return value tells the difference.
        counts.SetInt64("total", total);
    }
    AddProfilerSample("MediaManager_GetStatus", start);
    return result;
}

}  // namespace ZORVA
