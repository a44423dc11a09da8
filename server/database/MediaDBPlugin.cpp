/*
 * Opens, creates and upgrades the SQLite media database and carries out the reads and writes of
 * its tables. Start runs InitDatabase, which settles the file's schema version before the pools
 * open, and then hands the interface to the manager through a callback. After that, reads lease a
 * connection from readOnlyPool, while writes go through RunWrite to RunWriteLogged, which takes
 * writeMutex and then a read-write connection. Hooks on the read-write connections notice
 * committed changes to objects and object_details and report them through calls.objectsChanged.
 * Database exceptions end here: they are logged and become false, -1 or an empty text.
 */
#include "database/MediaDBPlugin.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "FileSystem.h"
#include "Logger.h"
#include "Profiler.h"
#include "ProfilerTimer.h"
#include "Utils.h"
#include "database/DatabaseSchema.h"
#include "database/NativeRows.h"
#include "database/RecordColumns.h"
#include "database/SqlStatements.h"
#include "database/SqliteTransaction.h"
#include "database/VirtualFolderTree.h"

namespace ZORVA {

namespace {

// The deleted state of MediaStatus, bound into the clean-up statements.
constexpr int kStatusDeleted = 5;
// Ids of the two virtual folders that get an extra clean-up statement: DeleteInvalidGrandChildren
// compares its container with 14, DeleteInvalidChildren with 2305. If the folder tree numbered
// them differently, the extra statements would silently not run.
constexpr int kVideoSeriesFolder = 14;
constexpr int kVideoMoviesFolder = 2305;

// Page cache of each read-only connection, in KiB (SQLite's negative form).
// Ten of them would each grow to SQLite's 2 MiB otherwise: a reader that
// walks the library once (a virtual-folder pass over a scan's tracks, say)
// keeps its pages to the end of the server. Pages read again come from the
// system's file cache; browsing a library of 100,000 tracks ran as fast with
// it (4.3-5.0k requests/s at 5 connections), and the server held 5 MiB less.
constexpr int kReadOnlyCacheSize = -512;

// A writing operation's hold: the write mutex first, then a read-write
// connection; released in the opposite order.
struct WriteHold {
    // The declaration order of the members, not that of the initialiser list, decides the
    // sequence. A writer that waits for the mutex therefore does not occupy a pool connection
    // meanwhile, and the connection is back in the pool before the next writer may go on.
    std::unique_lock<std::mutex> lock;
    soci::session sql;
    WriteHold(std::mutex& mutex, soci::connection_pool& pool) : lock(mutex), sql(pool) {}
};

// Tells at compile time whether a record type has an `id` member: only then is the expression in
// the specialisation below well formed, and the specialisation is chosen. Insert asks this so that
// the template also compiles for a record without an id.
template <typename T, typename = void>
struct HasId : std::false_type {};
template <typename T>
struct HasId<T, std::void_t<decltype(std::declval<T&>().id)>> : std::true_type {};

// The elements of a braced list are evaluated from left to right, so the arguments meet the
// placeholders in the order given, whatever names the query uses. SOCI keeps references to them:
// they must live until the statement has run. An empty pack binds nothing.
template <typename... Args>
void BindByPosition(soci::details::prepare_temp_type& prep, const Args&... args) {
    (void)std::initializer_list<int>{((void)(prep, soci::use(args)), 0)...};
}

// The first row of `query` into `out`, with the values bound in order. `out`
// changes only when a whole row was read.
template <typename T, typename... Args>
bool ReadFirst(soci::session& sql, const std::string& query, T& out, const Args&... args) {
    // A local record takes the row, because SOCI fills its fields one after the other and a
    // failure halfway must not reach `out`. It is declared before the statement, which refers to
    // it until execution is over.
    T row;
    soci::details::prepare_temp_type prep = (sql.prepare << query);
    BindByPosition(prep, args...);
    prep, soci::into(row);
    soci::statement statement(prep);
    // With true, execute also fetches the first row at once; false then means that no row matched.
    // Further rows are never fetched.
    if (!statement.execute(true)) return false;
    out = std::move(row);
    return true;
}

// Every row of `query` appended to `out`; nothing is appended when a row fails.
template <typename T, typename... Args>
void ReadAll(soci::session& sql, const std::string& query, std::vector<T>& out,
             const Args&... args) {
    T row;
    soci::details::prepare_temp_type prep = (sql.prepare << query);
    BindByPosition(prep, args...);
    prep, soci::into(row);
    soci::statement statement(prep);
    // With false, execute only starts the query. Each fetch below then fills the same `row`, to
    // which the statement was bound before.
    statement.execute(false);
    std::vector<T> rows;
    while (statement.fetch()) {
        rows.push_back(std::move(row));
        // A moved-from record has unspecified contents. Starting again from the defaults keeps a
        // value of one row from showing up in the next.
        row = T();
    }
    out.insert(out.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
}

// For log lines only: "Select" becomes "ZORVA::MediaDBPlugin::Select".
std::string Qualified(const char* operation) {
    return std::string("ZORVA::MediaDBPlugin::") + operation;
}

// Logs at level 1 in the shape shared by the methods that add no text of their own. The operation
// is given without its class, since Qualified puts that in front.
void LogDbError(const char* operation, const std::exception& e) {
    Logger::Instance().Log(1, "[%s] soci_error: %s", Qualified(operation).c_str(), e.what());
}

// Hands the profiler the seconds since `start` as a fraction, 0.25 for 250 ms. The steady clock
// keeps a change of the system time out of the measurement.
void AddElapsedSample(const char* name, std::chrono::steady_clock::time_point start) {
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    Profiler::Instance().AddSample(name, elapsed.count());
}

// A LIKE pattern that finds `text` anywhere, with "\" as the escape character.
std::string ContainsPattern(const std::string& text) {
    // Example: the text "50%_a" becomes "%50\%\_a%", so its own percent sign and underscore match
    // only themselves. An empty text becomes "%%", which matches every title that is not NULL. The
    // query must name the escape character with ESCAPE, as SearchMediaWithTitle does.
    std::string pattern = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

// Binds a record's values to a cached statement by the names of its
// parameters, as the record's SOCI conversion writes them (an id of -1 as
// NULL; empty texts as NULL in details, kept in objects). A parameter the
// record has no value for (a column the record does not map) is NULL, as a
// SOCI statement leaves it.
class NamedBinder {
public:
    // Only borrows the statement: it neither resets nor finalises it, so the owner has to keep it
    // alive while values are bound.
    explicit NamedBinder(sqlite_api::sqlite3_stmt* statement) : statement_(statement) {}

    // SQLite counts parameters from 1 and reports their names with the leading sign, so
    // ":parent_id" is offered to the callback as "parent_id". A nameless parameter is offered as
    // an empty text. As each parameter is bound again, NULL included, a cached statement carries
    // nothing over from the record before.
    template <typename Bind>
    void ForEachParameter(Bind bind) {
        const int count = sqlite_api::sqlite3_bind_parameter_count(statement_);
        for (int i = 1; i <= count; ++i) {
            const char* name = sqlite_api::sqlite3_bind_parameter_name(statement_, i);
            const std::string column = name == nullptr ? "" : name + 1;
            // Has to be set before the callback runs, because Int, Id, Double and Text bind at
            // this index.
            index_ = i;
            if (!bind(column)) Check(sqlite_api::sqlite3_bind_null(statement_, i));
        }
    }
    void Int(int value) { Check(sqlite_api::sqlite3_bind_int(statement_, index_, value)); }
    // An id of -1 stands for a record not stored yet. Given NULL for an INTEGER PRIMARY KEY,
    // SQLite picks the id itself, and the inserting code reads it back afterwards.
    void Id(int value) {
        Check(value == -1 ? sqlite_api::sqlite3_bind_null(statement_, index_)
                          : sqlite_api::sqlite3_bind_int(statement_, index_, value));
    }
    void Double(double value) { Check(sqlite_api::sqlite3_bind_double(statement_, index_, value)); }
    void Text(const std::string& value, bool nullWhenEmpty) {
        if (nullWhenEmpty && value.empty()) {
            Check(sqlite_api::sqlite3_bind_null(statement_, index_));
            return;
        }
        using sqlite_api::sqlite3_destructor_type;  // named by SQLITE_TRANSIENT
        // SQLITE_TRANSIENT makes SQLite copy the text before the call returns. That is needed
        // because some values are temporaries, such as the decimal text of a file size, and are
        // gone before the statement steps.
        Check(sqlite_api::sqlite3_bind_text(statement_, index_, value.c_str(), static_cast<int>(value.size()),
                                            SQLITE_TRANSIENT));
    }

private:
    // Throws the same type as SOCI does, so a failed binding takes the same way as a failed
    // statement: to the savepoint handling of InsertObjectsAndDetails or to the handler in
    // RunWriteLogged.
    void Check(int result) {
        if (result != SQLITE_OK) throw soci::soci_error("Cannot bind value");
    }
    sqlite_api::sqlite3_stmt* statement_;
    int index_ = 0;
};

// Gives a cached statement the values of a media object. Only `id` turns -1 into NULL; parent_id
// and class_id are written as they are. The file size is bound as decimal text, 1048576 as
// "1048576". A column added to the insert statement needs a branch here, or it is stored as NULL
// without any error.
void BindObject(sqlite_api::sqlite3_stmt* raw, const MediaObject& in) {
    NamedBinder bind(raw);
    bind.ForEachParameter([&](const std::string& column) {
        if (column == "id") bind.Id(in.id);
        else if (column == "parent_id") bind.Int(in.parent_id);
        else if (column == "class_id") bind.Int(in.class_id);
        else if (column == "dvdid") bind.Text(in.dvdid, false);
        else if (column == "filesize") bind.Text(std::to_string(in.filesize), false);
        else if (column == "filepath") bind.Text(in.filepath, false);
        else if (column == "modification_time") bind.Text(in.modification_time, false);
        else if (column == "opensubtitle_hash") bind.Text(in.opensubtitle_hash, false);
        else if (column == "puid") bind.Text(in.puid, false);
        else if (column == "zhash") bind.Text(in.zhash, false);
        else if (column == "status") bind.Int(static_cast<int>(in.status));
        else if (column == "update_time") bind.Text(in.update_time, false);
        else return false;
        return true;
    });
}

// Gives a cached statement the values of an object's details. Numbers other than the id are
// written unchanged, including 0 and -1, so an unset number does not become NULL the way an empty
// text does. The names compared here have to equal the parameter names in both insert statements
// that InsertObjectsAndDetails may choose.
void BindDetail(sqlite_api::sqlite3_stmt* raw, const MediaObjectDetail& in) {
    NamedBinder bind(raw);
    bind.ForEachParameter([&](const std::string& column) {
        if (column == "id") bind.Id(in.id);
        else if (column == "object_id") bind.Int(in.object_id);
        else if (column == "artist") bind.Text(in.artist, true);
        else if (column == "album") bind.Text(in.album, true);
        else if (column == "album_art_url") bind.Text(in.album_art_url, true);
        else if (column == "backdrop") bind.Int(in.backdrop);
        else if (column == "bitrate") bind.Int(in.bitrate);
        else if (column == "create_time") bind.Text(in.create_time, true);
        else if (column == "creator") bind.Text(in.creator, true);
        else if (column == "classification") bind.Text(in.classification, true);
        else if (column == "date") bind.Text(in.date, true);
        else if (column == "date_added") bind.Text(in.date_added, true);
        else if (column == "description") bind.Text(in.description, true);
        else if (column == "duration") bind.Int(in.duration);
        else if (column == "episode") bind.Int(in.episode);
        else if (column == "genre") bind.Text(in.genre, true);
        else if (column == "language") bind.Text(in.language, true);
        else if (column == "long_desc") bind.Text(in.long_desc, true);
        else if (column == "media_id") bind.Int(in.media_id);
        else if (column == "play_count") bind.Int(in.play_count);
        else if (column == "play_date") bind.Text(in.play_date, true);
        else if (column == "poster") bind.Int(in.poster);
        else if (column == "publisher") bind.Text(in.publisher, true);
        else if (column == "relation") bind.Text(in.relation, true);
        else if (column == "release_date") bind.Text(in.release_date, true);
        else if (column == "restricted") bind.Text(in.restricted, true);
        else if (column == "rating") bind.Double(in.rating);
        else if (column == "rights") bind.Text(in.rights, true);
        else if (column == "season") bind.Int(in.season);
        else if (column == "series") bind.Text(in.series, true);
        else if (column == "title") bind.Text(in.title, true);
        else if (column == "track_no") bind.Int(in.track_no);
        else if (column == "update_time") bind.Text(in.update_time, true);
        else if (column == "year") bind.Int(in.year);
        else return false;
        return true;
    });
}

// Runs a cached statement that returns no rows.
void RunCached(StatementCache& cache, soci::session& sql, const std::string& query) {
    // Stepping until no row is left completes the statement. The savepoint commands of
    // InsertObjectsAndDetails run through here, since they are repeated for each pair and profit
    // from staying prepared.
    NativeRows statement(cache, sql, query);
    while (statement.Step()) {
    }
}

}  // namespace

// object_details gets explicit statements in place of the table's own. A detail that still has the
// id -1 is not inserted with this one: InsertObjectDetail and its relatives switch to
// SqlInsertObjectDetail for it.
MediaDBPlugin::Tables::Tables()
    : objectDetails("object_details", SqlInsertObjectDetailWithId, SqlUpdateObjectDetail, "", "") {}

// Leaves dbFile empty, and with an empty path InitDatabase returns false before it touches
// anything.
MediaDBPlugin::MediaDBPlugin() : MediaDBPlugin(nullptr, std::string(), kDefaultReadWritePoolSize) {}

MediaDBPlugin::MediaDBPlugin(const std::string& dbFile)
    : MediaDBPlugin(nullptr, dbFile, kDefaultReadWritePoolSize) {}

// A pool size of 0 or less is replaced by the default. The read-write pool is sized from the
// corrected member, hence `this->`: the parameter of the same name could still be -3, which as
// size_t would be an enormous number. The pools only get their size here; their connections are
// opened by InitConnectionPool and InitMemoryDatabase.
MediaDBPlugin::MediaDBPlugin(MediaManager* manager, const std::string& dbFile,
                             int readWritePoolSize)
    : MediaManagerPlugin(manager),
      dbFile(dbFile),
      readWritePoolSize(readWritePoolSize > 0 ? readWritePoolSize : kDefaultReadWritePoolSize),
      readWritePool(static_cast<size_t>(this->readWritePoolSize)),
      memoryPool(kMemoryPoolSize),
      readOnlyPool(kReadOnlyPoolSize) {}

// The body of a destructor runs before the members are destroyed, so the cached statements go
// while the connections in the pools still exist.
MediaDBPlugin::~MediaDBPlugin() {
    // SQLite closes no connection that still has statements.
    statements.Clear();
}

// Replaces the whole set of callbacks at once. The methods that use one copy it under callsMutex
// and call the copy after unlocking, so a callback of the old set may still be running, or even
// begin, shortly after this returns.
void MediaDBPlugin::SetManagerCalls(ManagerCalls newCalls) {
    std::lock_guard<std::mutex> lock(callsMutex);
    calls = std::move(newCalls);
}

// --- Plug-in ----------------------------------------------------------------

bool MediaDBPlugin::Start() {
    if (!InitDatabase()) {
        Logger::Instance().Log(1, "Error: Cann't initialize database!");
        return false;
    }
    std::function<void(DBInterface*)> hand;
    {
        // Only the copy is made under the lock. The callback itself runs unlocked, so it may call
        // SetManagerCalls without waiting for a mutex its own thread already holds.
        std::lock_guard<std::mutex> lock(callsMutex);
        hand = calls.setDBInterface;
    }
    // Reached only with a ready database, so the manager never gets an interface whose start
    // failed. Without a callback the start still counts as successful.
    if (hand) hand(this);
    return true;
}

// Takes the interface back from the manager by handing it nullptr. The connections are not closed
// here and `initialised` stays set, so calls that are still under way can finish.
void MediaDBPlugin::Stop() {
    std::function<void(DBInterface*)> hand;
    {
        std::lock_guard<std::mutex> lock(callsMutex);
        hand = calls.setDBInterface;
    }
    if (hand) hand(nullptr);
}

const std::string& MediaDBPlugin::GetName() {
    static const std::string name("MediaDBPlugin");
    return name;
}

int MediaDBPlugin::GetPriority() { return 99; }

// --- Start-up ---------------------------------------------------------------

void MediaDBPlugin::OpenFileSession(soci::session& session, SqliteOpenMode mode) {
    // The callers differ only in the mode: Create for a new file, ReadOnly for the reading pool,
    // ReadWrite elsewhere. The busy timeout lets a connection wait for a lock held by another one
    // instead of failing at once.
    SqliteConnectionParams params;
    params.file = dbFile;
    params.mode = mode;
    params.timeoutSeconds = kBusyTimeoutSeconds;
    SqliteConnection::Open(session, params);
}

bool MediaDBPlugin::FileHasNoTables() {
    // This session ends with the function, so the file is closed again before RebuildDatabase
    // opens it.
    soci::session sql;
    OpenFileSession(sql, SqliteOpenMode::ReadWrite);
    return DatabaseSchema::IsEmpty(sql);
}

// Brings the file from any state to a usable one: create it when missing or empty, read the
// version, upgrade when older, open the pools, then write indexes and fixed folders and run the
// check, which all need the pools. Any failure except that of the indexes ends the start with
// false. A second call after a successful one also returns false.
bool MediaDBPlugin::InitDatabase() {
    const std::string name = Qualified("InitDatabase");
    Logger& log = Logger::Instance();
    if (initialised.load() || dbFile.empty()) return false;

    // A file without any table is one whose creation never committed.
    bool missing = !Exists(dbFile);
    if (!missing) {
        try {
            missing = FileHasNoTables();
            if (missing) log.Log(2, "WARN: database is empty: '%s'!\n", dbFile.c_str());
        } catch (const std::exception& e) {
            // A file that exists but cannot be looked into ends the start here. It must not count
            // as missing, because then the creating statements would be run on it.
            log.Log(1, "[%s] Cannot open database: %s", name.c_str(), e.what());
            return false;
        }
    } else {
        log.Log(2, "WARN: database doesn't exist: '%s'!\n", dbFile.c_str());
    }
    if (missing && !RebuildDatabase()) {
        log.Log(1, "[%s] Cannot create database! Exiting now!", name.c_str());
        return false;
    }

    // The version is read and the file upgraded before the pools switch it to
    // WAL, so a file that cannot be upgraded is left exactly as it was.
    std::string version;
    bool haveVersion = false;
    try {
        // The inner scope closes this session before UpgradeDatabase opens one of its own. If
        // reading throws, haveVersion stays false and the start ends below.
        soci::session sql;
        OpenFileSession(sql, SqliteOpenMode::ReadWrite);
        haveVersion = DatabaseSchema::ReadVersion(sql, version);
    } catch (const std::exception& e) {
        log.Log(1, "[%s] soci_error: %s", name.c_str(), e.what());
    }
    if (!haveVersion) {
        log.Log(1, "[%s] Cannot get database info! Need rebuild database!", name.c_str());
        return false;
    }
    std::vector<int> stored, current;
    DatabaseSchema::ParseVersion(DatabaseSchema::CurrentVersion(), current);
    bool known = DatabaseSchema::ParseVersion(version, stored);
    // The comparison is by number: a stored "0.1.9" is below "0.1.21", although as text it would
    // sort after it. A version that does not parse also goes to UpgradeDatabase, where
    // FindUpgradeStart decides about it. A file with a higher version than the current one is used
    // as it is.
    if (!known || DatabaseSchema::CompareVersions(stored, current) < 0) {
        if (!UpgradeDatabase(version)) {
            log.Log(1, "[%s] Cannot upgrade database!", name.c_str());
            return false;
        }
    }

    if (!Exists(dbFile) || !InitConnectionPool()) {
        log.Log(1, "[%s] Cannot create connection pool!", name.c_str());
        return false;
    }
    CreateQueryIndexes();
    if (!InitVirtualContainers()) {
        log.Log(1, "[%s] Cannot initialize virtual containers!", name.c_str());
        return false;
    }
    if (!CheckDatabase()) {
        log.Log(1, "[%s] Database check error!", name.c_str());
        return false;
    }
    // Set last, so after a failed start the whole sequence may be tried again. From here on
    // InitConnectionPool refuses to reopen connections and ReleaseMemory begins to work.
    initialised.store(true);
    return true;
}

// Also serves a file that exists but has no tables. The creation is one transaction, so after a
// failure the file is still without tables and the next start takes this path again.
bool MediaDBPlugin::RebuildDatabase() {
    Logger::Instance().Log(3, "Rebuilding database file: %s", dbFile.c_str());
    try {
        soci::session sql;
        OpenFileSession(sql, SqliteOpenMode::Create);
        DatabaseSchema::Create(sql);
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[%s] RebuildDatabase error: %s",
                               Qualified("RebuildDatabase").c_str(), e.what());
        return false;
    }
    return true;
}

bool MediaDBPlugin::UpgradeDatabase(const std::string& storedVersion) {
    Logger::Instance().Log(3, "Upgrading database ...");
    // Asked before the file is opened for the upgrade: a version the script has no way from is
    // refused without touching the file.
    if (DatabaseSchema::FindUpgradeStart(storedVersion) < 0) {
        Logger::Instance().Log(2, "WARN: Cannot upgrade database from ver: %s", storedVersion.c_str());
        return false;
    }
    try {
        soci::session sql;
        OpenFileSession(sql, SqliteOpenMode::ReadWrite);
        DatabaseSchema::Upgrade(sql, storedVersion);
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[%s] soci::soci_error: %s", Qualified("UpgradeDatabase").c_str(),
                               e.what());
        return false;
    }
    return true;
}

// Opens every connection of the file's two pools, the writers first. It may run again after a
// failed start; sessions that were opened by the earlier attempt are closed and opened anew.
bool MediaDBPlugin::InitConnectionPool() {
    // Once started, connections may be leased: they are never reopened.
    if (initialised.load()) return false;
    Logger::Instance().Log(3, "Initializing database connection pool ...");
    // Must come before the close calls below: a cached statement belongs to its connection, and
    // SQLite does not fully close a connection while statements on it exist.
    statements.Clear();
    // No connection is leased before the start: none runs a hook meanwhile.
    changeHooks.clear();
    try {
        for (int i = 0; i < readWritePoolSize; ++i) {
            // at() reaches a session by its position without leasing it, so the loop visits each
            // connection exactly once.
            soci::session& sql = readWritePool.at(static_cast<size_t>(i));
            // A backend is present when an earlier attempt got this far. Opening needs a closed
            // session.
            if (sql.get_backend() != nullptr) sql.close();
            OpenFileSession(sql, SqliteOpenMode::ReadWrite);
            // With WAL, NORMAL loses at most the last commits on a power cut
            // and never corrupts the file.
            sql << "PRAGMA synchronous = NORMAL";
            std::string mode;
            sql << "PRAGMA journal_mode = WAL", soci::into(mode);
            if (mode != "wal") {
                Logger::Instance().Log(2, "WARN: database journal mode is '%s', not WAL",
                                       mode.c_str());
            }
            WatchObjectChanges(sql, mode == "wal");
        }
        // The readers come after the writers because a read-only connection cannot switch the file
        // to WAL; by now that has been done.
        for (int i = 0; i < readOnlyPoolSize; ++i) {
            soci::session& sql = readOnlyPool.at(static_cast<size_t>(i));
            if (sql.get_backend() != nullptr) sql.close();
            OpenFileSession(sql, SqliteOpenMode::ReadOnly);
            // The level is per connection: a checkpoint that a reader runs at close
            // syncs as the writers do.
            sql << "PRAGMA synchronous = NORMAL";
            // This affects only connections that share a page cache. Between separate caches a
            // reader sees committed rows alone, whatever this setting says.
            sql << "PRAGMA read_uncommitted = TRUE";
            sql << "PRAGMA cache_size = " + std::to_string(kReadOnlyCacheSize);
        }
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[%s] Exception caught in MediaDBPlugin::InitConnectionPool()\n%s\n",
                               Qualified("InitConnectionPool").c_str(), e.what());
        return false;
    }
    return true;
}

