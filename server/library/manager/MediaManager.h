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
//   MediaManagerBackground.cpp  the service hook and timings of the
//                            background plug-ins
// Each group has its own section of declarations below (public, and private
// near the end); the private helpers at the end serve them all.
#include <atomic>
#include <boost/shared_ptr.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "JsonValue.h"
#include "database/MediaRecords.h"
#include "database/Plugin.h"
#include "library/manager/ImageCache.h"
#include "library/import/WatchFolderRegistry.h"

namespace ZORVA {

class DBInterface;
class DownloadTask;
class ZServiceApi;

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
    // Mount points seen inside watch folders, kept across restarts (in the
    // settings), so that the items of a disk that is not mounted at the next
    // start, its mount point gone with it, are not taken for deleted.
    void RememberMountPoints(const std::set<std::string>& points);
    std::set<std::string> GetRememberedMountPoints();

    // --- Objects and album metadata (MediaManagerRecords.cpp) --------------

    // Appends the ids of the objects with that status, ascending.
    bool GetObjectsWithStatus(std::vector<int>& ids, int status);
    // Appends the id and path of each object with that status that has a
    // details row, ascending by id: one statement for what reading each
    // object and its detail would find.
    bool GetObjectPathsWithStatus(std::vector<std::pair<int, std::string>>& objects, int status);
    // Objects whose object or details row changed at or after `since` (ISO
    // UTC text), those deleted since included; 0 on errors.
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
    // that comes back at the path of an object the importer or the checker
    // deleted revives that object; a known file whose size or time changed is
    // read again. Both keep what the user set (rating, play date and count,
    // poster, backdrop) and the active metadata, and re-read only what the
    // file gives. An object the user deleted stays deleted until its file
    // changes. Adds of one path never run at the same time, so no path is
    // stored twice.

    // Imports a video or music file; false for pictures, other kinds and
    // names refused by IsImportableFile. An ".ogg" without a video stream is
    // music.
    bool AddMediaFile(const std::string& path);
    // AddMediaFile, telling a file the library refused (or had nothing to do
    // with) from one it could not store because a write failed.
    // Current: the library holds the file already as it is (IsMediaFileCurrent),
    // so it was not read; NotReached: a batch import stopped before it.
    enum class ImportOutcome { Stored, Refused, WriteFailed, Current, NotReached };
    ImportOutcome ImportMediaFile(const std::string& path);
    // Imports many files, each as IsMediaFileCurrent and then ImportMediaFile
    // would, with the same rows, images and log lines: the files are read on
    // a few threads at a time while the calling thread stores them in the
    // order given, new ones many to a transaction, and the browsable tree is
    // brought up to date while the import goes on (at most about once a
    // second) and once at its end. `stop` is asked between files: once it
    // says so, what was read is stored and the rest is NotReached.
    // `afterBatch` runs on the calling thread after each stored batch.
    // `outcomes` gets one entry per path.
    void ImportMediaFiles(const std::vector<std::string>& paths, std::vector<ImportOutcome>& outcomes,
                          const std::function<bool()>& stop, const std::function<void()>& afterBatch);
    // How many files ImportMediaFiles stores to a transaction, and how many
    // threads read them (0: one per CPU the process may use, at most four).
    // Tests use one file and one thread to get the one-at-a-time import.
    void SetImportBatching(int filesPerBatch, int readerThreads);
    // Live file objects at or below the folder (folder objects not
    // counted); -1 on a database error.
    int CountStoredFilesInFolder(const std::string& folder);
    // Removes every object at or below the folder (its DVDs too), whatever
    // its status, with its details, links and folder entries.
    bool PurgeObjectsInFolder(const std::string& folder);
    // A known file is read again only when it changed or comes back (see
    // above); false when there was nothing to do.
    bool AddVideo(const std::string& path);
    bool AddMusicTrack(const std::string& path);
    // The library needs nothing from the file at `path`: it holds a live
    // object whose size and time match the file, or one the user deleted
    // whose file has not changed since.
    bool IsMediaFileCurrent(const std::string& path);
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
    // the rows stay. Used when a file has gone.
    bool DeleteObject(int id);
    // The same for the user's own deletion, which is remembered: the object
    // is not revived while its file stays as it was.
    bool DeleteObjectByUser(int id);
    bool IsDeletedByUser(int id);
    bool SetObjectStatus(int id, int status);
    // Moves the object from status `from` to `to`, unless another writer gave
    // it a different status first; false only when it cannot be read or
    // written.
    bool ChangeObjectStatus(int id, int from, int to);
    // "invalid" and unknown names are refused.
    bool SetObjectStatusByName(int id, const std::string& name);

