// The Media service's handlers: listings, details, counts, search, recent
// lists, metadata, updates and deletes. The dispatch is in MediaService.cpp.
#include <soci/soci.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Logger.h"
#include "Profiler.h"
#include "Utils.h"
#include "ZNetwork/HttpClient.h"
#include "database/DBInterface.h"
#include "database/MediaRecords.h"
#include "database/NativeRows.h"
#include "database/RecordColumns.h"
#include "database/StatementCache.h"
#include "database/VirtualFolderTree.h"
#include "library/manager/MediaManager.h"
#include "services/LogText.h"
#include "services/MediaService.h"

namespace ZORVA {

namespace {

constexpr int64_t kDefaultPageSize = 20;
// Used when a request for a recent list names no "since".
constexpr int64_t kRecentDays = 7;
// Folder trees are a few levels deep; a deeper walk means a loop in a damaged
// table.
constexpr int kMaxSearchDepth = 64;
// How often a long listing looks whether its client is still there.
constexpr int64_t kRowsBetweenChecks = 64;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The media manager's background work waits while a listing runs.
class BackgroundPause {
public:
    // Pauses overlap: Browse holds one while BrowseCategory, called from it, takes another, and
    // listings on other threads add theirs. Each pause is paired with one resume, on early returns
    // too.
    BackgroundPause() { MediaManager::GetInstance().PauseBackgroundTasks(); }
    ~BackgroundPause() { MediaManager::GetInstance().ResumeBackgroundTasks(); }
    BackgroundPause(const BackgroundPause&) = delete;
    BackgroundPause& operator=(const BackgroundPause&) = delete;
};

// A fresh profiler table for one listing, folded back on every exit. The
// profiler's scopes are process-wide, so opening one, and the sample, report
// and fold that close it, each run under the service's lock; the listing
// between them reads its own snapshot and runs beside other listings. Scopes
// of listings that overlap nest in whatever order they close, and every
// sample still ends in the table below them.
class ProfilerScope {
public:
    // The lock covers just the push, not the life of the scope, so other listings can run
    // meanwhile. The mutex is held by reference and must outlive this object.
    explicit ProfilerScope(std::mutex& lock) : lock_(lock)
    {
        std::lock_guard<std::mutex> hold(lock_);
        Profiler::Instance().PushScope();
    }
    ~ProfilerScope()
    {
        std::lock_guard<std::mutex> hold(lock_);
        Profiler::Instance().PopScope();
    }
    // Records the listing's sample and logs the report while no other
    // listing opens or closes its scope.
    void Finish(const char* name, double seconds)
    {
        // Runs while the scope is still open, so the sample is in the table before the destructor
        // folds it back. The lock is released on return; the destructor takes it again, and a
        // std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> hold(lock_);
        Profiler::Instance().AddSample(name, seconds);
        // The whole table (a line per timed step) only when tracing; otherwise
        // the listing's own time, so that browsing does not flood the log.
        Logger& log = Logger::Instance();
        if (log.level.load() >= LogLevelTrace)
            log.Log(LogLevelLog, "Profiling report: %s", Profiler::Instance().Report().c_str());
        else
            log.Log(LogLevelLog, "Profiling report: %s %.1f ms", name, seconds * 1000.0);
    }
    ProfilerScope(const ProfilerScope&) = delete;
    ProfilerScope& operator=(const ProfilerScope&) = delete;

private:
    std::mutex& lock_;
};

// A missing member and an empty one both give "". Callers that must tell them apart ask HasKey or
// GetString themselves.
std::string StringMember(const JsonObject& data, const std::string& key)
{
    std::string text;
    data.GetString(key, text);
    return text;
}

constexpr double kMaxRating = 5.0;

// The whole text is one decimal number (no blanks, no hex, no "nan").
bool ParseDecimal(const std::string& text, double& value)
{
    const char* end = text.data() + text.size();
    // from_chars ignores the locale and skips no blanks. Parsing has to stop exactly at the end of
    // the text: "4.5" passes, "4.5x" and "4e0" stop early, and " 4" or "+4" fail at the first
    // character.
    const auto parsed = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    return !text.empty() && parsed.ec == std::errc() && parsed.ptr == end;
}

// Ratings are stars from 0 to 5; a client may send the number as JSON or as
// decimal text (a form or a query). False for anything else.
bool ReadRating(const JsonObject& changes, double& rating)
{
    // The type is asked so that the integer branch takes JSON integers alone; text such as "4"
    // falls through to the stricter ParseDecimal.
    const JsonType kind = changes.GetType("rating");
    int64_t whole = 0;
    std::string text;
    if (changes.GetDouble("rating", rating)) {
    } else if ((kind == JsonTypeInt || kind == JsonTypeInt64) && changes.GetInt64("rating", whole)) {
        rating = static_cast<double>(whole);
    } else if (changes.GetString("rating", text)) {
        if (!ParseDecimal(text, rating))
            return false;
    } else {
        return false;
    }
    // Both ends are included: 0 and 5 pass, -1 and 5.5 do not.
    return std::isfinite(rating) && rating >= 0.0 && rating <= kMaxRating;
}

bool IsFullMode(const JsonObject& data)
{
    // Exactly "basic" selects the short form; a missing mode or any other text means full details.
    return StringMember(data, "mode") != "basic";
}

bool IsRemote(const JsonObject& data)
{
    int64_t remote = 0;
    return data.GetInt64("remote", remote) && remote != 0;
}

// Whether the member is an integer that 64 bits cannot hold: a JSON number
// beyond them, or decimal digits that did not read as one.
bool BeyondInt64(const JsonObject& data, const std::string& key)
{
    // Meaningful only after GetInt64 has failed for the same key, as in PagingValue: an unsigned
    // value that reads here must then lie above the signed range. For a plain 5 this would answer
    // true.
    uint64_t unsignedValue = 0;
    if (data.GetUInt64(key, unsignedValue))
        return true;
    // The constant is 2 to the power 63, the first value past the largest signed 64-bit integer.
    double number = 0;
    if (data.GetDouble(key, number))
        return std::fabs(number) >= 9223372036854775808.0;
    std::string text;
    if (!data.GetString(key, text))
        return false;
    // Blanks and one sign are skipped, then a digit is looked for. "-99999999999999999999" counts
    // as beyond the range, while "abc" does not and gets the caller's fallback.
    size_t at = text.find_first_not_of(" \t\n\v\f\r");
    if (at != std::string::npos && (text[at] == '+' || text[at] == '-'))
        ++at;
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

// Paging values are unsigned 32-bit, so -1 (the front-end's "no limit") reads
// as 4294967295. Numbers beyond that range count as that largest value.
int64_t PagingValue(const JsonObject& data, const std::string& key, int64_t fallback)
{
    int64_t value = 0;
    if (!data.GetInt64(key, value))
        return BeyondInt64(data, key) ? static_cast<int64_t>(UINT32_MAX) : fallback;
    // The cast keeps the low 32 bits: -1 becomes 4294967295 and -20 becomes 4294967276.
    if (value < 0)
        return static_cast<int64_t>(static_cast<uint32_t>(value));
    // With start and limit both held to 32 bits, their sum is at most 8589934590 and cannot
    // overflow the 64-bit arithmetic of the paging links.
    return std::min<int64_t>(value, UINT32_MAX);
}

std::string LowerAscii(std::string text)
{
    // Only A to Z change, whatever the locale, so the bytes of multi-byte UTF-8 characters stay
    // intact.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The request path with the request's own members and a new start and limit.
std::string PageLink(const ServiceRequest& request, int64_t start, int64_t limit)
{
    // A deep copy, because copies of a request share their data and the handler still reads it.
    // The category and folder members go, since the path in front of the "?" already names them;
    // other members, such as "mode", carry over to the next page.
    JsonObject query = JsonObject::FromValue(request.data.DeepCopy());
    query.RemoveKey("_category");
    query.RemoveKey("_container_id");
    query.SetInt64("start", start);
    query.SetInt64("limit", limit);
    return request.uri + "?" + JsonToFormData(query);
}

// What the listings learnt about the folders they read lately, one table per
// read connection: the number of a folder's entries (counting "Music/All
// Music" walks the whole library) and where its pages start (OFFSET steps
// over every entry before the page). A connection's data_version changes
// whenever another connection has committed; its table then starts afresh.
class FolderIndex {
public:
    // The sort key (object_id, id) of a folder's entry.
    struct Key {
        long long objectId = 0;
        long long id = 0;
    };

    bool FindTotal(const void* connection, long long version, int folder, long long& total)
    {
        // The lock is held until the value is copied out, because Current returns a pointer into a
        // table that another thread's store may clear.
        std::lock_guard<std::mutex> hold(mutex_);
        const Known* known = Current(connection, version);
        if (known == nullptr)
            return false;
        const auto found = known->totals.find(folder);
        if (found == known->totals.end())
            return false;
        total = found->second;
        return true;
    }

    void StoreTotal(const void* connection, long long version, int folder, long long total)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        Renewed(connection, version).totals[folder] = total;
    }

    bool FindStart(const void* connection, long long version, int folder, int64_t offset, Key& key)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        const Known* known = Current(connection, version);
        if (known == nullptr)
            return false;
        // The offset must match exactly. A client that changes its page size may ask for an offset
        // nobody stored, and the page is then read by OFFSET.
        const auto found = known->starts.find({folder, offset});
        if (found == known->starts.end())
            return false;
        key = found->second;
        return true;
    }

    void StoreStart(const void* connection, long long version, int folder, int64_t offset, const Key& key)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        Renewed(connection, version).starts[{folder, offset}] = key;
    }

private:
    // Limits one connection's totals and starts taken together.
    static constexpr size_t kMostEntries = 1024;
    struct Known {
        long long version = -1;
        std::map<int, long long> totals;
        std::map<std::pair<int, int64_t>, Key> starts;
    };