namespace {

// SQLite's own checkpoint threshold, which a connection's WAL hook replaces.
constexpr int kWalCheckpointFrames = 1000;

// Decides which tables count as a change of the library. The names must match whole, so writing
// virtual_objects or settings does not lead to a notification.
bool IsObjectTable(const char* table) {
    return table != nullptr && (std::strcmp(table, "objects") == 0 || std::strcmp(table, "object_details") == 0);
}

}  // namespace

// Installs the hooks that turn row changes into one ObjectsCommitted call per commit. The update
// hook only raises a flag, the rollback hook lowers it, and the WAL or commit hook reports it.
// SQLite holds one hook of each kind per connection, so another registration on the same
// connection would replace these.
void MediaDBPlugin::WatchObjectChanges(soci::session& session, bool wal) {
    sqlite_api::sqlite3* db = StatementCache::NativeHandle(session);
    // Each state is allocated on its own because SQLite keeps the bare pointer: the address stays
    // the same when the vector grows for the next connection. It has to outlive the use of the
    // connection.
    changeHooks.push_back(std::make_unique<ChangeHooks>());
    ChangeHooks* hooks = changeHooks.back().get();
    hooks->plugin = this;
    // The hooks run on the thread that holds the connection, one at a time.
    sqlite_api::sqlite3_update_hook(
        db,
        [](void* state, int, const char*, const char* table, sqlite_api::sqlite3_int64) {
            // Called for each changed row, possibly thousands of times in one transaction, so it
            // does no more than set the flag. Inserting 500 objects in one transaction thus gives
            // a single notification.
            if (IsObjectTable(table)) static_cast<ChangeHooks*>(state)->objectsTouched = true;
        },
        hooks);
    // Without this, rows that were rolled back would leave the flag set, and the next commit on
    // this connection would report a change although it touched other tables only.
    sqlite_api::sqlite3_rollback_hook(
        db, [](void* state) { static_cast<ChangeHooks*>(state)->objectsTouched = false; }, hooks);
    if (wal) {
        // Called once a commit is in the log and its lock released, so a
        // reader woken by it sees the new rows. It takes the place of
        // SQLite's automatic checkpoint, which it therefore runs itself.
        sqlite_api::sqlite3_wal_hook(
            db,
            [](void* state, sqlite_api::sqlite3* connection, const char* name, int frames) {
                // `frames` is the number of frames now in the log: at 999 nothing happens, from
                // 1000 on each commit tries a checkpoint. The attempt is passive, so it does not
                // wait for readers, and what it could not copy remains for a later commit.
                if (frames >= kWalCheckpointFrames) sqlite_api::sqlite3_wal_checkpoint(connection, name);
                auto* hooks = static_cast<ChangeHooks*>(state);
                if (hooks->objectsTouched) {
                    // Lowered before the call, so the state is already clean for the next
                    // transaction when the callback runs.
                    hooks->objectsTouched = false;
                    hooks->plugin->ObjectsCommitted();
                }
                return SQLITE_OK;
            },
            hooks);
        return;
    }
    // Without a write-ahead log only the moment before the commit is told;
    // the rows are visible a moment later.
    sqlite_api::sqlite3_commit_hook(
        db,
        [](void* state) {
            auto* hooks = static_cast<ChangeHooks*>(state);
            if (hooks->objectsTouched) {
                hooks->objectsTouched = false;
                hooks->plugin->ObjectsCommitted();
            }
            // Zero lets the commit go on; any other value would make SQLite roll it back.
            return 0;
        },
        hooks);
}