    // Not hidden ("." names, unreadable paths), not a sample or trailer:
    // "sample", "trailer" or "teaser" as the last word of the name before its
    // extension, or a folder named "Sample(s)" or "Trailer(s)" (any case).
    static bool IsImportableFile(const std::string& path);
    // The name (without its folder) ends in a sample or trailer word.
    static bool IsSampleOrTrailerName(const std::string& name);
    // 5 audio, 7 video, 8 image, 1 otherwise.
    static int ClassIdForExtension(const std::string& extension);
    bool ReadVideoProperties(const std::string& path, MediaObjectDetail& detail);
    // "Folder.jpg" beside the path (any case) when it exists, else "".
    static std::string GetFolderImage(const std::string& path);
    // The identifier of a ".dvdid.xml" file in the video's folder (above a
    // VIDEO_TS folder), "" when none.
    static std::string ReadDvdIdXml(const std::string& path);
    // The same; `found` tells whether the folder has an identifier file.
    static std::string ReadDvdIdXmlOf(const std::string& path, bool& found);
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
    // The file's size and time are those stored in the object.
    static bool IsFileUnchanged(const MediaObject& object, const std::string& path);
    // "%08x|%08x" of the DVD identifier; "" (logged) when it cannot be read.
    static std::string GetDvdId(const std::string& folder);

    // --- Metadata tree (MediaManagerMetadata.cpp) ---------------------------
    // Trees from the online metadata service (movie; series > season >
    // episode; album > release > track) are stored node by node in
    // `metadata`, children before their parent; their images are registered
    // and queued for download. Objects are linked to nodes through
    // `object_meta`; the active link's node is copied into the details.
    // A year or ordinal that is not a number is left unset, never thrown.

    // Stores a root node ("id", "type", "parent_id", "meta_no" required; ids
    // and ordinals as integers or decimal text) with its subtree. The node is
    // shared, not copied: its genres are normalised in place.
    bool AddMetaData(const JsonObject& node);
    // Stores one node and, first, its children. A node whose id is stored
    // already is skipped whole (true). False when a child is no object or
    // fails; the node's row is then not inserted. Trees are stored one at a
    // time.
    bool SaveMetaDataTree(MetaDataInfo& meta);
    // The images a node names, in order: at most GetMaxPosters() of its
    // "poster" array, GetMaxBackdrops() of its "backdrop" array, an
    // "original" string (a poster) and a "poster" string (album art). False
    // when the node has no "images" object.
    bool CollectMetaImages(const JsonObject& data, std::vector<ImageInfo>& images);
    // Trims and normalises the node's "genres" for its kind of metadata;
    // elements that are not text are dropped.
    bool NormalizeMetaGenres(MetaDataInfo& meta);
    // Links the object to the metadata row when not linked yet and makes the
    // link the active one (ActivateMeta).
    bool SetActiveMeta(int objectId, int metaId);
    // Makes the (existing) link the object's only active one, copies the
    // node into the object's details and sets the object "ready". An already
    // active link returns true at once, touching nothing.
    bool ActivateMeta(int objectId, int metaId);
    // The metadata row of the object's active link.
    bool GetActiveMetaData(int objectId, MetaDataInfo& meta);
    // The id of the stored node with that parent and ordinal.
    bool FindMetaDataWithParentIdAndMetaNo(int parentId, int metaNo, int& id);
    // Copy a "movie", an "episode"/"season"/"series" chain or a "track" node
    // into the record (nothing is written to the database). False for a
    // node of another type.
    bool CopyMovieMetaToObjectDetail(MediaObjectDetail& detail, const JsonObject& data);
    bool CopyTVMetaToObjectDetail(MediaObjectDetail& detail, const JsonObject& data);
    bool CopyMusicMetaToObjectDetail(MediaObjectDetail& detail, const JsonObject& data);
    // Rewrites a node's image entries for a reply: poster and backdrop lists
    // (cut to the configured counts) become objects with "original",
    // "thumbnail" and "thumbnail_small". Remote clients get thumbnail paths
    // below the server's folder; local ones absolute paths and the local
    // copy as "original".
    bool PrepareImageUrls(JsonObject& node, bool remote);
    bool ObjectExists(int objectId);
    bool HasObjectMeta(int objectId, int metaId);

