#pragma once
// The whole media database as the rest of the server sees it. MediaDBPlugin
// implements it over SQLite; the media manager holds it and passes reads on
// for the services. Every operation may be called from any thread once the
// plug-in has started.
//
// Conventions:
// - Callers own every record; an operation copies values into the caller's
//   record or appends to the caller's vector (never clearing it).
// - A one-record read is true only when a row was read; a vector read is true
//   when its statement ran.
// - Every database error is caught, logged at level 1 with the operation's
//   name and reported as false (-1 for ids, empty text for GetDBVersion).
// - Inserting a record whose id is -1 lets SQLite assign the id, under the
//   write lock, and stores it in the record; a failed insert leaves -1.
// - Operations of several statements run in one transaction: nobody sees
//   them half done, and a failure leaves nothing of them behind.
// - No SQL text comes from a caller: the variable parts of a statement are
//   fixed choices (DBTableId, ObjectUpdate) and every value is bound.
#include <functional>
#include <string>
#include <vector>

#include "database/MediaObject.h"
#include "database/MediaObjectDetail.h"

namespace soci {
class connection_pool;
class session;
}

namespace ZORVA {

class StatementCache;

// One new object and its details for a batched insert.
struct ObjectWithDetail {
    MediaObject object;
    MediaObjectDetail detail;
    bool stored = false;
};


struct AlbumMetaInfo;
struct ImageInfo;
struct MediaObject;
struct MediaObjectDetail;
struct MetaDataInfo;
struct MovieInfo;
struct ObjectMetaInfo;
struct SettingsInfo;
struct TVEpisodeInfo;
struct ThumbnailInfo;
struct VirtualObject;
struct WatchFolderInfo;

// The tables whose rows the interface reads and writes.
enum class DBTableId {
    AlbumMeta,
    Images,
    Metadata,
    Movies,
    ObjectDetails,
    ObjectMeta,
    Objects,
    Settings,
    Thumbnails,
    TVEpisodes,
    VirtualObjects,
    WatchFolders,
};

// The table's name in the file ("objects", "object_details", ...).
const char* DBTableName(DBTableId table);

// The column sets UpdateObject can write, each with the row chosen by id:
//   Status: status.
//   Hash:   zhash and update_time.
//   Puid:   puid and update_time.
enum class ObjectUpdate { Status, Hash, Puid };

class DBInterface {
public:
    virtual ~DBInterface() = default;

    // The stored schema version (GetDBVersion); always true.
    virtual bool GetDatabaseVersion(std::string& version) = 0;
    // The highest id of the table plus 1 (1 when empty), -1 on error. A hint
    // only: nothing reserves it. Insert with id -1 to get an id that no other
    // writer can take.
    virtual int GetNextObjectId() = 0;
    virtual int GetNextId(DBTableId table) = 0;

    // objects
    virtual bool SelectObject(int id, MediaObject& object) = 0;
    virtual bool InsertObject(MediaObject& object) = 0;
    virtual bool UpdateObject(ObjectUpdate columns, const MediaObject& object) = 0;
    virtual bool UpdateObjectRecord(const MediaObject& object) = 0;  // every column, by id
    virtual bool UpdateObjectStatus(const MediaObject& object) = 0;
    virtual bool UpdateObjectHash(const MediaObject& object) = 0;
    virtual bool DeleteObject(int id) = 0;
    virtual bool ReplaceObject(const MediaObject& object) = 0;
    virtual bool SaveObject(const MediaObject& object) = 0;  // ReplaceObject

    // virtual_objects
    virtual bool InsertVirtualObject(VirtualObject& node) = 0;
    virtual bool ReplaceVirtualObject(const VirtualObject& node) = 0;
    virtual bool UpdateVirtualObject(const VirtualObject& node) = 0;
    virtual bool ModifyVirtualObject(const VirtualObject& node) = 0;  // UpdateVirtualObject
    virtual bool DeleteVirtualObject(int id) = 0;
    virtual bool DeleteVirtualObjectByObjectId(int objectId) = 0;
    // Removes the container's entries whose object is missing or deleted; under
    // "Video/Movies" also the entries of episodes (details naming a series).
    // Containers stay, empty or not.
    virtual bool DeleteInvalidChildren(int containerId) = 0;
    // The same one level further down (the entries inside the container's
    // sub-containers); under "Video/Series" also entries whose details name no
    // series. The sub-containers stay, empty or not.
    virtual bool DeleteInvalidGrandChildren(int containerId) = 0;
    virtual bool SelectVirtualObject(int id, VirtualObject& node) = 0;
    virtual bool SelectVirtualObjectsByParentId(int parentId, std::vector<VirtualObject>& nodes) = 0;
    // Each element with id -1 updates the row with the same class, parent and
    // object (and, for a container, title) or becomes a new row; an element
    // with an id replaces that row. Each element is one write of its own, so
    // other writers may come between them; a failing element is logged and
    // the rest are still written. False when any element failed. The elements
    // keep id -1.
    virtual bool AddVirtualObjectList(std::vector<VirtualObject>& nodes) = 0;
    // Copies detail titles changed after `since` (text comparison) onto the
    // entries of their objects.
    virtual bool UpdateVirtualObjectTitles(const std::string& since) = 0;
    virtual bool StoreVirtualObject(const VirtualObject& node) = 0;  // ReplaceVirtualObject
    virtual bool RemoveVirtualObject(int id) = 0;                    // DeleteVirtualObject