// Runs inside a SQLite hook, on the thread that commits. For writes made through RunWrite that
// thread still holds writeMutex and its connection, so the callback must not write through this
// plug-in: it would wait for itself. Passing the news to another thread is the way to react with a
// write.
void MediaDBPlugin::ObjectsCommitted() {
    std::function<void()> changed;
    {
        std::lock_guard<std::mutex> lock(callsMutex);
        changed = calls.objectsChanged;
    }
    if (changed) changed();
}

void MediaDBPlugin::CreateQueryIndexes() {
    // Only an optimisation: a failure is logged and the start goes on.
    RunWrite("CreateQueryIndexes", WriteScope::Statements, [](soci::session& sql) {
        DatabaseSchema::CreateQueryIndexes(sql);
        return true;
    });
}

// Writes the fixed folders at every start, so a change in VirtualFolderNodes reaches existing
// files too. They form one transaction: after a failure none of the new rows is kept, and the
// start ends.
bool MediaDBPlugin::InitVirtualContainers() {
    return RunWrite(
        "InitVirtualContainers", WriteScope::Transaction,
        [this](soci::session& sql) {
            for (const auto& entry : VirtualFolderNodes()) {
                if (!tables.virtualObjects.Replace(sql, entry.second)) {
                    // Thrown rather than returned as false. Both roll back, but only the exception
                    // carries the folder's title into the log.
                    throw soci::soci_error("cannot write folder '" + entry.second.title + "'");
                }
            }
            return true;
        },
        "Exception caught in UpdateVirtualDirectory: ");
}

