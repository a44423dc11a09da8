#pragma once
// The whole images and thumbnails tables in memory, so that an image is found
// by its source and a thumbnail by its image's source, its width or its path
// without a query. Every addition and change is written to the database
// first and enters the cache only when the write succeeded, so the cache
// never holds a row the database lacks.
//
// Locking: lookups share the index lock; writers take it exclusively only to
// change the maps. Writers are serialised by a second lock that they hold
// across their database work, so that a slow write never keeps readers
// waiting.
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "database/ImageInfo.h"
#include "database/ThumbnailInfo.h"

namespace ZORVA {

class DBInterface;

class ImageCache {
public:
    ImageCache() = default;

    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // Not owned; null detaches the cache from the database (writes then fail).
    void SetDatabase(DBInterface* database);

    // Replaces the cache by the tables' rows: images, then thumbnails. False,
    // logged, at the first failure; a failure to read the images leaves the
    // cache empty, one to read the thumbnails leaves only the images.
    bool Reload();
    void Clear();
    // Add the tables' rows to what the cache holds.
    bool LoadImages();
    bool LoadThumbnails();

    // False for an empty source or one the cache holds already, for an id
    // already cached, and when the database refuses the row; the cache is
    // then unchanged. An id of -1 is assigned by the database and written
    // into the caller's record.
    bool AddImage(ImageInfo& image);
    // Replaces the cached record of the image's id and writes the given
    // record to its row; the cached copy's update_time becomes now. The
    // image stays findable by an earlier source as well. False, cache
    // unchanged, for an unknown id or a failed write.
    bool UpdateImage(const ImageInfo& image);
    bool FindImageBySource(const std::string& source, ImageInfo& out) const;
    bool GetImage(int id, ImageInfo& out) const;

    // False for an empty path, for a thumbnail already known (its id cached,
    // or its path cached under another id) and for a failed write. A new
    // thumbnail (id -1) gets its id from the database and is never "known":
    // two new thumbnails with one path are both stored.
    bool AddThumbnail(ThumbnailInfo& thumbnail);
    // The first thumbnail indexed for the image source (thumbnails are only
    // indexed by source when their image is cached with a non-empty source).
    bool FindThumbnailBySource(const std::string& source, ThumbnailInfo& out) const;
    // The first thumbnail of that image source whose width is `width`.
    bool FindThumbnailBySourceAndWidth(const std::string& source, int width,
                                       ThumbnailInfo& out) const;
    // The thumbnail most recently stored with that path.
    bool FindThumbnailByPath(const std::string& path, ThumbnailInfo& out) const;
    bool GetThumbnail(int id, ThumbnailInfo& out) const;

    // Copies the index afresh when rows were added since the last call and
    // frees the old copy. Rows added one by one during a large import lie
    // scattered among that import's short-lived allocations and keep every
    // page they touch resident; made again at rest, they fill few pages.
    void Compact();

    // Returns once every operation in progress has finished.
    void Stop();

    // The largest cached id plus 1, or 1 when none is cached. A hint only:
    // prefer adding with id -1, which cannot collide.
    int NextImageId() const;
    int NextThumbnailId() const;

    size_t ImageCount() const;
    size_t ThumbnailCount() const;

private:
    struct Index {
        std::map<int, ImageInfo> images;
        std::map<int, ThumbnailInfo> thumbnails;
        std::map<std::string, int> imageIdsBySource;
        std::map<std::string, int> thumbnailIdsByPath;
        std::multimap<std::string, int> thumbnailIdsBySource;
        size_t insertions = 0;  // rows inserted since the index was last made afresh

        void InsertImage(const ImageInfo& image);
        void InsertThumbnail(const ThumbnailInfo& thumbnail);
        bool IsKnown(const ThumbnailInfo& thumbnail) const;
    };

    bool ReadImages(DBInterface* database, std::vector<ImageInfo>& rows);
    bool ReadThumbnails(DBInterface* database, std::vector<ThumbnailInfo>& rows);

    // Held by writers across their database work; taken before indexLock.
    std::mutex writeLock;
    DBInterface* db = nullptr;  // guarded by writeLock

    mutable std::shared_mutex indexLock;
    Index index;
};

}  // namespace ZORVA
