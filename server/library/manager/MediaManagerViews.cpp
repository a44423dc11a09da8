// The media manager's library views (object details, container summaries,
// child and recent lists) and the user's property updates. The views run on
// the web server's request threads, several at once: they take no lock of
// their own and read through the read-only pool.
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "FileSystem.h"
#include "Logger.h"
#include "Utils.h"
#include "database/DBInterface.h"
#include "database/RecordColumns.h"
#include "database/NativeRows.h"
#include "database/StatementCache.h"
#include "database/VirtualFolderTree.h"
#include "library/manager/ImageDownloads.h"
#include "library/readers/ImageOperations.h"
#include "library/manager/MediaManager.h"

namespace ZORVA {

namespace {

// Side length given to GenerateSquareThumbnail for an album's thumb.jpg. MakePhotoAlbumArt keeps a
// file that already exists, so a new value here reaches just the albums whose thumbnail has not
// been made yet.
constexpr int kPhotoAlbumThumbSize = 400;
constexpr int kPhotoAlbumSmallThumbSize = 200;
// An exclusive bound: CompleteAlbumInfo makes up a release date for the years 1 to 2098, so 2099
// itself gets none.
constexpr int kLastAlbumYear = 2099;

Logger& Log() { return Logger::Instance(); }

// The year of a date text such as "1999-05-01": its first four characters
// when they are all digits and make a positive number. Anything else (a
// malformed date from an online reply) leaves the year unknown.
bool YearOfDate(const std::string& date, int& year) {
    // Four characters or fewer are refused, which also keeps the reads of date[0] to date[3] below
    // in range. "1999-05-01" passes, while a bare "1999" leaves `year` as it was.
    if (date.size() <= 4) return false;
    int value = 0;
    for (size_t i = 0; i < 4; ++i) {
        // std::isdigit is undefined for negative values, and a plain char holding a byte above
        // 0x7f can be negative.
        const unsigned char c = static_cast<unsigned char>(date[i]);
        if (!std::isdigit(c)) return false;
        value = value * 10 + (c - '0');
    }
    // "0000-00-00" is all digits but adds up to 0, so it counts as unknown. The caller's `year`
    // then keeps the value it had, which CompleteAlbumInfo relies on.
    if (value <= 0) return false;
    year = value;
    return true;
}

// The "original" texts of the first `limit` object entries of a poster or
// backdrop list.
void CollectOriginals(const JsonObject& images, const char* key, int limit,
                      std::vector<std::string>& out) {
    JsonArray list;
    if (!images.GetArray(key, list)) return;
    // A limit of 0 or less takes nothing. The limit counts list entries, not texts found: with a
    // limit of 3 and a second entry that has no "original", two texts are added.
    const size_t count = limit > 0 ? std::min(list.Size(), static_cast<size_t>(limit)) : 0;
    for (size_t i = 0; i < count; ++i) {
        JsonObject entry;
        std::string original;
        if (list.GetObject(i, entry) && entry.GetString("original", original)) {
            out.push_back(original);
        }
    }
}

// Escapes LIKE's wildcards so that a keyword matches as typed.
std::string EscapeLike(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // The backslash must be escaped along with the wildcards because GetDirectChildren names
        // it as the ESCAPE character. For example 50%_a becomes 50\%\_a, which matches just that
        // text.
        if (c == '\\' || c == '%' || c == '_') out += '\\';
        out += c;
    }
    return out;
}

// The indicator decides, not the text: for a NULL column the bound variable holds nothing that may
// be used. An empty but non-NULL column is returned as empty, not as the fallback.
std::string ColumnText(const std::string& value, soci::indicator indicator,
                       const std::string& fallback) {
    return indicator == soci::i_ok ? value : fallback;
}

// The reply form of one object from its rows; `activeMeta` (null: none) is
// changed (its images are rewritten for the reply), so it must be this
// object's own copy.
void ComposeMediaDetail(MediaManager& media, int objectId, const MediaObject& object,
                        const MediaObjectDetail& detail, MetaDataInfo* activeMeta, bool full,
                        bool remote, JsonObject& out) {
    // The brief form sets its members in `out` as the caller passed it, whereas the full form
    // builds a separate object and replaces `out` whole at the end. The brief form therefore needs
    // neither thumbnails nor `activeMeta`.
    if (!full) {
        // The members of the brief form straight from the rows, in its order,
        // each from the record the full form takes it from (the detail's
        // object_id wins over the object's; update_time is the object's).
        JsonObject& brief = out;
        brief.SetInt("object_id", detail.object_id);
        brief.SetString("filepath", object.filepath);
        brief.SetString("status", MediaStatusToString(object.status));
        brief.SetString("title", detail.title);
        brief.SetString("album_art", detail.album_art_url);
        brief.SetString("play_date", detail.play_date);
        // A rating of 0 is sent, and a negative one is left out so that the client sees no rating
        // at all. The year below follows a stricter rule, where 0 is left out too.
        if (detail.rating >= 0.0) brief.SetDouble("rating", detail.rating);
        if (detail.year > 0) brief.SetInt("year", detail.year);
        brief.SetString("update_time", object.update_time);
        return;
    }

    // One object: the detail's members overwrite the object's in place.
    JsonObject result = object.ToJsonObject();
    result.SetInt("object_id", objectId);
    detail.WriteJson(result);

    if (object.class_id == ObjectClassImageItem) {
        std::string thumbnail;
        std::string small;
        // A failed lookup may have left something in the text, so it is cleared. An image item
        // then still has both thumbnail members in its reply, empty when there is no file to show.
        if (!media.GetThumbnailPath(object.filepath, thumbnail, remote)) thumbnail.clear();
        if (!media.GetSmallThumbnailPath(object.filepath, small, remote)) small.clear();
        result.SetString("thumbnail", thumbnail);
        result.SetString("thumbnail_small", small);
    }

    if (!detail.album_art_url.empty()) {
        const std::string& url = detail.album_art_url;
        JsonObject art;
        // A remote client gets the source address itself. A local one gets the cached file, and
        // when the image is not in the cache the reply has no "original" member rather than an
        // empty one.
        if (remote) {
            art.SetString("original", url);
        } else {
            ImageInfo image;
            if (media.GetImageCache().FindImageBySource(url, image)) art.SetString("original", image.cache);
        }
        // Only a full-size thumbnail is registered for album art, so it
        // serves both sizes. A remote client cannot open a local path, so it
        // gets the path below the server's folder like every other image.
        std::string thumbnail;
        if (media.GetThumbnailPath(url, thumbnail, remote)) {
            art.SetString("thumbnail", thumbnail);
            art.SetString("thumbnail_small", thumbnail);
        }
        result.SetObject("album_art", art);
    }

    if (activeMeta != nullptr) {
        MetaDataInfo& meta = *activeMeta;
        JsonObject& data = meta.data;
        const std::string& type = meta.type;
        const bool isEpisode = type == "episode";
        const bool isSeason = type == "season";
        result.SetInt("meta_id", meta.id);
        result.SetString("type", type);

        JsonObject images;
        // `images` refers to the node inside `data`, so what PrepareImageUrls rewrites shows up in
        // `data` as well. That is why it has to run before the CopyMember of "images" further
        // down.
        const bool hasImages = data.GetObject("images", images);
        // `meta` is this call's own copy of the row, so rewriting its images
        // for the reply never touches the stored node.
        if (!isEpisode && !isSeason && hasImages) media.PrepareImageUrls(images, remote);
        if (type != "track") result.CopyMember("genres", data, "genres");
        // The metadata's title and description are fallbacks: a text in the object's own detail
        // wins, and the metadata's is copied when the detail's is empty.
        if (detail.title.empty()) result.CopyMember("title", data, "title");
        if (detail.description.empty()) result.CopyMember("description", data, "description");

        // The three-way choice leaves out two types on purpose of form: for an album or a season
        // neither branch runs, so the reply takes no "images" from the metadata. An episode takes
        // its images from its series instead of from its own row.
        if (type != "album" && !isEpisode && !isSeason) {
            result.CopyMember("images", data, "images");
        } else if (isEpisode) {
            DBInterface* db = media.GetDBInterface();
            MetaDataInfo season;
            MetaDataInfo series;
            // The climb takes two reads: the episode's parent is the season and the season's
            // parent is the series. If either row cannot be read, the episode goes out without
            // series images and genres. In GetMediaDetails these reads run once per episode and
            // after its snapshot has ended, so they add to the cost of a page of episodes.
            if (db != nullptr && db->SelectMetaDataById(meta.parent_id, season) &&
                db->SelectMetaDataById(season.parent_id, series)) {
                JsonObject seriesImages;
                // A series without images yields an empty object, so an episode whose series was
                // found has an "images" member in any case.
                if (!series.data.GetObject("images", seriesImages)) seriesImages = JsonObject();
                media.PrepareImageUrls(seriesImages, remote);
                result.SetObject("images", seriesImages);
                JsonArray genres;
                // This replaces the episode's own genres copied further up. A series without a
                // genre list leaves those in place.
                if (series.data.GetArray("genres", genres)) result.SetArray("genres", genres);
            }
        }

        JsonObject casts;
        if (!data.GetObject("casts", casts)) casts = JsonObject();
        // Both lists are present in the reply of an object that has metadata, empty if need be, so
        // a client can walk them without testing for the key first.
        if (!casts.HasKey("Director")) casts.SetArray("Director", JsonArray());
        if (!casts.HasKey("Actor")) casts.SetArray("Actor", JsonArray());
        result.SetObject("casts", casts);

        std::string albumArt;
        const bool hasArtText = result.GetString("album_art", albumArt) && !albumArt.empty();
        JsonArray posters;
        if (!isEpisode && !isSeason && !hasArtText && hasImages &&
            images.GetArray("poster", posters) && posters.Size() > 0) {
            JsonObject chosen;
            JsonObject entry;
            // detail.poster is an index into the poster list. The sign is tested before the cast
            // because -1 as a size_t would become a huge index. When the index gives no entry,
            // `chosen` stays empty.
            if (detail.poster >= 0 && posters.GetObject(static_cast<size_t>(detail.poster), entry)) {
                chosen.CopyMember("album_art", entry, "original");
                chosen.CopyMember("album_art_thumb", entry, "thumbnail");
                chosen.CopyMember("album_art_thumb_small", entry, "thumbnail_small");
            }
            result.SetObject("album_art", chosen);
        }
    }

    // Removed last, after the members that could bring it in have been written. The reply names
    // its object by "object_id" and its metadata by "meta_id", so a bare "id" would be ambiguous.
    result.RemoveKey("id");
    out = result;
}

// Ids per statement of a batched read: one prepared statement serves every
// chunk, the last one padded with repeats of its first id.
constexpr size_t kIdChunk = 32;

// Runs "<head> IN (ids) <tail>" over `ids` chunk by chunk: the statement is
// prepared once and re-run for every chunk. `makeReader` is given the
// statement once to find its columns and returns the handler that reads one
// row. Throws soci::soci_error.
template <typename MakeReader>
void ReadRowsByIds(StatementCache& cache, soci::session& sql, const std::string& head, const std::string& tail,
                   const std::vector<int>& ids, MakeReader makeReader) {
    // The ids should be free of duplicates. The tail's ORDER BY sorts within one chunk, so a
    // caller that keeps the first row per key relies on each key falling into a single chunk; an
    // id repeated in two chunks would be read twice.
    if (ids.empty()) return;
    std::string query = head + " IN (";
    // The placeholder count is fixed, so the query text is the same for any number of ids and the
    // statement cache can find it again.
    for (size_t i = 0; i < kIdChunk; ++i) query += i == 0 ? "?" : ", ?";
    query += ") " + tail;
    NativeRows rows(cache, sql, query);
    // The handler may hold a reference to `rows`, as the one from MetaReader does, so `rows` has
    // to be declared first and stay in place until the last Step.
    auto read = makeReader(rows);
    std::vector<int> slots(kIdChunk);
    // With 70 ids the statement runs three times: ids 0 to 31, ids 32 to 63, then ids 64 to 69
    // followed by 26 repeats of id 64's value. The repeats sit inside IN, where a duplicate value
    // adds no row.
    for (size_t first = 0; first < ids.size(); first += kIdChunk) {
        for (size_t i = 0; i < kIdChunk; ++i) {
            slots[i] = first + i < ids.size() ? ids[first + i] : ids[first];
        }
        rows.Bind(slots);
        while (rows.Step()) read();
    }
}

// Looks up the column positions once and returns a handler that reads the current row with them.
// The handler keeps the positions by value but `rows` by reference, so it must not outlive `rows`.
// The columns are found by name, which lets the callers use SELECT * without depending on the
// column order.
auto MetaReader(const NativeRows& rows) {
    const int id = rows.Column("id"), parentId = rows.Column("parent_id"),
              metaNo = rows.Column("meta_no"), type = rows.Column("type"),
              data = rows.Column("data"), updateTime = rows.Column("update_time");
    return [=, &rows]() {
        const MetaDataInfo defaults;
        MetaDataInfo out;
        // A stored id of -1 is written as NULL, so NULL reads back as -1.
        out.id = rows.Int(id, -1);
        // NULL in a column falls back to the value a fresh MetaDataInfo has, so a row with gaps
        // looks like a newly made record.
        out.parent_id = rows.Int(parentId, defaults.parent_id);
        out.meta_no = rows.Int(metaNo, defaults.meta_no);
        out.type = rows.Text(type);
        // A NULL data column is parsed as "{}", which gives the row an empty object to look
        // members up in.
        out.data = JsonObject::FromValue(JsonValue::Parse(rows.Text(data, "{}")));
        out.update_time = rows.Text(updateTime);
        return out;
    };
}


// A list of values as one JSON array text, bound as a single parameter and
// opened in SQL with json_each: one statement serves a list of any length,
// and the values stay data.
std::string JsonListText(const std::vector<std::string>& values) {
    std::string text = "[";
    for (const std::string& value : values) {
        // The text starts with "[", so a length above 1 means that a value has already been
        // written and a comma is due. An empty list gives "[]", for which json_each returns no
        // rows and the IN test matches nothing.
        if (text.size() > 1) text += ',';
        text += '"';
        for (const char c : value) {
            // The byte is compared as unsigned: as a signed char, the bytes of a UTF-8 letter
            // would be negative, count as below 0x20 and be escaped. Here they pass through as
            // they are, which JSON allows.
            const unsigned char byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                text += '\\';
                text += c;
            } else if (byte < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                text += escaped;
            } else {
                text += c;
            }
        }
        text += '"';
    }
    return text + "]";
}