    // --- Library views and property updates (MediaManagerViews.cpp) --------
    // Read-only views for the Media service, safe to run from several request
    // threads at once; they read through the read-only pool. `remote` asks
    // for paths below the server's folder (a client fetching over HTTP)
    // instead of absolute local paths.

    // The object row merged with its details row. Brief: only "object_id",
    // "filepath", "status", "title", "album_art", "play_date", "rating",
    // "year" and "update_time" (those present) are set in `out`. Full: `out`
    // becomes the whole detail with thumbnails, active metadata (images,
    // genres, casts) and album art.
    bool GetMediaDetail(int objectId, JsonObject& out, bool full, bool remote);
    // GetMediaDetail of several objects at once, read in a few statements on
    // one snapshot (a page of a listing). An object whose row or detail cannot
    // be read is missing from `out`. False when the library cannot be read.
    bool GetMediaDetails(const std::vector<int>& objectIds, std::map<int, JsonObject>& out,
                         bool full, bool remote);
    // One member of the full detail; false when the detail lacks it.
    bool GetMediaProperty(int objectId, const std::string& key, JsonObject& out, bool remote);
    // Applies "rating" (a number), "play_date" (text), "poster" and
    // "backdrop" (indexes) and stamps the detail's update_time. False when
    // none of the four keys is present.
    bool UpdateMediaProperties(int objectId, const JsonObject& changes);
    // The summary of a Video/Series container by its exact title.
    bool GetTVSeriesInfo(const std::string& title, TVSeriesInfo& info);
    // The series node's images, texts and genres in a series summary (nothing
    // for a node of another type).
    void ApplySeriesMeta(const MetaDataInfo& meta, TVSeriesInfo& info);
    // GetTVSeriesInfo of many series at once (a page of "Video/Series"), in a
    // few statements on one snapshot. `out` gets an entry for each title whose
    // container exists. False when the library cannot be read.
    bool GetTVSeriesInfos(const std::vector<std::string>& titles, std::map<std::string, TVSeriesInfo>& out);
    // The summary of a Music/Album container: the container is found by its
    // title in any case, its tracks are the objects whose details name the
    // album exactly.
    bool GetMusicAlbumInfo(const std::string& title, MusicAlbumInfo& info);
    // Totals over every track whose details name the album.
    bool QueryMusicAlbumInfo(const std::string& title, MusicAlbumInfo& info);
    // GetMusicAlbumInfo of many albums at once (a page of "Music/Album"), in
    // a few statements on one snapshot whatever their number. `out` gets an
    // entry for each title whose container exists. False when the library
    // cannot be read.
    bool GetMusicAlbumInfos(const std::vector<std::string>& titles,
                            std::map<std::string, MusicAlbumInfo>& out);
    // The distinct genre names of the container's tracks, in sorted order.
    bool GetMusicAlbumGenresWithContainerId(int containerId, std::vector<std::string>& genres);
    // The summary of a photo album container, with its album art made from
    // its first picture.
    bool GetPhotoAlbumInfo(int containerId, PhotoAlbumInfo& info);
    // The album-art thumbnails (400 and 200 square) of a photo album in the
    // cache's "photo/album_art/<title>" folder, made from the cover when
    // missing.
    bool MakePhotoAlbumArt(const std::string& albumTitle, const std::string& coverPath,
                           std::string& thumbnailPath, std::string& smallThumbnailPath);
    // Appends the ids of the container's entries whose title contains the
    // keyword (ASCII letters in any case; "%" and "_" match themselves).
    bool GetDirectChildren(int containerId, const std::string& keyword, std::vector<int>& ids);
    // 0 also on errors.
    int GetDirectChildrenCount(int containerId);
    // Appends, in title order, the sub-containers and the entries whose
    // object's status is `status` (operator "!": is not `status`).
    bool GetDirectChildrenByStatus(std::vector<int>& ids, int containerId, int status,
                                   const std::string& op);
    // Objects not deleted, played / changed / added after `since`; at most
    // `limit` ids when limit >= 1.
    bool GetRecentPlayedObjects(std::vector<int>& ids, const std::string& since, int limit);
    bool GetRecentUpdatedObjects(std::vector<int>& ids, const std::string& since, int limit);
    bool GetRecentAddedObjects(std::vector<int>& ids, const std::string& since, int limit);
    // The container's entry with that title (any case).
    bool GetVirtualObjectWithContainerIdAndTitle(int containerId, const std::string& title,
                                                 VirtualObject& node);

