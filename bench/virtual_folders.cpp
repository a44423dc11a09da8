// Virtual folder passes over large libraries: a full pass (the media
// checker's, every 20 minutes) building the tree from nothing and again over
// a built tree, and an incremental pass (the metadata updater's) after 100
// objects changed.
//
// A library of N objects: half music tracks (10 per album, 20 genres), 30 %
// videos (half movies, half episodes of 20-episode series) and 20 % pictures
// with their folders (50 pictures per folder).
#include <benchmark/benchmark.h>
#include <soci/soci.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "Utils.h"
#include "database/DBInterface.h"
#include "library/manager/MediaManager.h"
#include "support/TestSupport.h"

namespace {

using namespace ZORVA;

// Times MediaManager's virtual container passes on generated libraries, one per size, that the
// benchmarks share. LibraryOf creates and fills a library on the first request and hands out the
// same one afterwards, so the tree and the changes left by one benchmark are still there for the
// next. Each benchmark therefore sets its own starting point outside the timed part, by clearing
// the tree or by running a pass first. Once all benchmarks have run, main closes the libraries.
const char* const kImported = "2024-01-01T00:00:00Z";

// Members are destroyed in reverse order, so the manager goes first, while its directory and the
// APPDATA setting are still in place. Keep dir at the top.
struct Library {
    test::TempDir dir{"zorva-bench-vfolders"};
    // Stays empty until LibraryOf fills it, because its value is a path inside dir.
    std::unique_ptr<test::ScopedEnv> appData;
    MediaManager manager;
    int objects = 0;
    int stamp = 0;  // changes made so far by the incremental benchmark
};

// Writes the objects and their details in one transaction.
void Fill(DBInterface* db, int total) {
    // A total of 15000 gives 7500 tracks, 4500 videos and 3000 picture slots. The slots take
    // whatever the integer divisions leave over, so the three parts always add up to the total.
    const int music = total / 2;
    const int video = total * 3 / 10;
    const int pictureSlots = total - music - video;  // pictures and their folders
    const bool ok = db->RunWriteTransaction("Fill", [&](soci::session& sql) {
        // Both statements are prepared once and bound to these variables by reference. Each
        // execute stores whatever they hold at that moment, so they must outlive the statements,
        // and a value left from the previous row is written again unless it is reset.
        int id = 0, parent = -1, cls = 0, season = 0;
        std::string path, title, album, genre, series, time = kImported;
        // With i_null a column gets NULL whatever its string holds, which keeps the last album or
        // genre of the music loop out of the video and picture rows.
        soci::indicator iAlbum = soci::i_ok, iGenre = soci::i_ok, iSeries = soci::i_ok;
        soci::statement object =
            (sql.prepare << "INSERT INTO objects (id, parent_id, class_id, filesize, filepath, "
                            "status, update_time) VALUES (:id, :parent, :cls, '1000', :path, 1, "
                            ":time)",
             soci::use(id, "id"), soci::use(parent, "parent"), soci::use(cls, "cls"),
             soci::use(path, "path"), soci::use(time, "time"));
        soci::statement detail =
            (sql.prepare << "INSERT INTO object_details (object_id, title, album, genre, series, "
                            "season, update_time) VALUES (:id, :title, :album, :genre, :series, "
                            ":season, :time)",
             soci::use(id, "id"), soci::use(title, "title"), soci::use(album, iAlbum, "album"),
             soci::use(genre, iGenre, "genre"), soci::use(series, iSeries, "series"),
             soci::use(season, "season"), soci::use(time, "time"));
        // The id is raised before the insert, so ids run from 1 to the total without gaps. The
        // incremental benchmark counts on this when it computes ids.
        auto add = [&](bool withDetail) {
            ++id;
            object.execute(true);
            if (withDetail) detail.execute(true);
        };
        // Track 25 is in album 2 with genre 5, at /music/2/25.mp3. Genres change from track to
        // track, so one album spans ten of them.
        for (int i = 0; i < music; ++i) {
            parent = -1;
            cls = ObjectClassAudioItem;
            path = "/music/" + std::to_string(i / 10) + "/" + std::to_string(i) + ".mp3";
            title = "Track " + std::to_string(i);
            album = "Album " + std::to_string(i / 10);
            genre = "Genre " + std::to_string(i % 20);
            iAlbum = iGenre = soci::i_ok;
            iSeries = soci::i_null;
            season = 0;
            add(true);
        }
        // Even numbers are movies and odd ones episodes. Number 85 is episode 42, which belongs to
        // show 2 and, being even, to season 1; the odd episodes of a show are in season 2.
        for (int i = 0; i < video; ++i) {
            parent = -1;
            cls = ObjectClassVideoItem;
            iAlbum = iGenre = soci::i_null;
            if (i % 2 == 0) {
                path = "/movies/Movie." + std::to_string(i) + ".mkv";
                title = "Movie " + std::to_string(i);
                iSeries = soci::i_null;
                season = 0;
            } else {
                const int episode = i / 2;
                path = "/series/Show." + std::to_string(episode / 20) + ".E" +
                       std::to_string(episode) + ".mkv";
                title = "Episode " + std::to_string(episode);
                series = "Show " + std::to_string(episode / 20);
                iSeries = soci::i_ok;
                season = 1 + episode % 2;
            }
            add(true);
        }
        // Slots go in groups of 51, a folder and then its 50 pictures. Slot 102 is folder 2 and
        // slot 103 its first picture. The last group may be short: 3000 slots make 59 folders, the
        // last with 41 pictures.
        for (int i = 0; i < pictureSlots; ++i) {
            iAlbum = iGenre = iSeries = soci::i_null;
            season = 0;
            if (i % 51 == 0) {
                parent = -1;
                cls = 16;  // a folder
                path = "/pictures/Folder " + std::to_string(i / 51);
                add(false);
                // add has just raised id to the folder's own, so the pictures that follow become
                // its children until the next folder.
                parent = id;
            } else {
                cls = ObjectClassImageItem;
                path =
                    "/pictures/Folder " + std::to_string(i / 51) + "/" + std::to_string(i) + ".jpg";
                title = "Picture " + std::to_string(i);
                add(true);
            }
        }
        return true;
    });
    if (!ok) throw std::runtime_error("cannot fill the library");
}

std::mutex librariesLock;
std::map<int, std::unique_ptr<Library>> libraries;  // guarded by librariesLock

Library& LibraryOf(int objects) {
    std::lock_guard<std::mutex> lock(librariesLock);
    // The reference is to the map's own slot, which a new size creates empty, so assigning to it
    // below stores the library in the map.
    std::unique_ptr<Library>& library = libraries[objects];
    if (library) return *library;
    library = std::make_unique<Library>();
    library->appData = std::make_unique<test::ScopedEnv>("APPDATA", library->dir.Join("appdata"));
    if (!library->manager.Initialize(library->dir.Join("zorva.db"))) {
        throw std::runtime_error("cannot start the library");
    }
    // Paused before the rows go in, so that the manager's background work does not run beside the
    // filling or the timed passes.
    library->manager.PauseBackgroundTasks();
    Fill(library->manager.GetDBInterface(), objects);
    library->objects = objects;
    return *library;
}

// The managers stop their plug-ins (which still write their settings) while
// the process is whole, not among the static destructors at exit.
void CloseLibraries() {
    std::lock_guard<std::mutex> lock(librariesLock);
    // Every manager is shut down before the map is cleared, which destroys them. References handed
    // out by LibraryOf are dead after this.
    for (auto& library : libraries) library.second->manager.Shutdown();
    libraries.clear();
}

// Removes every row below the fixed folders.
void ClearTree(DBInterface* db) {
    db->RunWriteTransaction("ClearTree", [](soci::session& sql) {
        // A row survives only if its class is 0 and its object is -1; a difference in either one
        // is enough to delete it.
        sql << "DELETE FROM virtual_objects WHERE class_id != 0 OR object_id != -1";
        return true;
    });
}

// The count includes the fixed rows that ClearTree leaves, so it is not just what a pass added.
int TreeRows(DBInterface* db) {
    soci::session sql(*db->GetConnectionPool(true));
    int rows = 0;
    sql << "SELECT count(*) FROM virtual_objects", soci::into(rows);
    return rows;
}

void BM_FullPassFromEmptyTree(benchmark::State& state) {
    Library& library = LibraryOf(static_cast<int>(state.range(0)));
    DBInterface* db = library.manager.GetDBInterface();
    for (auto _ : state) {
        // Clearing is kept off the clock, and it is repeated per iteration because the previous
        // pass has filled the tree again.
        state.PauseTiming();
        ClearTree(db);
        state.ResumeTiming();
        if (!library.manager.UpdateVirtualContainers("")) state.SkipWithError("pass failed");
    }
    state.counters["tree_rows"] = TreeRows(db);
    // Counts library objects, not tree rows: two iterations over 15000 objects make 30000 items.
    state.SetItemsProcessed(state.iterations() * library.objects);
}
BENCHMARK(BM_FullPassFromEmptyTree)
    ->Arg(15000)
    ->Arg(100000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FullPassOverBuiltTree(benchmark::State& state) {
    Library& library = LibraryOf(static_cast<int>(state.range(0)));
    DBInterface* db = library.manager.GetDBInterface();
    // This untimed pass builds the tree, so even the first timed pass meets a finished one,
    // whichever benchmarks ran before.
    if (!library.manager.UpdateVirtualContainers("")) state.SkipWithError("first pass failed");
    for (auto _ : state) {
        if (!library.manager.UpdateVirtualContainers("")) state.SkipWithError("pass failed");
    }
    state.counters["tree_rows"] = TreeRows(db);
    state.SetItemsProcessed(state.iterations() * library.objects);
}
BENCHMARK(BM_FullPassOverBuiltTree)
    ->Arg(15000)
    ->Arg(100000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 100 objects spread over the library change (a third of them a title or an
// album) after a full pass; the pass then runs from the time of the change.
void BM_IncrementalPass100Changed(benchmark::State& state) {
    Library& library = LibraryOf(static_cast<int>(state.range(0)));
    DBInterface* db = library.manager.GetDBInterface();
    if (!library.manager.UpdateVirtualContainers("")) state.SkipWithError("first pass failed");
    constexpr int kChanged = 100;
    for (auto _ : state) {
        state.PauseTiming();
        // Times after anything the library writes itself, one second apart.
        const std::string since = FormatUtcIso(4102444800LL + library.stamp++);
        // 100000 objects give a step of 1000. The library needs at least 100 objects, since a step
        // of 0 would make the modulo below divide by zero.
        const int step = library.objects / kChanged;
        db->RunWriteTransaction("Touch", [&](soci::session& sql) {
            int id = 0;
            std::string text;
            soci::statement object = (sql.prepare << "UPDATE objects SET update_time = :t "
                                                     "WHERE id = :id",
                                      soci::use(since, "t"), soci::use(id, "id"));
            soci::statement detail =
                (sql.prepare << "UPDATE object_details SET update_time = :t, "
                                "title = title || :x WHERE object_id = :id",
                 soci::use(since, "t"), soci::use(text, "x"), soci::use(id, "id"));
            for (int i = 0; i < kChanged; ++i) {
                // The stamp is already raised here, so in the first iteration i = 3 picks id 3002.
                // The remainder shifts the choice by one each time, and the highest possible id is
                // 1 + 99000 + 999 = 100000, still inside the library.
                id = 1 + i * step + library.stamp % step;
                // The 34 objects with i divisible by 3 get a plus sign added to their title. The
                // update time changes for all 100.
                text = i % 3 == 0 ? "+" : "";
                object.execute(true);
                // Folders have no details row, so for a folder's id this updates nothing.
                detail.execute(true);
            }
            return true;
        });
        state.ResumeTiming();
        if (!library.manager.UpdateVirtualContainers(since)) state.SkipWithError("pass failed");
    }
    state.SetItemsProcessed(state.iterations() * kChanged);
}
BENCHMARK(BM_IncrementalPass100Changed)
    ->Arg(100000)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// Written out in place of BENCHMARK_MAIN so that CloseLibraries can run after the last benchmark.
// The early return for bad arguments comes before any library exists.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseLibraries();
    return 0;
}