// The numbers go in without quotes, so json_each returns integers that compare directly with the
// integer id columns: {3, 7} becomes [3,7].
std::string JsonListText(const std::vector<int>& values) {
    std::string text = "[";
    for (const int value : values) {
        if (text.size() > 1) text += ',';
        text += std::to_string(value);
    }
    return text + "]";
}

// Works on its own copy, so the caller's list keeps its order. The sort has to come first because
// std::unique drops only equal neighbours: {5, 2, 5} becomes {2, 5}.
std::vector<int> SortedUnique(std::vector<int> values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

// The metadata rows of the given ids, in one statement.
void ReadMetadataRows(StatementCache& statements, soci::session& sql, const std::vector<int>& ids,
                      std::map<int, MetaDataInfo>& metas) {
    const std::vector<int> wanted = SortedUnique(ids);
    if (wanted.empty()) return;
    NativeRows rows(statements, sql,
                    "SELECT * FROM metadata WHERE id IN (SELECT value FROM json_each(?1)) "
                    " ORDER BY id, parent_id, meta_no");
    rows.BindText(1, JsonListText(wanted));
    auto read = MetaReader(rows);
    while (rows.Step()) {
        MetaDataInfo row = read();
        const int id = row.id;
        // emplace does nothing when the id is present, so the first row of an id stays. The
        // query's ORDER BY makes that the one with the lowest parent_id, then the lowest meta_no,
        // as in the chunked read of GetMediaDetails.
        metas.emplace(id, std::move(row));
    }
}

// How many virtual objects each of the containers (a JSON list) holds.
template <typename Store>
void CountChildren(StatementCache& statements, soci::session& sql, const std::string& containerList, Store store) {
    // GROUP BY returns no row for a container without entries, so `store` is not called for it and
    // the caller must take a missing count as none. Sub-containers count like any other entry,
    // since the query looks only at parent_id.
    NativeRows rows(statements, sql,
                    "SELECT parent_id, count(*) FROM virtual_objects "
                    " WHERE parent_id IN (SELECT value FROM json_each(?1)) GROUP BY parent_id");
    rows.BindText(1, containerList);
    while (rows.Step()) store(rows.Int(0, -1), static_cast<unsigned>(rows.Int64(1, 0)));
}

// SQLite's lower(): ASCII letters only.
std::string LowerAscii(std::string text) {
    for (char& c : text) {
        // The range test is used rather than std::tolower, which depends on the locale.
        // GetMusicAlbumInfos looks up keys that SQLite's lower() made, so a letter folded here but
        // not there would make the lookup miss.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The genre names of a comma-separated genre text, empty pieces left out.
void SplitGenres(const std::string& text, std::set<std::string>& names) {
    size_t from = 0;
    // The test is <= so that a text ending in a comma gets one more pass with `from` at its very
    // end, where an empty piece is found and the loop breaks. An empty text takes the same path.
    while (from <= text.size()) {
        const size_t comma = text.find(',', from);
        const size_t end = comma == std::string::npos ? text.size() : comma;
        // "Rock,,Jazz" gives Jazz and Rock, since the empty middle piece is skipped. Blanks belong
        // to the name: "Rock, Jazz" gives "Rock" and " Jazz". The set drops names already seen in
        // other rows.
        if (end > from) names.insert(text.substr(from, end - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
}

// What the album's metadata row adds to its summary, and the year as the
// release date when nothing better is known.
void CompleteAlbumInfo(const MetaDataInfo* meta, MusicAlbumInfo& info) {
    if (meta != nullptr) {
        meta->data.GetString("release_date", info.release_date);
        // Overrides the year found in the tracks when the metadata has a usable date. YearOfDate
        // writes nothing otherwise, so the tracks' year survives a date like "0000-00-00".
        YearOfDate(info.release_date, info.year);
        JsonObject images;
        std::string poster;
        // Art found in the tracks wins over the metadata's poster. In an album's metadata "poster"
        // is read as a single text, unlike the list of objects that ApplySeriesMeta reads.
        if (info.album_art.empty() && meta->data.GetObject("images", images) &&
            images.GetString("poster", poster) && !poster.empty()) {
            info.album_art = poster;
        }
    }
    // This comes after the metadata was applied, because it looks at the final date and year. With
    // a release date of "0000-00-00" and a track year of 1987 the date becomes "1987-01-01"; with
    // an unknown year of 0 the date is left as it is.
    if ((info.release_date.empty() || info.release_date.compare(0, 4, "0000") == 0) &&
        info.year > 0 && info.year < kLastAlbumYear) {
        char date[16];
        std::snprintf(date, sizeof date, "%04d-01-01", info.year);
        info.release_date = date;
    }
}
}  // namespace

// --- Object details ----------------------------------------------------------

bool MediaManager::GetMediaDetail(int objectId, JsonObject& out, bool full, bool remote) {
    const auto start = Clock::now();
    static const char* const kFunction = "ZORVA::MediaManager::GetMediaDetail";
    MediaObject object;
    if (!GetObject(objectId, object)) {
        Log().Log(2, "[MediaManager::%s] Cannot get object! object_id: %d", kFunction, objectId);
        return false;
    }
    MediaObjectDetail detail;
    if (!GetObjectDetail(objectId, detail)) {
        Log().Log(2, "[MediaManager::%s] Cannot get object detail! object_id: %d", kFunction,
                  objectId);
        return false;
    }
    MetaDataInfo meta;
    // The brief form has no member that comes from metadata, so the read is skipped for it. An
    // object without active metadata is no error: ComposeMediaDetail gets a null pointer and
    // leaves the metadata's members out.
    const bool hasMeta = full && GetActiveMetaData(objectId, meta);
    ComposeMediaDetail(*this, objectId, object, detail, hasMeta ? &meta : nullptr, full, remote,
                       out);
    // Only successful full replies are measured; the brief form and the early returns leave no
    // sample.
    if (full) AddProfilerSample("MediaManager_GetMediaDetail", start);
    return true;
}

// The batch form of GetMediaDetail. The rows of all ids are first read into maps inside one
// transaction, then joined in memory and turned into JSON one object at a time. An id without an
// object or detail row is logged and missing from `out`, and the call still returns true. False
// means that no pool was available or that a read failed, and then `out` has not been touched.
bool MediaManager::GetMediaDetails(const std::vector<int>& objectIds,
                                   std::map<int, JsonObject>& out, bool full, bool remote) {
    const auto start = Clock::now();
    static const char* const kFunction = "ZORVA::MediaManager::GetMediaDetails";
    DBInterface* db = GetDBInterface();
    soci::connection_pool* pool = db == nullptr ? nullptr : db->GetConnectionPool(true);
    if (pool == nullptr) return false;

    std::vector<int> ids(objectIds);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // -1 is the object id of entries that are sub-containers, so a caller can pass the object ids
    // of a container's entries without sorting those out. They are dropped here rather than logged
    // as missing objects.
    ids.erase(std::remove(ids.begin(), ids.end(), -1), ids.end());

    // Each map keeps the first row per key in the order the single-object
    // reads would meet them, so a page shows what GetMediaDetail shows.
    std::map<int, MediaObject> objects;
    std::map<int, MediaObjectDetail> details;
    std::map<int, int> activeMetaIds;
    std::map<int, MetaDataInfo> metas;
    try {
        StatementCache& statements = db->GetStatementCache();
        soci::session sql(*pool);
        // The transaction lets the statements below see one state of the database. Without it, a
        // write between two of them could pair an object with a detail or a metadata link from a
        // later state. It is declared after `sql`, so when an exception leaves the block it is
        // rolled back while the session still exists.
        soci::transaction snapshot(sql);
        ReadRowsByIds(statements, sql, "SELECT * FROM objects WHERE id", "", ids, [&](const NativeRows& rows) {
            auto readObject = ObjectRowReader(rows, 0, rows.ColumnCount());
            // readObject is captured by value because it is a local of the outer lambda, which has
            // returned by the time the handler runs. The map is captured by reference and belongs
            // to GetMediaDetails itself.
            return [&, readObject]() {
                MediaObject row = readObject();
                const int id = row.id;
                objects.emplace(id, std::move(row));
            };
        });
        // If an object has several detail rows, the order by id makes emplace keep the one with
        // the lowest id.
        ReadRowsByIds(statements, sql, "SELECT * FROM object_details WHERE object_id", "ORDER BY object_id, id",
                      ids, [&](const NativeRows& rows) {
                          auto readDetail = DetailRowReader(rows, 0, rows.ColumnCount());
                          return [&, readDetail]() {
                              MediaObjectDetail row = readDetail();
                              const int id = row.object_id;
                              details.emplace(id, std::move(row));
                          };
                      });
        if (full) {
            // The head ends in "AND object_id" because ReadRowsByIds appends the IN list right
            // after it. Where several links of an object are active, the order makes the lowest
            // meta_id win.
            ReadRowsByIds(statements, sql, "SELECT object_id, meta_id FROM object_meta WHERE active = 'true' AND object_id",
                          "ORDER BY object_id, meta_id", ids, [&](const NativeRows& rows) {
                              return [&]() {
                                  const ObjectMetaInfo defaults;
                                  activeMetaIds.emplace(rows.Int(0, defaults.object_id),
                                                        rows.Int(1, defaults.meta_id));
                              };
                          });
            // Several objects can link to the same metadata row, so the ids are made unique and
            // the row is read once.
            std::vector<int> metaIds;
            for (const auto& link : activeMetaIds) metaIds.push_back(link.second);
            std::sort(metaIds.begin(), metaIds.end());
            metaIds.erase(std::unique(metaIds.begin(), metaIds.end()), metaIds.end());
            ReadRowsByIds(statements, sql, "SELECT * FROM metadata WHERE id", "ORDER BY id, parent_id, meta_no",
                          metaIds, [&](const NativeRows& rows) {
                              auto readMeta = MetaReader(rows);
                              return [&metas, readMeta]() {
                                  MetaDataInfo row = readMeta();
                                  const int id = row.id;
                                  metas.emplace(id, std::move(row));
                              };
                          });
        }
        // The transaction and the session end with this block, before any JSON is made, so the
        // pooled connection is not held during the slower work of composing the replies.
        snapshot.commit();
    } catch (const std::exception& error) {
        LogDatabaseError("GetMediaDetails", error);
        return false;
    }

    std::set<int> usedMetas;
    // The loop walks `ids` and not the maps, because the maps lose their entries as the loop goes
    // on.
    for (int objectId : ids) {
        const auto object = objects.find(objectId);
        if (object == objects.end()) {
            Log().Log(2, "[MediaManager::%s] Cannot get object! object_id: %d", kFunction, objectId);
            continue;
        }
        const auto detail = details.find(objectId);
        if (detail == details.end()) {
            Log().Log(2, "[MediaManager::%s] Cannot get object detail! object_id: %d", kFunction,
                      objectId);
            continue;
        }
        MetaDataInfo meta;
        bool hasMeta = false;
        const auto link = activeMetaIds.find(objectId);
        if (link != activeMetaIds.end()) {
            // A link can name a metadata row that was not found. The object is then answered as
            // one without metadata, not left out.
            const auto row = metas.find(link->second);
            if (row != metas.end()) {
                // The reply rewrites the node's images: every object gets a
                // node of its own.
                meta = usedMetas.insert(row->first).second ? row->second : row->second.DeepCopy();
                hasMeta = true;
            }
        }
        // out[objectId] makes the entry at this point, after both rows were found, so skipped ids
        // leave no empty reply behind.
        ComposeMediaDetail(*this, objectId, object->second, detail->second,
                           hasMeta ? &meta : nullptr, full, remote, out[objectId]);
        // A page holds thousands: the rows go as their JSON comes, so that the
        // two are never all held at once.
        objects.erase(object);
        details.erase(detail);
    }
    AddProfilerSample("MediaManager_GetMediaDetails", start);
    return true;
}

// Builds the whole full-form reply and takes one member from it, so the value is the same one that
// GetMediaDetail would send, with its images rewritten and its fallbacks applied. It costs as much
// as a full detail; for several properties of one object a single GetMediaDetail is cheaper.
bool MediaManager::GetMediaProperty(int objectId, const std::string& key, JsonObject& out,
                                    bool remote) {
    JsonObject detail;
    if (!GetMediaDetail(objectId, detail, true, remote)) {
        Log().Log(1, "[MediaManager::%s] Cannot get media detail! object_id: %d",
                  "ZORVA::MediaManager::GetMediaProperty", objectId);
        return false;
    }
    // The result is that of the copy, so the caller must not take false to mean that the object
    // does not exist: an object without this member can end here too.
    return out.CopyMember(key, detail, key);
}

// Reads the object and its detail, puts the given values into the detail and writes that record
// back. The object itself is read only to make sure it exists. Four members can be changed:
// rating, play_date, backdrop and poster; others in `changes` are ignored.
bool MediaManager::UpdateMediaProperties(int objectId, const JsonObject& changes) {
    static const char* const kFunction = "ZORVA::MediaManager::UpdateMediaProperties";
    MediaObject object;
    if (!GetObject(objectId, object)) {
        Log().Log(1, "[MediaManager::%s] Cannot get object! object_id: %d", kFunction, objectId);
        return false;
    }
    MediaObjectDetail detail;
    if (!GetObjectDetail(objectId, detail)) {
        Log().Log(1, "[MediaManager::%s] Cannot get object detail! object_id: %d", kFunction,
                  objectId);
        return false;
    }

    // The presence of a key counts, not a different value. Sending the rating that is already
    // stored still writes the row and renews its update time, while a request with none of the
    // four keys is refused further down.
    const bool changed = changes.HasKey("rating") || changes.HasKey("play_date") ||
                         changes.HasKey("backdrop") || changes.HasKey("poster");

    // Clients send whole-star ratings as JSON integers ("rating": 4).
    double rating = 0.0;
    bool hasRating = changes.GetDouble("rating", rating);
    if (!hasRating) {
        const JsonType kind = changes.GetType("rating");
        int64_t whole = 0;
        if ((kind == JsonTypeInt || kind == JsonTypeInt64) && changes.GetInt64("rating", whole)) {
            rating = static_cast<double>(whole);
            hasRating = true;
        }
    }
    if (hasRating && rating != detail.rating) detail.rating = rating;

    std::string playDate;
    if (changes.GetString("play_date", playDate) && playDate != detail.play_date) {
        detail.play_date = playDate;
    }
    int index = 0;
    // `index` is shared by both lines. It is looked at only after GetInt has succeeded, so the
    // backdrop's number cannot slip into the poster when the request has no poster.
    if (changes.GetInt("backdrop", index) && index != detail.backdrop) detail.backdrop = index;
    if (changes.GetInt("poster", index) && index != detail.poster) detail.poster = index;

    if (!changed) {
        Log().Log(2, "[MediaManager::%s] no property to update!", kFunction);
        return false;
    }
    // GetRecentUpdatedObjects compares this text with its `since` text, so the new time is what
    // brings the object into that list. The comparison is by text, so the format must sort in the
    // order of time.
    detail.update_time = NowUtcIsoString();
    DBInterface* db = GetDBInterface();
    if (db == nullptr || !db->UpdateObjectDetail(detail)) {
        Log().Log(1, "Error: cannot update object detail! %s", detail.ToJsonString().c_str());
        return false;
    }
    return true;
}

// --- Container summaries --------------------------------------------------------

void MediaManager::ApplySeriesMeta(const MetaDataInfo& meta, TVSeriesInfo& info) {
    // Shared by the one-series and the batch read. Metadata of another type changes nothing, so
    // the info stays with what the counts give it. Images and genres are appended, which is why
    // `info` should arrive with these lists empty; passing the same info twice would double them.
    if (meta.type != "series") return;
    const JsonObject& data = meta.data;
    JsonObject images;
    if (data.GetObject("images", images)) {
        CollectOriginals(images, "poster", GetMaxPosters(), info.poster_images);
        CollectOriginals(images, "backdrop", GetMaxBackdrops(), info.backdrop_images);
        // The series' art is the first poster's original. It is read from the list itself, so it
        // is found even when the poster limit is 0 and poster_images stays empty.
        JsonArray posters;
        JsonObject first;
        if (images.GetArray("poster", posters) && posters.GetObject(0, first)) {
            first.GetString("original", info.album_art);
        }
    }
    data.GetString("title", info.title);
    data.GetString("description", info.description);
    data.GetString("classification", info.classification);
    data.GetString("release_date", info.release_date);
    JsonArray genres;
    if (data.GetArray("genres", genres)) {
        for (size_t i = 0; i < genres.Size(); ++i) {
            std::string genre;
            if (genres.GetString(i, genre)) info.genres.push_back(genre);
        }
    }
}

// Finds the container by title, then the series metadata most of its episodes point to, then fills
// in the counts and totals. A missing container or an error in these first two queries makes the
// call fail. After that point the call returns true, even if a count fails or no metadata is
// linked.
bool MediaManager::GetTVSeriesInfo(const std::string& title, TVSeriesInfo& info) {
    const auto start = Clock::now();
    static const char* const kFunction = "ZORVA::MediaManager::GetTVSeriesInfo";
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;

    int containerId = -1;
    int metaId = 0;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        int seriesFolder = VirtualFolderId::VideoSeries;
        std::string series = title;
        soci::indicator found = soci::i_null;
        // The title must match exactly, letter case included, unlike the album lookup, which
        // compares lowered titles.
        sql << "SELECT id FROM virtual_objects "
               " WHERE parent_id = :container_id "
               "   AND title = :series "
               " LIMIT 1",
            soci::into(containerId, found), soci::use(seriesFolder, "container_id"),
            soci::use(series, "series");
        if (!sql.got_data() || found != soci::i_ok) return false;

        // The series node most of the container's episodes are actively
        // linked to: episode row -> season row -> series row.
        soci::indicator metaFound = soci::i_null;
        // If nine of the container's entries lead to series 12 and one to series 30, the groups
        // count 9 and 1 and metaId becomes 12. A few wrongly matched episodes thus do not change
        // the series shown.
        sql << "SELECT m2.parent_id "
               "  FROM virtual_objects v "
               "  JOIN object_meta o ON v.object_id = o.object_id "
               "  JOIN metadata m ON o.meta_id = m.id "
               "  JOIN metadata m2 ON m.parent_id = m2.id "
               " WHERE v.parent_id = :parent_id "
               "   AND o.meta_id > 0 "
               "   AND o.active = 'true' "
               " GROUP BY m2.parent_id "
               " ORDER BY count(*) DESC LIMIT 1",
            soci::into(metaId, metaFound), soci::use(containerId, "parent_id");
        // No active link is a normal state, not a failure: the id becomes 0 and the metadata read
        // below is skipped.
        if (!sql.got_data() || metaFound != soci::i_ok) metaId = 0;
    } catch (const std::exception& e) {
        Log().Log(1, "[%s] soci_error: %s\n", kFunction, e.what());
        return false;
    }

    // Recorded before the row is read, so the info names its metadata even when that row cannot be
    // loaded.
    info.meta_id = metaId;
    MetaDataInfo meta;
    if (metaId >= 1 && db->SelectMetaDataById(metaId, meta)) ApplySeriesMeta(meta, info);

    // Each count stands on its own: a failing one leaves its field as it was.
    auto runCount = [&](const char* statement, const std::function<void(soci::session&)>& run) {
        try {
            // Every run takes a session of its own and gives it back when the lambda ends.
            // `statement` is there for the log line; the query itself is run by `run`.
            soci::session sql(*db->GetConnectionPool(true));
            run(sql);
        } catch (const std::exception& e) {
            Log().Log(1, "[%s] soci_error: %s, %s\n", kFunction, e.what(), statement);
        }
    };

    static const char* const kSeasonCount =
        "SELECT count(distinct(d.season)) season_count "
        "  FROM virtual_objects v LEFT JOIN object_details d "
        "    ON v.object_id = d.object_id "
        " WHERE v.parent_id = :container_id "
        "   AND d.id IS NOT NULL "
        "   AND d.season > 0";
    // Counts different season numbers above 0: entries with the seasons 0, 1, 1 and 2 give 2.
    runCount(kSeasonCount, [&](soci::session& sql) {
        long long count = 0;
        sql << kSeasonCount, soci::into(count), soci::use(containerId, "container_id");
        if (sql.got_data()) info.season_count = static_cast<unsigned>(count);
    });

    static const char* const kEpisodeCount =
        "SELECT count(*) FROM virtual_objects v WHERE v.parent_id = :container_id";
    // Counts the container's entries as they stand, without looking at details, so an entry that
    // has no detail row is an episode here but adds nothing to the season count.
    runCount(kEpisodeCount, [&](soci::session& sql) {
        long long count = 0;
        sql << kEpisodeCount, soci::into(count), soci::use(containerId, "container_id");
        if (sql.got_data()) info.episode_count = static_cast<unsigned>(count);
    });

    static const char* const kTotals =
        "SELECT max(d.date_added), max(d.rating), max(d.play_date), "
        "       min(d.poster), min(d.backdrop) "
        "  FROM virtual_objects v LEFT JOIN object_details d "
        "    ON v.object_id = d.object_id "
        " WHERE v.parent_id = :container_id "
        "   AND d.id IS NOT NULL";
    runCount(kTotals, [&](soci::session& sql) {
        std::string dateAdded, rating, playDate;
        int poster = 0, backdrop = 0;
        // An aggregate query without GROUP BY returns one row even when nothing matches, with NULL
        // in every column here. got_data alone therefore proves nothing, and the indicators keep
        // an empty container from overwriting the defaults in `info`.
        soci::indicator dateInd = soci::i_null, ratingInd = soci::i_null,
                        playInd = soci::i_null, posterInd = soci::i_null,
                        backdropInd = soci::i_null;
        sql << kTotals, soci::into(dateAdded, dateInd), soci::into(rating, ratingInd),
            soci::into(playDate, playInd), soci::into(poster, posterInd),
            soci::into(backdrop, backdropInd), soci::use(containerId, "container_id");
        if (!sql.got_data()) return;
        if (dateInd == soci::i_ok) info.date_added = dateAdded;
        if (ratingInd == soci::i_ok) info.rating = rating;
        if (playInd == soci::i_ok) info.play_date = playDate;
        if (posterInd == soci::i_ok) info.poster = poster;
        if (backdropInd == soci::i_ok) info.backdrop = backdrop;
    });

    AddProfilerSample("MediaManager_GetTVSeriesInfo", start);
    return true;
}

// The batch form of GetTVSeriesInfo: one statement per question over all containers, joined in
// memory afterwards. Titles without a container are simply missing from `out`. It differs from the
// one-series form on errors: a failing count there leaves one field unset, whereas here any
// failing statement makes the whole call return false with `out` untouched.
bool MediaManager::GetTVSeriesInfos(const std::vector<std::string>& titles,
                                    std::map<std::string, TVSeriesInfo>& out) {
    const auto start = Clock::now();
    DBInterface* db = GetDBInterface();
    soci::connection_pool* pool = db == nullptr ? nullptr : db->GetConnectionPool(true);
    if (pool == nullptr) return false;
    if (titles.empty()) return true;

    std::vector<std::string> wanted(titles);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());

    // As the one-series reads take them: the first row per key.
    std::map<std::string, int> containerByTitle;
    std::map<int, int> metaIdByContainer;
    std::map<int, MetaDataInfo> metas;
    std::map<int, TVSeriesInfo> counted;
    try {
        StatementCache& statements = db->GetStatementCache();
        soci::session sql(*pool);
        // Keeps the container ids, links and counts read below in step with each other; a scan
        // that writes in between is not seen halfway.
        soci::transaction snapshot(sql);
        {
            NativeRows rows(statements, sql,
                            "SELECT id, title FROM virtual_objects "
                            " WHERE parent_id = ?1 AND title IN (SELECT value FROM json_each(?2))");
            rows.BindInt64(1, VirtualFolderId::VideoSeries);
            rows.BindText(2, JsonListText(wanted));
            while (rows.Step()) {
                // emplace keeps the first row met for a title, which stands in for the LIMIT 1 of
                // the one-series read. Later containers of the same title are ignored.
                if (!rows.IsNull(0)) containerByTitle.emplace(rows.Text(1), rows.Int(0, -1));
            }
        }
        std::vector<int> containers;
        for (const auto& found : containerByTitle) containers.push_back(found.second);
        const std::string containerList = JsonListText(SortedUnique(containers));
        {
            // The series node most of a container's episodes are actively
            // linked to: episode row -> season row -> series row.
            NativeRows rows(statements, sql,
                            "SELECT v.parent_id, m2.parent_id, count(*) "
                            "  FROM virtual_objects v "
                            "  JOIN object_meta o ON v.object_id = o.object_id "
                            "  JOIN metadata m ON o.meta_id = m.id "
                            "  JOIN metadata m2 ON m.parent_id = m2.id "
                            " WHERE v.parent_id IN (SELECT value FROM json_each(?1)) "
                            "   AND o.meta_id > 0 "
                            "   AND o.active = 'true' "
                            " GROUP BY v.parent_id, m2.parent_id "
                            " ORDER BY v.parent_id, count(*) DESC, m2.parent_id");
            rows.BindText(1, containerList);
            while (rows.Step()) {
                const int container = rows.Int(0, -1);
                // Depends on the ORDER BY above: within a container the row with the highest count
                // comes first, and it alone is kept. Rows (5, 12, 9) and (5, 30, 1) give series 12
                // for container 5. On equal counts the lower series id wins, so the answer does
                // not vary between calls.
                if (metaIdByContainer.count(container) == 0) metaIdByContainer[container] = rows.Int(1, 0);
            }
        }
        std::vector<int> metaIds;
        for (const auto& link : metaIdByContainer) {
            // A link whose parent was NULL was stored as 0, and ids below 1 have no metadata to
            // read.
            if (link.second >= 1) metaIds.push_back(link.second);
        }
        ReadMetadataRows(statements, sql, metaIds, metas);
        {
            NativeRows rows(statements, sql,
                            "SELECT v.parent_id, count(distinct(d.season)) season_count "
                            "  FROM virtual_objects v LEFT JOIN object_details d ON v.object_id = d.object_id "
                            " WHERE v.parent_id IN (SELECT value FROM json_each(?1)) "
                            "   AND d.id IS NOT NULL AND d.season > 0 "
                            " GROUP BY v.parent_id");
            rows.BindText(1, containerList);
            while (rows.Step()) counted[rows.Int(0, -1)].season_count = static_cast<unsigned>(rows.Int64(1, 0));
        }
        // Three statements fill `counted`, and whichever first meets a container creates its
        // entry. Each sets different fields, so their order does not matter, and a container that
        // one of them does not return keeps that field's default.
        CountChildren(statements, sql, containerList,
                      [&](int container, unsigned count) { counted[container].episode_count = count; });
        {
            NativeRows rows(statements, sql,
                            "SELECT v.parent_id, max(d.date_added), max(d.rating), max(d.play_date), "
                            "       min(d.poster), min(d.backdrop) "
                            "  FROM virtual_objects v LEFT JOIN object_details d ON v.object_id = d.object_id "
                            " WHERE v.parent_id IN (SELECT value FROM json_each(?1)) "
                            "   AND d.id IS NOT NULL "
                            " GROUP BY v.parent_id");
            rows.BindText(1, containerList);
            while (rows.Step()) {
                TVSeriesInfo& info = counted[rows.Int(0, -1)];
                // The same NULL rule as in GetTVSeriesInfo: a total with no value leaves the field
                // at its default rather than turning it into an empty text or 0.
                if (!rows.IsNull(1)) info.date_added = rows.Text(1);
                if (!rows.IsNull(2)) info.rating = rows.Text(2);
                if (!rows.IsNull(3)) info.play_date = rows.Text(3);
                if (!rows.IsNull(4)) info.poster = rows.Int(4, 0);
                if (!rows.IsNull(5)) info.backdrop = rows.Int(5, 0);
            }
        }
        snapshot.commit();
    } catch (const std::exception& error) {
        LogDatabaseError("GetTVSeriesInfos", error);
        return false;
    }

    for (const std::string& title : wanted) {
        const auto container = containerByTitle.find(title);
        if (container == containerByTitle.end()) continue;
        const int containerId = container->second;
        TVSeriesInfo info;
        const auto found = counted.find(containerId);
        // The counts are taken over first because this assignment replaces the whole info; meta_id
        // and the metadata's texts have to come after it.
        if (found != counted.end()) info = found->second;
        const auto link = metaIdByContainer.find(containerId);
        // Without a link the id is 0, as in the one-series form, and the test for 1 or more below
        // then skips the metadata.
        info.meta_id = link == metaIdByContainer.end() ? 0 : link->second;
        const auto meta = metas.find(info.meta_id);
        // Read only: the images' texts are copied out, the node is not changed.
        if (info.meta_id >= 1 && meta != metas.end()) ApplySeriesMeta(meta->second, info);
        out[title] = std::move(info);
    }
    AddProfilerSample("MediaManager_GetTVSeriesInfos", start);
    return true;
}

// Puts an album together from its container, its tracks' details and its metadata. Only a missing
// container makes it fail; the results of the helper calls are not checked, so an album whose
// totals cannot be read is still returned with the defaults in those fields.
bool MediaManager::GetMusicAlbumInfo(const std::string& title, MusicAlbumInfo& info) {
    VirtualObject container;
    if (!GetVirtualObjectWithContainerIdAndTitle(VirtualFolderId::MusicAlbum, title, container)) {
        Log().Log(1, "Cannot get music album container! %s", title.c_str());
        return false;
    }
    // Has to run before CompleteAlbumInfo, which fills the art and the date only where the tracks
    // gave none. It selects by the exact title as passed in, while the container was found
    // whatever the case of its ASCII letters.
    QueryMusicAlbumInfo(title, info);
    GetMusicAlbumGenresWithContainerId(container.id, info.genres);

    MetaDataInfo meta;
    const bool hasMeta = GetMusicAlbumMetaWithContainerId(container.id, meta);
    CompleteAlbumInfo(hasMeta ? &meta : nullptr, info);
    // Replaces the count from QueryMusicAlbumInfo. That one counted the objects whose details name
    // the album, this one counts the entries in the container, and the two can differ.
    info.track_count = static_cast<unsigned>(GetDirectChildrenCount(container.id));
    return true;
}

// The batch form of GetMusicAlbumInfo. It reads containers, totals, genres, metadata links,
// metadata rows and entry counts one after another in a single transaction, then puts the albums
// together from the maps. Titles without a container are logged and left out of `out`, which still
// counts as success. A failing statement returns false before `out` is touched.
bool MediaManager::GetMusicAlbumInfos(const std::vector<std::string>& titles,
                                      std::map<std::string, MusicAlbumInfo>& out) {
    const auto start = Clock::now();
    DBInterface* db = GetDBInterface();
    soci::connection_pool* pool = db == nullptr ? nullptr : db->GetConnectionPool(true);
    if (pool == nullptr) return false;
    if (titles.empty()) return true;

    std::vector<std::string> wanted(titles);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    // The titles go in with their case as given, since the list serves two queries: the container
    // lookup lowers it in SQL, while the totals compare it exactly.
    const std::string titleList = JsonListText(wanted);

    // Each step is one statement over the whole list; every map keeps what
    // the single-album reads would take: the first row per key.
    std::map<std::string, int> containerByLowered;
    std::map<std::string, MusicAlbumInfo> totals;
    std::map<int, std::set<std::string>> genres;
    std::map<int, int> metaIdByContainer;
    std::map<int, MetaDataInfo> metas;
    std::map<int, unsigned> trackCounts;
    try {
        StatementCache& statements = db->GetStatementCache();
        soci::session sql(*pool);
        soci::transaction snapshot(sql);
        {
            // In the order the one-album lookup meets them (its index), so
            // titles differing only in case find the same container.
            NativeRows rows(statements, sql,
                            "SELECT id, lower(title) FROM virtual_objects "
                            " WHERE parent_id = ?1 "
                            "   AND lower(title) IN (SELECT lower(value) FROM json_each(?2))");
            rows.BindInt64(1, VirtualFolderId::MusicAlbum);
            rows.BindText(2, titleList);
            while (rows.Step()) containerByLowered.emplace(rows.Text(1), rows.Int(0, -1));
        }
        std::vector<int> containers;
        for (const auto& found : containerByLowered) containers.push_back(found.second);
        // Used by the genre, link and count queries alike, so they all cover the same containers.
        const std::string containerList = JsonListText(SortedUnique(containers));
        {
            // Every object whose details name the album, whatever its artist.
            NativeRows rows(statements, sql,
                            "SELECT d.album, count(*) track_count, d.genre, "
                            "       ifnull(sum(d.duration),0) duration, d.artist, "
                            "       ifnull(sum(d.play_count),0) play_count, max(d.play_date) play_date, "
                            "       avg(d.rating) rating, max(d.album_art_url) album_art_url, "
                            "       min(d.date_added) date_added, d.year "
                            "  FROM object_details d JOIN objects o ON d.object_id = o.id "
                            " WHERE d.album IN (SELECT value FROM json_each(?1)) "
                            " GROUP BY d.album");
            rows.BindText(1, titleList);
            while (rows.Step()) {
                MusicAlbumInfo info;
                info.title = rows.Text(0);
                // The numbers are read as text and converted here in the same way as in
                // QueryMusicAlbumInfo, so that both forms of the call turn a row into the same
                // values.
                info.track_count = static_cast<unsigned>(std::atoi(rows.Text(1, "0").c_str()));
                // Genre, artist and year are neither grouped nor aggregated. SQLite takes such
                // columns from a row of the group, so an album with several artists shows one of
                // them.
                info.genre = rows.Text(2);
                info.duration = static_cast<unsigned>(std::atoi(rows.Text(3, "0").c_str()));
                info.artist = rows.Text(4);
                info.play_count = std::atoi(rows.Text(5, "0").c_str());
                info.play_date = rows.Text(6, "0");
                // avg() ignores unrated tracks and is NULL when no track has a rating, which gives
                // 0.0 here.
                info.rating = std::atof(rows.Text(7, "0.0").c_str());
                info.album_art = rows.Text(8);
                info.date_added = rows.Text(9);
                info.year = rows.Int(10, 0);
                // The map's pair builds its key before its value, so the title is copied before
                // `info` is moved away.
                totals.emplace(info.title, std::move(info));
            }
        }
        {
            NativeRows rows(statements, sql,
                            "SELECT v.parent_id, o.genre FROM virtual_objects v "
                            "  LEFT JOIN object_details o ON v.object_id = o.object_id "
                            " WHERE v.parent_id IN (SELECT value FROM json_each(?1))");
            rows.BindText(1, containerList);
            while (rows.Step()) {
                // genres[...] makes the container's entry on first use, so a container whose
                // tracks have no genre text gets none, and its album keeps an empty list. The set
                // also merges a genre that many tracks repeat.
                if (!rows.IsNull(1)) SplitGenres(rows.Text(1), genres[rows.Int(0, -1)]);
            }
        }
        {
            NativeRows rows(statements, sql,
                            "SELECT album_id, meta_id FROM album_meta "
                            " WHERE album_id IN (SELECT value FROM json_each(?1)) "
                            " ORDER BY album_id, meta_id");
            rows.BindText(1, containerList);
            while (rows.Step()) {
                const int album = rows.Int(0, -1);
                // The rows come sorted by meta_id, so the lowest stored link of a container wins.
                // A NULL link is kept as 0 and sends the container to the search below.
                if (metaIdByContainer.count(album) == 0) metaIdByContainer[album] = rows.Int(1, 0);
            }
        }
        std::vector<int> unlinked;
        for (int container : containers) {
            const auto link = metaIdByContainer.find(container);
            // A stored link of 0 counts as no link at all, so it is looked for again through the
            // tracks.
            if (link == metaIdByContainer.end() || link->second == 0) unlinked.push_back(container);
        }
        if (!unlinked.empty()) {
            // No stored link: the album row is the grandparent of the active
            // track metadata of the container's entries.
            NativeRows rows(statements, sql,
                            "SELECT v.parent_id, m2.parent_id FROM virtual_objects v "
                            "  JOIN object_meta o ON v.object_id = o.object_id "
                            "  JOIN metadata m1 ON o.meta_id = m1.id "
                            "  JOIN metadata m2 ON m1.parent_id = m2.id "
                            " WHERE v.parent_id IN (SELECT value FROM json_each(?1)) "
                            "   AND o.active = 'true' "
                            " GROUP BY v.parent_id, o.meta_id "
                            " ORDER BY v.parent_id, o.meta_id");
            rows.BindText(1, JsonListText(unlinked));
            std::set<int> seen;
            while (rows.Step()) {
                const int container = rows.Int(0, -1);
                // Only the first row of a container is considered, the one with the lowest track
                // metadata id. If its grandparent is NULL, later rows are passed over and the
                // container stays without metadata.
                if (!seen.insert(container).second) continue;
                if (!rows.IsNull(1)) metaIdByContainer[container] = rows.Int(1, 0);
            }
        }
        std::vector<int> metaIds;
        for (const auto& link : metaIdByContainer) {
            // Containers still at 0 after both searches have nothing to load.
            if (link.second != 0) metaIds.push_back(link.second);
        }
        ReadMetadataRows(statements, sql, metaIds, metas);
        CountChildren(statements, sql, containerList,
                      [&](int container, unsigned count) { trackCounts[container] = count; });
        snapshot.commit();
    } catch (const std::exception& error) {
        LogDatabaseError("GetMusicAlbumInfos", error);
        return false;
    }

    std::set<int> usedMetas;
    for (const std::string& title : wanted) {
        // The key was made by SQLite's lower(), so the title must be folded by the same rule.
        // "Live" and "LIVE" find one container this way, but each gets the totals of its own
        // spelling, because `totals` is keyed by the exact text.
        const auto container = containerByLowered.find(LowerAscii(title));
        if (container == containerByLowered.end()) {
            Log().Log(1, "Cannot get music album container! %s", title.c_str());
            continue;
        }
        const int containerId = container->second;
        MusicAlbumInfo info;
        const auto total = totals.find(title);
        if (total != totals.end()) {
            info = total->second;
        } else {
            // No track names the album: the totals of no rows.
            info.play_date = "0";
        }
        const auto names = genres.find(containerId);
        // A set is walked in sorted order, so the genres come out sorted and without repeats, as
        // in the one-album form.
        if (names != genres.end()) info.genres.assign(names->second.begin(), names->second.end());
        const MetaDataInfo* meta = nullptr;
        // Declared outside the block that fills it, because `meta` points to it and is used by
        // CompleteAlbumInfo after that block has ended.
        MetaDataInfo copy;
        const auto link = metaIdByContainer.find(containerId);
        if (link != metaIdByContainer.end()) {
            const auto row = metas.find(link->second);
            if (row != metas.end()) {
                // The rows' JSON is shared: each album reads its own copy.
                copy = usedMetas.insert(row->first).second ? row->second : row->second.DeepCopy();
                meta = &copy;
            }
        }
        CompleteAlbumInfo(meta, info);
        const auto count = trackCounts.find(containerId);
        // As in GetMusicAlbumInfo, the container's entry count replaces the count from the tracks'
        // details. A container missing from trackCounts had no entries, hence the 0.
        info.track_count = count == trackCounts.end() ? 0 : count->second;
        out[title] = std::move(info);
    }
    AddProfilerSample("MediaManager_GetMusicAlbumInfos", start);
    return true;
}

// Fills the fields that come from the tracks' details. The query groups nothing, so it returns one
// row even for an album that no track names: the sums and the count are then 0, the texts are
// empty and play_date is "0". GetMusicAlbumInfos sets the same "0" by hand because its grouped
// query returns no row in that case.
bool MediaManager::QueryMusicAlbumInfo(const std::string& title, MusicAlbumInfo& info) {
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        std::string album = title;
        // The numeric columns are fetched as text and converted after the query, so that
        // ColumnText can handle NULL for all of them in one way. The year is the exception and has
        // its own test below.
        std::string trackCount, albumTitle, genre, duration, artist, playCount, playDate, rating,
            albumArt, dateAdded;
        int year = 0;
        soci::indicator trackCountInd = soci::i_null, albumInd = soci::i_null,
                        genreInd = soci::i_null, durationInd = soci::i_null,
                        artistInd = soci::i_null, playCountInd = soci::i_null,
                        playDateInd = soci::i_null, ratingInd = soci::i_null,
                        albumArtInd = soci::i_null, dateAddedInd = soci::i_null,
                        yearInd = soci::i_null;
        // Every object whose details name this album, whatever its artist.
        sql << "SELECT count(*) track_count, d.album, d.genre, "
               "       ifnull(sum(d.duration),0) duration, d.artist, "
               "       ifnull(sum(d.play_count),0) play_count, max(d.play_date) play_date, "
               "       avg(d.rating) rating, max(d.album_art_url) album_art_url, "
               "       min(d.date_added) date_added, d.year "
               "  FROM object_details d LEFT JOIN objects o ON d.object_id = o.id "
               " WHERE o.id IS NOT NULL AND d.album = :album",
            soci::into(trackCount, trackCountInd), soci::into(albumTitle, albumInd),
            soci::into(genre, genreInd), soci::into(duration, durationInd),
            soci::into(artist, artistInd), soci::into(playCount, playCountInd),
            soci::into(playDate, playDateInd), soci::into(rating, ratingInd),
            soci::into(albumArt, albumArtInd), soci::into(dateAdded, dateAddedInd),
            soci::into(year, yearInd), soci::use(album, "album");
        if (!sql.got_data()) return true;
        info.album_art = ColumnText(albumArt, albumArtInd, "");
        info.artist = ColumnText(artist, artistInd, "");
        info.date_added = ColumnText(dateAdded, dateAddedInd, "");
        info.duration = static_cast<unsigned>(std::atoi(ColumnText(duration, durationInd, "0").c_str()));
        info.genre = ColumnText(genre, genreInd, "");
        info.play_count = std::atoi(ColumnText(playCount, playCountInd, "0").c_str());
        // max() over no dates is NULL and becomes "0", so an album that was not played has the
        // text "0" here rather than an empty one.
        info.play_date = ColumnText(playDate, playDateInd, "0");
        info.rating = std::atof(ColumnText(rating, ratingInd, "0.0").c_str());
        info.title = ColumnText(albumTitle, albumInd, "");
        info.track_count =
            static_cast<unsigned>(std::atoi(ColumnText(trackCount, trackCountInd, "0").c_str()));
        info.year = yearInd == soci::i_ok ? year : 0;
    } catch (const std::exception& e) {
        Log().Log(1, "Exception caught in GetMusicAlbumInfo: %s\n", e.what());
        return false;
    }
    return true;
}

// Gathers the genres of a container's entries, splitting each comma-separated text into names. The
// names are added to the end of `genres`, so a caller that wants just this container's must pass
// an empty list. On an error the list is left as it was.
bool MediaManager::GetMusicAlbumGenresWithContainerId(int containerId,
                                                      std::vector<std::string>& genres) {
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    std::set<std::string> names;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        std::string text;
        soci::indicator indicator = soci::i_null;
        soci::statement statement =
            (sql.prepare << "SELECT o.genre FROM virtual_objects v "
                            "  LEFT JOIN object_details o ON v.object_id = o.object_id "
                            " WHERE v.parent_id = :parent_id "
                            "   AND 1=1",
             soci::into(text, indicator), soci::use(containerId, "parent_id"));
        statement.execute();
        // Every fetch refills the same `text` and `indicator`, so a row has to be used up before
        // the next fetch.
        while (statement.fetch()) {
            // The LEFT JOIN keeps entries without a detail row, and their genre is NULL; for those
            // `text` holds nothing that belongs to the row.
            if (indicator != soci::i_ok) continue;
            size_t from = 0;
            // The same splitting as in SplitGenres: empty pieces are dropped, blanks are kept, and
            // a change to one of the two should be made in both so that the one-album and the
            // batch view agree.
            while (from <= text.size()) {
                const size_t comma = text.find(',', from);
                const size_t end = comma == std::string::npos ? text.size() : comma;
                if (end > from) names.insert(text.substr(from, end - from));
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
        }
    } catch (const std::exception& e) {
        Log().Log(1, "[%s] soci_error: %s\n",
                  "ZORVA::MediaManager::GetMusicAlbumGenresWithContainerId", e.what());
        return false;
    }
    genres.insert(genres.end(), names.begin(), names.end());
    return true;
}

// Fills in cover, thumbnails, photo count and totals of one photo album, all over one session. An
// album without photos is still a success. If a query throws, the fields set before it keep their
// new values although the call returns false.
bool MediaManager::GetPhotoAlbumInfo(int containerId, PhotoAlbumInfo& info) {
    VirtualObject container;
    if (!GetVirtualObject(containerId, container)) {
        Log().Log(1, "Photo album doesn't exist! container_id: %d", containerId);
        return false;
    }
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        // soci::use binds to a variable rather than to a constant, and the variable must live
        // until the statement has run; two statements below share this one.
        int deleted = MediaStatusDeleted;
        std::string cover;
        soci::indicator coverInd = soci::i_null;
        sql << "SELECT o.filepath FROM virtual_objects v LEFT JOIN objects o "
               "    ON v.object_id = o.id "
               " WHERE v.parent_id = :container_id "
               "   AND o.id IS NOT NULL "
               "   AND o.status != :deleted LIMIT 1",
            soci::into(cover, coverInd), soci::use(containerId, "container_id"),
            soci::use(deleted, "deleted");
        // The query has no ORDER BY, so the cover is whichever photo that is not deleted SQLite
        // meets first. If there is none, info.original stays as the caller passed it.
        if (sql.got_data() && coverInd == soci::i_ok) info.original = cover;

        std::string thumbnail;
        std::string small;
        // Missing thumbnails do not fail the album: the two fields are left alone and the counts
        // are read all the same.
        if (MakePhotoAlbumArt(container.title, info.original, thumbnail, small)) {
            info.thumbnail = thumbnail;
            info.thumbnail_small = small;
        }

        long long count = 0;
        // Uses the same conditions as the cover query, so the count covers the photos the cover
        // may be chosen from. The test on o.id drops entries that have no object, such as
        // sub-containers.
        sql << "SELECT count(*) FROM virtual_objects v LEFT JOIN objects o "
               "    ON v.object_id = o.id "
               " WHERE v.parent_id = :container_id "
               "   AND o.id IS NOT NULL "
               "   AND o.status != :deleted",
            soci::into(count), soci::use(containerId, "container_id"),
            soci::use(deleted, "deleted");
        info.photo_count = static_cast<unsigned>(count);

        std::string dateAdded, playDate;
        double rating = 0.0;
        soci::indicator dateInd = soci::i_null, ratingInd = soci::i_null,
                        playInd = soci::i_null;
        sql << "SELECT max(d.date_added), max(d.rating), max(play_date) "
               "  FROM virtual_objects v LEFT JOIN object_details d "
               "    ON v.object_id = d.object_id "
               " WHERE v.parent_id = :container_id "
               "   AND d.id IS NOT NULL",
            soci::into(dateAdded, dateInd), soci::into(rating, ratingInd),
            soci::into(playDate, playInd), soci::use(containerId, "container_id");
        // The aggregates return a row even for an empty album, so the indicators and not got_data
        // decide which fields are set.
        if (sql.got_data()) {
            if (dateInd == soci::i_ok) info.date_added = dateAdded;
            if (ratingInd == soci::i_ok) info.rating = rating;
            if (playInd == soci::i_ok) info.play_date = playDate;
        }
    } catch (const std::exception& e) {
        Log().Log(1, "[%s] soci_error: %s\n", "ZORVA::MediaManager::GetPhotoAlbumInfo",
                  e.what());
        return false;
    }
    return true;
}

// Makes sure an album's two square thumbnails exist in a cache folder named after its title and
// returns their paths. The output paths are set at the very end, so a false return leaves both as
// they were.
bool MediaManager::MakePhotoAlbumArt(const std::string& albumTitle, const std::string& coverPath,
                                     std::string& thumbnailPath,
                                     std::string& smallThumbnailPath) {
    // The title names a folder: one safe component that cannot leave the
    // cache folder.
    const std::string name = AlbumArtFolderName("", albumTitle);
    if (name.empty()) return false;
    const std::string folder =
        JoinPath(GetPhotoCacheDir("album_art", kMediaServerAppName), name);
    if (!CheckCreateDirectory(folder)) return false;

    const std::string thumb = JoinPath(folder, "thumb.jpg");
    const std::string small = JoinPath(folder, "thumb_small.jpg");
    // Checked once for both sizes. An empty path and a file that is gone are treated alike: no
    // thumbnail is made, but ones made earlier are still used.
    const bool haveCover = !coverPath.empty() && IsValidFile(coverPath);
    for (const auto& target : {std::make_pair(thumb, kPhotoAlbumThumbSize),
                               std::make_pair(small, kPhotoAlbumSmallThumbSize)}) {
        // A thumbnail on disk is kept, so the costly scaling runs once per file. If the large one
        // was made and the small one failed, the next call finds the large one and makes just the
        // small one.
        if (Exists(target.first) || !haveCover) continue;
        if (!GenerateSquareThumbnail(coverPath, target.first, target.second)) {
            Log().Log(1, "[MediaManager] failed to generate thumbnail for '%s'", coverPath.c_str());
            return false;
        }
    }
    thumbnailPath = thumb;
    smallThumbnailPath = small;
    return true;
}

// --- Children and recent objects ---------------------------------------------------

bool MediaManager::GetDirectChildren(int containerId, const std::string& keyword,
                                     std::vector<int>& ids) {
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    std::string lowered = keyword;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which the bytes of UTF-8 text can be as plain char.
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Lowering comes first, then escaping, then the outer wildcards, which must stay unescaped.
    // Ab_c becomes %ab\_c%. An empty keyword gives %%, which matches any title that is not NULL
    // and so lists the whole container.
    std::string pattern = "%" + EscapeLike(lowered) + "%";
    // Ids are collected here first, so that an error halfway through the fetches does not leave
    // part of the result in the caller's list.
    std::vector<int> found;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        int id = 0;
        soci::statement statement =
            (sql.prepare << "SELECT id FROM virtual_objects "
                            " WHERE parent_id = :parent_id "
                            "   AND lower(title) LIKE :pattern ESCAPE '\\'",
             soci::into(id), soci::use(containerId, "parent_id"), soci::use(pattern, "pattern"));
        statement.execute();
        while (statement.fetch()) found.push_back(id);
    } catch (const std::exception& e) {
        Log().Log(1, "Exception caught in GetDirectChildren: %s", e.what());
        return false;
    }
    ids.insert(ids.end(), found.begin(), found.end());
    return true;
}