    // --- Virtual folder maintenance (MediaManagerVirtualFolders.cpp) --------
    // Brings the browsable tree (Music, Video, Pictures) in line with the
    // objects and details changed at or after `since` (ISO UTC text compared
    // as text; "" for everything). Rows are read in bulk and written in
    // batches, each batch one transaction.

    // Runs the updaters below in order; one failing does not stop the others
    // and makes the result false. Runs never overlap: a call while one is
    // active returns false at once.
    bool UpdateVirtualContainers(const std::string& since);
    // The same, telling a pass that could not start because another runs
    // (false) from one that ran (true, with its result in `result`).
    bool TryUpdateVirtualContainers(const std::string& since, bool& result);
    // Copies changed detail titles onto the entries of their objects.
    bool UpdateVirtualObjectTitles(const std::string& since);
    // Entries of changed music objects (class 5, 6) under Music/All Music.
    bool UpdateMusicAllMusic(const std::string& since);
    // One container per genre text of any music object; always true.
    bool UpdateMusicGenre(const std::string& since);
    // Changed tracks filed under one container per album ("Unknown" for none,
    // containers matched without regard to case); a track whose album changed
    // moves. Entries of missing or deleted objects are removed.
    bool UpdateMusicAlbum(const std::string& since);
    // Entries of changed videos under Video/All Video.
    bool UpdateVideoAllVideo(const std::string& since);
    // Changed videos without a series under Video/Movies (titled by the file
    // name when the detail has no title); removes episodes and entries of
    // missing or deleted objects there.
    bool UpdateVideoAllMovie(const std::string& since);
    // One container per series (of videos with a season above 0) under
    // Video/Series with the changed episodes of that series.
    bool UpdateVideoAllTVSeries(const std::string& since);
    // Entries of changed pictures under Pictures/All Pictures.
    bool UpdatePicturesAllPictures(const std::string& since);
    // One container per folder holding pictures under Pictures/Album, with
    // the folder's changed pictures.
    bool UpdatePicturesAlbum(const std::string& since);
    // "movie", "series" or "album": removes the entries of that folder whose
    // objects are missing or deleted. False for any other type.
    bool DeleteInvalidVirtualObjects(const std::string& type);

    // Lookups the updaters are built on; each appends and is false (logged)
    // on a database error.
    // Music objects not deleted and changed since, in album order.
    bool GetRecentUpdatedTrackObjects(std::vector<int>& ids, const std::string& since);
    // Objects not deleted and changed since whose detail series is `series`,
    // newest detail change first; false for an empty series.
    bool GetRecentUpdatedEpisodeObjects(std::vector<int>& ids, const std::string& series,
                                        const std::string& since);
    // The series of videos not deleted with a season above 0.
    bool GetTVSeriesListFromObjects(std::vector<std::string>& names);
    // The non-empty genre texts of music objects not deleted and changed
    // since.
    bool GetMusicGenreList(std::vector<std::string>& genres, const std::string& since);
    // The ids of the containers under Pictures/Album.
    bool GetPicturesAlbumContainers(std::vector<int>& ids);
    // A container under Pictures/Album for every folder holding pictures, or
    // its title brought up to date.
    bool CreatePicturesAlbumContainers();
    // The entry of the object inside any container under `grandParentId`;
    // true when one was found.
    bool GetVirtualObjectWithGrandParentIdAndObjectId(int grandParentId, int objectId,
                                                      VirtualObject& node);
    // A new container under Music/Album.
    bool CreateMusicAlbumContainer(const std::string& album);

