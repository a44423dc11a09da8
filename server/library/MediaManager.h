#pragma once
// The media library's central object, one per process. It initialises the
// media libraries (tags, containers, images, hashing), starts and stops the
// built-in plug-ins (the database plug-in hands over the DBInterface), owns
// the image cache and the watch-folder registry, caches the settings table,
// tracks its lifecycle and lets services pause the background work.
//
// Every library operation is a method of this class and reaches the database
// only through GetDBInterface(); an operation that needs the database returns
// false (or -1, 0 or an empty result, as stated) while there is none, and no
// database error leaves it. The operations are grouped by subject; each
// group is defined in its own source file:
//   MediaManager.cpp         lifecycle, plug-ins, pause, settings, records, status
//   MediaManagerRecords.cpp  watch-folder rows, objects by status, album links
// Further groups (import, hashes, virtual folders, metadata, images, views)
// add a section of declarations below and a MediaManager<Group>.cpp of their
// own; the private helpers at the end serve them too.
#include <atomic>
#include <boost/shared_ptr.hpp>
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "database/MediaRecords.h"
#include "database/Plugin.h"
#include "library/ImageCache.h"
#include "library/WatchFolderRegistry.h"

namespace ZORVA {

class DBInterface;

// The lifecycle states; GetStatus reports their names.
enum MediaManagerState : int {
    MediaManagerStateUninitialized = 0,
    MediaManagerStateInitializing = 1,
    MediaManagerStateReady = 2,
    MediaManagerStateUpdating = 3,  // named for the status reply, never entered
    MediaManagerStateShutdown = 4,
    MediaManagerStateStopping = 5,
};

// "uninitialized", "initializing", "ready", "updating", "shutdown",
// "stopping"; "unknown" for any other value.
const char* MediaManagerStateName(int state);

class MediaManager {
public:
    using PluginPtr = boost::shared_ptr<MediaManagerPlugin>;

    static constexpr int kDatabasePoolSize = 20;
    static constexpr int kDefaultMaxImages = 5;
    // Shortest time between two unforced hand-overs of the watch-folder
    // registry.
    static constexpr int64_t kWatchFolderSyncSeconds = 10;

    // The process-wide instance, created on first use.
    static MediaManager& GetInstance();

    // The server uses GetInstance; separate managers serve tools and tests.
    MediaManager();
    // Stops plug-ins still running, since their workers call back into the
    // manager.
    virtual ~MediaManager();

    MediaManager(const MediaManager&) = delete;
    MediaManager& operator=(const MediaManager&) = delete;

    // --- Lifecycle ---------------------------------------------------------

    // Initialises the media libraries, starts the plug-ins, loads the image
    // cache and starts the thumbnail generator, then enters "ready". A second
    // call while initialised only clears the profiler. On failure the state
    // stays "initializing" and nothing started by this call keeps running.
    // Called again after Shutdown (or a failure), it starts afresh with new
    // built-in plug-ins.
    bool Initialize(const std::string& databasePath);
    // Hands the watch folders to the table, stops the thumbnail generator,
    // the image cache and the plug-ins, logs the profiler report and enters
    // "shutdown". The plug-ins stay registered; the settings cache stays.
    void Shutdown();
    int GetState() const { return state.load(); }
    bool IsInitialized() const { return initialized.load(); }
    const std::string& GetDatabasePath() const { return databasePath; }

    // Most poster and backdrop images kept per metadata node (5 each unless
    // set).
    void SetMaxPosters(int count);
    void SetMaxBackdrops(int count);
    int GetMaxPosters() const { return maxPosters.load(); }
    int GetMaxBackdrops() const { return maxBackdrops.load(); }

    // --- Plug-ins ----------------------------------------------------------

    // Creates the built-in plug-ins and registers them, replacing those of an
    // earlier call (which are stopped by then).
    void CreateBuiltinPlugins();
    // Registers a plug-in under its priority (equal priorities keep their
    // order) and points it at this manager. False for null or a plug-in
    // without a name.
    bool AddPlugin(PluginPtr plugin);
    // Starts the plug-ins, highest priority first (among equal priorities the
    // one registered last first); stops at the first that fails (logged),
    // returning false. True for an empty registry.
    bool LoadPlugins();
    // Stops every plug-in in the opposite order; they stay registered.
    void UnloadPlugins();
    // The database plug-in hands its interface over when it has started and
    // takes it back (null) when it stops.
    void SetDBInterface(DBInterface* db);
    DBInterface* GetDBInterface() const { return dbInterface.load(); }

    // --- Background tasks --------------------------------------------------

    // Pauses nest: n pauses need n resumes. A resume without a pause does
    // nothing. Both return true.
    bool PauseBackgroundTasks();
    bool ResumeBackgroundTasks();
    // Lock-free; background workers poll it.
    bool IsPaused() const { return paused.load(); }

    // --- Settings ----------------------------------------------------------

