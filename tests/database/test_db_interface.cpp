// The database interface over a real SQLite file.
#include <gtest/gtest.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FileSystem.h"
#include "database/DBTableSOCI.h"
#include "database/MediaDBPlugin.h"
#include "database/RecordColumns.h"
#include "database/SqliteConnection.h"
#include "database/StatementCache.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

// Runs each test against a fresh SQLite file that a started plug-in has just set up. The tests
// write and read through the interface pointer, then check the outcome with plain SQL over
// short-lived connections of their own, so what they count is what reached the file and not what
// the plug-in reports about itself. Small helpers insert objects, details and tree entries and
// hand back the records with the ids the inserts assigned. Most groups of checks build on the rows
// left by the steps before them, so the order inside a test matters.
class DBInterfaceTest : public ::testing::Test {
protected:
    // Runs before each test body. When the plug-in does not start, the fatal assertion keeps the
    // body from running, so no test uses db while it is still null.
    void SetUp() override {
        file = dir.Join("zorva.db");
        plugin = std::make_unique<MediaDBPlugin>(file);
        ASSERT_TRUE(plugin->Start());
        db = plugin.get();
    }

    // A statement of the test's own, outside the plug-in.
    void Exec(const std::string& sql) {
        // The session lives for one statement only, so the plug-in's connections meet the change
        // as one made from outside. A statement that fails throws, which fails the test.
        soci::session session;
        SqliteConnection::Open(session, "dbname=" + file + ";timeout=5");
        session << sql;
    }
    // Returns the first column of the first row as a number. That is mostly a count, but the list
    // test also uses it to look up an id. The connection is opened read-only, so a check cannot
    // change what it checks.
    int Count(const std::string& sql) {
        soci::session session;
        SqliteConnection::Open(session, "dbname=" + file + ";mode=readonly;timeout=5");
        int n = -1;
        session << sql, soci::into(n);
        return n;
    }

