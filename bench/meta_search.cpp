// Shaping of a large movie search reply: 16,000 results of which one in four
// shares its title with another work (a remake: other sources, kept apart)
// and one in eight repeats an earlier result exactly (dropped), shaped with
// remote image addresses as SearchMovie does for the front-end.
// Reports the milliseconds the shaping takes and the entries kept. Goal:
// under 200 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "JsonValue.h"
#include "Logger.h"
#include "services/MetaService.h"
#include "support/LogCapture.h"
#include "support/MetaServiceHost.h"

namespace {

using namespace ZORVA;
using namespace ZORVA::test;
using Clock = std::chrono::steady_clock;

constexpr int kResults = 16000;

JsonArray SearchResults()
{
    JsonArray results;
    for (int i = 0; i < kResults; ++i) {
        // Every eighth result repeats the one before it; every fourth shares
        // the title of the one before it but names other sources.
        const int work = i % 8 == 7 ? i - 1 : i;
        const int titled = work % 4 == 3 ? work - 1 : work;
        JsonObject sources;
        sources.SetString("tmdb", std::to_string(100000 + work));
        JsonObject poster;
        poster.SetString("original", "https://img.zorva.invalid/p/" + std::to_string(work) + ".jpg");
        JsonArray posters;
        posters.Append(poster);
        JsonObject images;
        images.SetArray("poster", posters);
        JsonObject result;
        result.SetString("title", "Film " + std::to_string((titled * 7919) % kResults));
        result.SetString("releaseDate", std::to_string(1950 + work % 70) + "-05-01");
        result.SetString("type", "movie");
        result.SetObject("sources", sources);
        result.SetObject("images", images);
        results.Append(result);
    }
    return results;
}

void BM_ShapeSearchResults(benchmark::State& state)
{
    LogCapture quiet;
    Logger::Instance().level = LogLevelWarn;
    MetaServiceHost host;
    if (!host.Start()) {
        state.SkipWithError("the Meta service did not start");
        return;
    }
    const JsonArray results = SearchResults();
    size_t kept = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const JsonArray shaped = host.Meta().ProcessSearchResult(results, true);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        kept = shaped.Size();
    }
    state.counters["results"] = kResults;
    state.counters["kept"] = static_cast<double>(kept);
}

}  // namespace

BENCHMARK(BM_ShapeSearchResults)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
