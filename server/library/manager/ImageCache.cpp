/*
 * Keeps image and thumbnail rows in id maps, with further maps leading from a source or path to an
 * id, and answers look-ups with copies. Loads and additions read or write the database first and
 * lock the index exclusively only for the change that follows. Where both locks are needed,
 * writeLock comes before indexLock; the opposite order in one place could block two threads for
 * good. Images must go in before thumbnails, because a thumbnail is linked to a source through an
 * image that is already cached.
 */
#include "library/manager/ImageCache.h"

#include <utility>

#include "Logger.h"
#include "Utils.h"
#include "database/DBInterface.h"

namespace ZORVA {

// --- Index ------------------------------------------------------------------

void ImageCache::Index::InsertImage(const ImageInfo& image) {
    // Ids of 0 and below stay out of the maps, so the largest key, on which NextImageId builds, is
    // positive.
    if (image.id <= 0) return;
    if (!images.emplace(image.id, image).second) return;  // a repeated id keeps the first row
    ++insertions;
    // The latest image inserted with a source takes over its entry, while the earlier one stays
    // reachable by id: after inserting ids 3 and then 8 with one source, a search by source finds
    // 8.
    if (!image.source.empty()) imageIdsBySource[image.source] = image.id;
}

// Unlike InsertImage, this overwrites a record with the same id, which is why the loads and
// AddThumbnail ask IsKnown first.
void ImageCache::Index::InsertThumbnail(const ThumbnailInfo& thumbnail) {
    if (thumbnail.id <= 0) return;
    thumbnails[thumbnail.id] = thumbnail;
    ++insertions;
    if (!thumbnail.path.empty()) thumbnailIdsByPath[thumbnail.path] = thumbnail.id;
    // From here on only the link to the source is at stake; without it the thumbnail can still be
    // found by id and by path.
    if (thumbnail.image_id <= 0) return;
    auto image = images.find(thumbnail.image_id);
    // The link is made at insertion only: an image that arrives later does not pick up thumbnails
    // already stored.
    if (image == images.end() || image->second.source.empty()) return;
    // A multimap appends equal keys at the end, so the first thumbnail
    // indexed for a source stays the first one found.
    thumbnailIdsBySource.emplace(image->second.source, thumbnail.id);
}

// One matching key is enough, so a record with an unused id is still known when its path is
// cached. An empty path matches nothing, since InsertThumbnail never indexes one.
bool ImageCache::Index::IsKnown(const ThumbnailInfo& thumbnail) const {
    if (thumbnail.id == -1) return false;
    return thumbnails.count(thumbnail.id) != 0 || thumbnailIdsByPath.count(thumbnail.path) != 0;
}

// --- Loading ----------------------------------------------------------------

void ImageCache::SetDatabase(DBInterface* database) {
    // Waits for a load or write in progress, so the pointer cannot change in the middle of one,
    // and once this returns no writer still uses the previous database.
    std::lock_guard<std::mutex> write(writeLock);
    db = database;
}

// Called with writeLock held, because the callers pass in the db pointer it guards. The index is
// not touched, so look-ups go on during the query.
bool ImageCache::ReadImages(DBInterface* database, std::vector<ImageInfo>& rows) {
    Logger& log = Logger::Instance();
    if (database == nullptr) {
        log.Log(0, "[ImageCache::LoadImages] Database is not available!");
        return false;
    }
    log.Log(3, "Loading all images from database ...");
    if (!database->SelectAllImages(rows)) {
        log.Log(1, "[ImageCache::LoadImages] Error to SelectImages!");
        return false;
    }
    return true;
}

bool ImageCache::ReadThumbnails(DBInterface* database, std::vector<ThumbnailInfo>& rows) {
    Logger& log = Logger::Instance();
    if (database == nullptr) {
        log.Log(0, "[ImageCache::LoadThumbnails] Database is not available!");
        return false;
    }
    if (!database->SelectAllThumbnails(rows)) {
        log.Log(1, "[ImageCache::LoadThumbnails] Error to SelectThumbnails!");
        return false;
    }
    return true;
}

bool ImageCache::Reload() {
    std::lock_guard<std::mutex> write(writeLock);
    Logger& log = Logger::Instance();

    // The new index is built aside and swapped in, so readers see the old
    // cache or the new one, never a half-filled one.
    Index fresh;
    std::vector<ImageInfo> images;
    if (!ReadImages(db, images)) {
        // Clear takes indexLock alone and can therefore be called here. If it took writeLock too,
        // this thread would wait for itself, as std::mutex is not recursive.
        Clear();
        log.Log(1, "Error load images into cache!");
        return false;
    }
    for (const ImageInfo& image : images) fresh.InsertImage(image);
    log.Log(4, "%d images added into cache", static_cast<int>(images.size()));

    std::vector<ThumbnailInfo> thumbnails;
    // A failure is only noted here and reported after the swap, so that the images already read
    // still replace the old cache.
    bool thumbnailsRead = ReadThumbnails(db, thumbnails);
    for (const ThumbnailInfo& thumbnail : thumbnails) {
        // Rows are checked one at a time against those already inserted, so a second row for an
        // indexed path is passed over.
        if (!fresh.IsKnown(thumbnail)) fresh.InsertThumbnail(thumbnail);
    }
    {
        std::unique_lock<std::shared_mutex> lock(indexLock);
        // The old maps now sit in fresh and are freed at the end of the function, after indexLock
        // is released, so readers do not wait for that. The insertion count comes along with the
        // new index, which gives the next Compact work to do.
        std::swap(index, fresh);
    }
    if (!thumbnailsRead) {
        log.Log(1, "Error load thumbnails into cache!");
        return false;
    }
    return true;
}

void ImageCache::Clear() {
    // Declared before the lock and so destroyed after it: the old maps are freed once readers can
    // go on.
    Index empty;
    std::unique_lock<std::shared_mutex> lock(indexLock);
    std::swap(index, empty);
}

bool ImageCache::LoadImages() {
    std::lock_guard<std::mutex> write(writeLock);
    std::vector<ImageInfo> rows;
    if (!ReadImages(db, rows)) return false;
    {
        std::unique_lock<std::shared_mutex> lock(indexLock);
        // An id already cached keeps its record, so changes made to its row in the meantime are
        // not picked up; Reload does that.
        for (const ImageInfo& image : rows) index.InsertImage(image);
    }
    // Counts the rows read, including those InsertImage passed over.
    Logger::Instance().Log(4, "%d images added into cache", static_cast<int>(rows.size()));
    return true;
}

bool ImageCache::LoadThumbnails() {
    std::lock_guard<std::mutex> write(writeLock);
    std::vector<ThumbnailInfo> rows;
    if (!ReadThumbnails(db, rows)) return false;
    std::unique_lock<std::shared_mutex> lock(indexLock);
    for (const ThumbnailInfo& thumbnail : rows) {
        if (!index.IsKnown(thumbnail)) index.InsertThumbnail(thumbnail);
    }
    return true;
}

// --- Writes -----------------------------------------------------------------
// Each writer holds writeLock from its checks to the end, so the checks still
// hold when it changes the index; the index itself is only locked for the
// look-ups and the change, never across the database call.

bool ImageCache::AddImage(ImageInfo& image) {
    std::lock_guard<std::mutex> write(writeLock);
    Logger& log = Logger::Instance();
    if (image.source.empty()) return false;
    {
        std::shared_lock<std::shared_mutex> lock(indexLock);
        if (index.imageIdsBySource.count(image.source) != 0) return false;
        if (image.id != -1 && index.images.count(image.id) != 0) {
            log.Log(2, "Image already exists! image_id: %d", image.id);
            return false;
        }
    }
    // The insert works on a copy, and the caller's record gets its id only after the row is
    // cached, so a failed insert leaves that record as it was.
    ImageInfo row = image;
    // Success without a positive id counts as a failure too, since InsertImage would silently drop
    // such a row and the caller would be told it is cached.
    if (db == nullptr || !db->InsertImage(row) || row.id <= 0) {
        log.Log(1, "[ImageCache::AddImage] Error insert image into database: %s",
                image.ToJsonObject().AsString().c_str());
        return false;
    }
    {
        std::unique_lock<std::shared_mutex> lock(indexLock);
        // The database is the truth: a stale entry under the id it gave is
        // replaced.
        auto stale = index.images.find(row.id);
        if (stale != index.images.end()) {
            auto bySource = index.imageIdsBySource.find(stale->second.source);
            // The source entry is erased only while it still names this id. If the stale image 5
            // has a source that now leads to image 9, that entry must survive and only record 5
            // goes.
            if (bySource != index.imageIdsBySource.end() && bySource->second == row.id) {
                index.imageIdsBySource.erase(bySource);
            }
            // Needed because InsertImage keeps the first record of an id and would otherwise
            // ignore the new row.
            index.images.erase(stale);
        }
        index.InsertImage(row);
    }
    image.id = row.id;
    return true;
}

bool ImageCache::UpdateImage(const ImageInfo& image) {
    std::lock_guard<std::mutex> write(writeLock);
    Logger& log = Logger::Instance();
    {
        std::shared_lock<std::shared_mutex> lock(indexLock);
        if (index.images.count(image.id) == 0) {
            log.Log(2, "Image doesn't exist! image_id: %d", image.id);
            return false;
        }
    }
    if (db == nullptr || !db->UpdateImage(image)) {
        log.Log(1, "[ImageCache::UpdateImage] Error updating image: %s",
                image.ToJsonObject().AsString().c_str());
        return false;
    }
    ImageInfo cached = image;
    cached.update_time = NowUtcIsoString();
    std::unique_lock<std::shared_mutex> lock(indexLock);
    // Assigned directly, since InsertImage would keep the old record. The insertion count stays as
    // it is, so updates alone give Compact nothing to do.
    index.images[image.id] = std::move(cached);
    // The earlier source stays indexed as well, so links made with it still
    // find the image.
    if (!image.source.empty()) index.imageIdsBySource[image.source] = image.id;
    return true;
}

bool ImageCache::AddThumbnail(ThumbnailInfo& thumbnail) {
    std::lock_guard<std::mutex> write(writeLock);
    Logger& log = Logger::Instance();
    if (thumbnail.path.empty()) {
        log.Log(2, "[ImageCache] thumbnail path is empty!");
        return false;
    }
    {
        std::shared_lock<std::shared_mutex> lock(indexLock);
        if (index.IsKnown(thumbnail)) {
            log.Log(2, "[ImageCache] thumbnail already exists!");
            return false;
        }
    }
    ThumbnailInfo row = thumbnail;
    if (db == nullptr || !db->InsertThumbnail(row) || row.id <= 0) {
        log.Log(1, "[ImageCache::AddThumbnail] Error insert thumbnail into database: %s",
                thumbnail.ToJsonObject().AsString().c_str());
        return false;
    }
    {
        std::unique_lock<std::shared_mutex> lock(indexLock);
        index.InsertThumbnail(row);
    }
    thumbnail.id = row.id;
    return true;
}

// --- Look-ups ---------------------------------------------------------------

bool ImageCache::FindImageBySource(const std::string& source, ImageInfo& out) const {
    std::shared_lock<std::shared_mutex> lock(indexLock);
    auto id = index.imageIdsBySource.find(source);
    if (id == index.imageIdsBySource.end()) return false;
    auto image = index.images.find(id->second);
    if (image == index.images.end()) return false;
    // Copied while the lock is held: a pointer into the map could dangle as soon as a writer or
    // Compact replaces the entry.
    out = image->second;
    return true;
}

bool ImageCache::GetImage(int id, ImageInfo& out) const {
    std::shared_lock<std::shared_mutex> lock(indexLock);
    auto image = index.images.find(id);
    if (image == index.images.end()) return false;
    out = image->second;
    return true;
}

bool ImageCache::FindThumbnailBySource(const std::string& source, ThumbnailInfo& out) const {
    std::shared_lock<std::shared_mutex> lock(indexLock);
    auto id = index.thumbnailIdsBySource.find(source);
    if (id == index.thumbnailIdsBySource.end()) return false;
    auto thumbnail = index.thumbnails.find(id->second);
    if (thumbnail == index.thumbnails.end()) return false;
    out = thumbnail->second;
    return true;
}

bool ImageCache::FindThumbnailBySourceAndWidth(const std::string& source, int width,
                                               ThumbnailInfo& out) const {
    std::shared_lock<std::shared_mutex> lock(indexLock);
    auto range = index.thumbnailIdsBySource.equal_range(source);
    // Equal keys are visited in the order they were inserted, so the earliest exact match wins.
    // With thumbnails 4 (width 200), 7 (width 400) and 9 (width 400), asking for 400 gives 7, and
    // asking for 300 gives nothing.
    for (auto id = range.first; id != range.second; ++id) {
        auto thumbnail = index.thumbnails.find(id->second);
        if (thumbnail != index.thumbnails.end() && thumbnail->second.width == width) {
            out = thumbnail->second;
            return true;
        }
    }
    return false;
}

bool ImageCache::FindThumbnailByPath(const std::string& path, ThumbnailInfo& out) const {
    std::shared_lock<std::shared_mutex> lock(indexLock);
    auto id = index.thumbnailIdsByPath.find(path);
    if (id == index.thumbnailIdsByPath.end()) return false;
    auto thumbnail = index.thumbnails.find(id->second);
    if (thumbnail == index.thumbnails.end()) return false;
    out = thumbnail->second;
    return true;
}

bool ImageCache::GetThumbnail(int id, ThumbnailInfo& out) const {
    std::shared_lock<std::shared_mutex> lock(indexLock);
    auto thumbnail = index.thumbnails.find(id);
    if (thumbnail == index.thumbnails.end()) return false;
    out = thumbnail->second;
    return true;
}

void ImageCache::Compact() {
    Index previous;
    {
        // Writers and readers alike wait for the length of the copy, so this suits a quiet moment.
        std::lock_guard<std::mutex> write(writeLock);
        std::unique_lock<std::shared_mutex> lock(indexLock);
        if (index.insertions == 0) return;
        // The moved-from index is in no state to be read; the exclusive lock hides it until the
        // next line has filled it again.
        previous = std::move(index);
        index = previous;  // every node and string allocated anew, one after another
        // The copy brought the old count along. At 0, the next call returns at once unless rows
        // were inserted in between.
        index.insertions = 0;
    }
    // The old copy is freed without the locks.
}

// Takes both locks and lets them go again: writeLock waits out loads and writes, indexLock the
// look-ups. Nothing is marked as stopped, so later calls work as before.
void ImageCache::Stop() {
    std::lock_guard<std::mutex> write(writeLock);
    std::unique_lock<std::shared_mutex> lock(indexLock);
}

int ImageCache::NextImageId() const {
    std::shared_lock<std::shared_mutex> lock(indexLock);
    // The map is ordered by id, so its last key is the largest. Cached ids 2, 5 and 9 give 10;
    // gaps are not filled.
    return index.images.empty() ? 1 : index.images.rbegin()->first + 1;
}

int ImageCache::NextThumbnailId() const {
    std::shared_lock<std::shared_mutex> lock(indexLock);
    return index.thumbnails.empty() ? 1 : index.thumbnails.rbegin()->first + 1;
}

size_t ImageCache::ImageCount() const {
    std::shared_lock<std::shared_mutex> lock(indexLock);
    return index.images.size();
}

size_t ImageCache::ThumbnailCount() const {
    std::shared_lock<std::shared_mutex> lock(indexLock);
    return index.thumbnails.size();
}

}  // namespace ZORVA