// Works in separate steps so that no write hold lasts through the downloads: reset the scan
// states, read the image rows, ask for the downloads, then store the changed rows. A failure of
// any database step makes the start fail; an image that cannot be fetched does not.
bool MediaDBPlugin::CheckDatabase() {
    const std::string name = Qualified("CheckDatabase");
    Logger::Instance().Log(3, "Fixing corrupt watch folder status ..");
    std::vector<ImageInfo> images;
    const bool statusFixed = RunWrite(
        "CheckDatabase", WriteScope::Statements,
        [](soci::session& sql) {
            // The importer writes its states in capitals ("SCANNING"); older
            // rows may hold the small form.
            sql << "UPDATE watch_folders SET status = 'scanned' WHERE status = 'scanning'";
            // SQLite compares text with regard to case by default, so each spelling needs its own
            // statement, and each row keeps the form it was written in.
            sql << "UPDATE watch_folders SET status = 'SCANNED' WHERE status = 'SCANNING'";
            return true;
        },
        "Exception caught in CheckDB(): ");
    if (!statusFixed) return false;
    try {
        soci::session sql(readOnlyPool);
        // Takes remote images other than posters and album art. A row whose type is NULL is not
        // selected, because the comparison then yields NULL. LIKE ignores the case of ASCII
        // letters, so a source that begins with "HTTP:" is found as well.
        ReadAll(sql,
                "SELECT * FROM images WHERE type != 'poster' AND type != 'album_art' "
                "AND (source LIKE 'http:%' OR source LIKE 'https:%')",
                images);
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[%s] Exception caught in CheckDB(): %s", name.c_str(), e.what());
        return false;
    }

    std::function<bool(ImageInfo&, int)> download;
    {
        std::lock_guard<std::mutex> lock(callsMutex);
        download = calls.downloadImage;
    }
    std::vector<ImageInfo> queued;
    if (download) {
        for (ImageInfo& image : images) {
            // Nothing to do while the local copy is there. A row that names a cache file which has
            // since disappeared is asked for again.
            if (!image.cache.empty() && Exists(image.cache)) continue;
            // The callback gets the record itself and may change its fields. The copy is therefore
            // taken after the call, and that changed state is what gets stored below.
            if (download(image, 100)) queued.push_back(image);
        }
    }
    // In the usual case of no new downloads the write lock is not taken at all.
    if (queued.empty()) return true;

    return RunWrite(
        "CheckDatabase", WriteScope::Transaction,
        [this, &queued](soci::session& sql) {
            // All rows or none: one failed update undoes the others. The downloads already asked
            // for are not taken back.
            for (const ImageInfo& image : queued) {
                if (!tables.images.Update(sql, image)) {
                    throw soci::soci_error("cannot update image " + std::to_string(image.id));
                }
            }
            return true;
        },
        "Exception caught in CheckDB(): ");
}

// Gives each connection of the memory pool its own copy of the metadata table. Sessions left open
// by an earlier call are closed first, which drops their copy along with them.
bool MediaDBPlugin::InitMemoryDatabase() {
    Logger::Instance().Log(3, "Initializing memory database ...");
    try {
        for (int i = 0; i < memoryPoolSize; ++i) {
            soci::session& sql = memoryPool.at(static_cast<size_t>(i));
            if (sql.get_backend() != nullptr) sql.close();
            SqliteConnectionParams params;
            // Each connection to ":memory:" has a private database that lives as long as the
            // connection. One copy for the whole pool would be invisible to all but one of its
            // sessions.
            params.file = ":memory:";
            params.timeoutSeconds = kBusyTimeoutSeconds;
            SqliteConnection::Open(sql, params);
            sql << "ATTACH DATABASE :file AS src", soci::use(dbFile, "file");
            // Creating a table from a SELECT copies names and rows but no primary key and no
            // indexes, so lookups in the copy read the table through.
            sql << "CREATE TABLE metadata AS SELECT * FROM src.metadata";
        }
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[%s] soci_error:%s\n", Qualified("InitMemoryDatabase").c_str(),
                               e.what());
        return false;
    }
    return true;
}

// Appends to `out` what lies directly under the folder, in no promised order. A folder without
// entries gives true and no rows; false means a database error, and `out` is then unchanged.
bool MediaDBPlugin::GetDirectChildren(int parentId, std::vector<VirtualObject>& out) {
    try {
        soci::session sql(readOnlyPool);
        ReadAll(sql, "SELECT * FROM virtual_objects v  WHERE v.parent_id = :parent_id", out,
                parentId);
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[%s] Exception caught in GetDirectChildren: %s",
                               Qualified("GetDirectChildren").c_str(), e.what());
        return false;
    }
    return true;
}

// --- Generic table access ---------------------------------------------------

template <typename T>
bool MediaDBPlugin::Insert(DBTableSOCI<T>& table, T& record, bool assignId, const char* name) {
    // Shared by the tables whose records receive their id from the database. The caller's record
    // changes only after the insert has succeeded.
    return RunWrite(name, WriteScope::Statements, [&](soci::session& sql) {
        if (!table.Insert(sql, record)) return false;
        // A record that came with its own id keeps it; only -1 is replaced. An insert that gave
        // row 57 turns -1 into 57, so the caller can refer to the row straight away.
        if constexpr (HasId<T>::value) {
            // Read on the same connection within the same hold, so it is the
            // id of this insert and no other writer's.
            if (assignId && record.id == -1) record.id = static_cast<int>(SqliteConnection::LastInsertRowId(sql));
        }
        return true;
    });
}

// Runs one of the table's three writing statements for a constant record. Unlike Insert it cannot
// report an id chosen by the database, so it suits records that already know their key. Any other
// kind gives false without a log entry.
template <typename T>
bool MediaDBPlugin::Write(DBTable::Kind kind, DBTableSOCI<T>& table, const T& record,
                          const char* name) {
    return RunWrite(name, WriteScope::Statements, [&](soci::session& sql) {
        switch (kind) {
            case DBTable::kInsert: return table.Insert(sql, record);
            case DBTable::kReplace: return table.Replace(sql, record);
            case DBTable::kUpdate: return table.Update(sql, record);
            default: return false;
        }
    });
}

template <typename T>
bool MediaDBPlugin::DeleteById(DBTableSOCI<T>& table, int id) {
    return RunWrite("Delete", WriteScope::Statements, [&](soci::session& sql) { return table.Delete(sql, id); });
}

// False stands for two things: no such row, or a database error; only the error is logged. `out`
// keeps its contents in both cases.
template <typename T>
bool MediaDBPlugin::SelectById(DBTableSOCI<T>& table, int id, T& out) {
    const std::string query = "SELECT * FROM " + table.Name() + " WHERE id = :id";
    try {
        soci::session sql(readOnlyPool);
        return ReadFirst(sql, query, out, id);
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[%s] Exception caught in Select: %s\n\t%s",
                               Qualified("Select").c_str(), query.c_str(), e.what());
        return false;
    }
}

// Appends the whole table. An empty table is a success with nothing appended, so here false always
// means an error.
template <typename T>
bool MediaDBPlugin::SelectAll(DBTableSOCI<T>& table, std::vector<T>& out) {
    try {
        soci::session sql(readOnlyPool);
        ReadAll(sql, "SELECT * FROM " + table.Name(), out);
    } catch (const std::exception& e) {
        LogDbError("Select", e);
        return false;
    }
    return true;
}

// --- Version and ids --------------------------------------------------------

bool MediaDBPlugin::GetDatabaseVersion(std::string& version) {
    // The result is true even when no version could be read. A caller has to look for an empty
    // text instead.
    version = GetDBVersion();
    return true;
}

std::string MediaDBPlugin::GetDBVersion() {
    try {
        soci::session sql(readOnlyPool);
        std::string value;
        // With an indicator SOCI reports a NULL here; without one it would throw. A missing row, a
        // NULL and an exception all end as an empty text.
        soci::indicator indicator = soci::i_null;
        soci::statement statement = (sql.prepare << SqlSelectDbVersion, soci::into(value, indicator));
        if (!statement.execute(true) || indicator != soci::i_ok) return std::string();
        return value;
    } catch (const std::exception& e) {
        LogDbError("GetDBVersion", e);
        return std::string();
    }
}

// One more than the highest id in the table: 42 when that is 41. An empty table still returns one
// row, holding NULL, and so gives 1. The number is not reserved; a record inserted with the id -1
// gets one that no other writer can take.
int MediaDBPlugin::GetNextId(DBTableId table) {
    try {
        soci::session sql(readOnlyPool);
        long long maxId = 0;
        soci::indicator indicator = soci::i_null;
        sql << std::string("SELECT max(id) FROM ") + DBTableName(table), soci::into(maxId, indicator);
        return indicator == soci::i_ok ? static_cast<int>(maxId + 1) : 1;
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[%s] Exception caught in GetNextId: %s",
                               Qualified("GetNextId").c_str(), e.what());
        return -1;
    }
}

// Same rule as GetNextId, with the fixed statement for objects. The -1 of a failure is also the
// mark of a record without an id, so a caller that ignores the error ends up with an unassigned
// record.
int MediaDBPlugin::GetNextObjectId() {
    try {
        soci::session sql(readOnlyPool);
        long long maxId = 0;
        soci::indicator indicator = soci::i_null;
        sql << SqlSelectMaxObjectId, soci::into(maxId, indicator);
        return indicator == soci::i_ok ? static_cast<int>(maxId + 1) : 1;
    } catch (const std::exception& e) {
        LogDbError("GetNextObjectId", e);
        return -1;
    }
}

// --- objects ----------------------------------------------------------------

bool MediaDBPlugin::SelectObject(int id, MediaObject& object) {
    // Asked for every object the importer and the background plug-ins look
    // at: prepared once per connection.
    try {
        soci::session sql(readOnlyPool);
        // Declared after the session and therefore destroyed before it: the cached statement is
        // given up while its connection is still leased to this thread. The other methods that use
        // NativeRows rely on the same order.
        NativeRows rows(statements, sql, "SELECT * FROM objects WHERE id = :id");
        rows.Bind({id});
        if (!rows.Step()) return false;
        // The reader builds a complete record first, so an exception while reading leaves the
        // caller's object as it was.
        object = ObjectRowReader(rows)();
        return true;
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[%s] Exception caught in Select: %s\n\t%s", Qualified("Select").c_str(),
                               "SELECT * FROM objects WHERE id = :id", e.what());
        return false;
    }
}

bool MediaDBPlugin::InsertObject(MediaObject& object) {
    return Insert(tables.objects, object, true, "Insert");
}

// Writes only the columns of one purpose, so values changed elsewhere in the meantime survive.
// Status leaves update_time alone, while Hash and Puid store the one in the record. The result is
// true even if no row has this id, since the number of changed rows is not looked at.
bool MediaDBPlugin::UpdateObject(ObjectUpdate columns, const MediaObject& object) {
    const char* query = nullptr;
    switch (columns) {
        case ObjectUpdate::Status:
            query = "UPDATE objects SET status = :status WHERE id = :id AND 1=1";
            break;
        case ObjectUpdate::Hash:
            query = "UPDATE objects SET zhash = :zhash, update_time = :update_time "
                    "WHERE id = :id AND 1=1";
            break;
        case ObjectUpdate::Puid:
            query = " UPDATE objects SET    puid = :puid,    update_time = :update_time "
                    " WHERE id = :id AND 1=1";
            break;
    }
    if (query == nullptr) return false;
    return RunWrite("UpdateObject", WriteScope::Statements, [&](soci::session& sql) {
        // The whole record is bound, and its conversion supplies the values by name. The statement
        // takes only those it mentions, for Status just `status` and `id`.
        sql << query, soci::use(object);
        return true;
    });
}

