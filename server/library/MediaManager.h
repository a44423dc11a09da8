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
//   MediaManagerImport.cpp   import of files, folders and DVDs, removal by path
//   MediaManagerImages.cpp   image downloads, thumbnails, the download callback
//   MediaManagerHashes.cpp   content hashes and fingerprint identifiers
//   MediaManagerMetadata.cpp metadata trees and active metadata
//   MediaManagerViews.cpp    library views and property updates
//   MediaManagerVirtualFolders.cpp  virtual folder maintenance
// Each group has its own section of declarations below (public, and private
// near the end); the private helpers at the end serve them all.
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
class DownloadTask;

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

    // --- Images and downloads (MediaManagerImages.cpp) ---------------------
    // Only http and https sources are ever downloaded; files land in the
    // server's cache folders "origin" (full images) and "thumbs".

    // Queues the full image of a web source whose local copy is missing;
    // `cache` becomes the file the download produces and `download_id` the
    // task id. A local copy present already gives `download_id` 0 and a
    // `download_date`. False when the task is refused and for a source that
    // is neither http nor https (record unchanged). The caller stores the
    // changed record.
    bool DownloadImage(ImageInfo& image, int priority);
    // Fills the task for the image; false when nothing needs downloading.
    bool PrepareImageDownload(ImageInfo& image, DownloadTask& task);
    // Queues a thumbnail's file; `path` becomes the file it produces. True
    // also when there is nothing to fetch or the file exists.
    bool DownloadThumbnail(ThumbnailInfo& thumbnail, int priority);
    bool PrepareThumbnailDownload(ThumbnailInfo& thumbnail, DownloadTask& task);
    // Registers the thumbnails the image's type calls for (web posters,
    // backdrops, album art and photos through the online thumbnail service;
    // one square 200 x 200 row for a local photo, made later on demand).
    bool AddImageThumbnails(ImageInfo& image, int priority);
    // Adds thumbnails to every image (other than photos) that has none.
    void ProcessMissingThumbnails();
    // The first thumbnail of an image source. Remote: the path below the
    // server's folder, starting with "/cache" (false for a thumbnail outside
    // that folder). Local: the absolute path; a missing local thumbnail is
    // queued with the thumbnail generator.
    bool GetThumbnailPath(const std::string& source, std::string& out, bool remote);
    // The same for the source's 200-wide thumbnail, without the generator.
    bool GetSmallThumbnailPath(const std::string& source, std::string& out, bool remote);

    // --- Content hashes and PUIDs (MediaManagerHashes.cpp) -----------------

    // Stores the hash in the object's zhash column (with a new update_time);
    // true without writing when it is stored already.
    bool SetObjectContentHash(int objectId, const std::string& hash);
    // Runs the fingerprint tool on a music object's file and stores its
    // identifier in the puid column, or "-1" when the tool ran and found
    // none. A tool that could not run or failed stores nothing and gives
    // false, so that the object is tried again later.
    bool UpdateMusicPUID(int objectId);

    // --- Import of files and folders (MediaManagerImport.cpp) ---------------
    // New objects start "imported" (music with a known album "ready"). A file
    // that comes back at the path of a deleted object revives that object.

    // Imports a video or music file; false for pictures, other kinds and
    // names refused by IsImportableFile. An ".ogg" without a video stream is
    // music.
    bool AddMediaFile(const std::string& path);
    // A known video is left alone unless it was deleted.
    bool AddVideo(const std::string& path);
    // A known track only gets its size and times refreshed when its file is
    // newer; a deleted one is read again as if new.
    bool AddMusicTrack(const std::string& path);
    // A DVD folder becomes one DVD object ("dvd://" + path), any other folder
    // a folder object. A folder imported before it held a DVD gets its DVD
    // object now.
    bool AddMediaFolder(const std::string& path);
    // True also when the DVD is known already.
    bool AddDvd(const std::string& path, const std::string& dvdId);
    // Title and year, or series, title, season and episode, from the pattern
    // manager; false with `detail` unchanged when nothing matched.
    bool RecognizeMedia(const std::string& path, MediaObjectDetail& detail);
    // A media file: its object. Anything else is taken for a folder: the
    // objects at that path or below it ("<path>/...") and its DVD objects
    // ("dvd://<path>", "dvd://<path>/..."); a sibling such as "<path>2" is
    // never touched.
    bool RemoveMediaByPath(const std::string& path);
    // The id of the row whose filepath equals `path` exactly; -1 when none.
    int FindObjectByFilePath(const std::string& path);
    // Appends the ids of the rows whose filepath begins with `path`, compared
    // byte for byte (no wildcards, case-sensitive).
    bool FindObjectsByFilePathStartsWith(const std::string& path, std::vector<int>& ids);
    // Appends the ids of the objects of a folder as RemoveMediaByPath finds
    // them.
    bool FindObjectsInFolder(const std::string& folder, std::vector<int>& ids);
    // Status "deleted" and removal of the object's virtual folder entries;
    // the rows stay.
    bool DeleteObject(int id);
    bool SetObjectStatus(int id, int status);
    // "invalid" and unknown names are refused.
    bool SetObjectStatusByName(int id, const std::string& name);

    // Not hidden ("." names, unreadable paths), not a sample or trailer.
    static bool IsImportableFile(const std::string& path);
    // 5 audio, 7 video, 8 image, 1 otherwise.
    static int ClassIdForExtension(const std::string& extension);
    bool ReadVideoProperties(const std::string& path, MediaObjectDetail& detail);
    // "Folder.jpg" beside the path when it exists, else "".
    static std::string GetFolderImage(const std::string& path);
    // The identifier of a ".dvdid.xml" file in the video's folder (above a
    // VIDEO_TS folder), "" when none.
    static std::string ReadDvdIdXml(const std::string& path);
    bool ReadMusicTags(const std::string& path, MediaObjectDetail& detail);
    // The album's art folder below the "album_art" cache folder, with
    // "album_art.jpg", "album_art_thumb.jpg" and "album_art_small.jpg";
    // extracted once per album.
    bool ExtractAlbumArt(const std::string& path, std::string& artPath, std::string& thumbPath,
                         std::string& smallPath);
    // The album-art folder name of an album: one path component that cannot
    // leave the cache folder, naming the album artist too when known.
    static std::string AlbumArtFolderName(const std::string& albumArtist, const std::string& album);
    static bool IsModifiedSince(const MediaObject& object, const std::string& path);
    // "%08x|%08x" of the DVD identifier; "" (logged) when it cannot be read.
    static std::string GetDvdId(const std::string& folder);

    // --- Metadata tree (MediaManagerMetadata.cpp) ---------------------------

    // --- Library views and property updates (MediaManagerViews.cpp) --------

    // --- Virtual folder maintenance (MediaManagerVirtualFolders.cpp) --------

private:
    using Clock = std::chrono::steady_clock;

    // --- Private: metadata tree ----------------------------------------------

    // --- Private: library views ----------------------------------------------

    // --- Private: virtual folder maintenance ---------------------------------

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