    // Call with mutex_ held. A table of another version counts as absent but is not cleared here;
    // that happens at the next store.
    const Known* Current(const void* connection, long long version) const
    {
        const auto known = byConnection_.find(connection);
        return known == byConnection_.end() || known->second.version != version ? nullptr : &known->second;
    }

    // Call with mutex_ held. Totals and starts are cleared together, since a commit can change
    // both. A full table is emptied rather than trimmed: once it holds 1024 entries, the next
    // store starts again with one, and later requests fill it anew.
    Known& Renewed(const void* connection, long long version)
    {
        Known& known = byConnection_[connection];
        if (known.version != version || known.totals.size() + known.starts.size() >= kMostEntries) {
            known.totals.clear();
            known.starts.clear();
            known.version = version;
        }
        return known;
    }

    std::mutex mutex_;
    std::map<const void*, Known> byConnection_;
};

FolderIndex& KnownFolders()
{
    static FolderIndex index;
    return index;
}

// One page of a folder's entries in the order the folder lists them, and the
// number of all of them, read together so that both see the same rows.
bool ReadFolderPage(int folder, int64_t start, int64_t limit, int64_t& total, std::vector<VirtualObject>& rows)
{
    DBInterface* db = MediaManager::GetInstance().GetDBInterface();
    soci::connection_pool* pool = db == nullptr ? nullptr : db->GetConnectionPool(true);
    if (pool == nullptr)
        return false;
    try {
        // Every page runs these: they stay prepared on each pooled connection.
        StatementCache& statements = db->GetStatementCache();
        // Waits for a free pooled connection. The transaction is declared after the session, so on
        // an exception it is rolled back before the connection returns to the pool.
        soci::session sql(*pool);
        soci::transaction snapshot(sql);
        // Read inside the snapshot: the version of exactly the rows read.
        long long version = -1;
        {
            NativeRows pragma(statements, sql, "PRAGMA data_version");
            if (pragma.Step())
                version = pragma.Int64(0, -1);
        }
        // The backend belongs to the pooled connection, not to this session object, so its address
        // names the same connection again in later requests.
        const void* connection = sql.get_backend();
        FolderIndex& known = KnownFolders();
        long long count = 0;
        // A stored total of 0 is a hit as well, so an empty folder is not counted again. The
        // version was read on this same connection, as data_version values of different
        // connections cannot be compared.
        if (!known.FindTotal(connection, version, folder, count)) {
            NativeRows counted(statements, sql, "SELECT COUNT(*) FROM virtual_objects WHERE parent_id = :parent_id");
            counted.BindInt64(1, folder);
            if (counted.Step())
                count = counted.Int64(0, 0);
            known.StoreTotal(connection, version, folder, count);
        }
        total = count;
        // A limit of 0, or a start at or past the end, still succeeds: the total is set and no row
        // is read.
        if (limit > 0 && start < total) {
            // One entry more than the page: where the next page starts.
            const long long most = std::min<int64_t>(limit, total - start) + 1;
            FolderIndex::Key key;
            // The first page needs no key. With 45 entries and a limit of 20, page one asks for 21
            // rows and stores the key of the 21st under offset 20; the request for start 20 then
            // seeks straight to it. The last page asks for 6 rows and gets 5.
            const bool keyed = start > 0 && known.FindStart(connection, version, folder, start, key);
            // The comparison uses the same two columns as the sort and includes equality, so the
            // stored entry comes first on the page. Folder entries (object_id NULL or -1) sort
            // before any stored key, whose object_id is above 0, so seeking skips none that belong
            // after it.
            NativeRows page(statements, sql,
                            keyed ? "SELECT * FROM virtual_objects WHERE parent_id = :parent_id "
                                    "AND (object_id, id) >= (:object_id, :id) "
                                    "ORDER BY object_id, id LIMIT :limit"
                                  : "SELECT * FROM virtual_objects WHERE parent_id = :parent_id "
                                    "ORDER BY object_id, id LIMIT :limit OFFSET :start");
            page.BindInt64(1, folder);
            // Parameters are bound by position, and the two statements order them differently: the
            // limit is fourth with a key and second without.
            if (keyed) {
                page.BindInt64(2, key.objectId);
                page.BindInt64(3, key.id);
                page.BindInt64(4, most);
            } else {
                page.BindInt64(2, most);
                page.BindInt64(3, start);
            }
            while (page.Step())
                rows.push_back(page.ReadVirtualObject());
            // A NULL object_id reads as -1 too, and NULLs sort apart: only
            // entries with an object mark a start. Kept: where this page and
            // the next one start.
            if (start > 0 && !rows.empty() && rows.front().object_id > 0)
                known.StoreStart(connection, version, folder, start, {rows.front().object_id, rows.front().id});
            // More rows than the limit means that the extra one came. It belongs to the next page
            // and is removed from this one.
            if (static_cast<int64_t>(rows.size()) > limit) {
                // This refers into rows, so its key has to be stored before pop_back destroys the
                // entry.
                const VirtualObject& next = rows.back();
                if (next.object_id > 0)
                    known.StoreStart(connection, version, folder, start + limit, {next.object_id, next.id});
                rows.pop_back();
            }
        }
        // Nothing was written; the commit ends the read snapshot.
        snapshot.commit();
    } catch (const std::exception& error) {
        Logger::Instance().Log(LogLevelError, "[MediaService] Cannot list folder %d: %s", folder,
                               LogText(error.what()).c_str());
        // total and rows may be partly filled by now, so the caller must not use them after false.
        return false;
    }
    return true;
}

// The folder's entries that are folders themselves (no object: -1, or NULL
// in an older file). Each half of the statement is one index range, so a
// folder that lists the whole library costs no more than a small one.
bool ReadChildFolders(int folder, std::vector<VirtualObject>& rows)
{
    DBInterface* db = MediaManager::GetInstance().GetDBInterface();
    soci::connection_pool* pool = db == nullptr ? nullptr : db->GetConnectionPool(true);
    if (pool == nullptr)
        return false;
    try {
        soci::session sql(*pool);
        VirtualObject row;
        // The halves cannot overlap, because a NULL is never equal to -1, so UNION ALL lists no
        // row twice.
        soci::statement statement =
            (sql.prepare << "SELECT * FROM virtual_objects WHERE parent_id = :folderA AND object_id IS NULL "
                            "UNION ALL "
                            "SELECT * FROM virtual_objects WHERE parent_id = :folderB AND object_id = -1 "
                            "ORDER BY id",
             soci::use(folder, "folderA"), soci::use(folder, "folderB"), soci::into(row));
        // Executes without fetching; each fetch then fills row.
        statement.execute(false);
        while (statement.fetch()) {
            rows.push_back(row);
            // A new object for the next fetch, so that no value of the previous row can linger in
            // it.
            row = VirtualObject();
        }
    } catch (const std::exception& error) {
        Logger::Instance().Log(LogLevelError, "[MediaService] Cannot list the folders of %d: %s", folder,
                               LogText(error.what()).c_str());
        // Rows fetched before the failure stay in the vector.
        return false;
    }
    return true;
}

}  // namespace