bool MediaDBPlugin::UpdateObjectRecord(const MediaObject& object) {
    return Write(DBTable::kUpdate, tables.objects, object, "Update");
}

bool MediaDBPlugin::UpdateObjectStatus(const MediaObject& object) {
    return UpdateObject(ObjectUpdate::Status, object);
}

bool MediaDBPlugin::UpdateObjectHash(const MediaObject& object) {
    return UpdateObject(ObjectUpdate::Hash, object);
}

bool MediaDBPlugin::DeleteObject(int id) { return DeleteById(tables.objects, id); }

bool MediaDBPlugin::ReplaceObject(const MediaObject& object) {
    return Write(DBTable::kReplace, tables.objects, object, "Replace");
}

bool MediaDBPlugin::SaveObject(const MediaObject& object) { return ReplaceObject(object); }

// --- virtual_objects --------------------------------------------------------

bool MediaDBPlugin::InsertVirtualObject(VirtualObject& node) {
    return Insert(tables.virtualObjects, node, true, "Insert");
}

bool MediaDBPlugin::ReplaceVirtualObject(const VirtualObject& node) {
    return Write(DBTable::kReplace, tables.virtualObjects, node, "Replace");
}

bool MediaDBPlugin::UpdateVirtualObject(const VirtualObject& node) {
    return Write(DBTable::kUpdate, tables.virtualObjects, node, "Update");
}

bool MediaDBPlugin::ModifyVirtualObject(const VirtualObject& node) {
    return UpdateVirtualObject(node);
}

bool MediaDBPlugin::DeleteVirtualObject(int id) { return DeleteById(tables.virtualObjects, id); }

bool MediaDBPlugin::StoreVirtualObject(const VirtualObject& node) {
    return ReplaceVirtualObject(node);
}

bool MediaDBPlugin::RemoveVirtualObject(int id) { return DeleteVirtualObject(id); }

// Removes the object from every folder that lists it. Finding no entry is a success too.
bool MediaDBPlugin::DeleteVirtualObjectByObjectId(int objectId) {
    return RunWrite(
        "DeleteVirtualObjectByObjectId", WriteScope::Statements,
        [&](soci::session& sql) {
            sql << "DELETE FROM virtual_objects WHERE object_id = :object_id", soci::use(objectId, "object_id");
            return true;
        },
        "");
}

// An entry stands for a media object when its object id is above 0; folders
// have -1 (picture albums the id of their folder object). An entry whose
// object row is gone or marked deleted is invalid.
bool MediaDBPlugin::DeleteInvalidChildren(int containerId) {
    int deleted = kStatusDeleted;
    return RunWrite("DeleteInvalidChildren", WriteScope::Transaction, [&](soci::session& sql) {
        // The outer join keeps entries without an object row, with o.id NULL, so they can be
        // matched. Example: in a folder, an entry for object 7 goes when object 7 is missing or
        // has status 5, while a subfolder entry with object id -1 stays.
        sql << "DELETE FROM virtual_objects WHERE id IN ("
               "SELECT v.id FROM virtual_objects v LEFT JOIN objects o ON v.object_id = o.id "
               "WHERE v.parent_id = :container_id AND v.object_id > 0 "
               "AND (o.id IS NULL OR o.status = :deleted))",
            soci::use(containerId, "container_id"), soci::use(deleted, "deleted");
        // An entry goes only when a detail row names a series. A NULL series or a missing detail
        // row does not satisfy the condition, so such a video stays among the movies.
        if (containerId == kVideoMoviesFolder) {
            // Episodes belong under Video/Series, not Video/Movies.
            sql << "DELETE FROM virtual_objects WHERE id IN ("
                   "SELECT v.id FROM virtual_objects v JOIN object_details d "
                   "ON v.object_id = d.object_id "
                   "WHERE v.parent_id = :container_id AND d.series != '')",
                soci::use(containerId, "container_id");
        }
        return true;
    });
}

// The same clean-up as DeleteInvalidChildren, one level further down: it looks at the entries
// inside the subfolders of the container, not at the subfolders. With container 14 and a subfolder
// 900, the entries whose parent is 900 are examined and row 900 itself stays.
bool MediaDBPlugin::DeleteInvalidGrandChildren(int containerId) {
    const auto start = std::chrono::steady_clock::now();
    int deleted = kStatusDeleted;
    const bool done = RunWrite("DeleteInvalidGrandChildren", WriteScope::Transaction, [&](soci::session& sql) {
        sql << "DELETE FROM virtual_objects WHERE id IN ("
               "SELECT v.id FROM virtual_objects v LEFT JOIN objects o ON v.object_id = o.id "
               "WHERE v.parent_id IN "
               "(SELECT id FROM virtual_objects WHERE parent_id = :container_id) "
               "AND v.object_id > 0 AND (o.id IS NULL OR o.status = :deleted))",
            soci::use(containerId, "container_id"), soci::use(deleted, "deleted");
        // The outer join makes a video without any detail row count as one without a series, so it
        // is removed here. In Video/Movies the same video would be kept.
        if (containerId == kVideoSeriesFolder) {
            // A video that names no series does not belong in a series folder.
            sql << "DELETE FROM virtual_objects WHERE id IN ("
                   "SELECT v.id FROM virtual_objects v LEFT JOIN object_details d "
                   "ON v.object_id = d.object_id "
                   "WHERE v.parent_id IN "
                   "(SELECT id FROM virtual_objects WHERE parent_id = :container_id) "
                   "AND v.object_id > 0 AND (d.series = '' OR d.series IS NULL))",
                soci::use(containerId, "container_id");
        }
        return true;
    });
    if (!done) return false;
    // Only completed runs are sampled, so a quick failure does not lower the average.
    AddElapsedSample("MediaDBPlugin_DeleteInvalidGrandChildren", start);
    return true;
}

bool MediaDBPlugin::SelectVirtualObject(int id, VirtualObject& node) {
    // Every listing reads its folder: the statement stays prepared.
    static const std::string query = "SELECT * FROM virtual_objects WHERE id = :id";
    try {
        soci::session sql(readOnlyPool);
        NativeRows rows(statements, sql, query);
        rows.BindInt64(1, id);
        if (!rows.Step()) return false;
        // Assigned only after the row has been read in full. Both a missing row and an error give
        // false and leave `node` alone.
        node = rows.ReadVirtualObject();
        return true;
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[%s] Exception caught in Select: %s\n\t%s",
                               Qualified("Select").c_str(), query.c_str(), e.what());
        return false;
    }
}

bool MediaDBPlugin::SelectVirtualObjectsByParentId(int parentId, std::vector<VirtualObject>& nodes) {
    try {
        soci::session sql(readOnlyPool);
        ReadAll(sql, "SELECT * FROM virtual_objects WHERE parent_id = :parent_id", nodes, parentId);
    } catch (const std::exception& e) {
        LogDbError("Select", e);
        return false;
    }
    return true;
}

// Adds or refreshes the entries one by one, each under its own write hold. A failing entry neither
// stops the rest nor undoes those before it; the result is then false without saying which one
// failed. Ids given to new rows are not passed back to the list.
bool MediaDBPlugin::AddVirtualObjectList(std::vector<VirtualObject>& nodes) {
    bool allWritten = true;
    for (const VirtualObject& node : nodes) {
        bool written = false;
        // A known id needs no lookup: the row with that id is replaced.
        if (node.id != -1) {
            written = RunWrite("AddVirtualObjectList", WriteScope::Statements,
                               [&](soci::session& sql) { return tables.virtualObjects.Replace(sql, node); });
        } else {
            // The lookup and the write form one transaction, so no other writer
            // can add the same row in between.
            written = RunWrite("AddVirtualObjectList", WriteScope::Transaction, [&](soci::session& sql) {
                int existing = -1;
                soci::indicator indicator = soci::i_null;
                bool found = false;
                // Entries without a media object all share the object id -1, so the title has to
                // tell them apart: "Jazz" and "Rock" under the same parent are two folders. For a
                // media object, class, parent and object id are enough, and a changed title
                // updates the entry instead of adding a second one.
                if (node.object_id == -1) {
                    // An empty title is stored as NULL, which only IS matches.
                    soci::indicator titleIndicator = node.title.empty() ? soci::i_null : soci::i_ok;
                    soci::statement lookup =
                        (sql.prepare << "SELECT id FROM virtual_objects WHERE class_id = :class_id "
                                        "AND parent_id = :parent_id AND object_id = :object_id "
                                        "AND title IS :title LIMIT 1",
                         soci::use(node.class_id, "class_id"), soci::use(node.parent_id, "parent_id"),
                         soci::use(node.object_id, "object_id"), soci::use(node.title, titleIndicator, "title"),
                         soci::into(existing, indicator));
                    // Both tests are needed: execute is false when no row matched, and the
                    // indicator rules out a NULL id.
                    found = lookup.execute(true) && indicator == soci::i_ok;
                } else {
                    soci::statement lookup =
                        (sql.prepare << "SELECT id FROM virtual_objects WHERE class_id = :class_id "
                                        "AND parent_id = :parent_id AND object_id = :object_id "
                                        "LIMIT 1",
                         soci::use(node.class_id, "class_id"), soci::use(node.parent_id, "parent_id"),
                         soci::use(node.object_id, "object_id"), soci::into(existing, indicator));
                    found = lookup.execute(true) && indicator == soci::i_ok;
                }
                if (!found) return tables.virtualObjects.Insert(sql, node);
                // The caller's entry is constant, so a copy takes over the id of the row found and
                // a new update time. The other values of the entry then overwrite the stored ones.
                VirtualObject copy = node;
                copy.id = existing;
                copy.update_time = NowUtcIsoString();
                return tables.virtualObjects.Update(sql, copy);
            });
        }
        if (!written) allWritten = false;
    }
    return allWritten;
}

