// Throughput of the media database: imports, virtual-folder writes and browses
// on files that already hold 10,000 and 100,000 objects.
#include <benchmark/benchmark.h>
#include <soci/soci.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "database/MediaDBPlugin.h"
#include "database/SqliteConnection.h"
#include "database/SqliteTransaction.h"
#include "support/TestSupport.h"

namespace {

using namespace ZORVA;

// LibraryOf writes its bulk entries with this folder id as a literal 4 in the SQL, so the two have
// to change together.
constexpr int kBrowseFolder = 4;  // Music/All Music holds one entry per track
// Used for filling the album container and for checking the browse result, which must hold exactly
// this many children.
constexpr int kSmallFolderChildren = 100;

// One started database per size, filled once: N objects with details, an
// entry for each under Music/All Music, and one album container of 100 tracks.
struct Library {
    // Declared before the plug-in, so that on destruction the plug-in goes first and the folder
    // with its database file after it.
    test::TempDir dir{"zorva-bench"};
    std::unique_ptr<MediaDBPlugin> plugin;
    // Set from the id that the insert of the album container hands back; -1 until then.
    int albumId = -1;
    // The benchmark library may call a benchmark function several times to settle the number of
    // iterations. Keeping the counter here, not in the function, lets a later call go on with
    // unused ids.
    std::atomic<int> nextObjectId{0};
};

// The lock is held during the whole fill, so when three threads ask for the same size at once, one
// fills the database and the others wait and then get the same Library. The reference stays valid
// because the static map owns the object and nothing erases it.
Library& LibraryOf(int objects) {
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<Library>> libraries;
    std::lock_guard<std::mutex> lock(mutex);
    // For a size not seen before, operator[] adds a null pointer, which is the sign that the
    // database has still to be made.
    std::unique_ptr<Library>& library = libraries[objects];
    if (library) return *library;
    library = std::make_unique<Library>();
    const std::string file = library->dir.Join("zorva.db");
    library->plugin = std::make_unique<MediaDBPlugin>(file);
    if (!library->plugin->Start()) throw std::runtime_error("cannot start the database");

    soci::session sql(*library->plugin->GetConnectionPool(false));
    {
        // One transaction for the bulk rows: 100,000 objects mean 300,000 inserts, and a commit
        // for each would make the fill very slow. The block ends before the plug-in's own writes
        // below.
        SqliteTransaction transaction(sql);
        // The statements bind these variables by reference. They must outlive the statements, and
        // giving them new values is all it takes to change the next row.
        int id = 0;
        std::string path, title;
        // The id is given explicitly, so the objects are numbered 1 to N without gaps, which the
        // lookups by object id build on.
        soci::statement object = (sql.prepare << "INSERT INTO objects (id, parent_id, class_id, "
                                                 "filesize, filepath, status) VALUES "
                                                 "(:id, -1, 5, '4000000', :path, 1)",
                                  soci::use(id, "id"), soci::use(path, "path"));
        soci::statement detail = (sql.prepare << "INSERT INTO object_details (object_id, title, "
                                                 "album) VALUES (:id, :title, 'Album')",
                                  soci::use(id, "id"), soci::use(title, "title"));
        soci::statement entry = (sql.prepare << "INSERT INTO virtual_objects (parent_id, class_id, "
                                                "object_id, title) VALUES (4, 6, :id, :title)",
                                 soci::use(id, "id"), soci::use(title, "title"));
        // The loop counter is itself the bound id, shared by the three statements: object, details
        // and folder entry of one pass belong together.
        for (id = 1; id <= objects; ++id) {
            path = "/music/artist/album/" + std::to_string(id) + ".mp3";
            title = "Track " + std::to_string(id);
            object.execute(true);
            detail.execute(true);
            entry.execute(true);
        }
        transaction.Commit();
    }
    VirtualObject album(-1, 7, "Album", 2, -1);
    // The insert writes the new id into album, and the tracks below need it as their parent.
    library->plugin->InsertVirtualObject(album);
    library->albumId = album.id;
    std::vector<VirtualObject> tracks;
    // Object ids 1 to 100 exist in either size of database, so each entry refers to an object
    // filled in above.
    for (int i = 1; i <= kSmallFolderChildren; ++i) {
        tracks.emplace_back(-1, album.id, "Track " + std::to_string(i), 6, i);
    }
    library->plugin->AddVirtualObjectList(tracks);
    // The folder's entries use ids 1 to objects, so with 10,000 objects the first new entry gets
    // 10001.
    library->nextObjectId = objects + 1;
    return *library;
}

// One imported file: its object and its details, as the import writes them.
void BM_ImportObjectAndDetail(benchmark::State& state) {
    // The threads of a run share the database but keep their own counter n, so the path needs the
    // thread index to tell their files apart: /import/0/5.mp3 and /import/2/5.mp3.
    Library& library = LibraryOf(static_cast<int>(state.range(0)));
    DBInterface* db = library.plugin.get();
    int n = 0;
    for (auto _ : state) {
        MediaObject object;
        object.class_id = 5;
        object.filesize = 4000000;
        object.filepath = "/import/" + std::to_string(state.thread_index()) + "/" +
                          std::to_string(n++) + ".mp3";
        object.status = MediaStatusImported;
        object.update_time = "2024-01-01T00:00:00Z";
        if (!db->InsertObject(object)) state.SkipWithError("insert object failed");
        MediaObjectDetail detail;
        // InsertObject fills in the object's id, so the details can be completed only after it has
        // returned.
        detail.object_id = object.id;
        detail.title = object.filepath;
        detail.album = "Album";
        detail.artist = "Artist";
        detail.date_added = detail.update_time = object.update_time;
        if (!db->InsertObjectDetail(detail)) state.SkipWithError("insert detail failed");
    }
    // One item is a file, that is, an object together with its details, not a single row.
    state.SetItemsProcessed(state.iterations());
}
// Real time is used because a thread waiting for the database spends no CPU time, and that wait is
// part of what an import costs.
BENCHMARK(BM_ImportObjectAndDetail)->Arg(10000)->Arg(100000)->Threads(1)->Threads(3)->UseRealTime();

// The same pair written in one transaction.
void BM_ImportObjectWithDetail(benchmark::State& state) {
    Library& library = LibraryOf(static_cast<int>(state.range(0)));
    DBInterface* db = library.plugin.get();
    int n = 0;
    for (auto _ : state) {
        MediaObject object;
        object.class_id = 5;
        object.filesize = 4000000;
        // The folder name differs from the other import benchmarks, which write to the same
        // database.
        object.filepath = "/pair/" + std::to_string(state.thread_index()) + "/" +
                          std::to_string(n++) + ".mp3";
        object.status = MediaStatusImported;
        object.update_time = "2024-01-01T00:00:00Z";
        // No object_id is set here, unlike in BM_ImportObjectAndDetail: the object has no id yet
        // when both records go into the one call.
        MediaObjectDetail detail;
        detail.title = object.filepath;
        detail.album = "Album";
        detail.artist = "Artist";
        detail.date_added = detail.update_time = object.update_time;
        if (!db->InsertObjectAndDetail(object, detail)) state.SkipWithError("insert failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ImportObjectWithDetail)->Arg(10000)->Arg(100000)->Threads(1)->Threads(3)->UseRealTime();

// The batched import path: object+detail pairs written 64 to a transaction,
// as the importer's writer stores them. Goal: at least 10,000 pairs/s.
void BM_ImportObjectsWithDetailsBatched(benchmark::State& state) {
    Library& library = LibraryOf(static_cast<int>(state.range(0)));
    DBInterface* db = library.plugin.get();
    const size_t batch = static_cast<size_t>(state.range(1));
    int n = 0;
    // The vector is made once and reused, so its allocation stays out of the loop.
    std::vector<ObjectWithDetail> pairs(batch);
    for (auto _ : state) {
        for (ObjectWithDetail& pair : pairs) {
            // Resetting the pair clears what the last round left in it, such as the object's id
            // and the stored flag, which would otherwise hide a pair that was not written this
            // time.
            pair = ObjectWithDetail();
            pair.object.class_id = 5;
            pair.object.filesize = 4000000;
            pair.object.filepath = "/batch/" + std::to_string(state.thread_index()) + "/" +
                                   std::to_string(n++) + ".mp3";
            pair.object.status = MediaStatusImported;
            pair.object.update_time = "2024-01-01T00:00:00Z";
            pair.detail.title = pair.object.filepath;
            pair.detail.album = "Album";
            pair.detail.artist = "Artist";
            pair.detail.date_added = pair.detail.update_time = pair.object.update_time;
        }
        if (!db->InsertObjectsAndDetails(pairs)) state.SkipWithError("insert failed");
        // Success is reported for the batch and for each pair, so both are checked.
        for (const ObjectWithDetail& pair : pairs) {
            if (!pair.stored) state.SkipWithError("pair not stored");
        }
    }
    // An iteration writes a whole batch: 10 iterations with a batch of 64 count as 640 items.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(batch));
    state.counters["pairs_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * batch), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportObjectsWithDetailsBatched)
    ->Args({10000, 64})
    ->Args({100000, 64})
    ->ArgNames({"objects", "batch"})
    ->UseRealTime();

// One element of a flat-list update: look the entry up and insert it.
void BM_AddVirtualObjectListElement(benchmark::State& state) {
    Library& library = LibraryOf(static_cast<int>(state.range(0)));
    DBInterface* db = library.plugin.get();
    for (auto _ : state) {
        // Each pass takes a new id, so the lookup finds no entry and a row is added; the folder
        // therefore grows during the run.
        int objectId = library.nextObjectId++;
        std::vector<VirtualObject> one = {
            VirtualObject(-1, kBrowseFolder, "New " + std::to_string(objectId), 6, objectId)};
        if (!db->AddVirtualObjectList(one)) state.SkipWithError("add failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddVirtualObjectListElement)->Arg(10000)->Arg(100000)->UseRealTime();

// Updating an entry that exists: the lookup finds it among all the folder's rows.
void BM_AddVirtualObjectListExisting(benchmark::State& state) {
    const int objects = static_cast<int>(state.range(0));
    Library& library = LibraryOf(objects);
    DBInterface* db = library.plugin.get();
    int i = 0;
    for (auto _ : state) {
        int objectId = 1 + (i++ * 7919) % objects;
        // Folder, title and object id are those that LibraryOf wrote, so the call meets an entry
        // that is already there.
        std::vector<VirtualObject> one = {
            VirtualObject(-1, kBrowseFolder, "Track " + std::to_string(objectId), 6, objectId)};
        if (!db->AddVirtualObjectList(one)) state.SkipWithError("update failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddVirtualObjectListExisting)->Arg(10000)->Arg(100000)->UseRealTime();

// A browse: the 100 children of an album container.
void BM_Browse100Children(benchmark::State& state) {
    // The container has 100 children whatever the size of the database, so a difference between
    // the two arguments comes from the rows around them.
    Library& library = LibraryOf(static_cast<int>(state.range(0)));
    DBInterface* db = library.plugin.get();
    for (auto _ : state) {
        std::vector<VirtualObject> children;
        // The vector is new in each pass, and its size is checked so that an incomplete browse is
        // not timed as a good one.
        if (!db->SelectVirtualObjectsByParentId(library.albumId, children) ||
            children.size() != kSmallFolderChildren) {
            state.SkipWithError("browse failed");
        }
        // Keeps the compiler from treating the result as unused.
        benchmark::DoNotOptimize(children.data());
    }
}
BENCHMARK(BM_Browse100Children)->Arg(10000)->Arg(100000)->UseRealTime();

// A lookup of one object's details by the object id.
void BM_DetailLookup(benchmark::State& state) {
    const int objects = static_cast<int>(state.range(0));
    Library& library = LibraryOf(objects);
    DBInterface* db = library.plugin.get();
    int i = 0;
    for (auto _ : state) {
        MediaObjectDetail detail;
        if (!db->SelectObjectDetailWithObjectId(1 + (i++ * 7919) % objects, detail)) {
            state.SkipWithError("lookup failed");
        }
    }
}
BENCHMARK(BM_DetailLookup)->Arg(10000)->Arg(100000)->UseRealTime();

// The floor this machine sets: one prepared single-row insert per commit into
// a table with two indexes, in WAL with synchronous=NORMAL, without the
// plug-in's locking, pooling or record binding.
void BM_SqliteCommitFloor(benchmark::State& state) {
    // A folder for this call alone, so the table starts empty each time.
    test::TempDir dir{"zorva-bench"};
    soci::session sql;
    SqliteConnection::Open(sql, "dbname=" + dir.Join("floor.db") + ";mode=create");
    sql << "PRAGMA journal_mode = WAL";
    sql << "PRAGMA synchronous = NORMAL";
    sql << "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL, status INTEGER)";
    sql << "CREATE INDEX t_path ON t(path)";
    sql << "CREATE INDEX t_status ON t(status)";
    std::string path;
    // Prepared once outside the loop; a pass only changes the bound path.
    soci::statement insert =
        (sql.prepare << "INSERT INTO t (path, status) VALUES (:path, 1)", soci::use(path, "path"));
    int n = 0;
    for (auto _ : state) {
        path = "/floor/" + std::to_string(n++);
        // No transaction is open, so SQLite commits each insert by itself, and that commit is the
        // cost being measured.
        insert.execute(true);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqliteCommitFloor)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
