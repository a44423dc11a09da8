// A burst into a watch folder: 20,000 small MP3 files (200 folders of 100)
// created as fast as possible below a watched folder of a running importer
// with the server's timings. Reports the wall-clock time from the first file
// until the last one has its library row, and how many never arrived
// ("missing", which must be 0).
#include <benchmark/benchmark.h>
#include <soci/soci.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <string>
#include <thread>

#include "library/manager/MediaImportInterface.h"
#include "library/manager/MediaManager.h"
#include "library/readers/PatternManager.h"
#include "library/import/WatchFolderImporter.h"
#include "database/SqliteConnection.h"
#include "support/TestSupport.h"

namespace {

using namespace ZORVA;
namespace bfs = boost::filesystem;

// Copies one fixture file many times below a watched folder and polls the database until the rows
// match the files or the time limit passes. Patterns, database and importer are started before the
// clock, so the reported time covers only the copying and the waiting. CountTracks reads through
// its own connection and so sees only rows the importer has committed.
constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;
constexpr int kFiles = kFolders * kFilesPerFolder;
constexpr int kTimeLimitSeconds = 1800;

int CountTracks(const std::string& database) {
    soci::session session;
    SqliteConnection::Open(session, "dbname=" + database + ";timeout=30");
    int count = 0;
    // Rows with status 5 do not count as arrived.
    session << "SELECT COUNT(*) FROM objects WHERE filepath LIKE '%.mp3' AND status != 5",
        soci::into(count);
    return count;
}

void BM_WatchFolderBurst(benchmark::State& state) {
    test::TempAppData appData;
    test::TempDir dir{"zorva-bench-watch"};
    PatternManager& patterns = PatternManager::GetInstance();
    patterns.SetServiceUrl("");
    patterns.SetShippedPatternDir(PatternManager::FindShippedPatternDir());
    if (!patterns.Initialize("ZMediaServer")) {
        state.SkipWithError("pattern files");
        return;
    }
    const std::string database = dir.Join("zorva.db");
    MediaManager manager;
    if (!manager.Initialize(database)) {
        state.SkipWithError("database");
        return;
    }
    const std::string fixture = test::SourceDir() + "/tests/fixtures/readers/song.mp3";
    const std::string root = dir.Join("watched");
    bfs::create_directories(root);

    MediaImportInterface iface(manager);
    WatchFolderImporter importer;
    importer.Initialize(&iface, nullptr, nullptr);
    // The watch is in place before the first file exists, and the album folders are made later, so
    // the importer has to notice new folders as well as new files.
    importer.AddWatchFolder(root);

    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int folder = 0; folder < kFolders; ++folder) {
            const std::string sub = root + "/album" + std::to_string(folder);
            bfs::create_directory(sub);
            for (int file = 0; file < kFilesPerFolder; ++file) {
                // copy_file throws when the target exists, so the loop body can run only once per
                // directory; the benchmark is registered with a single iteration.
                bfs::copy_file(fixture, sub + "/track" + std::to_string(file) + ".mp3");
            }
        }
        int count = 0;
        // The limit counts from the first copy, not from the end of copying.
        const auto limit = start + std::chrono::seconds(kTimeLimitSeconds);
        // The count is taken before the clock is checked, so it is current even when time runs
        // out. Polling can add about 200 ms to the result.
        while ((count = CountTracks(database)) < kFiles && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        // With 19990 rows at the limit this reports 10.
        state.counters["missing"] = kFiles - count;
        state.counters["files"] = kFiles;
    }
    // The importer stops first, since it works through an interface onto the manager.
    importer.Shutdown();
    manager.Shutdown();
}

BENCHMARK(BM_WatchFolderBurst)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