bool MediaDBPlugin::UpdateVirtualObjectTitles(const std::string& since) {
    return RunWrite(
        "UpdateVirtualObjectTitles", WriteScope::Statements,
        [&](soci::session& sql) {
            // The EXISTS clause repeats the conditions of the inner SELECT. Without it, entries
            // that have no newer title would be set to NULL. Update times are compared as text,
            // which needs the same sortable format on both sides. A NULL title on either side
            // never counts as different, so such entries stay as they are. If several detail rows
            // qualify, the one with the lowest id wins.
            sql << "UPDATE virtual_objects SET title = ("
                   "SELECT d.title FROM object_details d WHERE d.object_id = virtual_objects.object_id "
                   "AND d.update_time > :since AND d.title != virtual_objects.title "
                   "ORDER BY d.id LIMIT 1) "
                   "WHERE object_id > 0 AND EXISTS ("
                   "SELECT 1 FROM object_details d WHERE d.object_id = virtual_objects.object_id "
                   "AND d.update_time > :since AND d.title != virtual_objects.title)",
                soci::use(since, "since");
            return true;
        },
        "");
}

// --- object_details ---------------------------------------------------------

bool MediaDBPlugin::InsertObjectDetail(MediaObjectDetail& detail) {
    ProfilerTimer timer("MediaDBPlugin_InsertObjectDetail");
    // A detail with an id goes through the table's insert, which stores that id. One with -1 uses
    // the statement below, and its new id is read within the same hold, before another writer can
    // insert anything.
    if (detail.id != -1) return Write(DBTable::kInsert, tables.objectDetails, detail, "Insert");
    return RunWrite("InsertObjectDetail", WriteScope::Statements, [&](soci::session& sql) {
        sql << SqlInsertObjectDetail, soci::use(detail);
        detail.id = static_cast<int>(SqliteConnection::LastInsertRowId(sql));
        return true;
    });
}

bool MediaDBPlugin::InsertObjectAndDetail(MediaObject& object, MediaObjectDetail& detail) {
    ProfilerTimer timer("MediaDBPlugin_InsertObjectDetail");
    // The transaction body changes the records before the commit is certain. A rollback restores
    // the rows but not these variables, so the old ids are kept for that case.
    const int objectId = object.id;
    const int detailObjectId = detail.object_id;
    const int detailId = detail.id;
    const bool stored = RunWrite("InsertObjectAndDetail", WriteScope::Transaction, [&](soci::session& sql) {
        if (!tables.objects.Insert(sql, object)) throw soci::soci_error("object not inserted");
        if (object.id == -1) object.id = static_cast<int>(SqliteConnection::LastInsertRowId(sql));
        // Can only be set now that the object's id is known; it is what ties the two rows
        // together.
        detail.object_id = object.id;
        if (detail.id == -1) {
            sql << SqlInsertObjectDetail, soci::use(detail);
            detail.id = static_cast<int>(SqliteConnection::LastInsertRowId(sql));
        } else if (!tables.objectDetails.Insert(sql, detail)) {
            throw soci::soci_error("detail not inserted");
        }
        return true;
    });
    if (stored) return true;
    // Nothing was stored, so the ids must not point to rows that do not exist. An object that came
    // with -1 and was given 57 goes back to -1 and can be inserted again.
    object.id = objectId;
    detail.object_id = detailObjectId;
    detail.id = detailId;
    return false;
}

// Stores many pairs in one transaction, with one savepoint for each. A true result means only that
// the transaction was committed: single pairs may still have failed, so the caller must check
// `stored` on each. False means that none was stored. An empty list is a success and opens no
// transaction.
bool MediaDBPlugin::InsertObjectsAndDetails(std::vector<ObjectWithDetail>& pairs) {
    ProfilerTimer timer("MediaDBPlugin_InsertObjectsAndDetails");
    for (ObjectWithDetail& pair : pairs) pair.stored = false;
    if (pairs.empty()) return true;
    struct Ids {
        int object, detailObject, detail;
    };
    std::vector<Ids> before;
    before.reserve(pairs.size());
    for (const ObjectWithDetail& pair : pairs) {
        before.push_back({pair.object.id, pair.detail.object_id, pair.detail.id});
    }
    // Used for a single failed pair as well as for all of them when the transaction fails. It
    // works by index, so `before` and `pairs` must keep the same length and order.
    auto restore = [&](size_t i) {
        pairs[i].object.id = before[i].object;
        pairs[i].detail.object_id = before[i].detailObject;
        pairs[i].detail.id = before[i].detail;
        pairs[i].stored = false;
    };
    const bool stored = RunWrite("InsertObjectsAndDetails", WriteScope::Transaction, [&](soci::session& sql) {
        // The same statements for every pair, kept prepared on the connection.
        std::string objectInsert;
        std::string detailInsert;
        // The texts are fetched once per call, since both serve as keys for the cached statements
        // and are the same for all pairs. Without them no pair can be stored, so the throw gives
        // up the whole transaction.
        if (!tables.objects.GetStatement(DBTable::kInsert, sql, objectInsert) ||
            !tables.objectDetails.GetStatement(DBTable::kInsert, sql, detailInsert)) {
            throw soci::soci_error("no insert statement");
        }
        for (size_t i = 0; i < pairs.size(); ++i) {
            MediaObject& object = pairs[i].object;
            MediaObjectDetail& detail = pairs[i].detail;
            // A savepoint per pair: one that fails is undone alone.
            RunCached(statements, sql, "SAVEPOINT object_pair");
            try {
                {
                    // The braces destroy this statement before the next one runs on the
                    // connection.
                    NativeRows insert(statements, sql, objectInsert);
                    BindObject(insert.Raw(), object);
                    insert.Step();
                }
                // Has to be read before the detail is inserted: SQLite remembers only the last row
                // id of the connection, and the next insert overwrites it.
                if (object.id == -1) object.id = static_cast<int>(SqliteConnection::LastInsertRowId(sql));
                detail.object_id = object.id;
                {
                    // The choice depends on the pair, so one list may use both statements; each
                    // text stays prepared separately.
                    NativeRows insert(statements, sql,
                                      detail.id == -1 ? std::string(SqlInsertObjectDetail) : detailInsert);
                    BindDetail(insert.Raw(), detail);
                    insert.Step();
                }
                if (detail.id == -1) detail.id = static_cast<int>(SqliteConnection::LastInsertRowId(sql));
                RunCached(statements, sql, "RELEASE object_pair");
                // Provisional until the commit. If the transaction fails as a whole, the loop
                // after it clears the mark again.
                pairs[i].stored = true;
            } catch (const std::exception& e) {
                // ROLLBACK TO undoes the changes but leaves the savepoint open, so the RELEASE
                // after it is needed as well; otherwise the savepoint of the next pair would nest
                // inside this one. If either command fails, its exception leaves the loop and the
                // whole transaction is rolled back.
                RunCached(statements, sql, "ROLLBACK TO object_pair");
                RunCached(statements, sql, "RELEASE object_pair");
                restore(i);
                LogDbError("InsertObjectsAndDetails", e);
            }
        }
        return true;
    });
    if (stored) return true;
    // Pairs already marked as stored were undone together with the transaction, so all of them
    // return to their initial state.
    for (size_t i = 0; i < pairs.size(); ++i) restore(i);
    return false;
}

bool MediaDBPlugin::UpdateObjectDetail(const MediaObjectDetail& detail) {
    ProfilerTimer timer("MediaDBPlugin_UpdateObjectDetail");
    return RunWrite(
        "UpdateObjectDetail", WriteScope::Transaction,
        [&](soci::session& sql) {
            sql << SqlUpdateObjectDetail, soci::use(detail);
            // The description has a statement of its own, which runs only if the record carries a
            // text. Both statements share the transaction, so a failure of the second also undoes
            // the first.
            if (!detail.description.empty()) sql << SqlUpdateObjectDescription, soci::use(detail);
            return true;
        },
        "Exception caught in UpdateObjectDetail: ");
}

bool MediaDBPlugin::DeleteObjectDetail(int id) { return DeleteById(tables.objectDetails, id); }

bool MediaDBPlugin::ReplaceObjectDetail(const MediaObjectDetail& detail) {
    return Write(DBTable::kReplace, tables.objectDetails, detail, "Replace");
}

bool MediaDBPlugin::SelectObjectDetail(int id, MediaObjectDetail& detail) {
    return SelectById(tables.objectDetails, id, detail);
}

// Finds the details by the object they belong to, not by their own id. If an object had several
// rows, the first one SQLite returns would be used. False means no such row or an error, and only
// the error is logged.
bool MediaDBPlugin::SelectObjectDetailWithObjectId(int objectId, MediaObjectDetail& detail) {
    ProfilerTimer timer("MediaDBPlugin_SelectObjectDetailWithObjectId");
    try {
        soci::session sql(readOnlyPool);
        NativeRows rows(statements, sql, "SELECT * FROM object_details WHERE object_id = :object_id AND 1=1");
        rows.Bind({objectId});
        if (!rows.Step()) return false;
        detail = DetailRowReader(rows)();
        return true;
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[%s] Exception caught in SelectObjectDetailWithObjectId: %s",
                               Qualified("SelectObjectDetailWithObjectId").c_str(), e.what());
        return false;
    }
}

bool MediaDBPlugin::UpdateObjectDetailMediaId(int objectId, int mediaId) {
    ProfilerTimer timer("MediaDBPlugin_UpdateObjectDetailMediaId");
    // Held in a named variable because the bound statement refers to it until it has run.
    const std::string now = NowUtcIsoString();
    return RunWrite(
        "UpdateObjectDetailMediaId", WriteScope::Statements,
        [&](soci::session& sql) {
            sql << SqlUpdateObjectDetailMediaId, soci::use(mediaId, "media_id"), soci::use(now, "update_time"),
                soci::use(objectId, "object_id");
            return true;
        },
        "Exception caught in UpdateObjectDetailMediaId: ");
}

// --- watch_folders ----------------------------------------------------------

int MediaDBPlugin::FindWatchFolder(const std::string& path) {
    try {
        soci::session sql(readOnlyPool);
        int id = -1;
        soci::indicator indicator = soci::i_null;
        soci::statement statement =
            (sql.prepare << SqlSelectWatchFolderIdByPath, soci::use(path, "path"),
             soci::into(id, indicator));
        // An unknown path is an ordinary answer and not logged; an exception gives the same -1 but
        // leaves a log entry.
        if (!statement.execute(true) || indicator != soci::i_ok) return -1;
        return id;
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[%s] Exception in FindWatchFolder: %s\nsoci_error: %s\n",
                               Qualified("FindWatchFolder").c_str(), path.c_str(), e.what());
        return -1;
    }
}