// Counts the entries directly below a container, sub-containers included. An error also gives 0,
// so the caller cannot tell a failed count from an empty container.
int MediaManager::GetDirectChildrenCount(int containerId) {
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return 0;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        int count = 0;
        sql << "SELECT COUNT(*) FROM virtual_objects v WHERE v.parent_id = ?", soci::into(count),
            soci::use(containerId);
        return sql.got_data() ? count : 0;
    } catch (const std::exception& e) {
        Log().Log(1, "Exception caught in MediaManager::GetDirectChildrenCount: %s\n", e.what());
        return 0;
    }
}

// Lists the entries whose object has the given status, or, when `op` is "!", those whose object
// has another one; any other `op` means equal. `op` only picks one of two fixed statements and
// does not become part of the SQL. The ids are sorted by title and appended to `ids`, which stays
// unchanged on failure.
bool MediaManager::GetDirectChildrenByStatus(std::vector<int>& ids, int containerId, int status,
                                             const std::string& op) {
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    // Sub-containers (object id -1) are listed whatever the status.
    const char* const statementText =
        op == "!" ? "SELECT v.id FROM virtual_objects v LEFT JOIN objects o "
                    "    ON v.object_id = o.id "
                    " WHERE v.parent_id = :parent_id "
                    "   AND ((o.id > 0 AND o.status != :status) OR v.object_id = -1) "
                    " ORDER BY v.title"
                  : "SELECT v.id FROM virtual_objects v LEFT JOIN objects o "
                    "    ON v.object_id = o.id "
                    " WHERE v.parent_id = :parent_id "
                    "   AND ((o.id > 0 AND o.status = :status) OR v.object_id = -1) "
                    " ORDER BY v.title";
    std::vector<int> found;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        int id = 0;
        // Both statements use the same two parameter names, so one set of bindings fits whichever
        // was picked.
        soci::statement statement = (sql.prepare << statementText, soci::into(id),
                                     soci::use(containerId, "parent_id"),
                                     soci::use(status, "status"));
        statement.execute();
        while (statement.fetch()) found.push_back(id);
    } catch (const std::exception& e) {
        Log().Log(1, "Exception caught in MediaManager::GetDirectChildrenByStatus: %s\n",
                  e.what());
        return false;
    }
    ids.insert(ids.end(), found.begin(), found.end());
    return true;
}

