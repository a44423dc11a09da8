// Local copies and thumbnails of the library's images: download tasks for
// web images and their thumbnails, thumbnail rows for local pictures, and
// the thumbnail paths the views answer.
#include "library/manager/MediaManager.h"

#include <soci/soci.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "Logger.h"
#include "Utils.h"
#include "ZNetwork/DownloadManager.h"
#include "ZNetwork/DownloadTask.h"
#include "database/DBInterface.h"
#include "library/manager/ImageDownloads.h"
#include "library/readers/ThumbnailGenerator.h"

namespace ZORVA {

namespace {

namespace fs = std::filesystem;

// One row of the table below. A height of 0 goes with the "normal" type, which is asked for by
// width; extraPriority is added to the priority the caller gives.
struct PlannedThumbnail {
    const char* type;
    int width;
    int height;
    int extraPriority;
};

// The thumbnails fetched for a web image of each type.
std::vector<PlannedThumbnail> PlannedThumbnails(const std::string& imageType) {
    // Queued with a priority of 100, a poster's 400-wide picture goes in at 100 and its 200-wide
    // one at 200.
    if (imageType == "poster") return {{"normal", 400, 0, 0}, {"normal", 200, 0, 100}};
    if (imageType == "photo" || imageType == "album_art") {
        return {{"square", 400, 400, 0}, {"square", 200, 200, 0}};
    }
    if (imageType == "backdrop") return {{"normal", 270, 0, 0}};
    // Other types get an empty list, so AddImageThumbnails has nothing to loop over and reports
    // success.
    return {};
}

// The web address without its query, which may carry tokens.
std::string ForLog(const std::string& url) { return url.substr(0, url.find('?')); }

// Splits a local path into the task's folder and file name; false when it
// names no file.
bool SplitTarget(const std::string& path, DownloadTask& task) {
    // "/c/a.jpg" gives the folder "/c" and the name "a.jpg". "/c/" and a bare "a.jpg" are refused
    // with the task untouched, and the callers then choose a place in the cache.
    const fs::path target(path);
    if (!target.has_filename() || !target.has_parent_path()) return false;
    task.iFolder = target.parent_path().string();
    task.iFileName = target.filename().string();
    return true;
}

// The path below `root` (starting with "/"), or false for one that does not
// lie inside it once "." and ".." are resolved.
bool RelativeToRoot(const std::string& path, const std::string& root, std::string& out) {
    if (path.empty() || root.empty() || path[0] != '/') return false;
    const std::string normal = fs::path(path).lexically_normal().string();
    // lexically_normal keeps a trailing slash. It is cut so that prefix.size() is the place in
    // `normal` where the separator must stand.
    std::string prefix = fs::path(root).lexically_normal().string();
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    // With the root "/srv/app", "/srv/app2/x.jpg" begins with the prefix too and is refused by the
    // separator test. The length test comes first, so that there is a separator to look at and
    // something after it.
    if (normal.size() <= prefix.size() + 1 || normal.compare(0, prefix.size(), prefix) != 0 ||
        normal[prefix.size()] != '/') {
        return false;
    }
    // "/srv/app/thumbs/../a.jpg" below "/srv/app" comes out as "/a.jpg".
    out = normal.substr(prefix.size());
    return true;
}

}  // namespace

// Fills the task and tells whether there is something to fetch. False covers both a source that is
// not on the web and a copy that exists already, so a caller must not take it for a failure.
bool MediaManager::PrepareImageDownload(ImageInfo& image, DownloadTask& task) {
    if (image.source.empty() || !IsWebSource(image.source)) return false;
    if (!image.cache.empty() && Exists(image.cache)) return false;
    task.iUrl = MakeOnlineImageUrl(image.source);
    // A recorded cache path is kept when its file is gone, so the new copy lands where the row
    // already points. Without a usable one the name is derived from the source.
    if (image.cache.empty() || !SplitTarget(image.cache, task)) {
        task.iFolder = GetCacheSubDir("origin", kMediaServerAppName);
        task.iFileName = MakeCacheFileName(image.source);
    }
    task.iReuseExisting = true;
    return true;
}

// True means either that a task was queued, with its number in download_id, or that no download
// was needed, with download_id 0 and download_date set. The caller's ImageInfo is changed in
// place; nothing is written to the database here.
bool MediaManager::DownloadImage(ImageInfo& image, int priority) {
    Logger& log = Logger::Instance();
    if (!image.source.empty() && !IsWebSource(image.source)) {
        // A file:// or other address must never copy a local file into the
        // cache nor reach any other scheme.
        log.Log(2, "[ZMediaManager] Not downloading image %s: only http and https sources are fetched",
                ForLog(image.source).c_str());
        return false;
    }
    DownloadTask task;
    task.iPriority = priority;
    if (PrepareImageDownload(image, task)) {
        const std::string target = JoinPath(task.iFolder, task.iFileName);
        // Set before the look at the disk, so that a file already lying at the target is recorded
        // as the cache as well.
        image.cache = target;
        if (!Exists(target)) {
            log.Log(3, "Downloading: %s", ForLog(task.iUrl).c_str());
            image.download_id = DownloadManager::GetInstance()->AddTask(task);
            if (image.download_id > 0) {
                // Once the task is queued, its own target path replaces the one worked out above.
                image.cache = task.iTargetPath;
                return true;
            }
            log.Log(1, "Cannot add task to download manager! task.iUrl: %s", ForLog(task.iUrl).c_str());
            return false;
        }
    }
    // No task is pending: the copy was there before, so the time of this call stands as the
    // download date.
    image.download_id = 0;
    image.download_date = std::to_string(Now());
    return true;
}

// Differs from PrepareImageDownload in that the address is used as it stands, since
// AddImageThumbnails has already built it for the wanted size.
bool MediaManager::PrepareThumbnailDownload(ThumbnailInfo& thumbnail, DownloadTask& task) {
    if (thumbnail.source.empty() || !IsWebSource(thumbnail.source)) return false;
    if (!thumbnail.path.empty() && Exists(thumbnail.path)) return false;
    task.iUrl = thumbnail.source;
    if (thumbnail.path.empty() || !SplitTarget(thumbnail.path, task)) {
        task.iFolder = GetCacheSubDir("thumbs", kMediaServerAppName);
        // The whole digest: two addresses never share a file.
        task.iFileName = Md5Hex(task.iUrl) + ".jpg";
    }
    task.iReuseExisting = true;
    return true;
}

// On success thumbnail.path names the file, present or still to come, and the caller can store the
// row without waiting for the download.
bool MediaManager::DownloadThumbnail(ThumbnailInfo& thumbnail, int priority) {
    Logger& log = Logger::Instance();
    DownloadTask task;
    task.iPriority = priority;
    // Nothing to fetch counts as success and leaves the thumbnail as it was passed in.
    if (!PrepareThumbnailDownload(thumbnail, task)) return true;
    thumbnail.path = JoinPath(task.iFolder, task.iFileName);
    if (Exists(thumbnail.path)) {
        log.Log(4, "Download path: %s", thumbnail.path.c_str());
        return true;
    }
    if (DownloadManager::GetInstance()->AddTask(task) != 0) {
        thumbnail.path = task.iTargetPath;
        log.Log(4, "Download path: %s", thumbnail.path.c_str());
        return true;
    }
    log.Log(2, "Cannot add task to download manager! task.iUrl: %s", ForLog(task.iUrl).c_str());
    return false;
}

// Works in two ways. A web image gets a download and a row for each planned size; a local photo
// gets a row alone, and its picture is made when GetThumbnailPath first misses it. The first
// failure ends the work, and rows added before it stay.
bool MediaManager::AddImageThumbnails(ImageInfo& image, int priority) {
    Logger& log = Logger::Instance();
    if (IsWebSource(image.source)) {
        for (const PlannedThumbnail& plan : PlannedThumbnails(image.type)) {
            ThumbnailInfo thumbnail;
            thumbnail.image_id = image.id;
            thumbnail.type = plan.type;
            thumbnail.width = plan.width;
            thumbnail.height = plan.height;
            thumbnail.source = MakeOnlineThumbnailUrl(image.source, plan.width, plan.height, false);
            // The download comes before the row because it fills in thumbnail.path, which the row
            // stores.
            if (!DownloadThumbnail(thumbnail, priority + plan.extraPriority)) {
                log.Log(1, "Error: cannot add thumbnail to download tasks! %s",
                        thumbnail.ToJsonObject().AsString().c_str());
                return false;
            }
            if (!imageCache.AddThumbnail(thumbnail)) {
                log.Log(1, "Error: cannot add thumbnail! %s", thumbnail.ToJsonObject().AsString().c_str());
                return false;
            }
        }
        return true;
    }

    // Local images of other types and photos whose file is not valid need no row here, which is no
    // error.
    if (image.type != "photo" || image.source.empty() || !IsValidFile(image.source)) return true;
    const fs::path photo(image.source);
    std::string folder = GetPhotoCacheDir("thumbs", kMediaServerAppName);
    if (!IsValidDirectory(folder)) {
        log.Log(1, "Error: cannot create directory! '%s'", folder.c_str());
        return false;
    }
    // The folder is named after the digest of the photo's directory, so "/a/1.jpg" and "/b/1.jpg"
    // keep their file name without overwriting each other's thumbnail.
    folder = JoinPath(folder, Md5Hex(photo.parent_path().string()));
    if (!CheckCreateDirectory(folder)) {
        log.Log(1, "Error: cannot create directory! '%s'", folder.c_str());
        return false;
    }
    ThumbnailInfo thumbnail;
    thumbnail.image_id = image.id;
    thumbnail.type = "square";
    thumbnail.width = 200;
    thumbnail.height = 200;
    thumbnail.source = image.source;
    thumbnail.path = JoinPath(folder, photo.filename().string());
    if (!imageCache.AddThumbnail(thumbnail)) {
        log.Log(1, "Error: cannot add thumbnail! %s", thumbnail.ToJsonObject().AsString().c_str());
        return false;
    }
    return true;
}

// Collects the ids first and works on them afterwards. The session ends with the try block, so its
// connection is back in the pool before the image cache is asked to add rows.
void MediaManager::ProcessMissingThumbnails() {
    Logger& log = Logger::Instance();
    log.Log(3, "[MediaManager] Processing missing thumbnails ...");
    std::vector<int> ids;
    DBInterface* db = GetDBInterface();
    if (db != nullptr) {
        try {
            soci::session sql(*db->GetConnectionPool(true));
            int id = 0;
            // The join keeps images that have no thumbnail row at all; one that has a single size
            // of two is not found again.
            soci::statement statement =
                (sql.prepare << "SELECT a.id FROM images a LEFT JOIN thumbnails b "
                                "    ON a.id = b.image_id "
                                " WHERE b.id IS NULL "
                                "   AND a.type != 'photo'",
                 soci::into(id));
            statement.execute();
            while (statement.fetch()) ids.push_back(id);
        } catch (const std::exception& e) {
            // The ids read before the error are still worked on below.
            log.Log(1, "[MediaManager] Exception caught in ProcessMissingThumbnails: %s\n", e.what());
        }
    }
    log.Log(3, "[MediaManager] ... %d images missing thumbnails", static_cast<int>(ids.size()));
    int processed = 0;
    for (int id : ids) {
        ImageInfo image;
        if (!imageCache.GetImage(id, image)) continue;
        // A failure is logged inside, and the loop goes on with the next image.
        AddImageThumbnails(image, 100);
        ++processed;
    }
    log.Log(3, "[MediaManager] %d images processed", processed);
}

// Answers a file path for local use, or with `remote` the part below the server's folder, starting
// with "/". `source` is the thumbnail's source as stored in its row.
bool MediaManager::GetThumbnailPath(const std::string& source, std::string& out, bool remote) {
    ThumbnailInfo thumbnail;
    if (source.empty() || !imageCache.FindThumbnailBySource(source, thumbnail)) return false;
    if (remote) {
        // The web root is the server's folder: nothing outside it is named.
        if (!RelativeToRoot(thumbnail.path, GetAppDir(kMediaServerAppName), out)) {
            Logger::Instance().Log(2, "[ZMediaManager] Thumbnail outside the server's folder: %s",
                                   thumbnail.path.c_str());
            return false;
        }
        return true;
    }
    out = thumbnail.path;
    // The path is answered even while its file is missing; the generator is given the job of
    // making it.
    if (!Exists(thumbnail.path)) ThumbnailGenerator::GetInstance().AddTask(thumbnail);
    return true;
}

// The same answer for the 200-wide row alone. It does not look whether the file exists and queues
// nothing.
bool MediaManager::GetSmallThumbnailPath(const std::string& source, std::string& out, bool remote) {
    ThumbnailInfo thumbnail;
    if (source.empty() || !imageCache.FindThumbnailBySourceAndWidth(source, 200, thumbnail)) return false;
    if (remote) {
        if (!RelativeToRoot(thumbnail.path, GetAppDir(kMediaServerAppName), out)) {
            Logger::Instance().Log(2, "[ZMediaManager] Thumbnail outside the server's folder: %s",
                                   thumbnail.path.c_str());
            return false;
        }
        return true;
    }
    out = thumbnail.path;
    return true;
}

}  // namespace ZORVA
