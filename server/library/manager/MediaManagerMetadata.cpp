// Metadata trees from the online metadata service: stored node by node with
// their images registered and queued, linked to objects, and copied into an
// object's details when they become its active metadata.
#include <soci/soci.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Logger.h"
#include "Utils.h"
#include "database/DBInterface.h"
#include "database/MetaGenreNormalizer.h"
#include "library/manager/MediaManager.h"

namespace ZORVA {

namespace {

// Node types are compared with these by exact text, case included. TV trees nest series, season,
// episode; music trees nest album, release, track.
const char* const kTypeMovie = "movie";
const char* const kTypeSeries = "series";
const char* const kTypeSeason = "season";
const char* const kTypeEpisode = "episode";
const char* const kTypeAlbum = "album";
const char* const kTypeTrack = "track";

// RegisterMetaImages chooses priorities by these types, so an image must carry one of them before
// it is registered.
const char* const kImagePoster = "poster";
const char* const kImageBackdrop = "backdrop";
const char* const kImageAlbumArt = "album_art";

// The first new poster's thumbnails and the first new backdrop's full image
// come before the rest: they are what the views show first.
constexpr int kDefaultPriority = 100;
constexpr int kFirstPosterPriority = 800;
constexpr int kFirstBackdropPriority = 700;
constexpr int kBackdropThumbnailPriority = 99;

Logger& Log() { return Logger::Instance(); }

// Picks the genre family that NormalizeMetaGenres hands to NormalizeGenre. All levels of one tree
// share a family; an unknown type is logged and handled as a movie, so its genres are still
// normalized.
int MetaTypeOf(const std::string& type) {
    if (type == kTypeMovie) return MetaTypeMovie;
    if (type == kTypeSeries || type == kTypeSeason || type == kTypeEpisode) return MetaTypeTV;
    if (type == kTypeAlbum || type == "release" || type == kTypeTrack) return MetaTypeMusic;
    Log().Log(1, "Unknown meta type: %s", type.c_str());
    return MetaTypeMovie;
}

// Strips blanks at both ends and keeps those inside: "  Rock " has first 2 and last 5, so
// substr(2, 4) gives "Rock".
std::string Trimmed(const std::string& text) {
    const char* const blanks = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(blanks);
    // Text of blanks alone must leave here, because substr with npos as its start would throw.
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// The year at the front of a release date such as "1999-05-01". A date of
// four characters or less, or one that does not start with four digits,
// gives no year: the online service's dates are not to be trusted, and a
// detail keeps the year it had rather than a wrong one.
bool YearOfReleaseDate(const std::string& date, int& year) {
    // This test also keeps begin() + 4 inside the string for the digit check below.
    if (date.size() <= 4) return false;
    // The lambda takes unsigned char because isdigit is undefined for negative char values.
    // "99-05-01" fails here at its third character.
    if (!std::all_of(date.begin(), date.begin() + 4,
                     [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return false;
    }
    // Four digits are certain by now, so stoi can neither throw nor overflow; "1999-05-01" gives
    // 1999.
    year = std::stoi(date.substr(0, 4));
    return true;
}

// The image URL of a poster or backdrop list entry: the entry itself when it
// is text, else its "original" text.
bool ImageUrlAt(const JsonArray& list, size_t index, std::string& url) {
    // False means the entry is neither form, and AppendImages then passes over it.
    if (list.GetString(index, url)) return true;
    JsonObject entry;
    return list.GetObject(index, entry) && entry.GetString("original", url);
}

// Adds the entries found under one key to the end of out, so several keys can be gathered into one
// vector. A missing list adds nothing.
void AppendImages(const JsonObject& images, const char* key, int limit, const char* type,
                  std::vector<ImageInfo>& out) {
    JsonArray list;
    if (!images.GetArray(key, list)) return;
    // A negative limit is raised to 0 before the cast, since as size_t it would become huge and
    // lift the cap. Entries skipped below still use up the limit: with a limit of 3 and one
    // unreadable entry, two images are added.
    const size_t count = std::min(list.Size(), static_cast<size_t>(std::max(limit, 0)));
    for (size_t i = 0; i < count; ++i) {
        ImageInfo image;
        if (!ImageUrlAt(list, i, image.source)) continue;
        image.type = type;
        out.push_back(image);
    }
}

// The "original" of the first poster object of a node's images, taken from
// "poster" (the key the service uses for every kind of title) or, failing
// that, "posters".
bool FirstPosterOriginal(const JsonObject& data, std::string& url) {
    // On false the caller's url has not been set from a poster, so a title without images does not
    // bring one into the detail.
    JsonObject images;
    if (!data.GetObject("images", images)) return false;
    for (const char* key : {"poster", "posters"}) {
        JsonArray list;
        JsonObject first;
        if (images.GetArray(key, list) && list.GetObject(0, first)) {
            // The first list that starts with an object decides the result, even if that object
            // has no "original"; "posters" is then not tried.
            return first.GetString("original", url);
        }
    }
    return false;
}

}  // namespace

// --- Storing trees -----------------------------------------------------------------

bool MediaManager::AddMetaData(const JsonObject& node) {
    // Entry point for a whole tree given by its root node. The root must have all four fields or
    // nothing is stored; the nodes below it are read more leniently in StoreMetaNode.
    const auto start = Clock::now();
    MetaDataInfo meta;
    const bool complete = node.GetInt("id", meta.id) && node.GetString("type", meta.type) &&
                          node.GetInt("parent_id", meta.parent_id) &&
                          node.GetInt("meta_no", meta.meta_no);
    if (!complete) {
        Log().Log(2, "Meta doesn't contain enough information: %s", node.ToStyledString().c_str());
        return false;
    }
    meta.data = node;
    const bool saved = SaveMetaDataTree(meta);
    AddProfilerSample("MediaManager_AddMetaData", start);
    return saved;
}

// Holds metaTreeLock over the whole recursion, so that two callers cannot both find a node absent
// and store it. The recursion goes through StoreMetaNode and must not come back here: std::mutex
// cannot be locked twice by one thread.
bool MediaManager::SaveMetaDataTree(MetaDataInfo& meta) {
    std::lock_guard<std::mutex> lock(metaTreeLock);
    return StoreMetaNode(meta);
}

// Stores one node after its subtree, and expects the caller to hold metaTreeLock. It changes
// meta.data on the way, because the genres are rewritten before the row is inserted.
bool MediaManager::StoreMetaNode(MetaDataInfo& meta) {
    DBInterface* db = GetDBInterface();
    MetaDataInfo stored;
    // A stored row that is as new or newer ends this branch with success, leaving its children and
    // images alone. When a tree that failed halfway is sent again, the finished parts return here
    // and only the rest is stored.
    if (db != nullptr && db->SelectMetaDataById(meta.id, stored) &&
        !(stored.update_time < meta.update_time)) {
        Log().Log(2, "MetaData %d already exists!", meta.id);
        return true;
    }

    // Children first, so that a parent's row is only there when its whole
    // subtree is.
    bool ok = true;
    JsonArray children;
    if (meta.data.GetArray("children", children)) {
        // The first child that fails stops the loop. Siblings stored before it keep their rows,
        // but no ancestor of the failed node gets one.
        for (size_t i = 0; ok && i < children.Size(); ++i) {
            JsonObject node;
            if (!children.GetObject(i, node)) {
                ok = false;
                break;
            }
            MetaDataInfo child;
            // Unlike at the root, the results are not checked: a child without one of these fields
            // is still stored, with the value MetaDataInfo starts with.
            node.GetInt("id", child.id);
            node.GetString("type", child.type);
            // The service writes these as text below the root; an integer
            // means the same number.
            node.GetInt("parent_id", child.parent_id);
            node.GetInt("meta_no", child.meta_no);
            child.data = node;
            ok = StoreMetaNode(child);
        }
    }

    // Seasons and episodes register no images, so those in their data are neither cached nor
    // queued from here. Other types do so even when a child has failed.
    if (meta.type != kTypeEpisode && meta.type != kTypeSeason) {
        std::vector<ImageInfo> images;
        if (CollectMetaImages(meta.data, images)) RegisterMetaImages(images);
    }

    // Has to come before the normalizing, so that genres gathered from the tracks are normalized
    // too, and before the insert, so that the row contains them.
    if (meta.type == kTypeAlbum) CollectAlbumGenres(meta.data);
    NormalizeMetaGenres(meta);

    if (!ok) return false;
    return db != nullptr && db->InsertMetaData(meta);
}

// Handles each image by its source URL: a known one gets at most a new type, a new one gets a row
// and thumbnails. With two new posters and two new backdrops, the poster thumbnails get priorities
// 800 and 100, the full backdrops 700 and 100, and both backdrops' thumbnails 99.
void MediaManager::RegisterMetaImages(std::vector<ImageInfo>& images) {
    bool firstPoster = true;
    bool firstBackdrop = true;
    for (ImageInfo& image : images) {
        ImageInfo cached;
        if (imageCache.FindImageBySource(image.source, cached)) {
            // One URL can turn up in different roles, for instance as poster and as album art; the
            // role seen last is kept.
            if (cached.type != image.type) {
                cached.type = image.type;
                cached.update_time = NowUtcIsoString();
                if (!imageCache.UpdateImage(cached)) {
                    Log().Log(1, "Error: cannot update image!\n%s",
                              cached.ToJsonObject().AsString().c_str());
                }
            }
            // A known image leaves firstPoster and firstBackdrop as they are, so the raised
            // priority goes to the first image that really is new.
            continue;
        }

        int priority = kDefaultPriority;
        // The full files of posters and album art are not queued here; for those only the
        // thumbnails are requested further down.
        if (image.type != kImagePoster && image.type != kImageAlbumArt) {
            if (image.type == kImageBackdrop && firstBackdrop) {
                priority = kFirstBackdropPriority;
                firstBackdrop = false;
            }
            // Queued before the row is written, so that the row carries its
            // local file from the start: the download manager's completion
            // callback rewrites the row it finds, and a row written after
            // the queueing could be overwritten by one read before it.
            ImageInfo queued = image;
            // DownloadImage works on a copy, which is taken over only on success. Otherwise the
            // row is written from the image as it was collected.
            if (DownloadImage(queued, priority)) image = queued;
        }
        if (!imageCache.AddImage(image)) {
            // No row to hang thumbnails on: they could never be found by the
            // image's source, and their downloads would be wasted.
            continue;
        }
        // Cleared only once the row is in, so a poster whose row could not be added passes the
        // high priority on to the next one.
        if (image.type == kImagePoster && firstPoster) {
            priority = kFirstPosterPriority;
            firstPoster = false;
        }
        // Replaces the 700 or 100 used for the full backdrop: its thumbnails rank just below the
        // default of 100 and so behind those of posters.
        if (image.type == kImageBackdrop) priority = kBackdropThumbnailPriority;
        if (!AddImageThumbnails(image, priority)) {
            Log().Log(1, "Error: cannot generate image thumbnails!\n");
        }
    }
}

// Gives an album the genres of its tracks by going down from album to first release to tracks.
// Later releases are not read, and if a level is missing the album stays as it is.
void MediaManager::CollectAlbumGenres(JsonObject& album) {
    JsonArray releases;
    JsonObject release;
    JsonArray tracks;
    if (!album.GetArray("children", releases) || !releases.GetObject(0, release) ||
        !release.GetArray("children", tracks)) {
        return;
    }
    // The set drops repeats and sorts: tracks with "Rock", "Pop" and "Rock" give "Pop", "Rock".
    // Only identical text counts as a repeat here.
    std::set<std::string> genres;
    for (size_t i = 0; i < tracks.Size(); ++i) {
        JsonObject track;
        JsonArray list;
        if (!tracks.GetObject(i, track) || !track.GetArray("genres", list)) continue;
        for (size_t j = 0; j < list.Size(); ++j) {
            std::string genre;
            if (list.GetString(j, genre) && !genre.empty()) genres.insert(genre);
        }
    }
    // With no track genres the album keeps its own "genres"; otherwise the merged list replaces
    // them.
    if (genres.empty()) return;
    JsonArray merged;
    for (const std::string& genre : genres) merged.AppendString(genre);
    album.SetArray("genres", merged);
}

// Gathers a node's images from the shapes they come in. The key "poster" is read twice: as a list
// it holds posters, as plain text it is album art. False means only that there is no "images"
// object; true can come with nothing added.
bool MediaManager::CollectMetaImages(const JsonObject& data, std::vector<ImageInfo>& images) {
    JsonObject lists;
    if (!data.GetObject("images", lists)) return false;
    AppendImages(lists, "poster", GetMaxPosters(), kImagePoster, images);
    AppendImages(lists, "backdrop", GetMaxBackdrops(), kImageBackdrop, images);
    ImageInfo single;
    if (lists.GetString("original", single.source)) {
        single.type = kImagePoster;
        images.push_back(single);
    }
    // Starts afresh, so that the source and type of the "original" image do not carry over to the
    // album art.
    single = ImageInfo();
    if (lists.GetString("poster", single.source)) {
        single.type = kImageAlbumArt;
        images.push_back(single);
    }
    return true;
}

// Rewrites "genres" in place, in their order. Entries that are not text are dropped, and two
// genres that normalize to the same name both stay. A node without genres is left alone, which
// counts as success.
bool MediaManager::NormalizeMetaGenres(MetaDataInfo& meta) {
    JsonArray genres;
    if (!meta.data.GetArray("genres", genres)) return true;
    const int metaType = MetaTypeOf(meta.type);
    JsonArray normalized;
    for (size_t i = 0; i < genres.Size(); ++i) {
        std::string genre;
        if (genres.GetString(i, genre)) normalized.AppendString(NormalizeGenre(metaType, Trimmed(genre)));
    }
    meta.data.SetArray("genres", normalized);
    return true;
}

// --- Active metadata -----------------------------------------------------------------

bool MediaManager::SetActiveMeta(int objectId, int metaId) {
    // Links the object to the metadata if it is not linked yet, then leaves the switch to
    // ActivateMeta. Both must already be stored.
    const auto start = Clock::now();
    if (!ObjectExists(objectId)) {
        Log().Log(1, "Object %d doesn't exist!", objectId);
        return false;
    }
    DBInterface* db = GetDBInterface();
    MetaDataInfo meta;
    if (db == nullptr || !db->SelectMetaDataById(metaId, meta)) {
        Log().Log(1, "Metadata %d doesn't exist!", metaId);
        return false;
    }
    if (!HasObjectMeta(objectId, metaId)) {
        ObjectMetaInfo link;
        link.object_id = objectId;
        link.meta_id = metaId;
        // Inserted as inactive on purpose. If it were active already, ActivateMeta could find it
        // as the active link and return early, without copying the metadata into the detail or
        // setting the status.
        link.active = false;
        link.update_time = NowUtcIsoString();
        if (!db->InsertObjectMeta(link)) {
            Log().Log(1, "Error: cannot insert into object_meta!\n%s",
                      link.ToJsonObject().AsString().c_str());
            return false;
        }
    }
    if (!ActivateMeta(objectId, metaId)) {
        Log().Log(1, "Error: cannot set active meta! object_id: %d, meta_id: %d", objectId, metaId);
        return false;
    }
    AddProfilerSample("MediaManager_SetActiveMeta", start);
    return true;
}

// Switches between links that exist and inserts none, so a caller with a new pairing has to go
// through SetActiveMeta.
bool MediaManager::ActivateMeta(int objectId, int metaId) {
    if (!ObjectExists(objectId)) {
        Log().Log(1, "object %d doesn't exist!", objectId);
        return false;
    }
    if (!HasObjectMeta(objectId, metaId)) {
        Log().Log(1, "object %d doesn't have metadata %d", objectId, metaId);
        return false;
    }
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;

    ObjectMetaInfo active;
    if (db->SelectActiveObjectMeta(objectId, active)) {
        // For the link that is already active nothing is written: the detail is not copied again
        // and the status stays.
        if (active.meta_id == metaId) return true;
        // The old link is switched off before the new one is switched on, so that the object does
        // not have two active links in between.
        active.active = false;
        active.update_time = NowUtcIsoString();
        db->UpdateObjectMeta(active);
    }
    ObjectMetaInfo link;
    link.object_id = objectId;
    link.meta_id = metaId;
    link.active = true;
    link.update_time = NowUtcIsoString();
    db->UpdateObjectMeta(link);

    MediaObjectDetail detail;
    // A series, season or album has no copy routine, so activating one leaves the stored detail as
    // it was. The link is still switched and the status still set.
    if (GetObjectDetail(objectId, detail) && CopyMetaIntoDetail(metaId, detail)) {
        detail.update_time = NowUtcIsoString();
        db->UpdateObjectDetail(detail);
    }
    SetObjectStatusByName(objectId, "ready");
    return true;
}

// Chooses the copy by the type of the stored row. Only types that stand for a single file (movie,
// episode, track) can fill a detail; others return false. The detail is changed in memory, and
// saving it is left to the caller.
bool MediaManager::CopyMetaIntoDetail(int metaId, MediaObjectDetail& detail) {
    DBInterface* db = GetDBInterface();
    MetaDataInfo meta;
    if (db == nullptr || !db->SelectMetaDataById(metaId, meta)) return false;
    if (meta.type == kTypeMovie) return CopyMovieMetaToObjectDetail(detail, meta.data);
    if (meta.type == kTypeEpisode) return CopyTVMetaToObjectDetail(detail, meta.data);
    if (meta.type == kTypeTrack) return CopyMusicMetaToObjectDetail(detail, meta.data);
    return false;
}

// Goes from the object's active link to the metadata row; false if either is absent.
bool MediaManager::GetActiveMetaData(int objectId, MetaDataInfo& meta) {
    const auto start = Clock::now();
    DBInterface* db = GetDBInterface();
    ObjectMetaInfo link;
    if (db == nullptr || !db->SelectActiveObjectMeta(objectId, link) ||
        !db->SelectMetaDataById(link.meta_id, meta)) {
        return false;
    }
    AddProfilerSample("MediaManager_GetActiveMetaData", start);
    return true;
}

// Finds a node by its place under its parent: with a season's id and metaNo 5, the child numbered
// 5.
bool MediaManager::FindMetaDataWithParentIdAndMetaNo(int parentId, int metaNo, int& id) {
    const auto start = Clock::now();
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    bool found = false;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        int row = 0;
        sql << "SELECT id FROM metadata  WHERE parent_id = :parent_id   AND meta_no = :meta_no   AND 1 = 1",
            soci::use(parentId, "parent_id"), soci::use(metaNo, "meta_no"), soci::into(row);
        // No match is not an exception in SOCI, so got_data has to tell it apart from a hit. The
        // caller's id is written only for a hit; if several rows match, the first one fetched is
        // used.
        found = sql.got_data();
        if (found) id = row;
    } catch (const std::exception& e) {
        LogDatabaseError("FindMetaDataWithParentIdAndMetaNo", e);
        return false;
    }
    AddProfilerSample("MediaManager_FindMetaDataWithParentIdAndMetaNo", start);
    return found;
}

// Also false when there is no database, so callers then report the object as missing.
bool MediaManager::ObjectExists(int objectId) {
    DBInterface* db = GetDBInterface();
    MediaObject object;
    return db != nullptr && db->SelectObject(objectId, object);
}

// True for any link between the two, active or not.
bool MediaManager::HasObjectMeta(int objectId, int metaId) {
    DBInterface* db = GetDBInterface();
    ObjectMetaInfo link;
    return db != nullptr && db->SelectObjectMeta(objectId, metaId, link);
}

// --- Copies into object details ----------------------------------------------------------

bool MediaManager::CopyMovieMetaToObjectDetail(MediaObjectDetail& detail, const JsonObject& data) {
    // The type is checked before anything is written, so a refused call leaves the detail
    // unchanged.
    const char* const function = "ZORVA::MediaManager::CopyMovieMetaToObjectDetail";
    std::string type;
    if (!data.GetString("type", type)) {
        Log().Log(1, "[%s] Invalid metadata, missing 'type'!", function);
        return false;
    }
    if (type != kTypeMovie) {
        Log().Log(1, "[%s] Wrong type: %s!", function, type.c_str());
        return false;
    }
    data.GetString("title", detail.title);
    data.GetString("description", detail.description);
    data.GetString("classification", detail.classification);
    data.GetString("release_date", detail.release_date);
    // The year is taken from the date now held by the detail, so this has to follow the copy of
    // release_date.
    YearOfReleaseDate(detail.release_date, detail.year);
    // The object may have been matched as an episode before; without the clearing, a movie would
    // keep that series, season and episode.
    detail.series.clear();
    detail.season = 0;
    detail.episode = 0;
    detail.poster = 0;
    detail.backdrop = 0;
    FirstPosterOriginal(data, detail.album_art_url);
    return true;
}

// Fills the detail while climbing from the given node to the series. An episode numbered 5 whose
// season is numbered 2 gives episode 5, season 2 and the series title. The date and year come from
// the season, the album art from the series.
bool MediaManager::CopyTVMetaToObjectDetail(MediaObjectDetail& detail, const JsonObject& data) {
    const char* const function = "ZORVA::MediaManager::CopyTVMetaToObjectDetail";
    DBInterface* db = GetDBInterface();
    // Episode, then its season, then the series. Rows name their parents, so
    // a stored tree whose ids loop is followed only once around.
    std::set<int> visited;
    JsonObject node = data;
    for (;;) {
        std::string type;
        if (!node.GetString("type", type)) {
            Log().Log(1, "[%s] Invalid metadata! Missing 'type'!", function);
            return false;
        }
        if (type == kTypeEpisode) {
            node.GetString("title", detail.title);
            node.GetString("description", detail.description);
            node.GetInt("meta_no", detail.episode);
        } else if (type == kTypeSeason) {
            node.GetInt("meta_no", detail.season);
            node.GetString("release_date", detail.release_date);
            YearOfReleaseDate(detail.release_date, detail.year);
        } else if (type == kTypeSeries) {
            node.GetString("title", detail.series);
            JsonObject images;
            JsonArray posters;
            JsonObject first;
            // The picture fields change only if the series lists a poster object first; otherwise
            // the detail keeps the ones it had.
            if (node.GetObject("images", images) && images.GetArray("poster", posters) &&
                posters.GetObject(0, first)) {
                first.GetString("original", detail.album_art_url);
                detail.poster = 0;
                detail.backdrop = 0;
            }
            return true;
        } else {
            Log().Log(1, "[%s] Invalid type: %s!", function, type.c_str());
            // Fields copied on earlier rounds are already in the detail at this point, so a caller
            // must not save it after false.
            return false;
        }

        int id = 0;
        // The node's own id is entered first, so that a row naming itself as parent is caught as
        // well.
        if (node.GetInt("id", id)) visited.insert(id);
        int parentId = 0;
        MetaDataInfo parent;
        // A climb that cannot go on still succeeds with what it has copied. If 30 names 20 as
        // parent and 20 names 30, the second round finds 30 in visited and ends. The database is
        // tested last, so the episode's own fields are filled even without one.
        if (!node.GetInt("parent_id", parentId) || parentId < 1 || !visited.insert(parentId).second ||
            db == nullptr || !db->SelectMetaDataById(parentId, parent)) {
            return true;
        }
        node = parent.data;
    }
}

// Fills the detail from a track, then from its album two levels up. The album part is optional:
// without a grandparent id or its row, the call still succeeds.
bool MediaManager::CopyMusicMetaToObjectDetail(MediaObjectDetail& detail, const JsonObject& data) {
    data.GetString("title", detail.title);
    JsonObject casts;
    JsonObject singer;
    if (data.GetObject("casts", casts) && casts.GetObject("singer", singer)) {
        singer.GetString("name", detail.artist);
    }
    data.GetInt("meta_no", detail.track_no);
    data.GetString("release_date", detail.release_date);

    DBInterface* db = GetDBInterface();
    int albumId = 0;
    MetaDataInfo album;
    if (data.GetInt("grandparent_id", albumId) && db != nullptr &&
        db->SelectMetaDataById(albumId, album)) {
        JsonObject images;
        // For albums "poster" is plain text, not a list; CollectMetaImages registers the same text
        // as album art.
        if (album.data.GetObject("images", images)) images.GetString("poster", detail.album_art_url);
        // An album name the detail already has is kept; the metadata title only fills in for an
        // empty one or "Unknown".
        if (detail.album.empty() || detail.album == "Unknown") album.data.GetString("title", detail.album);
    }
    return true;
}

// --- Image entries of replies ---------------------------------------------------------------

bool MediaManager::PrepareImageUrls(JsonObject& node, bool remote) {
    // Works on two kinds of node: one holding image lists, whose entries are prepared by calling
    // this method again, and a single image, which gets its thumbnail paths at the end.
    const struct {
        const char* key;
        int limit;
    } lists[] = {{"poster", GetMaxPosters()}, {"backdrop", GetMaxBackdrops()}};
    for (const auto& list : lists) {
        JsonArray entries;
        if (!node.GetArray(list.key, entries)) continue;
        JsonArray prepared;
        const size_t count = std::min(entries.Size(), static_cast<size_t>(std::max(list.limit, 0)));
        for (size_t i = 0; i < count; ++i) {
            JsonObject entry;
            std::string url;
            // Plain text entries become objects with an "original", so that both forms leave here
            // in the same shape.
            if (entries.GetString(i, url)) {
                entry.SetString("original", url);
            } else if (!entries.GetObject(i, entry)) {
                continue;
            }
            PrepareImageUrls(entry, remote);
            prepared.Append(entry);
        }
        // The new list replaces the old one, so entries beyond the limit and unusable ones are
        // gone from the reply.
        node.SetArray(list.key, prepared);
    }

    // A node with "original" is one image; one with a "poster" text names
    // its album art, which gets the same entries.
    std::string source;
    if (!node.GetString("original", source) && !node.GetString("poster", source)) return true;
    ImageInfo image;
    // Only for replies that are not remote does the cached file take the place of the URL. The
    // variable source keeps the URL, because the thumbnail lookups below go by it.
    if (!remote && !source.empty() && imageCache.FindImageBySource(source, image)) {
        node.SetString("original", image.cache);
    }
    std::string path;
    // Both thumbnail keys are set in any case, with empty text when there is no path, so a reader
    // of the reply finds them on every image.
    node.SetString("thumbnail", GetThumbnailPath(source, path, remote) ? path : std::string());
    path.clear();
    node.SetString("thumbnail_small", GetSmallThumbnailPath(source, path, remote) ? path : std::string());
    return true;
}

}  // namespace ZORVA