// Runs the query behind the three recent lists. The statement must return one integer column, the
// object id, and use the parameters :since and :deleted, because exactly these are bound. It must
// also bring the rows in the wanted order, since the limit cuts off whatever comes later.
// `function` serves the error log.
bool MediaManager::QueryRecentObjects(const char* function, const char* statementText,
                                      std::vector<int>& ids, const std::string& since,
                                      int limit) {
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    std::vector<int> found;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        int id = 0;
        std::string from = since;
        int deleted = MediaStatusDeleted;
        soci::statement statement = (sql.prepare << statementText, soci::into(id),
                                     soci::use(from, "since"), soci::use(deleted, "deleted"));
        statement.execute();
        while (statement.fetch()) {
            found.push_back(id);
            // The limit is applied while fetching, so rows beyond it are not read. A limit of 20
            // stops after the twentieth id; 0 or a negative one means no limit. The test comes
            // after the push, which is why limits below 1 must be ruled out first.
            if (limit >= 1 && found.size() >= static_cast<size_t>(limit)) break;
        }
    } catch (const std::exception& e) {
        Log().Log(1, "[%s] soci_error: %s", function, e.what());
        return false;
    }
    // Reached after a complete read, so on an error the caller's list has gained nothing.
    ids.insert(ids.end(), found.begin(), found.end());
    return true;
}