    // A value set through SetSetting is answered from memory; other keys are
    // read from the table (and not cached). False when neither has the key.
    bool GetSetting(const std::string& key, std::string& value);
    // Writes the row and caches the value; a value equal to the cached one is
    // not written again. False, with the cache unchanged, when the row cannot
    // be written.
    bool SetSetting(const std::string& key, const std::string& value);

    // --- Records -----------------------------------------------------------

    bool GetObject(int id, MediaObject& object);
    // The details row of an object; false for id -1.
    bool GetObjectDetail(int objectId, MediaObjectDetail& detail);
    bool GetVirtualObject(int id, VirtualObject& node);
    // Appends the container's entries to `children`.
    bool GetChildObjects(int containerId, std::vector<VirtualObject>& children);

    // --- Status ------------------------------------------------------------

    // "status": the state's name; when "ready" also "counts": objects with a
    // details row by status ("imported", "ready", "unknown", "invalid",
    // "searching", "deleted") and their "total". False when the count query
    // failed (the members set so far stay).
    bool GetStatus(JsonObject& out);

    ImageCache& GetImageCache() { return imageCache; }

    // --- Watch folders (MediaManagerRecords.cpp) ---------------------------

    // A new row with status "new"; a "deleted" row of the same path becomes
    // "new" again, keeping its id. False for a path that is no directory and
    // for a folder already added.
    bool AddWatchFolder(const std::string& path);
    // Marks the folder's row "deleted"; the row stays.
    bool DeleteWatchFolder(const std::string& path);
    bool FindWatchFolder(const std::string& path, WatchFolderInfo& folder);
    // Appends every row that is not "deleted".
    bool GetWatchFolderList(std::vector<WatchFolderInfo>& folders);
    // Stamps the record's update_time with now and writes it by path.
    bool UpdateWatchFolder(WatchFolderInfo& folder);
    // Hands the registry's records to the table (at most every 10 seconds
    // unless forced; a record never overwrites a row changed after it), then
    // adds the table's folders the registry lacks.
    void SyncWatchFolders(bool force);
    // A copy of the in-memory registry's records, in path order.
    void GetRegisteredWatchFolders(std::vector<WatchFolderInfo>& folders) const;

    // --- Objects and album metadata (MediaManagerRecords.cpp) --------------

    // Appends the ids of the objects with that status, ascending.
    bool GetObjectsWithStatus(std::vector<int>& ids, int status);
    // Objects not deleted whose object or details row changed at or after
    // `since` (ISO UTC text); 0 on errors.
    int GetRecentUpdatedObjectCount(const std::string& since);
    // The album metadata row of a Music/Album container: its stored link,
    // else the album row above the active track metadata of its entries.
    bool GetMusicAlbumMetaWithContainerId(int containerId, MetaDataInfo& meta);
    // The track row numbered trackNo under any release of the album row.
    bool FindTrackMetaIdWithAlbumMetaIdAndTrackNo(int albumMetaId, int trackNo, int& metaId);
    // Makes metaId the only album metadata of the container.
    bool ReplaceAlbumMeta(int albumId, int metaId);
    // The first album metadata id stored for the container.
    bool GetAlbumMetaId(int albumId, int& metaId);

private:
    using Clock = std::chrono::steady_clock;

    // Adds the wall-clock time since `start` to the profiler under `name`.
    static void AddProfilerSample(const char* name, Clock::time_point start);
    // Logs "[ZORVA::MediaManager::<operation>] soci_error: <text>" at level 1.
    static void LogDatabaseError(const char* operation, const std::exception& error);

    // Stops what a failed Initialize had started.
    void StopAfterFailedStart(bool generatorStarted);
    std::vector<PluginPtr> PluginsInOrder();

    mutable std::mutex pluginsLock;  // guards plugins and builtinPlugins
    std::multimap<int, PluginPtr> plugins;
    std::vector<PluginPtr> builtinPlugins;  // those CreateBuiltinPlugins made

    std::atomic<DBInterface*> dbInterface{nullptr};
    std::string databasePath;  // written by Initialize only
    std::atomic<bool> initialized{false};

    std::mutex settingsLock;       // guards settings
    std::mutex settingsWriteLock;  // serialises SetSetting across its write
    std::map<std::string, std::string> settings;

    std::atomic<int> state{MediaManagerStateUninitialized};
    ImageCache imageCache;
    std::atomic<int> maxPosters{kDefaultMaxImages};
    std::atomic<int> maxBackdrops{kDefaultMaxImages};

    // A virtual-folder update runs (runs never overlap). Never held across
    // database work, nor together with pauseLock.
    std::mutex updateLock;
    bool updating = false;  // guarded by updateLock

    std::mutex pauseLock;  // guards pauseCount and the writes of paused
    std::atomic<bool> paused{false};
    int pauseCount = 0;

    WatchFolderRegistry watchFolders;
    // Serialises the look-up-then-write of AddWatchFolder and
    // DeleteWatchFolder, so that one path never gets two rows.
    std::mutex watchFolderLock;
    std::atomic<int64_t> lastWatchFolderSync{0};  // Now() of the last hand-over
};

}  // namespace ZORVA