bool MediaDBPlugin::InsertWatchFolder(WatchFolderInfo& folder) {
    return Insert(tables.watchFolders, folder, true, "Insert");
}

bool MediaDBPlugin::DeleteWatchFolder(const std::string& path) {
    return RunWrite(
        "DeleteWatchFolder", WriteScope::Statements,
        [&](soci::session& sql) {
            sql << SqlDeleteWatchFolderByPath, soci::use(path, "path");
            return true;
        },
        "Cannot delete watch_folders: ");
}

bool MediaDBPlugin::DeleteWatchFolderById(int id) { return DeleteById(tables.watchFolders, id); }

bool MediaDBPlugin::GetWatchFolderList(std::vector<WatchFolderInfo>& folders) {
    try {
        soci::session sql(readOnlyPool);
        // A folder whose status is NULL is left out too, because comparing NULL with a text is
        // never true.
        ReadAll(sql, "SELECT * FROM watch_folders WHERE status != 'deleted';", folders);
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[%s] %s", Qualified("GetWatchFolderList").c_str(), e.what());
        return false;
    }
    return true;
}

bool MediaDBPlugin::SelectWatchFolder(int id, WatchFolderInfo& folder) {
    return SelectById(tables.watchFolders, id, folder);
}

bool MediaDBPlugin::UpdateWatchFolder(const WatchFolderInfo& folder) {
    return RunWrite(
        "UpdateWatchFolder", WriteScope::Statements,
        [&](soci::session& sql) {
            sql << SqlUpdateWatchFolderByPath, soci::use(folder);
            return true;
        },
        "Cannot update watch_folders: ");
}

// Updates all folders in one transaction, so a single failing folder leaves the stored state of
// all of them unchanged. Besides being consistent, this needs one commit instead of one per
// folder. The duration is sampled only after a success.
bool MediaDBPlugin::SyncWatchFolders(std::vector<WatchFolderInfo>& folders) {
    const auto start = std::chrono::steady_clock::now();
    const bool synced = RunWrite(
        "SyncWatchFolders", WriteScope::Transaction,
        [&](soci::session& sql) {
            for (const WatchFolderInfo& folder : folders) sql << SqlUpdateWatchFolderByPath, soci::use(folder);
            return true;
        },
        "Exception caught in SyncWatchFolders: ");
    if (!synced) return false;
    AddElapsedSample("MediaDBPlugin_SyncWatchFolders", start);
    return true;
}

// --- thumbnails -------------------------------------------------------------

bool MediaDBPlugin::FindThumbnail(const std::string& source, ThumbnailInfo& thumbnail) {
    try {
        soci::session sql(readOnlyPool);
        return ReadFirst(sql, SqlSelectThumbnailBySource, thumbnail, source);
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[%s] Exception caught in FindThumbnail: %s\n",
                               Qualified("FindThumbnail").c_str(), e.what());
        return false;
    }
}

bool MediaDBPlugin::InsertThumbnail(ThumbnailInfo& thumbnail) {
    return Insert(tables.thumbnails, thumbnail, true, "Insert");
}

bool MediaDBPlugin::DeleteThumbnail(int id) { return DeleteById(tables.thumbnails, id); }

bool MediaDBPlugin::SelectAllThumbnails(std::vector<ThumbnailInfo>& thumbnails) {
    return SelectAll(tables.thumbnails, thumbnails);
}

bool MediaDBPlugin::UpdateThumbnail(const ThumbnailInfo& thumbnail) {
    return Write(DBTable::kUpdate, tables.thumbnails, thumbnail, "Update");
}

bool MediaDBPlugin::ReplaceThumbnail(const ThumbnailInfo& thumbnail) {
    return Write(DBTable::kReplace, tables.thumbnails, thumbnail, "Replace");
}

// Unlike the other list queries, this one returns false when nothing was found, so a caller can go
// straight on to making a thumbnail. The list given is extended only on success.
bool MediaDBPlugin::FindObjectThumbnails(int objectId, std::vector<ThumbnailInfo>& thumbnails) {
    std::vector<ThumbnailInfo> found;
    try {
        soci::session sql(readOnlyPool);
        // Links whose thumbnail row is gone are skipped.
        ReadAll(sql,
                "SELECT b.* FROM object_thumbnails a JOIN thumbnails b ON a.thumb_id = b.id "
                "WHERE a.object_id = :id",
                found, objectId);
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[%s] Exception caught in FindObjectThumbnails: %s\n",
                               Qualified("FindObjectThumbnails").c_str(), e.what());
        return false;
    }
    if (found.empty()) return false;
    thumbnails.insert(thumbnails.end(), found.begin(), found.end());
    return true;
}

bool MediaDBPlugin::AddObjectThumbnail(int objectId, int thumbId) {
    return RunWrite(
        "AddObjectThumbnail", WriteScope::Statements,
        [&](soci::session& sql) {
            sql << SqlInsertObjectThumbnail, soci::use(objectId, "object_id"), soci::use(thumbId, "thumb_id");
            return true;
        },
        "Exception caught in AddObjectThumbnail: ");
}

// --- images -----------------------------------------------------------------

bool MediaDBPlugin::InsertImage(ImageInfo& image) {
    return Insert(tables.images, image, true, "Insert");
}

bool MediaDBPlugin::UpdateImage(const ImageInfo& image) {
    return Write(DBTable::kUpdate, tables.images, image, "Update");
}

bool MediaDBPlugin::DeleteImage(int id) { return DeleteById(tables.images, id); }

bool MediaDBPlugin::SelectImage(int id, ImageInfo& image) {
    return SelectById(tables.images, id, image);
}

bool MediaDBPlugin::SelectAllImages(std::vector<ImageInfo>& images) {
    return SelectAll(tables.images, images);
}

bool MediaDBPlugin::SelectImageBySource(const std::string& source, ImageInfo& image) {
    try {
        soci::session sql(readOnlyPool);
        return ReadFirst(sql, "SELECT * FROM images WHERE source = :source", image, source);
    } catch (const std::exception& e) {
        LogDbError("Select", e);
        return false;
    }
}

bool MediaDBPlugin::FindImageThumbBySource(const std::string& source, ThumbnailInfo& thumbnail) {
    try {
        soci::session sql(readOnlyPool);
        // The inner join leaves out images without a thumbnail row, and the path conditions leave
        // out rows that name no file yet. A true result therefore always comes with a path to look
        // for.
        return ReadFirst(sql,
                         "SELECT b.* FROM images a JOIN thumbnails b ON a.id = b.image_id "
                         "WHERE a.source = :source AND b.path IS NOT NULL AND b.path != ''",
                         thumbnail, source);
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[MediaManager::%s] soci_error: %s",
                               Qualified("FindImageThumbBySource").c_str(), e.what());
        return false;
    }
}

// --- movies and tvepisodes --------------------------------------------------

bool MediaDBPlugin::InsertMovie(MovieInfo& movie) {
    return Insert(tables.movies, movie, true, "Insert");
}

bool MediaDBPlugin::UpdateMovie(const MovieInfo& movie) {
    return Write(DBTable::kUpdate, tables.movies, movie, "Update");
}

bool MediaDBPlugin::DeleteMovie(int id) { return DeleteById(tables.movies, id); }

bool MediaDBPlugin::InsertTVEpisode(TVEpisodeInfo& episode) {
    return Insert(tables.tvEpisodes, episode, true, "Insert");
}

bool MediaDBPlugin::UpdateTVEpisode(const TVEpisodeInfo& episode) {
    return Write(DBTable::kUpdate, tables.tvEpisodes, episode, "Update");
}

bool MediaDBPlugin::DeleteTVEpisode(int id) { return DeleteById(tables.tvEpisodes, id); }

// --- settings ---------------------------------------------------------------

bool MediaDBPlugin::InsertSetting(const SettingsInfo& setting) {
    // Settings are found by their key, which the caller supplies. There is no generated id to pass
    // back, hence Write and not Insert.
    return Write(DBTable::kInsert, tables.settings, setting, "Insert");
}

bool MediaDBPlugin::DeleteSetting(const std::string& key) {
    return RunWrite("Delete", WriteScope::Statements, [&](soci::session& sql) {
        sql << "DELETE FROM settings WHERE key = :key", soci::use(key, "key");
        return true;
    });
}

bool MediaDBPlugin::ReplaceSetting(const SettingsInfo& setting) {
    return Write(DBTable::kReplace, tables.settings, setting, "Replace");
}

bool MediaDBPlugin::SelectSetting(const std::string& key, SettingsInfo& setting) {
    try {
        soci::session sql(readOnlyPool);
        return ReadFirst(sql, "SELECT * FROM settings WHERE key = :key", setting, key);
    } catch (const std::exception& e) {
        LogDbError("Select", e);
        return false;
    }
}

// --- metadata ---------------------------------------------------------------

bool MediaDBPlugin::InsertMetaData(const MetaDataInfo& meta) {
    return Write(DBTable::kInsert, tables.metadata, meta, "Insert");
}

bool MediaDBPlugin::SelectMetaData(int grandparentId, int parentNo, int metaNo, MetaDataInfo& meta) {
    try {
        soci::session sql(readOnlyPool);
        // Without both numbers the first argument is the id of the wanted row itself: (10, 0, 5)
        // reads row 10.
        if (parentNo <= 0 || metaNo <= 0) {
            return ReadFirst(sql, "SELECT * FROM metadata WHERE id = :grandparentId", meta,
                             grandparentId);
        }
        // Goes down two levels by number. For (10, 2, 5) the inner query finds the row with parent
        // 10 and meta_no 2; if its id is 33, the result is the row with parent 33 and meta_no 5.
        // If a step finds nothing, the comparison with NULL matches no row and the result is
        // false.
        return ReadFirst(sql,
                         "SELECT * FROM metadata WHERE parent_id = ("
                         "SELECT t1.id FROM metadata t1 JOIN metadata t2 ON t1.parent_id = t2.id "
                         "WHERE t2.id = :grandparentId AND t1.meta_no = :parentNo LIMIT 1) "
                         "AND meta_no = :metaNo",
                         meta, grandparentId, parentNo, metaNo);
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[%s] soci_error: %s\n", Qualified("SelectMetaData").c_str(),
                               e.what());
        return false;
    }
}