    // The file size is above 4294967295, so it survives only where the whole path through the
    // database keeps 64 bits. EXPECT is used because a fatal assertion cannot return from a
    // function that has a value to return.
    MediaObject NewObject(const std::string& path, MediaStatus status = MediaStatusImported) {
        MediaObject object;
        object.parent_id = -1;
        object.class_id = 7;
        object.filepath = path;
        object.filesize = 5000000000ULL;
        object.status = status;
        EXPECT_TRUE(db->InsertObject(object));
        return object;
    }
    // An empty series makes the detail that of a movie, a filled one that of an episode; the
    // clean-up test depends on this difference. The early update time lies before the cut-off
    // times used in the title test.
    MediaObjectDetail NewDetail(int objectId, const std::string& title, const std::string& series) {
        MediaObjectDetail detail;
        detail.object_id = objectId;
        detail.title = title;
        detail.series = series;
        detail.update_time = "2024-01-01T00:00:00Z";
        EXPECT_TRUE(db->InsertObjectDetail(detail));
        return detail;
    }
    // Passing -1 as the node's id asks the insert to assign one, and the returned copy carries it.
    // An objectId of -1 makes a container that stands for no media object.
    VirtualObject NewNode(int parent, const std::string& title, int classId, int objectId) {
        VirtualObject node(-1, parent, title, classId, objectId);
        EXPECT_TRUE(db->InsertVirtualObject(node));
        return node;
    }
    // The ids are sorted so that a comparison does not depend on the order in which rows come
    // back. Expected lists can then be written in order of creation, as later entries get higher
    // ids.
    std::vector<int> ChildIds(int parent) {
        std::vector<VirtualObject> nodes;
        EXPECT_TRUE(db->SelectVirtualObjectsByParentId(parent, nodes));
        std::vector<int> ids;
        for (const VirtualObject& node : nodes) ids.push_back(node.id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Members are destroyed in reverse order, so the plug-in closes its database before the
    // directory object that holds the file goes.
    test::TempDir dir;
    std::string file;
    std::unique_ptr<MediaDBPlugin> plugin;
    // Borrowed from plugin and valid only as long as it lives; a test that resets the plug-in
    // clears this first.
    DBInterface* db = nullptr;
};

TEST_F(DBInterfaceTest, InsertsAssignIdsOnlyOnSuccess) {
    VirtualObject fresh(-1, 7, "Album", 2, -1);
    ASSERT_TRUE(db->InsertVirtualObject(fresh));
    // A freshly started database already holds its fixed folders, and ids up to 2305 belong to
    // that range, so an assigned id has to lie above it.
    EXPECT_GT(fresh.id, 2305);
    VirtualObject read;
    ASSERT_TRUE(db->SelectVirtualObject(fresh.id, read));
    EXPECT_EQ(read.title, "Album");
    EXPECT_EQ(read.object_id, -1);

    // An id given by the caller is kept instead of a new one being assigned. Using 9000 a second
    // time is refused, and the refused record keeps the id it came with.
    VirtualObject fixed(9000, 7, "Fixed", 2, -1);
    ASSERT_TRUE(db->InsertVirtualObject(fixed));
    EXPECT_EQ(fixed.id, 9000);
    VirtualObject again(9000, 7, "Again", 2, -1);
    EXPECT_FALSE(db->InsertVirtualObject(again));
    EXPECT_EQ(again.id, 9000);

    ImageInfo image;  // empty source: NOT NULL refuses it
    EXPECT_FALSE(db->InsertImage(image));
    EXPECT_EQ(image.id, -1);
    // The refused insert used up no id: the next one is still 1, and the same record, now with a
    // source, receives exactly that.
    EXPECT_EQ(db->GetNextId(DBTableId::Images), 1);
    image.source = "http://example.invalid/a.jpg";
    ASSERT_TRUE(db->InsertImage(image));
    EXPECT_EQ(image.id, 1);
    EXPECT_EQ(db->GetNextId(DBTableId::Images), 2);
    // Asking for the next id does not reserve it. The answer is 1 here, and the object inserted
    // below still gets 1.
    EXPECT_EQ(db->GetNextObjectId(), 1);

    MediaObject object = NewObject("/media/a.mkv");
    EXPECT_EQ(object.id, 1);
    MediaObject loaded;
    // Comparing whole records covers all fields the equality looks at, while the read of the
    // unknown id 99 reuses the same variable to show that it is not overwritten.
    ASSERT_TRUE(db->SelectObject(object.id, loaded));
    EXPECT_EQ(loaded, object);
    EXPECT_FALSE(db->SelectObject(99, loaded));
    EXPECT_EQ(loaded, object) << "a failed read leaves the record alone";
}

TEST_F(DBInterfaceTest, ObjectWithDetailIsAllOrNothing) {
    MediaObject object;
    object.filepath = "/v/pair.mkv";
    MediaObjectDetail detail;
    detail.title = "Pair";
    // The detail is given no object id by the caller; the call fills it in from the id the object
    // has just received.
    ASSERT_TRUE(db->InsertObjectAndDetail(object, detail));
    EXPECT_GT(object.id, 0);
    EXPECT_EQ(detail.object_id, object.id);
    MediaObjectDetail read;
    ASSERT_TRUE(db->SelectObjectDetailWithObjectId(object.id, read));
    EXPECT_EQ(read.id, detail.id);

    // The trigger lets the object's row in and refuses the detail's. RAISE(ABORT) undoes only the
    // statement that hit it, so the object's row disappears only if the call rolls back the
    // transaction around both inserts.
    Exec("CREATE TRIGGER refuse BEFORE INSERT ON object_details WHEN NEW.title = 'bad' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    MediaObject second;
    second.filepath = "/v/second.mkv";
    MediaObjectDetail bad;
    bad.title = "bad";
    EXPECT_FALSE(db->InsertObjectAndDetail(second, bad));
    // The object had an id while the transaction was open. It has to be back at -1 afterwards, or
    // the caller would take the record for a stored one.
    EXPECT_EQ(second.id, -1);
    EXPECT_EQ(bad.id, -1);
    EXPECT_EQ(bad.object_id, -1);
    EXPECT_EQ(Count("SELECT count(*) FROM objects"), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM object_details"), 1);
}

// Every column of a row but the ones named, each as SQL quotes it (so NULL
// and an empty text differ).
std::string RowText(const std::string& file, const std::string& table, const std::string& key, int id,
                    const std::set<std::string>& skip) {
    // The column names are read from the table itself, so a column added to the schema later joins
    // the comparison without a change here.
    soci::session session;
    SqliteConnection::Open(session, "dbname=" + file + ";mode=readonly;timeout=5");
    std::vector<std::string> columns;
    std::string name;
    // Executing with false only starts the query; each fetch then puts the next column name into
    // the bound variable until no row is left.
    soci::statement info = (session.prepare << "SELECT name FROM pragma_table_info('" + table + "')", soci::into(name));
    info.execute(false);
    while (info.fetch()) {
        if (skip.count(name) == 0) columns.push_back(name);
    }
    std::string select;
    // For columns a and b this builds quote(a) || '|' || quote(b). Without quote, one NULL column
    // would turn the whole concatenation into NULL; with it, NULL becomes the word NULL and an
    // empty text becomes two single quotes.
    for (const std::string& column : columns) select += (select.empty() ? "" : " || '|' || ") + ("quote(" + column + ")");
    std::string text;
    // Table, key and column names are joined into the text because SQL cannot bind identifiers;
    // only the id is bound.
    session << "SELECT " + select + " FROM " + table + " WHERE " + key + " = :id", soci::use(id), soci::into(text);
    return text;
}

// The batched import path stores each pair exactly as the single insert does,
// column by column, and a pair that fails leaves nothing behind while the
// others of its batch are stored.
TEST_F(DBInterfaceTest, BatchedPairsAreStoredAsSinglePairs) {
    // The four variants fill different fields, so that within one batch a column is empty in one
    // row and filled in the next. A value left over from the previous row of a reused statement
    // would then show up as a difference. Variant 1 has the 64-bit size, an artist and a rating,
    // variant 2 the genres and cover, variant 3 the series numbers, and variant 0 has no title.
    auto pairOf = [](int n) {
        ObjectWithDetail pair;
        pair.object.class_id = n % 2 == 0 ? 5 : 7;
        pair.object.filesize = n == 1 ? 5000000000ULL : 1234;
        pair.object.status = n == 2 ? MediaStatusReady : MediaStatusImported;
        pair.object.dvdid = n == 3 ? "dvd-1" : "";
        pair.object.puid = n == 1 ? "puid" : "";
        pair.object.zhash = "hash";
        pair.object.modification_time = "2024-02-02T00:00:00Z";
        pair.object.update_time = "2024-01-01T00:00:00Z";
        pair.detail.title = n == 0 ? "" : "Title " + std::to_string(n);
        pair.detail.artist = n == 1 ? "Artist" : "";
        pair.detail.album = "Album";
        pair.detail.album_art_url = n == 2 ? "/art/cover.jpg" : "";
        pair.detail.series = n == 3 ? "Show" : "";
        pair.detail.season = n == 3 ? 2 : 0;
        pair.detail.episode = n == 3 ? 5 : 0;
        pair.detail.rating = n == 1 ? 3.5 : -1.0;
        pair.detail.duration = 200 + n;
        pair.detail.track_no = n;
        pair.detail.year = 1990 + n;
        pair.detail.SetGenres(n == 2 ? "Rock/Pop" : "");
        pair.detail.date_added = "2024-01-01T00:00:00Z";
        pair.detail.update_time = n == 2 ? "" : "2024-01-01T00:00:00Z";
        return pair;
    };
    std::vector<ObjectWithDetail> batch;
    std::vector<ObjectWithDetail> singles;
    for (int n = 0; n < 4; ++n) {
        // Each variant is stored once on its own and once more in the batch. Only the file paths
        // differ, as in /single/2 and /batch/2.
        ObjectWithDetail single = pairOf(n);
        single.object.filepath = "/single/" + std::to_string(n);
        ASSERT_TRUE(db->InsertObjectAndDetail(single.object, single.detail));
        singles.push_back(single);
        batch.push_back(pairOf(n));
        batch.back().object.filepath = "/batch/" + std::to_string(n);
    }
    // Capturing starts just before the batch, and each line logged from then on becomes a failure
    // showing its text. A batch that stores its rows but complains on the way does not pass.
    test::LogCapture log;
    ASSERT_TRUE(db->InsertObjectsAndDetails(batch));
    for (const std::string& line : log.Lines()) ADD_FAILURE() << line;
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(batch[n].stored);
        // The singles went in first, so an id above the last of theirs shows that the batch row is
        // new and not one of theirs.
        EXPECT_GT(batch[n].object.id, singles.back().object.id);
        EXPECT_EQ(batch[n].detail.object_id, batch[n].object.id);
        // The skipped columns are those that must differ between the two copies: the row's own id,
        // and the path here or the object's id below.
        EXPECT_EQ(RowText(file, "objects", "id", batch[n].object.id, {"id", "filepath"}),
                  RowText(file, "objects", "id", singles[n].object.id, {"id", "filepath"}));
        EXPECT_EQ(RowText(file, "object_details", "id", batch[n].detail.id, {"id", "object_id"}),
                  RowText(file, "object_details", "id", singles[n].detail.id, {"id", "object_id"}));
    }

    Exec("CREATE TRIGGER refuse BEFORE INSERT ON object_details WHEN NEW.title = 'bad' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The refused pair stands in the middle, so the test sees both that the pair before it is kept
    // and that the one after it is still tried.
    std::vector<ObjectWithDetail> mixed = {pairOf(1), pairOf(2), pairOf(3)};
    for (size_t i = 0; i < mixed.size(); ++i) mixed[i].object.filepath = "/mixed/" + std::to_string(i);
    mixed[1].detail.title = "bad";
    const int objectsBefore = Count("SELECT count(*) FROM objects");
    // The call returns true although one pair is refused. Callers have to look at each pair's
    // stored flag to learn which ones are in the database.
    ASSERT_TRUE(db->InsertObjectsAndDetails(mixed));
    EXPECT_TRUE(mixed[0].stored);
    EXPECT_FALSE(mixed[1].stored);
    EXPECT_TRUE(mixed[2].stored);
    EXPECT_EQ(mixed[1].object.id, -1);
    EXPECT_EQ(mixed[1].detail.id, -1);
    EXPECT_EQ(mixed[1].detail.object_id, -1);
    EXPECT_EQ(Count("SELECT count(*) FROM objects"), objectsBefore + 2);
    EXPECT_EQ(Count("SELECT count(*) FROM objects WHERE filepath = '/mixed/1'"), 0);
    // Looks through the whole file for an object without a detail, the trace a half-stored pair
    // would leave.
    EXPECT_EQ(Count("SELECT count(*) FROM objects o WHERE NOT EXISTS "
                    "(SELECT 1 FROM object_details d WHERE d.object_id = o.id)"), 0);
}

TEST_F(DBInterfaceTest, DirectChildrenAndMemoryCopies) {
    std::vector<VirtualObject> children;
    // Nothing has been added yet, so the five children are those that start-up creates below
    // container 257.
    ASSERT_TRUE(plugin->GetDirectChildren(257, children));
    EXPECT_EQ(children.size(), 5u);
    MetaDataInfo meta;
    // A metadata row is put in first so that the memory copy has something to take over.
    meta.id = 1;
    ASSERT_TRUE(db->InsertMetaData(meta));
    EXPECT_TRUE(plugin->InitMemoryDatabase());
}

TEST_F(DBInterfaceTest, GeneratedStatementsFollowTheColumns) {
    soci::session session;
    SqliteConnection::Open(session, "dbname=" + file);
    DBTableSOCI<WatchFolderInfo> folders("watch_folders");
    std::string sql;
    // The statement text is built from the columns the session finds in the table, so the expected
    // string follows the table's column order.
    ASSERT_TRUE(folders.GetStatement(DBTable::kUpdate, session, sql));
    // The id is left out of the SET list and appears only in the condition. The closing 1=1 is
    // always true and does not narrow the update.
    EXPECT_EQ(sql,
              "UPDATE watch_folders SET path = :path,scan_time = :scan_time,status = :status,"
              "type = :type,num_imported = :num_imported,num_queued = :num_queued,"
              "num_total = :num_total,num_unknown = :num_unknown,update_time = :update_time "
              "WHERE id = :id AND 1=1;");
    ASSERT_TRUE(folders.GetStatement(DBTable::kReplace, session, sql));
    // The first 48 characters reach just past the id column. A replace has to name the id, since
    // that is how it finds the row to replace.
    EXPECT_EQ(sql.substr(0, 48), "INSERT OR REPLACE INTO watch_folders (id,path,sc");

    // A table that cannot be read yet is asked again next time.
    DBTableSOCI<SettingsInfo> later("later_settings");
    // The table does not exist yet, so there are no columns to build from. This failure must not
    // be remembered, because the same object is asked again once the table is there.
    EXPECT_FALSE(later.GetStatement(DBTable::kInsert, session, sql));
    session << "CREATE TABLE later_settings (key TEXT, value TEXT)";
    ASSERT_TRUE(later.GetStatement(DBTable::kInsert, session, sql));
    EXPECT_EQ(sql, "INSERT INTO later_settings (key,value) VALUES (:key,:value);");
    SettingsInfo setting;
    // The value stays empty. The count below finds the row only if an empty text is written as
    // NULL and not as ''.
    setting.key = "k";
    EXPECT_TRUE(later.Insert(session, setting));
    int nulls = 0;
    session << "SELECT count(*) FROM later_settings WHERE key = 'k' AND value IS NULL",
        soci::into(nulls);
    EXPECT_EQ(nulls, 1);
}

TEST_F(DBInterfaceTest, ConcurrentImportersLoseAndDuplicateNothing) {
    // Eight threads with 150 files each make 1200 objects and as many details, the total that the
    // counts at the end expect.
    constexpr int kThreads = 8;
    constexpr int kPerThread = 150;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes it while threads are
        // running. The rest is captured by reference, which holds because all threads are joined
        // before those variables go.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                MediaObject object;
                object.class_id = 5;
                object.filepath = "/m/" + std::to_string(t) + "/" + std::to_string(i) + ".mp3";
                object.status = MediaStatusImported;
                // Without an object id there is nothing to attach a detail to, so a failed insert
                // is counted once and the round ends.
                if (!db->InsertObject(object)) {
                    ++failures;
                    continue;
                }
                MediaObjectDetail detail;
                detail.object_id = object.id;
                detail.title = object.filepath;
                if (!db->InsertObjectDetail(detail) || detail.id < 1) ++failures;
                // The read starts right after this thread's own write and must already see it,
                // although it need not run on the connection that wrote.
                MediaObjectDetail back;  // a reader among the writers
                if (!db->SelectObjectDetailWithObjectId(object.id, back) || back.title != detail.title) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    const int total = kThreads * kPerThread;
    // The row count catches lost objects and the distinct count repeated ones. The join then
    // checks that each detail points to the object whose path it has as its title, which fails if
    // two threads were given each other's ids.
    EXPECT_EQ(Count("SELECT count(*) FROM objects"), total);
    EXPECT_EQ(Count("SELECT count(DISTINCT filepath) FROM objects"), total);
    EXPECT_EQ(Count("SELECT count(*) FROM object_details"), total);
    EXPECT_EQ(Count("SELECT count(*) FROM object_details d JOIN objects o ON o.id = d.object_id "
                    "AND o.filepath = d.title"),
              total);
}

TEST_F(DBInterfaceTest, EleventhReaderWaitsForAFreeConnection) {
    soci::connection_pool* pool = db->GetConnectionPool(true);
    ASSERT_NE(pool, nullptr);
    ASSERT_NE(pool, db->GetConnectionPool(false));
    std::vector<std::unique_ptr<soci::session>> leases;
    // A session built from a pool holds one of its connections until it is destroyed, so this loop
    // leaves the read-only pool with none to give.
    for (int i = 0; i < MediaDBPlugin::kReadOnlyPoolSize; ++i) {
        leases.push_back(std::make_unique<soci::session>(*pool));
    }
    std::atomic<bool> done{false};
    // This read needs one connection more than the pool has, so it blocks inside the call and done
    // stays false.
    std::thread reader([&] {
        VirtualObject root;
        EXPECT_TRUE(db->SelectVirtualObject(0, root));
        done = true;
    });
    // Writes do not need the read-only pool.
    SettingsInfo setting;
    // The write has to succeed while the reader is still blocked; if it borrowed from the same
    // pool, the test would hang here.
    setting.key = "written";
    setting.value = "while readers wait";
    EXPECT_TRUE(db->ReplaceSetting(setting));
    // The pause gives the reader time to finish if it could. Only then does a false flag mean that
    // it is waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(done.load());
    // Destroying one lease hands its connection to the waiting reader. The join makes sure the
    // read is over before the flag is checked again.
    leases.pop_back();
    reader.join();
    EXPECT_TRUE(done.load());
}

// A reader that walks a large table keeps a bounded share of it: ten
// read-only connections stay open beside the writers for the server's life.
TEST_F(DBInterfaceTest, ReadOnlyConnectionsKeepABoundedCache) {
    // About 3 MB of rows, more than the cache holds.
    Exec("CREATE TABLE bulk (v TEXT)");
    // The format pads each number with zeros to 1000 characters, so 3000 rows hold 3000000
    // characters of text.
    Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
         "INSERT INTO bulk SELECT printf('%01000d', i) FROM n");
    soci::session sql(*db->GetConnectionPool(true));
    int rows = 0;
    // The condition looks at the column's value, so the query has to go through the table's rows
    // and pull their pages through this connection's cache.
    sql << "SELECT count(*) FROM bulk WHERE length(v) = 1000", soci::into(rows);
    ASSERT_EQ(rows, 3000);
    // SQLite reports the bytes this one connection now holds in its page cache. The lease must
    // still be held, as the figure belongs to the connection and not to the pool.
    int used = 0, highest = 0;
    ASSERT_EQ(sqlite_api::sqlite3_db_status(StatementCache::NativeHandle(sql), SQLITE_DBSTATUS_CACHE_USED, &used,
                                            &highest, 0),
              SQLITE_OK);
    // The limits are 262144 and 655360 bytes against a table of about 3000000. The lower one fails
    // when caching is off, the upper one when the cache grows with the table.
    EXPECT_GT(used, 256 * 1024) << "the reader keeps pages it read";
    EXPECT_LE(used, 640 * 1024) << "the reader kept most of what it read";
}

TEST_F(DBInterfaceTest, AddVirtualObjectListMatchesInsertsAndReportsFailures) {
    MediaObject track = NewObject("/m/t.mp3");
    std::vector<VirtualObject> list = {
        VirtualObject(-1, 5, "Rock", 4, -1),
        VirtualObject(-1, 5, "Rock", 4, -1),      // the same container again
        VirtualObject(-1, 4, "Track", 6, track.id),
        VirtualObject(-1, 5, "Jazz", 4, -1),
        VirtualObject(-1, 5, "", 4, -1),
        VirtualObject(-1, 5, "", 4, -1),
    };
    EXPECT_TRUE(db->AddVirtualObjectList(list));
    // Unlike a single insert, the list call does not write the assigned ids back into the caller's
    // entries.
    for (const VirtualObject& node : list) EXPECT_EQ(node.id, -1);
    // Five entries under parent 5 become three rows: Rock, Jazz and one without a title. The
    // untitled pair needs care, since an empty title is stored as NULL and in SQL an equals sign
    // never matches NULL.
    EXPECT_EQ(Count("SELECT count(*) FROM virtual_objects WHERE parent_id = 5"), 3);
    // None of the entries sets an update time, so the call itself has to supply one.
    EXPECT_EQ(Count("SELECT count(*) FROM virtual_objects WHERE parent_id = 5 AND title = 'Rock' "
                    "AND update_time IS NOT NULL"),
              1);

    // An item entry is matched by its object, whatever its title.
    Exec("CREATE TRIGGER refuse BEFORE INSERT ON virtual_objects WHEN NEW.title = 'bad' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    std::vector<VirtualObject> second = {
        VirtualObject(-1, 4, "Track renamed", 6, track.id),
        VirtualObject(-1, 5, "bad", 4, -1),
        VirtualObject(-1, 5, "Blues", 4, -1),
    };
    // One refused entry makes the result false but does not stop the list: Blues comes after it
    // and is stored. False therefore means that some entry failed, not that nothing was written.
    EXPECT_FALSE(db->AddVirtualObjectList(second));
    // The track is still one row and now has the new title, so the second entry was matched by
    // parent and object and written over the first.
    EXPECT_EQ(Count("SELECT count(*) FROM virtual_objects WHERE parent_id = 4"), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM virtual_objects WHERE title = 'Track renamed'"), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM virtual_objects WHERE parent_id = 5 AND title IS NULL"), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM virtual_objects WHERE title IN ('bad', 'Blues')"), 1);

    // An element with an id replaces that row.
    int jazz = Count("SELECT id FROM virtual_objects WHERE title = 'Jazz'");
    std::vector<VirtualObject> third = {VirtualObject(jazz, 5, "Free Jazz", 4, -1)};
    EXPECT_TRUE(db->AddVirtualObjectList(third));
    EXPECT_EQ(Count("SELECT count(*) FROM virtual_objects WHERE id = " + std::to_string(jazz) +
                    " AND title = 'Free Jazz'"),
              1);
}

TEST_F(DBInterfaceTest, InvalidEntriesGoAndContainersStay) {
    // The three objects cover the cases the clean-up has to tell apart: a movie without a series,
    // an object marked deleted, and an episode that names its series.
    MediaObject movie = NewObject("/v/movie.mkv");
    NewDetail(movie.id, "Movie", "");
    MediaObject gone = NewObject("/v/gone.mkv", MediaStatusDeleted);
    MediaObject episode = NewObject("/v/show.s01e01.mkv");
    NewDetail(episode.id, "Pilot", "Show");
    // No object has this id, so entries that use it point to nothing.
    const int missingObject = 4242;

    // Video/Movies
    VirtualObject keep = NewNode(2305, "Movie", 7, movie.id);
    NewNode(2305, "Gone", 7, gone.id);
    NewNode(2305, "Missing", 7, missingObject);
    NewNode(2305, "Pilot", 7, episode.id);
    VirtualObject folder = NewNode(2305, "A folder", 0, -1);
    ASSERT_TRUE(db->DeleteInvalidChildren(2305));
    EXPECT_EQ(ChildIds(2305), (std::vector<int>{keep.id, folder.id}));

    // Video/Series: a series folder holding a movie, a deleted and a missing
    // episode ends up empty and stays.
    VirtualObject show = NewNode(14, "Show", 14, -1);
    VirtualObject other = NewNode(14, "Other", 14, -1);
    VirtualObject pilot = NewNode(show.id, "Pilot", 7, episode.id);
    NewNode(other.id, "Movie", 7, movie.id);
    NewNode(other.id, "Gone", 7, gone.id);
    NewNode(other.id, "Missing", 7, missingObject);
    // This entry is a child of 14, not a grandchild. The call looks one level further down, so the
    // entry stays where it is.
    VirtualObject direct = NewNode(14, "Directly under the folder", 7, episode.id);
    ASSERT_TRUE(db->DeleteInvalidGrandChildren(14));
    EXPECT_EQ(ChildIds(14), (std::vector<int>{show.id, other.id, direct.id}));
    EXPECT_EQ(ChildIds(show.id), (std::vector<int>{pilot.id}));
    EXPECT_TRUE(ChildIds(other.id).empty());

    // Music/Album: only the object test applies.
    VirtualObject album = NewNode(7, "Album", 2, -1);
    VirtualObject empty = NewNode(7, "Empty album", 2, -1);
    // The song's object is really the movie. It stays because below Music an entry needs only an
    // object that exists and is not deleted; its kind is not looked at.
    VirtualObject song = NewNode(album.id, "Song", 6, movie.id);
    NewNode(album.id, "Gone", 6, gone.id);
    ASSERT_TRUE(db->DeleteInvalidGrandChildren(7));
    EXPECT_EQ(ChildIds(album.id), (std::vector<int>{song.id}));
    EXPECT_EQ(ChildIds(7), (std::vector<int>{album.id, empty.id}));

    // Two entries of the movie are left by now, one under 2305 and one in the album. Both must go,
    // as the call works by object and not by place in the tree.
    ASSERT_TRUE(db->DeleteVirtualObjectByObjectId(movie.id));
    EXPECT_EQ(Count("SELECT count(*) FROM virtual_objects WHERE object_id = " +
                    std::to_string(movie.id)),
              0);
}

TEST_F(DBInterfaceTest, ObjectThumbnailsAreOnlyThoseThatExist) {
    // The one element already present shows that results are appended: the size stays 1 while
    // nothing is found and becomes 2 with the first real thumbnail.
    std::vector<ThumbnailInfo> found(1);  // already holds something
    EXPECT_FALSE(db->FindObjectThumbnails(1, found));
    EXPECT_EQ(found.size(), 1u);

    ThumbnailInfo thumb;
    thumb.source = "/a.jpg";
    thumb.path = "/thumbs/a.jpg";
    thumb.width = 400;
    ASSERT_TRUE(db->InsertThumbnail(thumb));
    // The link itself is accepted, but a link without a thumbnail row behind it counts as nothing
    // found.
    ASSERT_TRUE(db->AddObjectThumbnail(1, 777));  // its thumbnail row does not exist
    EXPECT_FALSE(db->FindObjectThumbnails(1, found));
    ASSERT_TRUE(db->AddObjectThumbnail(1, thumb.id));
    EXPECT_TRUE(db->FindObjectThumbnails(1, found));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].id, thumb.id);
    EXPECT_EQ(found[1].width, 400);

    ThumbnailInfo bySource;
    EXPECT_TRUE(db->FindThumbnail("/a.jpg", bySource));
    EXPECT_EQ(bySource.path, "/thumbs/a.jpg");
    EXPECT_FALSE(db->FindThumbnail("/b.jpg", bySource));
}

TEST_F(DBInterfaceTest, ObjectAndDetailUpdatesWriteTheirColumns) {
    MediaObject object = NewObject("/m/song.mp3");
    MediaObjectDetail detail = NewDetail(object.id, "Song", "");
    MediaObjectDetail second = NewDetail(object.id, "Song (copy)", "");

    // All changes are put into one record at once, and each call below may write only its own
    // part. After the status update the hash is still empty, and after the hash update the puid
    // is.
    MediaObject changed = object;
    changed.status = MediaStatusReady;
    changed.zhash = "hash";
    changed.puid = "puid";
    changed.update_time = "2024-02-02T00:00:00Z";
    ASSERT_TRUE(db->UpdateObjectStatus(changed));
    MediaObject read;
    ASSERT_TRUE(db->SelectObject(object.id, read));
    EXPECT_EQ(read.status, MediaStatusReady);
    EXPECT_EQ(read.zhash, "");
    ASSERT_TRUE(db->UpdateObjectHash(changed));
    ASSERT_TRUE(db->SelectObject(object.id, read));
    EXPECT_EQ(read.zhash, "hash");
    EXPECT_EQ(read.puid, "");
    ASSERT_TRUE(db->UpdateObject(ObjectUpdate::Puid, changed));
    ASSERT_TRUE(db->SelectObject(object.id, read));
    EXPECT_EQ(read.puid, "puid");
    EXPECT_EQ(read.update_time, "2024-02-02T00:00:00Z");

    // The description is written first and then sent empty together with an artist. It must
    // survive: an empty field in this update means no change, so the call cannot be used to blank
    // a text.
    detail.description = "Described";
    ASSERT_TRUE(db->UpdateObjectDetail(detail));
    detail.description.clear();
    detail.artist = "Artist";
    ASSERT_TRUE(db->UpdateObjectDetail(detail));
    MediaObjectDetail readDetail;
    ASSERT_TRUE(db->SelectObjectDetail(detail.id, readDetail));
    EXPECT_EQ(readDetail.description, "Described");
    EXPECT_EQ(readDetail.artist, "Artist");

    // The object has two details, and the media id goes to both because the update selects by
    // object id.
    ASSERT_TRUE(db->UpdateObjectDetailMediaId(object.id, 31337));
    EXPECT_EQ(Count("SELECT count(*) FROM object_details WHERE media_id = 31337"), 2);
    ASSERT_TRUE(db->SelectObjectDetailWithObjectId(object.id, readDetail));
    // With two details for one object, the read returns the one that was inserted first.
    EXPECT_EQ(readDetail.id, detail.id);
    EXPECT_FALSE(db->SelectObjectDetailWithObjectId(object.id + 100, readDetail));

    // Titles changed after a time move onto the entries.
    MediaObject other = NewObject("/m/other.mp3");
    MediaObjectDetail otherDetail = NewDetail(other.id, "Old title", "");
    VirtualObject entry = NewNode(4, "Old title", 6, other.id);
    VirtualObject untouched = NewNode(4, "Own title", 6, object.id);
    // The detail changes on 3 March and the cut-off is 1 March, so the new title is copied onto
    // the entry. These times are text in a fixed layout, whose alphabetical order is also their
    // order in time.
    otherDetail.title = "New title";
    otherDetail.update_time = "2024-03-03T00:00:00Z";
    ASSERT_TRUE(db->UpdateObjectDetail(otherDetail));
    ASSERT_TRUE(db->UpdateVirtualObjectTitles("2024-03-01T00:00:00Z"));
    VirtualObject readEntry;
    ASSERT_TRUE(db->SelectVirtualObject(entry.id, readEntry));
    EXPECT_EQ(readEntry.title, "New title");
    ASSERT_TRUE(db->SelectVirtualObject(untouched.id, readEntry));
    EXPECT_EQ(readEntry.title, "Song") << "its detail changed after the time too";
    // Now the change is dated 4 March and the cut-off 5 March. The detail is too old to count, so
    // the entry keeps the title from the earlier run.
    otherDetail.title = "Newer title";
    otherDetail.update_time = "2024-03-04T00:00:00Z";
    ASSERT_TRUE(db->UpdateObjectDetail(otherDetail));
    ASSERT_TRUE(db->UpdateVirtualObjectTitles("2024-03-05T00:00:00Z"));
    ASSERT_TRUE(db->SelectVirtualObject(entry.id, readEntry));
    EXPECT_EQ(readEntry.title, "New title");
}

TEST_F(DBInterfaceTest, SearchTreatsWildcardsAsText) {
    NewDetail(NewObject("/v/1.mkv").id, "100% Pure", "");
    NewDetail(NewObject("/v/2.mkv").id, "1000 Days", "");
    NewDetail(NewObject("/v/3.mkv").id, "A_B", "");
    NewDetail(NewObject("/v/4.mkv").id, "AxB", "");
    MediaObject found;
    // Read as a LIKE pattern, 100% would also fit "1000 Days" and A_B would also fit "AxB"; read
    // as text, each fits a single title.
    ASSERT_TRUE(db->SearchMediaWithTitle("100%", found));
    EXPECT_EQ(found.filepath, "/v/1.mkv");
    ASSERT_TRUE(db->SearchMediaWithTitle("A_B", found));
    EXPECT_EQ(found.filepath, "/v/3.mkv");
    // The text may stand anywhere in the title, here at its end.
    ASSERT_TRUE(db->SearchMediaWithTitle("xB", found));
    EXPECT_EQ(found.filepath, "/v/4.mkv");
    // As a pattern this would fit each of the titles; as text it fits none, since no title has two
    // percent signs in a row. The quote in the next search is likewise just a character to look
    // for.
    EXPECT_FALSE(db->SearchMediaWithTitle("%%", found));
    EXPECT_FALSE(db->SearchMediaWithTitle("' OR 1=1 --", found));
}

TEST_F(DBInterfaceTest, MetadataTreesAndLinks) {
    // The name is made from type and id, as in episode103, so a record read back shows which node
    // it came from.
    auto node = [&](int id, int parent, int metaNo, const std::string& type) {
        MetaDataInfo meta;
        meta.id = id;
        meta.parent_id = parent;
        meta.meta_no = metaNo;
        meta.type = type;
        meta.data.SetString("name", type + std::to_string(id));
        EXPECT_TRUE(db->InsertMetaData(meta));
    };
    // Builds a series with season 1 below it, which has episodes 5 and 6. The third number is the
    // season's or episode's own number within its parent.
    node(100, 0, 0, "series");
    node(101, 100, 1, "season");
    node(102, 101, 5, "episode");
    node(103, 101, 6, "episode");
    MetaDataInfo meta;
    // Zero for season and episode selects the series itself. With 1 and 6 the lookup goes from
    // series 100 over season 101 to episode 103, and with 2 it fails because there is no such
    // season.
    ASSERT_TRUE(db->SelectMetaData(100, 0, 0, meta));
    EXPECT_EQ(meta.id, 100);
    ASSERT_TRUE(db->SelectMetaData(100, 1, 6, meta));
    EXPECT_EQ(meta.id, 103);
    std::string name;
    EXPECT_TRUE(meta.data.GetString("name", name));
    EXPECT_EQ(name, "episode103");
    EXPECT_FALSE(db->SelectMetaData(100, 2, 6, meta));
    // The value 1 is there beforehand and must still be there afterwards, so child ids are added
    // to the list and do not replace it.
    std::vector<int> ids = {1};
    ASSERT_TRUE(db->SelectMetaDataByParentId(101, ids));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{1, 102, 103}));
    ASSERT_TRUE(db->DeleteMetaData(103));
    EXPECT_FALSE(db->SelectMetaDataById(103, meta));

    ObjectMetaInfo link;
    link.object_id = 1;
    link.meta_id = 100;
    ASSERT_TRUE(db->InsertObjectMeta(link));
    // The link exists but is not active, so it is not found. The same record is then switched on
    // and written back by the update.
    EXPECT_FALSE(db->SelectActiveObjectMeta(1, link));
    link.active = true;
    ASSERT_TRUE(db->UpdateObjectMeta(link));
    ObjectMetaInfo active;
    ASSERT_TRUE(db->SelectActiveObjectMeta(1, active));
    EXPECT_EQ(active.meta_id, 100);
    ASSERT_TRUE(db->DeleteObjectMeta(1, 100));
    EXPECT_FALSE(db->SelectObjectMeta(1, 100, active));

    AlbumMetaInfo album;
    album.album_id = 3000;
    album.meta_id = 100;
    ASSERT_TRUE(db->InsertAlbumMeta(album));
    // A second link for the same album is added next to the first instead of replacing it, which
    // the two results below confirm.
    album.meta_id = 101;
    ASSERT_TRUE(db->InsertAlbumMeta(album));
    std::vector<AlbumMetaInfo> albums;
    ASSERT_TRUE(db->SelectAlbumMetasByAlbumId(3000, albums));
    EXPECT_EQ(albums.size(), 2u);
    ASSERT_TRUE(db->SelectAlbumMeta(3000, 101, album));
    // The record handed over is the link to 101, yet the link to 100 is gone too: the delete takes
    // all links of the album.
    ASSERT_TRUE(db->DeleteAlbumMetaOf(album));
    EXPECT_FALSE(db->SelectAlbumMeta(3000, 100, album));
}

