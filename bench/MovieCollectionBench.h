#pragma once
// What the benchmarks of movie lists share (header only: every bench/*.cpp
// is a program of its own): a stopwatch in milliseconds, movie records as the
// Media service sends them, and timed rounds of turning such records into a
// movie's MediaCollection.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <sstream>

#include "JsonValue.h"
#include "frontend/bridge/FieldMappingTable.h"
#include "frontend/bridge/MetadataManagerSF.h"
#include "frontend/kit/Movie.h"

namespace ZORVA {
namespace bench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// `count` movie records as the Media service sends them; `posters` writes the
// rest of each record after `"images": {"poster": [`: the posters, the other
// pictures, and the closing brackets.
inline JsonValue MovieRecords(int count, const std::function<void(std::ostream&)>& posters) {
    std::ostringstream out;
    out << "[";
    for (int i = 0; i < count; ++i) {
        if (i) out << ",";
        out << R"({"object_id": )" << i + 1 << R"(, "status": "ready", "type": "movie", "title": "Movie )" << i
            << R"(", "filepath": "/video/movie)" << i << R"(.mkv", "rating": 3.5, "play_date": "2024-01-02T03:04:05Z",
            "duration": 6120, "genres": ["Drama", "Crime"], "year": 1995, "release_date": "1995-12-15",
            "classification": "R", "description": "A long description of the story.", "poster": 1, "backdrop": 0,
            "casts": {"Director": ["Michael Mann"], "Actor": ["Al Pacino", "Robert De Niro", "Val Kilmer"]},
            "images": {"poster": [)";
        posters(out);
    }
    out << "]";
    return JsonValue::Parse(out.str());
}

// Each iteration turns the movie records into a new MediaCollection of
// `view`, as the metadata manager hands a browse to the movie, and is timed;
// `afterRound` runs untimed after each, while the collection is still held.
// Reports the worst round beside `goalMs`, and fails the benchmark when not
// every record arrived.
inline void TimeCollectionRounds(benchmark::State& state, MovieView& view, const JsonValue& records, double goalMs,
                                 const std::function<void()>& afterRound = nullptr) {
    FieldMappingTable table;
    BuildFieldMappingTable(table);
    double worst = 0;
    size_t size = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        UiValue collection;
        view.CreateObject(&collection, "com.zorva.model.MediaCollection");
        MetadataManagerSF::AddItemsToCollection(view, table, records, kListMovie, collection, nullptr);
        const double ms = MsSince(start);
        state.SetIterationTime(ms / 1000.0);
        worst = std::max(worst, ms);
        size = collection.GetArraySize();
        if (afterRound) afterRound();
    }
    state.counters["worst_ms"] = worst;
    state.counters["goal_ms"] = goalMs;
    state.counters["items"] = static_cast<double>(size);
    if (size != JsonArray::FromValue(records).Size()) state.SkipWithError("not every record arrived");
}

}  // namespace bench
}  // namespace ZORVA