int MediaService::BrowseCategory(const ServiceRequest& request, ServiceResponse& response)
{
    BackgroundPause pause;
    std::string category;
    // A route supplies the category, as for "movie/ready"; a command from the table, such as
    // "music/album", is itself the category.
    if (!request.data.GetString("_category", category))
        category = LowerAscii(request.command);  // commands are matched in any case

    // An object id outranks a folder id: "pictures/album/30/99" shows object 99 and does not look
    // at folder 30.
    if (request.data.HasKey("_id"))
        return BrowseItem(request, response);

    int container = 0;
    if (!request.data.GetInt("_container_id", container)) {
        // "music/album" becomes a listing of folder 7. The category is blanked because
        // BrowseContainer would otherwise demand that folder 7 be a child of folder 7. The deep
        // copy keeps these changes out of the caller's request.
        ServiceRequest inner(request);
        inner.data = JsonObject::FromValue(request.data.DeepCopy());
        inner.data.SetString("_category", "");
        inner.data.SetInt("_container_id", GetCategoryContainerId(category));
        return BrowseContainer(inner, response);
    }
    // Here the category stays: "music/album/120" lists folder 120 only if its parent is folder 7.
    return BrowseContainer(request, response);
}

int MediaService::Browse(const ServiceRequest& request, ServiceResponse& response)
{
    BackgroundPause pause;
    const bool hasId = request.data.HasKey("_id");
    // An "_id" outranks both folder members, and a request with none of the three also ends in
    // BrowseItem, which reports the missing id.
    if (request.data.HasKey("_category") && !hasId) {
        BrowseCategory(request, response);
    } else if (request.data.HasKey("_container_id") && !hasId) {
        ServiceRequest inner(request);
        inner.data = JsonObject::FromValue(request.data.DeepCopy());
        // No category reaches this branch; the empty text lets BrowseContainer take a folder under
        // any parent.
        inner.data.SetString("_category", "");
        BrowseContainer(inner, response);
    } else {
        BrowseItem(request, response);
    }
    // The handlers' own codes are dropped. What went wrong is already in the reply as text, which
    // an error code would replace with the host's general message.
    return kServiceOk;
}

