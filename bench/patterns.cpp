// File-name recognition with the shipped pattern files: paths recognised per
// second on one core (PatternManager::Match, movie-or-TV decision included),
// over a mix of movie, TV, anime and folder layouts as found in real
// collections; and the time to load both pattern files.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "JsonValue.h"
#include "PatternMachine.h"
#include "library/readers/PatternManager.h"
#include "support/TestSupport.h"

namespace {

using namespace ZORVA;

// Both Match benchmarks keep a function-static Loaded, built the first time each is entered, so
// loading the patterns stays outside the timed loop and is not repeated when the library calls the
// function again to settle its iteration count. A failed load is remembered in ok and ends in a
// skipped benchmark instead of a figure. BM_LoadPatternFiles needs no manager: it times
// PatternMachine::Load directly, on the two files in the shipped folder.
const char* const kPaths[] = {
    "/media/Movies/The.Matrix.1999.1080p.BluRay.x264-GROUP.mkv",
    "/media/Movies/The Matrix (1999)/The Matrix (1999).mkv",
    "/media/Movies/Blade Runner 2049 (2017)/Blade Runner 2049 (2017) [Bluray-1080p].mkv",
    "/media/Movies/Dune.Part.Two.2024.2160p.WEB-DL.DDP5.1.Atmos.DV.HDR.H.265-FLUX.mkv",
    "/media/Movies/Matrix, The (1999)/Matrix, The (1999).avi",
    "/media/Movies/[YTS.MX] Nomadland (2020) [720p].mp4",
    "/media/Movies/Heat (1995)/Heat (1995) CD2.avi",
    "/media/Movies/Amélie (2001)/Amélie (2001).mkv",
    "/media/Movies/E.T.the.Extra-Terrestrial.1982.1080p.BluRay.x264.mkv",
    "/media/Movies/Inception.1080p.BluRay.x264-GRP.mkv",
    "/media/Movies/Heat (1995)/VIDEO_TS/VTS_01_1.VOB",
    "/media/Movies/Some Home Video.mp4",
    "/media/TV/Breaking Bad/Season 2/Breaking.Bad.S02E05.Breakage.720p.HDTV.x264-CTU.mkv",
    "/media/TV/Breaking Bad/Season 2/05 - Breakage.mkv",
    "/media/TV/Lost/Season 2/Lost - 2x05 - ...And Found.avi",
    "/media/TV/The Expanse (2015)/Season 02/The Expanse (2015) - S02E05 - Home [Bluray-1080p].mkv",
    "/media/TV/Stranger.Things.S04E01.Chapter.One.The.Hellfire.Club.2160p.NF.WEB-DL.DDP5.1.Atmos.DV.HDR.H.265-FLUX.mkv",
    "/media/TV/Doctor.Who.2005.S01E01.Rose.avi",
    "/media/TV/lost.205.hdtv-lol.avi",
    "/media/TV/The.Daily.Show.2013.01.15.Jon.Hamm.720p.HDTV.x264.mkv",
    "/media/TV/Breaking.Bad.S02.1080p.BluRay.x264-ROVERS/S02E05.mkv",
    "/media/Anime/[HorribleSubs] Shingeki no Kyojin - 05 [720p].mkv",
    "/media/Anime/[SubsPlease] One Piece - 1072 (1080p) [F0E9B7A6].mkv",
    "/media/Anime/Show Name/Season 1/[Group] Show Name - 01 [1080p].mkv",
};

// Members are built in order of declaration and destroyed in reverse, so appData exists before the
// manager does and outlives it.
struct Loaded {
    test::TempAppData appData;
    PatternManager manager;
    bool ok = false;

    Loaded() {
        // Both settings go in before Initialize, and its result is all that the benchmarks check.
        manager.SetServiceUrl("");
        manager.SetShippedPatternDir(PatternManager::FindShippedPatternDir());
        ok = manager.Initialize("ZMediaServer");
    }
};

void BM_RecognisePaths(benchmark::State& state) {
    static Loaded loaded;
    if (!loaded.ok) {
        state.SkipWithError("the shipped pattern files did not load");
        return;
    }
    size_t next = 0;
    // This works only while kPaths is a true array; on a pointer the division would not give the
    // number of elements.
    const size_t count = sizeof(kPaths) / sizeof(kPaths[0]);
    for (auto _ : state) {
        // A fresh result for each path keeps fields of the previous match out of this one;
        // building and destroying it is part of the measured time.
        JsonObject result;
        benchmark::DoNotOptimize(loaded.manager.Match(kPaths[next], result));
        // Wraps without a division: with 24 paths, index 23 is followed by 0. A run of 100
        // iterations makes four full rounds and then repeats the first four paths.
        next = next + 1 == count ? 0 : next + 1;
    }
    // One iteration recognises one path, so the iteration count is also the item count behind
    // items_per_second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetLabel("paths/s = items_per_second (goal: 20000)");
}
BENCHMARK(BM_RecognisePaths);

// Names made to make the patterns backtrack: form feeds (line breaks to the
// regular expressions unless told otherwise) and runs of 200 dots between
// words and episode codes. Each costs no more than a few milliseconds.
std::vector<std::string> CraftedNames() {
    const std::string dots(200, '.');
    std::string alternating;
    // Gives 100 pairs, 200 characters in all, in which neither dots nor form feeds ever stand two
    // in a row.
    for (int i = 0; i < 100; ++i) alternating += ".\f";
    return {
        "/media/Movies/A\f" + dots + "\fB.mkv",
        "/media/Movies/a\fb\fc" + dots + "x.mkv",
        "/media/Movies/" + std::string(100, '-') + std::string(100, '\f') + ".mkv",
        "/media/TV/Ep1x02" + dots + "E02.mkv",
        "/media/TV/Ep1x02.x264" + dots + "05.\fE02.mkv",
        "/media/TV/S01" + dots + "E02.mkv",
        "/media/TV/x\f" + std::string(120, '.') + "\f" + std::string(120, '.') + ".mkv",
        "/media/Movies/" + alternating + ".mkv",
        "/media/TV/Show\f-\f" + dots + "\f-\f05" + dots + ".mkv",
    };
}

void BM_RecogniseCraftedNames(benchmark::State& state) {
    // Separate from the static in BM_RecognisePaths, so the patterns are loaded once more here.
    static Loaded loaded;
    if (!loaded.ok) {
        state.SkipWithError("the shipped pattern files did not load");
        return;
    }
    // The vector must stay alive for the whole function, because name below is a reference into
    // it.
    const std::vector<std::string> names = CraftedNames();
    const std::string& name = names[static_cast<size_t>(state.range(0))];
    for (auto _ : state) {
        JsonObject result;
        benchmark::DoNotOptimize(loaded.manager.Match(name, result));
    }
    state.SetLabel("goal: at most 2 ms per name");
}
// The range must match CraftedNames: nine names, indexes 0 to 8, each reported as its own
// benchmark. A name added there is not run until the upper bound grows, and a bound that is too
// high would index past the vector.
BENCHMARK(BM_RecogniseCraftedNames)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

void BM_LoadPatternFiles(benchmark::State& state) {
    const std::string folder = PatternManager::FindShippedPatternDir();
    for (auto _ : state) {
        // New machines in each iteration make every Load start from nothing; their destruction is
        // timed as well.
        PatternMachine tv;
        PatternMachine movies;
        benchmark::DoNotOptimize(tv.Load(folder + "/tv.patterns"));
        benchmark::DoNotOptimize(movies.Load(folder + "/movies.patterns"));
    }
}
BENCHMARK(BM_LoadPatternFiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