bool MediaDBPlugin::SelectMetaDataById(int id, MetaDataInfo& meta) {
    return SelectById(tables.metadata, id, meta);
}

bool MediaDBPlugin::SelectMetaDataByParentId(int parentId, std::vector<int>& ids) {
    try {
        soci::session sql(readOnlyPool);
        int id = 0;
        soci::indicator indicator = soci::i_null;
        soci::statement statement =
            (sql.prepare << "SELECT id FROM metadata WHERE parent_id = :parent_id",
             soci::use(parentId, "parent_id"), soci::into(id, indicator));
        statement.execute(false);
        // Collected aside first, so an error in the middle of the rows leaves the caller's list
        // unchanged. A NULL id is passed on as -1, which keeps one element per row.
        std::vector<int> found;
        while (statement.fetch()) found.push_back(indicator == soci::i_ok ? id : -1);
        ids.insert(ids.end(), found.begin(), found.end());
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[%s] soci_error: %s\n",
                               Qualified("SelectMetaDataByParentId").c_str(), e.what());
        return false;
    }
    return true;
}

bool MediaDBPlugin::DeleteMetaData(int id) { return DeleteById(tables.metadata, id); }

// --- object_meta ------------------------------------------------------------

bool MediaDBPlugin::InsertObjectMeta(const ObjectMetaInfo& link) {
    return Write(DBTable::kInsert, tables.objectMeta, link, "Insert");
}

bool MediaDBPlugin::UpdateObjectMeta(const ObjectMetaInfo& link) {
    return RunWrite(
        "UpdateObjectMeta", WriteScope::Statements,
        [&](soci::session& sql) {
            sql << SqlUpdateObjectMeta, soci::use(link);
            return true;
        },
        "Exception caught in UpdateObjectMeta: ");
}

bool MediaDBPlugin::SelectObjectMeta(int objectId, int metaId, ObjectMetaInfo& link) {
    try {
        soci::session sql(readOnlyPool);
        return ReadFirst(sql,
                         "SELECT * FROM object_meta WHERE object_id = :object_id "
                         "AND meta_id = :meta_id",
                         link, objectId, metaId);
    } catch (const std::exception& e) {
        LogDbError("Select", e);
        return false;
    }
}

bool MediaDBPlugin::SelectObjectMetasByObjectId(int objectId, std::vector<ObjectMetaInfo>& links) {
    try {
        soci::session sql(readOnlyPool);
        ReadAll(sql, "SELECT * FROM object_meta WHERE object_id = :object_id", links, objectId);
    } catch (const std::exception& e) {
        LogDbError("Select", e);
        return false;
    }
    return true;
}

bool MediaDBPlugin::SelectActiveObjectMeta(int objectId, ObjectMetaInfo& link) {
    try {
        soci::session sql(readOnlyPool);
        // The flag is stored as the text 'true', not as a number, and is compared exactly. Should
        // several links be active, the first row returned is used.
        return ReadFirst(sql,
                         "SELECT * FROM object_meta WHERE object_id = :object_id "
                         "AND active = 'true'",
                         link, objectId);
    } catch (const std::exception& e) {
        LogDbError("Select", e);
        return false;
    }
}

// A link is identified by both ids together. With only one of them, the object's other links, or
// those of other objects to the same metadata, would go as well.
bool MediaDBPlugin::DeleteObjectMeta(int objectId, int metaId) {
    return RunWrite("Delete", WriteScope::Statements, [&](soci::session& sql) {
        sql << "DELETE FROM object_meta WHERE object_id = :object_id AND meta_id = :meta_id",
            soci::use(objectId, "object_id"), soci::use(metaId, "meta_id");
        return true;
    });
}

// --- album_meta -------------------------------------------------------------

bool MediaDBPlugin::InsertAlbumMeta(const AlbumMetaInfo& link) {
    return Write(DBTable::kInsert, tables.albumMeta, link, "Insert");
}

// Uses only the album id of the link, so all links of that album are removed and not just the one
// given.
bool MediaDBPlugin::DeleteAlbumMetaOf(const AlbumMetaInfo& link) {
    return DeleteAlbumMeta(link.album_id);
}

bool MediaDBPlugin::DeleteAlbumMeta(int albumId) {
    return RunWrite("Delete", WriteScope::Statements, [&](soci::session& sql) {
        sql << "DELETE FROM album_meta WHERE album_id = :album_id", soci::use(albumId, "album_id");
        return true;
    });
}

bool MediaDBPlugin::SelectAlbumMetasByAlbumId(int albumId, std::vector<AlbumMetaInfo>& links) {
    try {
        soci::session sql(readOnlyPool);
        ReadAll(sql, "SELECT * FROM album_meta WHERE album_id = :album_id", links, albumId);
    } catch (const std::exception& e) {
        LogDbError("Select", e);
        return false;
    }
    return true;
}

bool MediaDBPlugin::SelectAlbumMeta(int albumId, int metaId, AlbumMetaInfo& link) {
    try {
        soci::session sql(readOnlyPool);
        return ReadFirst(sql,
                         "SELECT * FROM album_meta WHERE album_id = :album_id AND meta_id = :meta_id",
                         link, albumId, metaId);
    } catch (const std::exception& e) {
        LogDbError("Select", e);
        return false;
    }
}

// --- search and pools -------------------------------------------------------

bool MediaDBPlugin::SearchMediaWithTitle(const std::string& keyword, MediaObject& object) {
    const std::string pattern = ContainsPattern(keyword);
    try {
        soci::session sql(readOnlyPool);
        // The join skips details whose object row is gone. Among several titles that contain the
        // keyword, the detail with the lowest id decides, so repeated searches give the same
        // object as long as the data stays the same.
        return ReadFirst(sql,
                         "SELECT o.* FROM object_details d JOIN objects o ON o.id = d.object_id "
                         "WHERE d.title LIKE :pattern ESCAPE '\\' ORDER BY d.id LIMIT 1",
                         object, pattern);
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[%s] Exception caught in Select: %s",
                               Qualified("SearchMediaWithTitle").c_str(), e.what());
        return false;
    }
}

// Asks SQLite to give back page-cache memory that its connections can spare. The connections stay
// open and their prepared statements stay valid.
void MediaDBPlugin::ReleaseMemory() {
    // Before the start is complete, InitConnectionPool may still be closing and opening the very
    // sessions visited below.
    if (!initialised.load()) return;
    const std::pair<soci::connection_pool*, int> pools[] = {
        {&readWritePool, readWritePoolSize}, {&readOnlyPool, readOnlyPoolSize}, {&memoryPool, memoryPoolSize}};
    for (const auto& pool : pools) {
        for (int i = 0; i < pool.second; ++i) {
            soci::session& sql = pool.first->at(static_cast<size_t>(i));
            // Sessions of the memory pool have no backend unless InitMemoryDatabase has opened
            // them.
            if (sql.get_backend() == nullptr) continue;
            // SQLite serialises this with the connection's own use by the
            // thread that may hold it leased.
            try {
                sqlite_api::sqlite3_db_release_memory(StatementCache::NativeHandle(sql));
            } catch (const std::exception&) {
                // Not an open SQLite connection: nothing held.
            }
        }
    }
}

// The pools remain the property of this object; a caller only leases sessions from them. Writing
// through a leased session bypasses writeMutex and then relies on SQLite's own locking and the
// busy timeout. RunWriteTransaction offers a write that takes its turn with the others.
soci::connection_pool* MediaDBPlugin::GetConnectionPool(bool readOnly) {
    return readOnly ? &readOnlyPool : &readWritePool;
}

// The same cache that the methods here use. The rule for them holds for outside users too: give up
// a cached statement before its session returns to the pool.
StatementCache& MediaDBPlugin::GetStatementCache() { return statements; }

bool MediaDBPlugin::RunWriteTransaction(const char* operation,
                                        const std::function<bool(soci::session&)>& work) {
    // Calling an empty std::function would throw, so it is refused before any lock is taken.
    if (!work) return false;
    // The caller names its own operation in full.
    return RunWriteLogged(operation ? operation : "RunWriteTransaction", operation != nullptr, WriteScope::Transaction,
                          work, "soci_error: ");
}

bool MediaDBPlugin::RunWrite(const char* operation, WriteScope scope, const std::function<bool(soci::session&)>& work,
                             const char* failure) {
    return RunWriteLogged(operation, false, scope, work, failure);
}

// The common path of the pooled writes. SQLite allows one writer at a time, so the mutex lines the
// writers up within the process instead of letting them run into each other's locks. `work` must
// use the session it is given and call no other writing method of this class: the mutex is not
// recursive, and the thread would block on itself. A plain false from `work` is passed on without
// a log entry.
bool MediaDBPlugin::RunWriteLogged(const char* name, bool qualified, WriteScope scope,
                                   const std::function<bool(soci::session&)>& work, const char* failure) {
    try {
        WriteHold hold(writeMutex, readWritePool);
        // Without a transaction each statement commits by itself. If `work` fails after its first
        // statement, the effect of that statement remains, so work that writes in several steps
        // should ask for WriteScope::Transaction.
        if (scope == WriteScope::Statements) return work(hold.sql);
        // Declared after the hold and so ended before it: a rollback still has the connection and
        // the mutex, and the connection never returns to the pool with a transaction open.
        SqliteTransaction transaction(hold.sql);
        if (!work(hold.sql)) return false;  // the transaction rolls back
        // A commit can fail too, for example on a full disk. Its exception leads to the handler
        // below, so true is returned only for changes that were committed.
        transaction.Commit();
        return true;
    } catch (const std::exception& e) {
        // By now the hold has been destroyed with the try block, so writing the log keeps no other
        // writer waiting. A name already given in full is logged as it is; the others get the
        // class in front.
        const std::string logName = qualified ? std::string(name) : Qualified(name);
        Logger::Instance().Log(1, "[%s] %s%s", logName.c_str(), failure, e.what());
        return false;
    }
}

}  // namespace ZORVA