bool MediaService::MakeEntry(const VirtualObject& row, bool full, bool remote, JsonObject& entry,
                             const PageSummaries& summaries)
{
    MediaManager& media = MediaManager::GetInstance();
    // An item's entry is its media detail, and a failure there leaves the row out of the listing.
    // Everything below builds a folder entry, which is always made, with or without a summary.
    if (IsItemClass(row.class_id) && row.object_id != -1)
        return media.GetMediaDetail(row.object_id, entry, full, remote);

    entry = row.ToJsonObject();
    // The row's id is sent as "container_id", the number a client browses next; "object_id" is
    // dropped, so a client can tell a folder from an item.
    entry.RemoveKey("id");
    entry.RemoveKey("object_id");
    entry.SetInt("container_id", row.id);
    entry.SetString("title", row.title);
    entry.SetString("update_time", row.update_time);
    switch (row.class_id) {
    case ObjectClassMusicAlbum: {
        if (summaries.albums != nullptr) {
            // A map that is present is final for the page: an album missing from it gets a plain
            // entry, not a query of its own.
            const auto found = summaries.albums->find(row.title);
            if (found != summaries.albums->end())
                entry.Merge(found->second.ToJsonObject());
            break;
        }
        MusicAlbumInfo album;
        if (media.GetMusicAlbumInfo(row.title, album))
            entry.Merge(album.ToJsonObject());
        break;
    }
    case ObjectClassPhotoAlbum: {
        PhotoAlbumInfo album;
        // Looked up by folder id, unlike the music albums and series, which go by title. Photo
        // albums have no page-wide read, so each costs its own call.
        if (media.GetPhotoAlbumInfo(row.id, album))
            entry.Merge(album.ToJsonObject());
        break;
    }
    case ObjectClassVideoAlbum: {
        TVSeriesInfo series;
        bool found = false;
        if (summaries.series != nullptr) {
            // Same rule as for the albums: with a map there is no second lookup for a title it
            // lacks.
            const auto known = summaries.series->find(row.title);
            found = known != summaries.series->end();
            if (found)
                series = known->second;
        } else {
            found = media.GetTVSeriesInfo(row.title, series);
        }
        if (found) {
            entry.Merge(series.ToJsonObject());
            JsonObject images;
            if (entry.GetObject("images", images))
                media.PrepareImageUrls(images, remote);
        }
        break;
    }
    default:
        break;
    }
    std::string albumArt;
    // Comes after the switch, so that an album_art text brought in by a merged summary is turned
    // into an object too.
    if (entry.GetString("album_art", albumArt)) {
        JsonObject art;
        art.SetString("original", albumArt);
        media.PrepareImageUrls(art, remote);
        entry.SetObject("album_art", art);
    }
    return true;
}