TEST_F(DBInterfaceTest, WatchFoldersAndSettings) {
    // An unknown path gives -1, which is also the id of a record not yet inserted. The comparison
    // respects case, so /Music is not /music.
    EXPECT_EQ(db->FindWatchFolder("/music"), -1);
    WatchFolderInfo music;
    music.path = "/music";
    music.status = "new";
    ASSERT_TRUE(db->InsertWatchFolder(music));
    EXPECT_EQ(db->FindWatchFolder("/music"), music.id);
    EXPECT_EQ(db->FindWatchFolder("/Music"), -1);

    WatchFolderInfo video = music;
    // The copy carries the id of the first folder, which has to be reset so that the insert gives
    // this one its own.
    video.id = -1;
    video.path = "/video";
    ASSERT_TRUE(db->InsertWatchFolder(video));
    music.status = "scanned";
    music.num_total = 12;
    video.status = "deleted";
    std::vector<WatchFolderInfo> both = {music, video};
    // One call writes the new state of both folders. A folder whose status is now deleted no
    // longer appears in the list, and the other shows its new total of 12.
    ASSERT_TRUE(db->SyncWatchFolders(both));
    std::vector<WatchFolderInfo> listed;
    ASSERT_TRUE(db->GetWatchFolderList(listed));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].num_total, 12);
    ASSERT_TRUE(db->DeleteWatchFolder("/video"));
    EXPECT_EQ(db->FindWatchFolder("/video"), -1);

    SettingsInfo setting;
    setting.key = "meta_updater.check_interval";
    setting.value = "5";
    ASSERT_TRUE(db->InsertSetting(setting));
    // The key is already taken, so a plain insert is refused; changing a value needs the replace.
    EXPECT_FALSE(db->InsertSetting(setting));
    setting.value = "7";
    ASSERT_TRUE(db->ReplaceSetting(setting));
    SettingsInfo read;
    ASSERT_TRUE(db->SelectSetting("meta_updater.check_interval", read));
    EXPECT_EQ(read.value, "7");
    ASSERT_TRUE(db->DeleteSetting("meta_updater.check_interval"));
    EXPECT_FALSE(db->SelectSetting("meta_updater.check_interval", read));
}

