// Music import from a warm cache: each iteration imports one new MP3 of an
// album whose art was extracted already (tag read, art check, image look-up,
// object and details rows in a real library database).
#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>
#include <string>

#include "library/manager/MediaManager.h"
#include "library/readers/PatternManager.h"
#include "support/MediaFixtures.h"
#include "support/TestSupport.h"

namespace {

using namespace ZORVA;
namespace bfs = boost::filesystem;

void BM_ImportMusicTrack(benchmark::State& state) {
    test::TempAppData appData;
    test::TempDir dir{"zorva-bench-import"};
    PatternManager& patterns = PatternManager::GetInstance();
    patterns.SetServiceUrl("");
    patterns.SetShippedPatternDir(PatternManager::FindShippedPatternDir());
    if (!patterns.Initialize("ZMediaServer")) {
        state.SkipWithError("pattern files");
        return;
    }
    MediaManager manager;
    if (!manager.Initialize(dir.Join("zorva.db"))) {
        state.SkipWithError("database");
        return;
    }
    test::ToneTags tags;
    tags.title = "Benchmark Song";
    tags.artist = "The Testers";
    tags.album = "Numbers";
    tags.track = 1;
    test::MakePicture(dir.Join("cover.jpg"), 500, 500);
    const std::string original = dir.Join("original.mp3");
    if (!test::MakeTone(original, tags, dir.Join("cover.jpg"), 3.0)) {
        state.SkipWithError("ffmpeg");
        return;
    }
    bfs::create_directories(dir.Join("music"));
    manager.AddMediaFolder(dir.Join("music"));
    int next = 0;
    const auto newTrack = [&]() {
        const std::string path = dir.Join("music/track" + std::to_string(next++) + ".mp3");
        bfs::create_hard_link(original, path);
        return path;
    };
    manager.AddMediaFile(newTrack());  // extracts the album's art: the cache is warm now

    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = newTrack();
        state.ResumeTiming();
        if (!manager.AddMediaFile(path)) {
            state.SkipWithError("import failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    manager.Shutdown();
}
BENCHMARK(BM_ImportMusicTrack)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