int MediaService::BrowseContainer(const ServiceRequest& request, ServiceResponse& response)
{
    // Declared first and therefore destroyed last, so the profiler scope stays open for the whole
    // listing and closes on every return.
    ProfilerScope scope(lock_);
    const auto started = Clock::now();
    MediaManager& media = MediaManager::GetInstance();
    const JsonObject& data = request.data;

    int containerId = 0;
    if (!data.GetInt("_container_id", containerId)) {
        response.SetError("Missing '_container_id' in request data!");
        return kServiceInvalidData;
    }

    // Ends every exit that has answered: the profiler sample and report.
    auto finish = [&]() {
        scope.Finish("BrowseContainer", SecondsSince(started));
        return kServiceOk;
    };
    // A client that has given up (its time limit ran out; a retry may follow)
    // gets no more work done for it.
    auto abandoned = [&]() {
        // A true result has already put the error into the reply, so the caller has nothing left
        // to do but return finish(). The test stands between the costly steps and inside the long
        // loops, since a running query is not interrupted.
        if (!request.Abandoned())
            return false;
        Logger::Instance().Log(LogLevelLog, "[MediaService] Listing of %d stopped: its client has gone", containerId);
        response.SetError("Request abandoned!");
        return true;
    };

    VirtualObject folder;
    bool found = media.GetVirtualObject(containerId, folder);
    // The lookup reported success but delivered another folder. It is repeated once after a short
    // wait, and the second answer is used without comparing the ids again.
    if (found && folder.id != containerId) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Logger::Instance().Log(LogLevelLog, "HACK! Try to get virtual object again! container_id: %d", containerId);
        folder = VirtualObject();
        found = media.GetVirtualObject(containerId, folder);
    }
    if (!found) {
        // A folder that is not there is an ordinary answer: finish() returns kServiceOk, so the
        // client gets this text instead of the host's general error.
        response.SetError("Container doesn't exists!");
        return finish();
    }

    const std::string category = StringMember(data, "_category");
    // Guards paths such as "music/album/120": the folder has to sit directly below the category's
    // own folder.
    if (!category.empty() && folder.parent_id != GetCategoryContainerId(category)) {
        response.SetError("Not a direct children of category!");
        return finish();
    }

    // Signed, so that the arithmetic of the paging links cannot wrap.
    const int64_t start = PagingValue(data, "start", 0);
    const int64_t limit = PagingValue(data, "limit", kDefaultPageSize);
    const std::string status = StringMember(data, "_status");
    const bool full = IsFullMode(data);
    const bool remote = IsRemote(data);

    // Only the page's rows are read: folders such as "Music/All Music" hold
    // the whole library.
    int64_t total = 0;
    std::vector<VirtualObject> page;
    // With a status the matching ids are fetched whole and only the page's rows are read one by
    // one. Without one, ReadFolderPage lets the database cut the page. "movie/!ready" arrives here
    // with "_op" set to "!" and "_status" to "ready".
    if (!status.empty()) {
        std::vector<int> ids;
        if (!media.GetDirectChildrenByStatus(ids, containerId, ParseMediaStatus(status),
                                             StringMember(data, "_op"))) {
            response.SetError("Internal error!");
            return finish();
        }
        total = static_cast<int64_t>(ids.size());
        // With 45 ids, start 40 and limit 20 this reads indexes 40 to 44. A limit of 0 reads
        // nothing, though total still tells how many there are.
        for (int64_t index = start; limit != 0 && index < total && index - start < limit; ++index) {
            if ((index - start) % kRowsBetweenChecks == 0 && abandoned())
                return finish();
            VirtualObject row;
            // A row that has vanished since the ids were read is skipped; the page gets shorter
            // while total still counts it.
            if (media.GetVirtualObject(ids[static_cast<size_t>(index)], row))
                page.push_back(row);
        }
    } else if (!ReadFolderPage(containerId, start, limit, total, page)) {
        response.SetError("Internal error!");
        return finish();
    }

    response.SetStatus("success");
    response.body.SetInt("container_id", containerId);
    response.body.SetInt("class_id", folder.class_id);
    response.body.SetString("title", folder.title);
    response.body.SetString("update_time", folder.update_time);
    // A folder may stand for an object itself; only then is there a date to report, and a failed
    // lookup just omits it.
    if (folder.object_id != -1) {
        MediaObjectDetail detail;
        if (media.GetObjectDetail(folder.object_id, detail))
            response.body.SetString("date_added", detail.date_added);
    }

    if (abandoned())
        return finish();

    // The items' details come in a few statements for the whole page.
    std::vector<int> itemIds;
    for (const VirtualObject& row : page) {
        if (IsItemClass(row.class_id) && row.object_id != -1)
            itemIds.push_back(row.object_id);
    }
    std::map<int, JsonObject> details;
    // A failed batch is no error: batched turns false and the loop below reads each item through
    // MakeEntry instead. A page without items counts as batched and costs no query.
    const bool batched = itemIds.empty() || media.GetMediaDetails(itemIds, details, full, remote);
    // And the albums' and series' summaries ("Music/Album" lists thousands).
    std::vector<std::string> albumTitles;
    std::vector<std::string> seriesTitles;
    for (const VirtualObject& row : page) {
        if (row.class_id == ObjectClassMusicAlbum)
            albumTitles.push_back(row.title);
        else if (row.class_id == ObjectClassVideoAlbum)
            seriesTitles.push_back(row.title);
    }
    // summaries points into these two maps, so they must live until the last MakeEntry call. When
    // a batch read fails its pointer stays null, and MakeEntry then reads that kind of folder
    // singly.
    std::map<std::string, MusicAlbumInfo> albums;
    std::map<std::string, TVSeriesInfo> series;
    PageSummaries summaries;
    if (albumTitles.empty() || media.GetMusicAlbumInfos(albumTitles, albums))
        summaries.albums = &albums;
    if (seriesTitles.empty() || media.GetTVSeriesInfos(seriesTitles, series))
        summaries.series = &series;
    if (abandoned())
        return finish();

    // Objects whose details have been handed out already. It separates a repeated object, which is
    // read again, from one the batch did not find, which is left out.
    std::set<int> used;
    JsonArray entries;
    // Starts at the page's offset, so the "count" sent is the position after the last entry, not
    // the page's size: start 20 with 20 entries gives 40.
    int64_t count = start;
    size_t rowsDone = 0;
    for (const VirtualObject& row : page) {
        if (++rowsDone % kRowsBetweenChecks == 0 && abandoned())
            return finish();
        JsonObject entry;
        bool made = false;
        if (batched && IsItemClass(row.class_id) && row.object_id != -1) {
            const auto detail = details.find(row.object_id);
            if (detail != details.end()) {
                entry = detail->second;
                // Taken out of the map once used, so that a second row naming the object cannot be
                // given the same details.
                details.erase(detail);
                used.insert(row.object_id);
                made = true;
            } else if (used.count(row.object_id) != 0) {
                // A page naming one object twice gets two entries of their own.
                made = MakeEntry(row, full, remote, entry, summaries);
            }
        } else {
            // Folders come here, and items too when the batch failed.
            made = MakeEntry(row, full, remote, entry, summaries);
        }
        // A row that yields no entry does not advance the count.
        if (made && entries.Append(entry))
            ++count;
    }

    response.body.SetInt64("total", total);
    response.body.SetInt64("count", count);
    // count includes start, so a first page never satisfies this and omits both values; start 20
    // with limit 20 and count 40 sends them.
    if (limit != 0 && limit < count) {
        response.body.SetInt64("start", start);
        response.body.SetInt64("limit", limit);
    }
    response.SetDataArray(entries);

    // A link is given only when it leads somewhere else: with a limit of 0
    // every link would name this same empty page again.
    if (total != 0 && limit < total) {
        // For start 10 and limit 20 the previous page is start 0 with limit 10, so it ends where
        // this page begins. For start 20, limit 20 and 45 entries the next page starts at 40; from
        // there no next link is given. With a limit of 0 the paging object is sent empty.
        JsonObject paging;
        if (start != 0 && limit != 0)
            paging.SetString("previous", PageLink(request, std::max<int64_t>(start - limit, 0), std::min(start, limit)));
        if (limit != 0 && start + limit < total)
            paging.SetString("next", PageLink(request, std::min(start + limit, total), std::min(limit, total - start)));
        response.body.SetObject("paging", paging);
    }
    return finish();
}