// Objects played after `since`, the latest first. The comparison is strict, unlike in the two
// lists below, so passing the newest known play date back as `since` does not return that object
// again. Objects without a play date drop out because a comparison with NULL is not true.
bool MediaManager::GetRecentPlayedObjects(std::vector<int>& ids, const std::string& since,
                                          int limit) {
    return QueryRecentObjects("ZORVA::MediaManager::GetRecentPlayedObjects",
                              "SELECT o.id FROM objects o LEFT JOIN object_details d "
                              "    ON o.id = d.object_id "
                              " WHERE d.play_date > :since "
                              "   AND o.status != :deleted "
                              " ORDER BY d.play_date DESC",
                              ids, since, limit);
}

bool MediaManager::GetRecentUpdatedObjects(std::vector<int>& ids, const std::string& since,
                                           int limit) {
    const auto start = Clock::now();
    // The name :since stands twice in this statement but is bound once: SQLite treats equal names
    // as one parameter. An object without a detail row can still match through its own update
    // time. It then comes last, because the order uses the detail's time and SQLite sorts NULL as
    // the smallest value.
    if (!QueryRecentObjects("ZORVA::MediaManager::GetRecentUpdatedObjects",
                            "SELECT o.id FROM objects o LEFT JOIN object_details d "
                            "    ON o.id = d.object_id "
                            " WHERE (d.update_time >= :since OR o.update_time >= :since) "
                            "   AND o.status != :deleted "
                            " ORDER BY d.update_time DESC",
                            ids, since, limit)) {
        return false;
    }
    AddProfilerSample("MediaManager_GetRecentUpdatedObjects", start);
    return true;
}