    // --- Background plug-ins (MediaManagerBackground.cpp) ------------------
    // The metadata updater and the media checker reach the server's services
    // (Meta/AddTask, Meta/RecognizeAlbum) through the application's
    // in-process API, which this library cannot name: the server application
    // hands it over as a provider when it starts and clears it when it stops.

    using ServiceApiProvider = std::function<std::shared_ptr<ZServiceApi>()>;

    // Waits and periods of the two background plug-ins; read when they
    // start, so set them before Initialize. Tests shorten them.
    struct BackgroundTimings {
        // Metadata updater.
        int updaterNotReadyWaitMs = 1000;   // while the manager is not ready
        int updaterErrorWaitMs = 1000;      // after a failed check
        int updaterSecondMs = 1000;         // one second of check_interval
        int updaterWorkerIntervalMs = 10;   // between two posts
        int updaterCallFailedWaitMs = 1000; // after a call that reached no Meta service (doubles, up to 60x)
        // Media checker.
        int checkerNotReadyWaitMs = 1000;
        int checkerStepWaitMs = 1000;       // after each step
        int64_t checkerVirtualFoldersFirstSeconds = 600;
        int64_t checkerVirtualFoldersIntervalSeconds = 1200;
        int64_t checkerAlbumsFirstSeconds = 180;
        int64_t checkerAlbumsIntervalSeconds = 300;
    };

    // An empty provider (the default) makes every such call fail.
    void SetServiceApiProvider(ServiceApiProvider provider);
    // What the provider returns now; empty without one.
    std::shared_ptr<ZServiceApi> GetServiceApi();
    void SetBackgroundTimings(const BackgroundTimings& timings);
    BackgroundTimings GetBackgroundTimings() const;

    // Committed changes of objects and their details, told by the database
    // plug-in (and by anyone who changed them another way): the metadata
    // updater waits for them instead of reading the library at intervals.
    void NotifyObjectsChanged();
    uint64_t GetObjectsChangeCount() const { return objectsChangeCount.load(); }
    // Waits until the count differs from `seen`, `stop` says so or `limit`
    // has passed; the count then.
    uint64_t WaitForObjectsChange(uint64_t seen, std::chrono::milliseconds limit,
                                  const std::function<bool()>& stop);
    // Wakes every wait above, so that it asks its `stop` again.
    void WakeObjectsChangeWaiters();
    // The library has settled after a change: the database connections'
    // spare pages and the allocator's free memory go back to the system.
    void ReleaseMemoryAtRest();

private:
    using Clock = std::chrono::steady_clock;

    // --- Private: metadata tree ----------------------------------------------

    // Registers a node's images that the cache lacks (known ones only get
    // their type corrected) and queues their downloads and thumbnails.
    void RegisterMetaImages(std::vector<ImageInfo>& images);
    // Gives an album the genres of the tracks of its first release.
    void CollectAlbumGenres(JsonObject& album);
    // The work of SaveMetaDataTree, its caller holding metaTreeLock.
    bool StoreMetaNode(MetaDataInfo& meta);
    // Held across the store of a whole tree: the Meta service's workers
    // fetch the same series for each of its episodes, and two stores that
    // both found the tree missing would insert every node twice.
    std::mutex metaTreeLock;

    // Copies the metadata node into the details (movie, episode or track);
    // false for another type or when the node cannot be read.
    bool CopyMetaIntoDetail(int metaId, MediaObjectDetail& detail);

    // --- Private: import -----------------------------------------------------

