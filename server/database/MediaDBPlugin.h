#pragma once
// The media manager's database plug-in: owns the one SQLite file of the
// library. At start it creates a missing file, upgrades an older one, opens
// the connection pools, creates the indexes the queries need, writes the
// fixed virtual folders and repairs what an earlier run left behind; then it
// serves every read and write through DBInterface.
//
// Locking: writing operations take the plug-in's write mutex, then lease a
// read-write connection; reads lease a read-only connection and take no
// mutex. A lease waits until a connection of its pool is free. The file is in
// WAL mode, so readers never wait for the writer.
#include <soci/connection-pool.h>
#include <soci/session.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "database/DBInterface.h"
#include "database/DBTableSOCI.h"
#include "database/MediaRecords.h"
#include "database/Plugin.h"
#include "database/SqliteConnection.h"
#include "database/StatementCache.h"

namespace ZORVA {

class MediaDBPlugin : public MediaManagerPlugin, public DBInterface {
public:
    // What the plug-in asks of the media manager, which lives in the library
    // above this one: the manager sets these when it creates the plug-in.
    struct ManagerCalls {
        // MediaManager::SetDBInterface: the interface after a successful
        // start, null at stop.
        std::function<void(DBInterface*)> setDBInterface;
        // MediaManager::DownloadImage: queue the download of an image whose
        // local copy is gone; true when queued (the record then carries its
        // new cache path and download id).
        std::function<bool(ImageInfo&, int priority)> downloadImage;
        // Rows of `objects` or `object_details` were committed: called on the
        // writing thread once the commit is visible to every reader.
        std::function<void()> objectsChanged;
    };

    static constexpr int kDefaultReadWritePoolSize = 20;
    static constexpr int kReadOnlyPoolSize = 10;
    static constexpr int kMemoryPoolSize = 5;
    // Long enough that the server's own load never fails a statement on a lock.
    static constexpr int kBusyTimeoutSeconds = 60;

    MediaDBPlugin();
    explicit MediaDBPlugin(const std::string& dbFile);
    MediaDBPlugin(MediaManager* manager, const std::string& dbFile,
                  int readWritePoolSize = kDefaultReadWritePoolSize);
    ~MediaDBPlugin() override;

    MediaDBPlugin(const MediaDBPlugin&) = delete;
    MediaDBPlugin& operator=(const MediaDBPlugin&) = delete;

    void SetManagerCalls(ManagerCalls calls);

    // InitDatabase; on success the interface goes to the manager.
    bool Start() override;
    // The manager's interface is cleared; the connections stay open until the
    // plug-in is destroyed.
    void Stop() override;
    const std::string& GetName() override;  // "MediaDBPlugin"
    int GetPriority() override;             // 99: starts before the other plug-ins

    // Start-up steps, in the order InitDatabase runs them. Each logs its
    // failure and returns false.
    virtual bool InitDatabase();
    // Creates the file (when missing) with the whole schema in one transaction.
    virtual bool RebuildDatabase();
    // Runs the upgrade script from the stored version's section, in one
    // transaction, on a connection of its own.
    virtual bool UpgradeDatabase(const std::string& storedVersion);
    virtual bool InitConnectionPool();
    // Writes the fixed virtual folders (resetting edited ones); dynamic rows
    // are untouched.
    virtual bool InitVirtualContainers();
    // Start-up repairs: unfinished scans count as done; web images whose local
    // copy is gone are queued for download again.
    virtual bool CheckDatabase();
    // Copies the metadata table into each in-memory connection. Not part of
    // the start-up.
    virtual bool InitMemoryDatabase();
    virtual bool GetDirectChildren(int parentId, std::vector<VirtualObject>& out);

    bool IsInitialised() const { return initialised.load(); }
    const std::string& GetDbFile() const { return dbFile; }

    // --- DBInterface ---------------------------------------------------------
    bool GetDatabaseVersion(std::string& version) override;
    int GetNextObjectId() override;
    int GetNextId(DBTableId table) override;

    bool SelectObject(int id, MediaObject& object) override;
    bool InsertObject(MediaObject& object) override;
    bool UpdateObject(ObjectUpdate columns, const MediaObject& object) override;
    bool UpdateObjectRecord(const MediaObject& object) override;
    bool UpdateObjectStatus(const MediaObject& object) override;
    bool UpdateObjectHash(const MediaObject& object) override;
    bool DeleteObject(int id) override;
    bool ReplaceObject(const MediaObject& object) override;
    bool SaveObject(const MediaObject& object) override;