bool MediaManager::GetRecentAddedObjects(std::vector<int>& ids, const std::string& since,
                                         int limit) {
    const auto start = Clock::now();
    // This list runs from the oldest date to the newest, the reverse of the other two, so with a
    // limit it holds the first objects added from `since` on. An object added exactly at `since`
    // is included.
    if (!QueryRecentObjects("ZORVA::MediaManager::GetRecentAddedObjects",
                            "SELECT o.id FROM objects o LEFT JOIN object_details d "
                            "    ON o.id = d.object_id "
                            " WHERE d.date_added >= :since "
                            "   AND o.status != :deleted "
                            " ORDER BY d.date_added",
                            ids, since, limit)) {
        return false;
    }
    AddProfilerSample("MediaManager_GetRecentAddedObjects", start);
    return true;
}

// Finds an entry of a container by title, whatever the case of its ASCII letters.
// GetMusicAlbumInfo uses it to get from an album title to its container. If several titles differ
// only in case, the first one SQLite meets is taken, and the batch form relies on meeting them in
// the same order.
bool MediaManager::GetVirtualObjectWithContainerIdAndTitle(int containerId,
                                                           const std::string& title,
                                                           VirtualObject& node) {
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        std::string wanted = title;
        int id = -1, parentId = -1, classId = 0, objectId = -1;
        std::string nodeTitle, updateTime;
        soci::indicator idInd = soci::i_null, parentInd = soci::i_null,
                        classInd = soci::i_null, objectInd = soci::i_null,
                        titleInd = soci::i_null, timeInd = soci::i_null;
        // Both sides go through SQLite's own lower(), so the title needs no folding beforehand and
        // the two cannot follow different rules. Letters outside ASCII must match exactly.
        sql << "SELECT id, parent_id, class_id, object_id, title, update_time "
               "  FROM virtual_objects "
               " WHERE parent_id = :parent_id "
               "   AND lower(title) = lower(:title) "
               " LIMIT 1",
            soci::into(id, idInd), soci::into(parentId, parentInd), soci::into(classId, classInd),
            soci::into(objectId, objectInd), soci::into(nodeTitle, titleInd),
            soci::into(updateTime, timeInd), soci::use(containerId, "parent_id"),
            soci::use(wanted, "title");
        if (!sql.got_data()) return false;
        // Starts from a fresh record and takes over the columns that are not NULL, so a gap in the
        // row shows the record's default. `node` is assigned as a whole at the end and stays as it
        // was when nothing is found or the query fails.
        VirtualObject row;
        if (idInd == soci::i_ok) row.id = id;
        if (parentInd == soci::i_ok) row.parent_id = parentId;
        if (classInd == soci::i_ok) row.class_id = classId;
        if (objectInd == soci::i_ok) row.object_id = objectId;
        if (titleInd == soci::i_ok) row.title = nodeTitle;
        if (timeInd == soci::i_ok) row.update_time = updateTime;
        node = row;
    } catch (const std::exception& e) {
        Log().Log(1, "[%s] soci_error: %s",
                  "ZORVA::MediaManager::GetVirtualObjectWithContainerIdAndTitle", e.what());
        return false;
    }
    return true;
}

}  // namespace ZORVA