int MediaService::BrowseItem(const ServiceRequest& request, ServiceResponse& response)
{
    const auto started = Clock::now();
    const JsonObject& data = request.data;
    int id = 0;
    if (!data.GetInt("_id", id)) {
        response.SetError("Missing '_id' in request data!");
        return kServiceInvalidData;
    }
    const bool remote = IsRemote(data);
    const std::string property = StringMember(data, "_property");
    JsonObject detail;
    // A property named by the route, as in "12/rating", is answered alone. Otherwise the full
    // detail is sent, whatever "mode" says.
    if (!property.empty()) {
        if (MediaManager::GetInstance().GetMediaProperty(id, property, detail, remote)) {
            response.SetData(detail);
            response.SetStatus("success");
        } else {
            response.SetError("Cannot get media property!");
        }
    } else if (MediaManager::GetInstance().GetMediaDetail(id, detail, true, remote)) {
        response.SetData(detail);
        response.SetStatus("success");
    } else {
        response.SetError("Cannot get media detail!");
    }
    Profiler::Instance().AddSample("BrowseItem", SecondsSince(started));
    // A lookup that failed is told in the reply's text; only a missing id gives an error code.
    return kServiceOk;
}

int MediaService::Count(const ServiceRequest& request, ServiceResponse& response)
{
    int container = 0;
    std::string category;
    // A folder id outranks a category, which is looked up only when no readable id was given.
    if (!request.data.GetInt("_container_id", container)) {
        if (!request.data.GetString("_category", category)) {
            response.SetError("Missing _container_id!");
            return kServiceInvalidData;
        }
        container = GetCategoryContainerId(category);
    }
    response.SetStatus("success");
    response.body.SetInt("container_id", container);
    response.body.SetInt("count", MediaManager::GetInstance().GetDirectChildrenCount(container));
    return kServiceOk;
}

bool MediaService::SearchContainer(int folder, const std::string& keyword, JsonArray& results, bool full,
                                   bool remote, int depth)
{
    MediaManager& media = MediaManager::GetInstance();
    // The search is for the text as typed: a candidate whose title does not
    // hold it literally ("%" and "_" are no wildcards here) is dropped.
    const std::string wanted = LowerAscii(keyword);
    // The library proposes candidates among the direct children; the loop then drops folder rows,
    // titles that fail the literal test and objects without details. An object listed in several
    // folders is reported once for each.
    std::vector<int> ids;
    media.GetDirectChildren(folder, keyword, ids);
    for (int id : ids) {
        VirtualObject row;
        if (!media.GetVirtualObject(id, row) || row.object_id == -1)
            continue;
        // Case is ignored for A to Z only. An empty keyword is found in any title and so drops
        // nothing.
        if (LowerAscii(row.title).find(wanted) == std::string::npos)
            continue;
        JsonObject detail;
        if (media.GetMediaDetail(row.object_id, detail, full, remote))
            results.Append(detail);
    }

    // A folder at the depth limit still reports its own items, but its subfolders are not entered.
    if (depth < kMaxSearchDepth) {
        std::vector<VirtualObject> children;
        // The result is not checked: a failed read has logged itself, and the subfolders read up
        // to then are still searched.
        ReadChildFolders(folder, children);
        for (const VirtualObject& child : children) {
            // A folder listed as its own child would otherwise be searched again at each level
            // down to the limit. Longer loops are ended by the depth limit.
            if (child.id == folder)
                continue;
            // Each subfolder fills an array of its own, so that its results can be given a folder
            // id before they join the others.
            JsonArray found;
            if (!SearchContainer(child.id, keyword, found, full, remote, depth + 1))
                continue;
            for (size_t i = 0; i < found.Size(); ++i) {
                JsonObject entry;
                if (!found.GetObject(i, entry))
                    continue;
                // Set again at each level on the way up. An item in folder 120 below folder 7
                // first gets 120 and then, in a search that began above 7, ends with 7: the direct
                // subfolder through which it was found. Items lying directly in the searched
                // folder get no such member here.
                entry.SetInt("container_id", child.id);
                results.Append(entry);
            }
        }
    }
    // Looks at the whole array, so it tells what this call found only because callers pass an
    // empty one.
    return results.Size() != 0;
}

int MediaService::Search(const ServiceRequest& request, ServiceResponse& response)
{
    const JsonObject& data = request.data;
    std::string keyword;
    // "_keyword" is tried first, and "keyword" counts only without it.
    if (!data.GetString("_keyword", keyword) && !data.GetString("keyword", keyword)) {
        response.SetError("Invalid request data! Missing 'keyword'");
        return kServiceInvalidData;
    }
    int container = 0;
    std::string category;
    // "search/12" brings a folder id, "search/movie" a category; with neither there is nowhere to
    // begin.
    if (!data.GetInt("_container_id", container)) {
        if (!data.GetString("_category", category)) {
            response.SetError("Invalid request data!");
            return kServiceInvalidData;
        }
        container = GetCategoryContainerId(category);
    }

    JsonArray results;
    if (SearchContainer(container, keyword, results, IsFullMode(data), IsRemote(data), 0)) {
        response.SetStatus("success");
        response.body.SetInt("container_id", container);
        response.SetDataArray(results);
    } else {
        // Finding nothing is reported as an error text, yet the call succeeds and the reply still
        // carries the keyword and a count of 0.
        response.SetError("no results");
    }
    response.body.SetString("keyword", keyword);
    response.body.SetInt("count", static_cast<int>(results.Size()));
    return kServiceOk;
}