    class ImportPathGuard;
    // What the readers of one batch import share: parent folder ids, folder
    // images and DVD identifier files looked up once per folder.
    struct FolderLookups;
    // A file read for the library and waiting to be stored; the guard holds
    // its path until then.
    struct ReadFile {
        std::string path;
        int known = -1;  // the object of the path, or -1 for a new file
        bool music = false;
        bool current = false;  // not read: the library holds it as it is
        MediaObject object;
        MediaObjectDetail detail;
        MediaStatus status = MediaStatusImported;
        // Album art to register before the rows are stored: the extracted
        // images, or else the folder image.
        bool artExtracted = false;
        std::string art, thumb, small;
        // Another reader was extracting the album's art: the store finishes
        // it (the album artist and album tag tell which).
        bool artDeferred = false;
        std::string albumArtist, albumTag;
        std::unique_ptr<ImportPathGuard> guard;
        ReadFile();
        ~ReadFile();
        ReadFile(ReadFile&&) noexcept;
        ReadFile& operator=(ReadFile&&) noexcept;
    };
    // The reading half of AddMediaFile, AddVideo and AddMusicTrack: true
    // when there is something to store.
    bool ReadMediaFile(const std::string& path, ReadFile& out, FolderLookups* lookups);
    bool ReadVideo(const std::string& path, ReadFile& out, FolderLookups* lookups);
    bool ReadMusicTrack(const std::string& path, ReadFile& out, FolderLookups* lookups);
    // The storing half: registers the album art, writes the rows, logs.
    bool StoreRead(ReadFile& file);
    void RegisterAlbumArt(const ReadFile& file);
    void LogStored(const ReadFile& file);
    // ExtractAlbumArt for tags read already. With `deferred`, a call that
    // finds another thread extracting the album's art returns false at once
    // with *deferred set instead of waiting for it.
    bool ExtractAlbumArtFor(const std::string& path, const std::string& albumArtist, const std::string& album,
                            std::string& artPath, std::string& thumbPath, std::string& smallPath,
                            bool* deferred = nullptr);
    // The album art of a file read while another reader extracted it.
    void FinishAlbumArt(ReadFile& file, FolderLookups* lookups);
    int FindParentId(const std::string& path, FolderLookups* lookups);
    std::atomic<int> importBatchSize{64};
    std::atomic<int> importReaders{0};
    // Album art is extracted by one thread at a time per album folder.
    std::mutex albumArtLock;  // guards albumArtBusy
    std::condition_variable albumArtDone;
    std::set<std::string> albumArtBusy;  // folder names being extracted

    // Holds one import path (a file, a folder or "dvd://" + folder) for the
    // lifetime of the guard; another guard of the same path waits.
    class ImportPathGuard {
    public:
        ImportPathGuard(MediaManager& manager, const std::string& path);
        ~ImportPathGuard();
        ImportPathGuard(const ImportPathGuard&) = delete;
        ImportPathGuard& operator=(const ImportPathGuard&) = delete;

    private:
        MediaManager& manager;
        std::string path;
    };
    std::mutex importPathsLock;  // guards importPaths
    std::condition_variable importPathFreed;
    std::set<std::string> importPaths;

    // Whether a known file must be read: it changed, or it was deleted by
    // the importer or the checker, or deleted by the user and changed since.
    bool NeedsRead(const MediaObject& stored, const std::string& path);
    // Writes a freshly read file: a new object, or the known one (`known`)
    // brought up to date with the user's fields and active metadata kept.
    bool StoreReadFile(int known, MediaObject& object, MediaObjectDetail& detail, MediaStatus status);
    bool ClearUserDeletion(int id);

    // --- Private: library views ----------------------------------------------

    // Runs one of the recent-object statements (binding :since and :deleted)
    // and appends at most `limit` ids (all when limit < 1); logs a database
    // error under `function`.
    bool QueryRecentObjects(const char* function, const char* statementText,
                            std::vector<int>& ids, const std::string& since, int limit);

    // --- Private: virtual folder maintenance ---------------------------------

    // --- Private: background plug-ins ---------------------------------------

    mutable std::mutex backgroundLock;  // guards the two below
    ServiceApiProvider serviceApiProvider;
    BackgroundTimings backgroundTimings;

    std::atomic<uint64_t> objectsChangeCount{0};
    std::mutex objectsChangeLock;  // taken around the count's change and its waits
    std::condition_variable objectsChanged;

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

    std::mutex statusLock;  // serialises the status writes of SetObjectStatus and ChangeObjectStatus
    std::mutex pauseLock;  // guards pauseCount and the writes of paused
    std::atomic<bool> paused{false};
    int pauseCount = 0;

    WatchFolderRegistry watchFolders;
    // Serialises the look-up-then-write of AddWatchFolder and
    // DeleteWatchFolder, so that one path never gets two rows.
    std::mutex watchFolderLock;
    std::atomic<int64_t> lastWatchFolderSync{0};  // Now() of the last hand-over
    std::mutex mountPointsLock;  // serialises RememberMountPoints' read and write
};

}  // namespace ZORVA