    bool InsertVirtualObject(VirtualObject& node) override;
    bool ReplaceVirtualObject(const VirtualObject& node) override;
    bool UpdateVirtualObject(const VirtualObject& node) override;
    bool ModifyVirtualObject(const VirtualObject& node) override;
    bool DeleteVirtualObject(int id) override;
    bool DeleteVirtualObjectByObjectId(int objectId) override;
    bool DeleteInvalidChildren(int containerId) override;
    bool DeleteInvalidGrandChildren(int containerId) override;
    bool SelectVirtualObject(int id, VirtualObject& node) override;
    bool SelectVirtualObjectsByParentId(int parentId, std::vector<VirtualObject>& nodes) override;
    bool AddVirtualObjectList(std::vector<VirtualObject>& nodes) override;
    bool UpdateVirtualObjectTitles(const std::string& since) override;
    bool StoreVirtualObject(const VirtualObject& node) override;
    bool RemoveVirtualObject(int id) override;

    bool InsertObjectDetail(MediaObjectDetail& detail) override;
    bool InsertObjectAndDetail(MediaObject& object, MediaObjectDetail& detail) override;
    bool InsertObjectsAndDetails(std::vector<ObjectWithDetail>& pairs) override;
    bool UpdateObjectDetail(const MediaObjectDetail& detail) override;
    bool DeleteObjectDetail(int id) override;
    bool ReplaceObjectDetail(const MediaObjectDetail& detail) override;
    bool SelectObjectDetail(int id, MediaObjectDetail& detail) override;
    bool SelectObjectDetailWithObjectId(int objectId, MediaObjectDetail& detail) override;
    bool UpdateObjectDetailMediaId(int objectId, int mediaId) override;

    int FindWatchFolder(const std::string& path) override;
    bool InsertWatchFolder(WatchFolderInfo& folder) override;
    bool DeleteWatchFolder(const std::string& path) override;
    bool DeleteWatchFolderById(int id) override;
    bool GetWatchFolderList(std::vector<WatchFolderInfo>& folders) override;
    bool SelectWatchFolder(int id, WatchFolderInfo& folder) override;
    bool UpdateWatchFolder(const WatchFolderInfo& folder) override;
    bool SyncWatchFolders(std::vector<WatchFolderInfo>& folders) override;

    bool FindThumbnail(const std::string& source, ThumbnailInfo& thumbnail) override;
    bool InsertThumbnail(ThumbnailInfo& thumbnail) override;
    bool DeleteThumbnail(int id) override;
    bool SelectAllThumbnails(std::vector<ThumbnailInfo>& thumbnails) override;
    bool UpdateThumbnail(const ThumbnailInfo& thumbnail) override;
    bool ReplaceThumbnail(const ThumbnailInfo& thumbnail) override;
    bool FindObjectThumbnails(int objectId, std::vector<ThumbnailInfo>& thumbnails) override;
    bool AddObjectThumbnail(int objectId, int thumbId) override;

    bool InsertImage(ImageInfo& image) override;
    bool UpdateImage(const ImageInfo& image) override;
    bool DeleteImage(int id) override;
    bool SelectImage(int id, ImageInfo& image) override;
    bool SelectAllImages(std::vector<ImageInfo>& images) override;
    bool SelectImageBySource(const std::string& source, ImageInfo& image) override;
    bool FindImageThumbBySource(const std::string& source, ThumbnailInfo& thumbnail) override;

    bool InsertMovie(MovieInfo& movie) override;
    bool UpdateMovie(const MovieInfo& movie) override;
    bool DeleteMovie(int id) override;
    bool InsertTVEpisode(TVEpisodeInfo& episode) override;
    bool UpdateTVEpisode(const TVEpisodeInfo& episode) override;
    bool DeleteTVEpisode(int id) override;

    bool InsertSetting(const SettingsInfo& setting) override;
    bool DeleteSetting(const std::string& key) override;
    bool ReplaceSetting(const SettingsInfo& setting) override;
    bool SelectSetting(const std::string& key, SettingsInfo& setting) override;

    bool InsertMetaData(const MetaDataInfo& meta) override;
    bool SelectMetaData(int grandparentId, int parentNo, int metaNo, MetaDataInfo& meta) override;
    bool SelectMetaDataById(int id, MetaDataInfo& meta) override;
    bool SelectMetaDataByParentId(int parentId, std::vector<int>& ids) override;
    bool DeleteMetaData(int id) override;

    bool InsertObjectMeta(const ObjectMetaInfo& link) override;
    bool UpdateObjectMeta(const ObjectMetaInfo& link) override;
    bool SelectObjectMeta(int objectId, int metaId, ObjectMetaInfo& link) override;
    bool SelectObjectMetasByObjectId(int objectId, std::vector<ObjectMetaInfo>& links) override;
    bool SelectActiveObjectMeta(int objectId, ObjectMetaInfo& link) override;
    bool DeleteObjectMeta(int objectId, int metaId) override;