    // object_details
    virtual bool InsertObjectDetail(MediaObjectDetail& detail) = 0;
    // A new object and its details in one transaction (one commit instead of
    // two, and never an object without its details): the object gets its id
    // as in InsertObject, the detail's object_id is set to it, then the
    // detail is inserted as in InsertObjectDetail. On failure neither row is
    // stored and both records keep the ids they had.
    virtual bool InsertObjectAndDetail(MediaObject& object, MediaObjectDetail& detail) = 0;
    // Several new objects with their details in one transaction (one commit
    // for the whole batch). Each pair is stored as InsertObjectAndDetail
    // stores it, or not at all: a pair that fails is logged, keeps the ids it
    // had and leaves nothing behind, and the others are still stored. `stored`
    // tells each pair's outcome. False when the batch as a whole failed
    // (nothing stored).
    virtual bool InsertObjectsAndDetails(std::vector<ObjectWithDetail>& pairs) = 0;
    // Every column but description and object_id; description too when the
    // record's is not empty.
    virtual bool UpdateObjectDetail(const MediaObjectDetail& detail) = 0;
    virtual bool DeleteObjectDetail(int id) = 0;
    virtual bool ReplaceObjectDetail(const MediaObjectDetail& detail) = 0;
    virtual bool SelectObjectDetail(int id, MediaObjectDetail& detail) = 0;
    virtual bool SelectObjectDetailWithObjectId(int objectId, MediaObjectDetail& detail) = 0;
    // media_id and update_time of every details row of the object.
    virtual bool UpdateObjectDetailMediaId(int objectId, int mediaId) = 0;

    // watch_folders
    virtual int FindWatchFolder(const std::string& path) = 0;  // the id, -1 when none
    virtual bool InsertWatchFolder(WatchFolderInfo& folder) = 0;
    virtual bool DeleteWatchFolder(const std::string& path) = 0;
    virtual bool DeleteWatchFolderById(int id) = 0;
    virtual bool GetWatchFolderList(std::vector<WatchFolderInfo>& folders) = 0;  // not "deleted"
    virtual bool SelectWatchFolder(int id, WatchFolderInfo& folder) = 0;
    // Status, type, scan time, counters and update_time of the rows with the
    // folder's path.
    virtual bool UpdateWatchFolder(const WatchFolderInfo& folder) = 0;
    // UpdateWatchFolder for each folder, all or none.
    virtual bool SyncWatchFolders(std::vector<WatchFolderInfo>& folders) = 0;

    // thumbnails and object_thumbnails
    virtual bool FindThumbnail(const std::string& source, ThumbnailInfo& thumbnail) = 0;
    virtual bool InsertThumbnail(ThumbnailInfo& thumbnail) = 0;
    virtual bool DeleteThumbnail(int id) = 0;
    virtual bool SelectAllThumbnails(std::vector<ThumbnailInfo>& thumbnails) = 0;
    virtual bool UpdateThumbnail(const ThumbnailInfo& thumbnail) = 0;
    virtual bool ReplaceThumbnail(const ThumbnailInfo& thumbnail) = 0;
    // The object's thumbnails whose rows exist; false when there are none.
    virtual bool FindObjectThumbnails(int objectId, std::vector<ThumbnailInfo>& thumbnails) = 0;
    virtual bool AddObjectThumbnail(int objectId, int thumbId) = 0;