// A record write whose statement no longer prepares (its table went after the
// statement was made) fails with SQLite's reason in the log, leaves nothing
// behind (the sanitizer build checks for leaks) and the connection writes on.
TEST_F(DBInterfaceTest, AWriteIntoATableThatWentFailsAndTheNextWriteWorks) {
    SettingsInfo setting;
    setting.key = "meta_updater.check_interval";
    setting.value = "5";
    // This write succeeds so that the plug-in has a prepared statement for the table before the
    // table is dropped.
    ASSERT_TRUE(db->ReplaceSetting(setting));
    // The drop comes from another connection, so the plug-in's own connection has not yet noticed
    // it when the next write starts.
    Exec("DROP TABLE settings");
    test::LogCapture log;
    // The first write still prepares against the connection's old schema and
    // fails when it runs; the second fails to prepare.
    setting.value = "7";
    EXPECT_FALSE(db->ReplaceSetting(setting));
    EXPECT_FALSE(db->ReplaceSetting(setting));
    // Two failed writes give two lines, so each failure is logged once and neither passes in
    // silence.
    EXPECT_EQ(log.Count("DBTableSOCI: "), 2);
    EXPECT_EQ(log.Count("no such table: settings"), 2);

    // A write to another table succeeds right after, which it could not do if a failure had left
    // the connection inside a broken transaction.
    WatchFolderInfo music;
    music.path = "/music";
    music.status = "new";
    ASSERT_TRUE(db->InsertWatchFolder(music));
    EXPECT_EQ(db->FindWatchFolder("/music"), music.id);
}