int MediaService::Recent(const ServiceRequest& request, ServiceResponse& response)
{
    MediaManager& media = MediaManager::GetInstance();
    // Three commands share this handler. Commands are matched in any case, so the text is lowered
    // before it is compared below.
    const std::string command = LowerAscii(request.command);
    // A client's own "since" is passed on as sent. The default reaches back 7 * 24 * 3600 = 604800
    // seconds from now.
    std::string since = StringMember(request.data, "since");
    if (since.empty())
        since = FormatUtcIso(Now() - kRecentDays * 24 * 3600);
    // Stays 0 when not given, which the loop below treats as no limit, like any negative number.
    int limit = 0;
    request.data.GetInt("limit", limit);

    std::vector<int> ids;
    bool listed = false;
    if (command == "recent/played")
        listed = media.GetRecentPlayedObjects(ids, since, limit);
    else if (command == "recent/updated")
        listed = media.GetRecentUpdatedObjects(ids, since, limit);
    else
        listed = media.GetRecentAddedObjects(ids, since, limit);
    if (!listed) {
        response.SetError("Error to GetRecentMediaObjects");
        return kServiceOk;
    }

    JsonArray entries;
    for (int id : ids) {
        // Counts finished entries rather than ids, so an id skipped for a missing object does not
        // use up the limit.
        if (limit >= 1 && entries.Size() >= static_cast<size_t>(limit))
            break;
        MediaObject object;
        if (!media.GetObject(id, object)) {
            Logger::Instance().Log(LogLevelWarn, "Object doesn't exists: %d", id);
            continue;
        }
        JsonObject entry;
        entry.SetInt("object_id", id);
        entry.SetInt("status", static_cast<int>(object.status));
        MediaObjectDetail detail;
        // Without a detail record the entry is still sent, with just its id and status.
        if (media.GetObjectDetail(id, detail)) {
            entry.SetString("title", detail.title);
            entry.SetString("cover_art", detail.album_art_url);
            entry.SetDouble("rating", detail.rating);
            // Played and added entries carry the date their list is about; updated ones get no
            // date.
            if (command == "recent/played")
                entry.SetString("play_date", detail.play_date);
            else if (command == "recent/added")
                entry.SetString("date_added", detail.date_added);
        } else {
            Logger::Instance().Log(LogLevelWarn, "Cannot get ObjectDetail: %d", id);
        }
        entries.Append(entry);
    }
    response.body.SetString("since", since);
    response.body.SetInt("count", static_cast<int>(entries.Size()));
    response.SetStatus("success");
    response.SetDataArray(entries);
    return kServiceOk;
}

int MediaService::Meta(const ServiceRequest& request, ServiceResponse& response)
{
    // The same routes serve reading and writing, told apart by the method alone. A DELETE on
    // "12/meta/7" ends in the error below.
    if (request.method == "GET")
        return GetMetaData(request, response);
    if (request.method == "POST")
        return SetMetaData(request, response);
    const std::string message = "Invalid method: " + request.method;
    Logger::Instance().Log(LogLevelWarn, "%s", LogText(message).c_str());
    response.SetError(message);
    return kServiceInvalidCallback;
}

int MediaService::GetMetaData(const ServiceRequest& request, ServiceResponse& response)
{
    MediaManager& media = MediaManager::GetInstance();
    DBInterface* db = media.GetDBInterface();
    int objectId = 0;
    int metaId = 0;
    const bool hasObject = request.data.GetInt("_id", objectId);

    // From the narrowest request to the widest: a metadata id gives that one record, an object id
    // alone gives the object's links, and neither gives the tree.
    if (request.data.GetInt("_meta_id", metaId)) {
        MetaDataInfo meta;
        // With an object named, as in "12/meta/7", record 7 is shown only if it is linked to
        // object 12; "meta/7" shows it without that test. The null test comes first because the
        // last call goes through db.
        const bool found = db != nullptr && (!hasObject || media.HasObjectMeta(objectId, metaId)) &&
                           db->SelectMetaDataById(metaId, meta);
        if (found) {
            response.SetData(meta.ToJsonObject());
            response.SetStatus("success");
        } else {
            response.SetError("Metadata " + std::to_string(metaId) + " doesn't exist!");
        }
        return kServiceOk;
    }

    if (hasObject) {
        std::vector<ObjectMetaInfo> links;
        // A failed query and an object without links get the same answer.
        if (db == nullptr || !db->SelectObjectMetasByObjectId(objectId, links) || links.empty()) {
            response.SetError("No metadata found!");
            return kServiceOk;
        }
        JsonArray list;
        for (const ObjectMetaInfo& link : links) {
            JsonObject entry;
            entry.SetInt("meta_id", link.meta_id);
            entry.SetBool("active", link.active);
            entry.SetString("update_time", link.update_time);
            list.Append(entry);
        }
        response.SetDataArray(list);
        response.SetStatus("success");
        return kServiceOk;
    }

    ListMetaDataTree(response);
    return kServiceOk;
}

void MediaService::ListMetaDataTree(ServiceResponse& response)
{
    DBInterface* db = MediaManager::GetInstance().GetDBInterface();
    // Three levels: roots, their children, and those children's ids.
    auto node = [](int id) {
        JsonObject entry;
        entry.SetInt("id", id);
        return entry;
    };
    JsonArray roots;
    std::vector<int> rootIds;
    // Roots are the records whose parent id is 0. Without a database the reply is an empty list,
    // still marked as success.
    if (db != nullptr && db->SelectMetaDataByParentId(0, rootIds)) {
        for (int rootId : rootIds) {
            JsonObject root = node(rootId);
            std::vector<int> childIds;
            // One query runs for each root and another for each child. A query that fails leaves
            // "children" out, whereas one that succeeds with no ids gives an empty array.
            if (db->SelectMetaDataByParentId(rootId, childIds)) {
                JsonArray children;
                for (int childId : childIds) {
                    JsonObject child = node(childId);
                    std::vector<int> grandchildIds;
                    if (db->SelectMetaDataByParentId(childId, grandchildIds)) {
                        JsonArray grandchildren;
                        for (int grandchildId : grandchildIds)
                            grandchildren.Append(node(grandchildId));
                        child.SetArray("children", grandchildren);
                    }
                    children.Append(child);
                }
                root.SetArray("children", children);
            }
            roots.Append(root);
        }
    }
    response.SetDataArray(roots);
    response.SetStatus("success");
}