    bool InsertAlbumMeta(const AlbumMetaInfo& link) override;
    bool DeleteAlbumMetaOf(const AlbumMetaInfo& link) override;
    bool DeleteAlbumMeta(int albumId) override;
    bool SelectAlbumMetasByAlbumId(int albumId, std::vector<AlbumMetaInfo>& links) override;
    bool SelectAlbumMeta(int albumId, int metaId, AlbumMetaInfo& link) override;

    bool SearchMediaWithTitle(const std::string& keyword, MediaObject& object) override;
    std::string GetDBVersion() override;
    soci::connection_pool* GetConnectionPool(bool readOnly) override;
    StatementCache& GetStatementCache() override;
    bool RunWriteTransaction(const char* operation,
                             const std::function<bool(soci::session&)>& work) override;
    void ReleaseMemory() override;

private:
    // The generated statements of each table this plug-in writes whole.
    struct Tables {
        DBTableSOCI<AlbumMetaInfo> albumMeta{"album_meta"};
        DBTableSOCI<ImageInfo> images{"images"};
        DBTableSOCI<MetaDataInfo> metadata{"metadata"};
        DBTableSOCI<MovieInfo> movies{"movies"};
        DBTableSOCI<MediaObjectDetail> objectDetails;
        DBTableSOCI<ObjectMetaInfo> objectMeta{"object_meta"};
        DBTableSOCI<MediaObject> objects{"objects"};
        DBTableSOCI<SettingsInfo> settings{"settings"};
        DBTableSOCI<ThumbnailInfo> thumbnails{"thumbnails"};
        DBTableSOCI<TVEpisodeInfo> tvEpisodes{"tvepisodes"};
        DBTableSOCI<VirtualObject> virtualObjects{"virtual_objects"};
        DBTableSOCI<WatchFolderInfo> watchFolders{"watch_folders"};
        Tables();
    };

    // Every write of the plug-in goes through one of these: the writer
    // connection under the write lock, `work` inside one transaction when
    // `transaction` is set (committed when it answers true, rolled back when it
    // answers false or throws) or as it stands otherwise, and on an exception
    // one error line "[ZORVA::MediaDBPlugin::<operation>] <failure><error>".
    // The result is what `work` answered, false after an exception.
    enum class WriteScope { Statements, Transaction };
    bool RunWrite(const char* operation, WriteScope scope, const std::function<bool(soci::session&)>& work,
                  const char* failure = "soci_error: ");
    // The same with the name logged as given when `qualified` is set.
    bool RunWriteLogged(const char* name, bool qualified, WriteScope scope,
                        const std::function<bool(soci::session&)>& work, const char* failure);

    // Whole-record operations on one table with the plug-in's locking.
    // `assignId`: a record with id -1 gets the id SQLite gave the new row.
    template <typename T>
    bool Insert(DBTableSOCI<T>& table, T& record, bool assignId, const char* name);
    template <typename T>
    bool Write(DBTable::Kind kind, DBTableSOCI<T>& table, const T& record, const char* name);
    template <typename T>
    bool DeleteById(DBTableSOCI<T>& table, int id);
    template <typename T>
    bool SelectById(DBTableSOCI<T>& table, int id, T& out);
    template <typename T>
    bool SelectAll(DBTableSOCI<T>& table, std::vector<T>& out);

    // What a read-write connection's hooks note between two commits.
    struct ChangeHooks {
        MediaDBPlugin* plugin = nullptr;
        bool objectsTouched = false;
    };
    // Watches a read-write connection for committed changes of objects and
    // their details (ManagerCalls::objectsChanged).
    void WatchObjectChanges(soci::session& session, bool wal);
    void ObjectsCommitted();

    // A connection to the file outside the pools (throws on failure).
    void OpenFileSession(soci::session& session, SqliteOpenMode mode);
    bool FileHasNoTables();
    void CreateQueryIndexes();

    std::atomic<bool> initialised{false};
    std::string dbFile;
    int readWritePoolSize;
    // One per read-write connection; declared before the pools so that it
    // outlives their connections.
    std::vector<std::unique_ptr<ChangeHooks>> changeHooks;
    soci::connection_pool readWritePool;
    const int memoryPoolSize = kMemoryPoolSize;
    soci::connection_pool memoryPool;
    const int readOnlyPoolSize = kReadOnlyPoolSize;
    soci::connection_pool readOnlyPool;
    // Cleared before any pooled connection closes.
    StatementCache statements;
    std::mutex writeMutex;

    std::mutex callsMutex;
    ManagerCalls calls;

    Tables tables;
};

}  // namespace ZORVA