// Reads keep their statements prepared on the pooled connections; the
// plug-in finalises them before its pools close, so every connection closes
// (the last one removes the write-ahead log) instead of failing to.
TEST_F(DBInterfaceTest, KeptStatementsDoNotOutliveThePools) {
    VirtualObject node = NewNode(4, "Kept", 2, -1);
    std::vector<std::thread> readers;
    std::atomic<int> failures{0};
    // Twelve readers for ten read-only connections make 240 reads, so leases keep changing hands
    // and prepared statements stay behind on the connections.
    for (int n = 0; n < 12; ++n) {
        readers.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                VirtualObject read;
                if (!db->SelectVirtualObject(node.id, read) || read.title != "Kept") ++failures;
            }
        });
    }
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(0, failures.load());
    VirtualObject missing;
    // A read that finds no row runs through a kept statement as well, and it too must not hold up
    // the closing.
    EXPECT_FALSE(db->SelectVirtualObject(node.id + 1000, missing));

    // The pointer is cleared first because the next line destroys the object it points to.
    db = nullptr;
    plugin.reset();
    EXPECT_FALSE(Exists(file + "-wal")) << "a connection stayed open";
}

TEST(DatabaseStartup, CheckRepairsScansAndRequeuesLostImages) {
    test::TempDir dir;
    const std::string file = dir.Join("zorva.db");
    const std::string present = dir.Join("present.jpg");
    // One cached image really exists on disk; the path deleted.jpg used below is never created.
    ASSERT_TRUE(test::WriteFile(present, "jpeg"));
    {
        // This first plug-in only fills the file. It is destroyed at the end of the block, so the
        // second one starts on the database as it would after a restart.
        MediaDBPlugin plugin(file);
        ASSERT_TRUE(plugin.Start());
        WatchFolderInfo folder;
        folder.path = "/music";
        folder.status = "scanning";
        ASSERT_TRUE(plugin.InsertWatchFolder(folder));
        WatchFolderInfo importerFolder;  // the importer writes capitals
        importerFolder.path = "/video";
        importerFolder.status = "SCANNING";
        ASSERT_TRUE(plugin.InsertWatchFolder(importerFolder));
        auto image = [&](const std::string& source, const std::string& type,
                         const std::string& cache) {
            ImageInfo info;
            info.source = source;
            info.type = type;
            info.cache = cache;
            ASSERT_TRUE(plugin.InsertImage(info));
        };
        // Only the first two of these images need a download: a backdrop whose cached file is
        // missing and a still that has no cache path. The third has its file, the fourth is left
        // out for its type, and the last is a local path.
        image("http://img.invalid/backdrop.jpg", "backdrop", dir.Join("deleted.jpg"));
        image("https://img.invalid/still.jpg", "still", "");
        image("http://img.invalid/kept.jpg", "backdrop", present);
        image("http://img.invalid/poster.jpg", "poster", "");
        image("/local/art.jpg", "photo", "");
    }
    // Declared before the plug-in, whose callback refers to it, so it is still there when the
    // plug-in is destroyed.
    std::vector<std::string> queued;
    MediaDBPlugin plugin(file);
    // The calls have to be set before Start, because the check that uses them runs during
    // start-up. This one stands in for the download queue: it notes the source and fills in a
    // cache path and download id made from the image's id.
    plugin.SetManagerCalls({nullptr, [&](ImageInfo& image, int priority) {
                                EXPECT_EQ(priority, 100);
                                queued.push_back(image.source);
                                image.cache = "/cache/" + std::to_string(image.id) + ".jpg";
                                image.download_id = 40 + image.id;
                                return true;
                            }});
    ASSERT_TRUE(plugin.Start());
    EXPECT_EQ(queued, (std::vector<std::string>{"http://img.invalid/backdrop.jpg",
                                                "https://img.invalid/still.jpg"}));
    ImageInfo image;
    // What the callback wrote into the record must be saved afterwards. The backdrop was the first
    // image inserted, so it has id 1, the path /cache/1.jpg and the download id 40 + 1 = 41.
    ASSERT_TRUE(plugin.SelectImageBySource("http://img.invalid/backdrop.jpg", image));
    EXPECT_EQ(image.cache, "/cache/1.jpg");
    EXPECT_EQ(image.download_id, 41);
    WatchFolderInfo folder;
    // A scan cut off by the end of the last run is set to finished, in the letter case it was
    // found in: scanning becomes scanned and SCANNING becomes SCANNED.
    ASSERT_TRUE(plugin.SelectWatchFolder(plugin.FindWatchFolder("/music"), folder));
    EXPECT_EQ(folder.status, "scanned");
    ASSERT_TRUE(plugin.SelectWatchFolder(plugin.FindWatchFolder("/video"), folder));
    EXPECT_EQ(folder.status, "SCANNED");
}

}  // namespace
}  // namespace ZORVA