int MediaService::SetMetaData(const ServiceRequest& request, ServiceResponse& response)
{
    MediaManager& media = MediaManager::GetInstance();
    int objectId = 0;
    int metaId = 0;
    bool stored = false;
    // Both ids, as in "12/meta/7", switch the object's active record. Anything less, an object id
    // alone included, is taken as metadata to store.
    if (request.data.GetInt("_id", objectId) && request.data.GetInt("_meta_id", metaId)) {
        stored = media.SetActiveMeta(objectId, metaId);
    } else {
        MetaDataInfo meta;
        // Id and type are optional here: when absent, the record keeps its initial values. The
        // request's whole data becomes the content.
        request.data.GetInt("id", meta.id);
        request.data.GetString("type", meta.type);
        meta.data = request.data;
        stored = media.SaveMetaDataTree(meta);
    }
    // Success or failure is told by the status alone, without an error text.
    response.SetStatus(stored ? "success" : "error");
    return kServiceOk;
}

int MediaService::UpdateProperties(const ServiceRequest& request, ServiceResponse& response)
{
    MediaManager& media = MediaManager::GetInstance();
    const JsonObject& data = request.data;
    int id = 0;
    // The request's shape is checked before anything is changed; these early exits return a code
    // and leave no text in the reply.
    if (!data.GetInt("_id", id))
        return kServiceInvalidData;

    // A POST to "12/rating" with {"data": 4.5} is rewritten as {"_id": 12, "data": {"rating":
    // 4.5}} and handled by a second call, so both forms pass the same rating check. The rewritten
    // request has no "_property", so it goes no deeper.
    if (data.HasKey("_property")) {
        const std::string property = StringMember(data, "_property");
        JsonValue value;
        if (property.empty() || !data.GetValue("data", value))
            return kServiceInvalidData;
        JsonObject changes;
        changes.SetValue(property, value);
        JsonObject single;
        single.SetInt("_id", id);
        single.SetObject("data", changes);
        return UpdateProperties(ServiceRequest(request.service, request.command, single, request.method), response);
    }

    JsonObject changes;
    if (!data.GetObject("data", changes))
        return kServiceInvalidData;
    // Checked before the first write, so a bad rating refuses the whole request, other properties
    // included.
    if (changes.HasKey("rating")) {
        double rating = 0.0;
        if (!ReadRating(changes, rating)) {
            JsonValue given;
            changes.GetValue("rating", given);
            Logger::Instance().Log(LogLevelWarn, "[MediaService] Rating %s of object %d refused: ratings go from 0 to %g",
                                   LogText(given.AsString(), 64).c_str(), id, kMaxRating);
            response.SetError("Cannot update object: " + std::to_string(id));
            return kServiceOk;
        }
        // The manager stores numbers only.
        JsonObject checked = JsonObject::FromValue(changes.DeepCopy());
        // A rating sent as the text "4.5" becomes the number 4.5. It is set in a deep copy because
        // the request's data may be shared.
        checked.SetDouble("rating", rating);
        changes = checked;
    }
    // Tested after the rating, so a bad rating gets its own answer whatever state the manager is
    // in.
    if (media.GetState() != MediaManagerStateReady) {
        response.SetError("Cannot update media properties! MediaManager is not ready!");
        return kServiceOk;
    }
    if (!media.UpdateMediaProperties(id, changes)) {
        response.SetError("Cannot update object: " + std::to_string(id));
        return kServiceOk;
    }

    MediaObjectDetail detail;
    // Read for the series name. The object's update is already stored by now, and a failure here
    // does not undo it.
    if (!media.GetObjectDetail(id, detail)) {
        Logger::Instance().Log(LogLevelError, "Error: cannot get object_detail! object_id: %d", id);
        return kServiceInvalidCallback;
    }
    // A chosen poster or backdrop belongs to the whole series: every episode
    // listed in the series' folder gets it too.
    if (!detail.series.empty() && (changes.HasKey("poster") || changes.HasKey("backdrop"))) {
        Logger::Instance().Log(LogLevelLog, "[HACK] updating poster/backdrop of all episodes in series '%s'",
                               LogText(detail.series).c_str());
        VirtualObject seriesFolder;
        std::vector<VirtualObject> episodes;
        // The series' folder is found by its title below the folder that holds all series. If the
        // folder or its children cannot be read, that is logged and the reply still reports
        // success.
        if (!media.GetVirtualObjectWithContainerIdAndTitle(VirtualFolderId::VideoSeries, detail.series,
                                                           seriesFolder)) {
            Logger::Instance().Log(LogLevelError, "Error: series container doesn't exist! series: '%s'",
                                   LogText(detail.series).c_str());
        } else if (!media.GetChildObjects(seriesFolder.id, episodes)) {
            Logger::Instance().Log(LogLevelError, "Error: cannot get children of container: %d", seriesFolder.id);
        } else {
            // Rows without an object are passed over, and so is the object updated above. Results
            // are not checked, so one episode that fails does not hold up the rest.
            for (const VirtualObject& episode : episodes) {
                if (episode.object_id != -1 && episode.object_id != id)
                    media.UpdateMediaProperties(episode.object_id, changes);
            }
        }
    }
    // The object itself was updated, whatever became of its series.
    response.SetStatus("success");
    return kServiceOk;
}

int MediaService::DeleteMedia(const ServiceRequest& request, ServiceResponse& response)
{
    int id = -1;
    // -1 marks a row without an object elsewhere in this service, so it is refused as an id even
    // when sent outright.
    if (!request.data.GetInt("_id", id) || id == -1)
        return kServiceInvalidData;
    // The user's own deletion: the file stays, and a rescan must not bring
    // the object back.
    if (MediaManager::GetInstance().DeleteObjectByUser(id))
        response.SetStatus("success");
    else
        response.SetError("Cannot delete media object!");
    return kServiceOk;
}

}  // namespace ZORVA