    // images
    virtual bool InsertImage(ImageInfo& image) = 0;
    virtual bool UpdateImage(const ImageInfo& image) = 0;
    virtual bool DeleteImage(int id) = 0;
    virtual bool SelectImage(int id, ImageInfo& image) = 0;
    virtual bool SelectAllImages(std::vector<ImageInfo>& images) = 0;
    virtual bool SelectImageBySource(const std::string& source, ImageInfo& image) = 0;
    // The first thumbnail with a non-empty path of the image with this source.
    virtual bool FindImageThumbBySource(const std::string& source, ThumbnailInfo& thumbnail) = 0;

    // movies and tvepisodes (written only)
    virtual bool InsertMovie(MovieInfo& movie) = 0;
    virtual bool UpdateMovie(const MovieInfo& movie) = 0;
    virtual bool DeleteMovie(int id) = 0;
    virtual bool InsertTVEpisode(TVEpisodeInfo& episode) = 0;
    virtual bool UpdateTVEpisode(const TVEpisodeInfo& episode) = 0;
    virtual bool DeleteTVEpisode(int id) = 0;

    // settings
    virtual bool InsertSetting(const SettingsInfo& setting) = 0;
    virtual bool DeleteSetting(const std::string& key) = 0;
    virtual bool ReplaceSetting(const SettingsInfo& setting) = 0;
    virtual bool SelectSetting(const std::string& key, SettingsInfo& setting) = 0;

    // metadata
    virtual bool InsertMetaData(const MetaDataInfo& meta) = 0;
    // With parentNo or metaNo 0 or less: the row of grandparentId itself.
    // Otherwise the row numbered metaNo under the node numbered parentNo under
    // grandparentId.
    virtual bool SelectMetaData(int grandparentId, int parentNo, int metaNo, MetaDataInfo& meta) = 0;
    virtual bool SelectMetaDataById(int id, MetaDataInfo& meta) = 0;  // the first row with the id
    virtual bool SelectMetaDataByParentId(int parentId, std::vector<int>& ids) = 0;
    virtual bool DeleteMetaData(int id) = 0;  // every row with the id

    // object_meta
    virtual bool InsertObjectMeta(const ObjectMetaInfo& link) = 0;
    virtual bool UpdateObjectMeta(const ObjectMetaInfo& link) = 0;  // active and update_time
    virtual bool SelectObjectMeta(int objectId, int metaId, ObjectMetaInfo& link) = 0;
    virtual bool SelectObjectMetasByObjectId(int objectId, std::vector<ObjectMetaInfo>& links) = 0;
    virtual bool SelectActiveObjectMeta(int objectId, ObjectMetaInfo& link) = 0;
    virtual bool DeleteObjectMeta(int objectId, int metaId) = 0;

    // album_meta
    virtual bool InsertAlbumMeta(const AlbumMetaInfo& link) = 0;
    virtual bool DeleteAlbumMetaOf(const AlbumMetaInfo& link) = 0;  // DeleteAlbumMeta(album_id)
    virtual bool DeleteAlbumMeta(int albumId) = 0;
    virtual bool SelectAlbumMetasByAlbumId(int albumId, std::vector<AlbumMetaInfo>& links) = 0;
    virtual bool SelectAlbumMeta(int albumId, int metaId, AlbumMetaInfo& link) = 0;

    // The first object whose details title contains `keyword` (as typed: "%"
    // and "_" match themselves).
    virtual bool SearchMediaWithTitle(const std::string& keyword, MediaObject& object) = 0;

    // The settings row "db_version"; empty when missing or on an error.
    virtual std::string GetDBVersion() = 0;

    // The read-only pool (10 connections) or the read-write pool, for callers'
    // own statements: lease with soci::session(*pool). Statements that write
    // through the read-write pool bypass the plug-in's write lock; keep them
    // to reads.
    virtual soci::connection_pool* GetConnectionPool(bool readOnly) = 0;
    // Statements prepared once per pooled connection for callers' own hot
    // reads (see StatementCache); finalised before the pools close.
    virtual StatementCache& GetStatementCache() = 0;

    // Runs `work` on a read-write connection under the plug-in's write lock,
    // inside one transaction: committed when `work` returns true, rolled back
    // when it returns false or throws. For batches of the callers' own bound
    // statements (one commit for many rows). False on rollback or any error
    // (logged with `operation`). `work` must not call back into this
    // interface.
    virtual bool RunWriteTransaction(const char* operation,
                                     const std::function<bool(soci::session&)>& work) = 0;

    // Hands the memory the connections keep for pages they are not using
    // back to the allocator (the library at rest); connections in use keep
    // what they use.
    virtual void ReleaseMemory() {}
};

}  // namespace ZORVA
