// Library results on their way into the movie, played by the kit stand-in.
//
// BM_MovieCollection: 10,000 movie records (the movie list, with posters,
// backdrops, casts and genres) read and converted into one MediaCollection
// in one go (a browse does the reading on its worker and spreads the rest
// over frames). Goal: at most 50 ms.
//
// BM_LibraryBrowse: 200,000 tracks written straight into the library
// database, the real ZMediaServer on a free loopback port, and a "GetMedia"
// of "Music/All Music" through the metadata manager: the worker fetches it
// in pages and prepares the rows, the UI thread runs 16 ms frames and hands
// the rows to the movie a few milliseconds a frame. Goals: the first 100
// rows handed to the movie within 1 s of the request, the whole list within
// 10 s, each frame's UI-thread time (the manager's Update) at most 16 ms at
// the 99th percentile. Also reported: the worst frame, and how long a
// rating sent from the UI thread while the list comes waits for its answer
// (its own transfer: no page of the list holds it up).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "JsonValue.h"
#include "Logger.h"
#include "frontend/bridge/MetadataManagerSF.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/common/DataFile.h"
#include "frontend/kit/Movie.h"
#include "support/LibraryFill.h"
#include "support/MediaServerProcess.h"
#include "support/TestSupport.h"
#include "support/ShippedMovie.h"
#include "MovieCollectionBench.h"

namespace {

using namespace ZORVA;
using bench::Clock;
using bench::MsSince;

std::unique_ptr<MovieView> ShippedMovie(MovieLoader& loader) {
    auto definition = loader.CreateMovie(test::ScenarioMovieFile(), 0);
    if (!definition) throw std::runtime_error("the scenario movie does not load");
    return definition->CreateInstance();
}

void BM_MovieCollection(benchmark::State& state) {
    Logger::Instance().level.store(LogLevelWarn);
    MovieLoader loader;
    auto view = ShippedMovie(loader);
    const JsonValue records = bench::MovieRecords(10000, [](std::ostream& out) {
        for (int p = 0; p < 3; ++p) {
            out << (p ? "," : "") << R"({"original": "http://127.0.0.1/p)" << p << R"(.jpg", "thumbnail": "t)" << p
                << R"(.jpg", "thumbnail_small": "s)" << p << R"(.jpg"})";
        }
        out << R"(], "backdrop": [{"original": "b0.jpg", "thumbnail": "bt0.jpg"},
                                  {"original": "b1.jpg", "thumbnail": "bt1.jpg"}]}})";
    });
    bench::TimeCollectionRounds(state, *view, records, 50);
}
BENCHMARK(BM_MovieCollection)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr int kTracks = 200000;

void BM_LibraryBrowse(benchmark::State& state) {
    Logger::Instance().level.store(LogLevelError);
    test::MediaServerHome home("ERROR");
    const std::string music = home.Home() + "/music";
    ::mkdir((home.AppDir() + "/db").c_str(), 0700);
    ::mkdir(music.c_str(), 0700);
    test::FillLibrary(home.DatabasePath(), music, kTracks, 20, false);
    auto server = home.Start("bench");
    if (!home.WaitUntilServing(*server)) {
        state.SkipWithError("the server did not start");
        return;
    }
    ZServiceApiManager::Instance().Init();

    MovieLoader loader;
    auto view = ShippedMovie(loader);
    UiValue callback;
    view->GetVariable("callback", &callback);
    MetadataManagerSF manager(view.get());
    manager.Init();
    UiValue rated;
    view->CreateObject(&rated, "com.zorva.model.MediaFile");
    rated.SetMember("id", UiValue::String("1"));
    rated.SetMember("rating", UiValue::Number(4.5));

    // The movie's side: the collection it was given, watched as it grows.
    UiValue collection;
    for (auto& function : callback.Node()->functions) {
        if (function.first != "addMediaFromZService") continue;
        function.second = [&](const UiValue* args, unsigned count, UiValue* result) {
            if (count > 0) collection = args[0];
            if (result) *result = UiValue::Bool(true);
            return true;
        };
    }

    FetchMediaEvent allTracks;
    allTracks.parentId = std::to_string(test::kAllMusicFolder);
    allTracks.mediaType = "Music";

    double firstRows = 0, total = 0, ratingWait = 0, worstFrame = 0, workerMs = 0, handOverMs = 0;
    std::vector<double> frames;
    size_t rows = 0;
    bool failed = false;
    for (auto _ : state) {
        collection = UiValue();
        const auto start = Clock::now();
        if (!manager.RequestMedia(callback, allTracks)) {
            failed = true;
            break;
        }
        bool rating = false;
        double first = -1;
        auto& handler = manager.GetRequestHandler();
        while (handler.IsBusy() && MsSince(start) < 120000) {
            const auto frame = Clock::now();
            manager.Update(0, 16);
            const double ms = MsSince(frame);
            frames.push_back(ms);
            worstFrame = std::max(worstFrame, ms);
            if (first < 0 && collection.GetArraySize() >= 100) first = MsSince(start);
            if (!rating && handler.PagesRequested() > 3) {
                // A UI-thread request while the worker's pages hold the API.
                rating = true;
                const auto asked = Clock::now();
                manager.RateMediaItem(rated);
                ratingWait = std::max(ratingWait, MsSince(asked));
            }
            const double used = MsSince(frame);
            if (used < 16) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int>((16 - used) * 1000)));
        }
        const double ms = MsSince(start);
        total = std::max(total, ms);
        // Where the time went: the worker's requests (pages fetched, parsed
        // and prepared) and the UI thread's share (rows handed over, calls).
        workerMs += handler.DatabaseRequestSeconds() * 1000;
        handOverMs += (handler.CreateCollectionSeconds() + handler.InvokeSeconds()) * 1000;
        firstRows = std::max(firstRows, first);
        rows = collection.GetArraySize();
        state.SetIterationTime(ms / 1000.0);
        // Every track, whatever else the folder lists: a rated track is
        // listed twice in "Music/All Music" by the server from then on.
        std::set<std::string> tracks;
        for (unsigned i = 0; i < collection.GetArraySize(); ++i) {
            UiValue file, id;
            collection.GetElement(i, &file);
            file.GetMember("id", &id);
            tracks.insert(id.GetString());
        }
        if (handler.IsBusy() || tracks.size() != static_cast<size_t>(kTracks)) failed = true;
    }
    manager.Shutdown();
    ZServiceApiManager::Instance().Shutdown();
    home.StopServing(*server);

    std::sort(frames.begin(), frames.end());
    const double p99 = frames.empty() ? 0 : frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
    state.counters["first_100_rows_ms"] = firstRows;
    state.counters["first_rows_goal_ms"] = 1000;
    state.counters["total_ms"] = total;
    state.counters["total_goal_ms"] = 10000;
    state.counters["frame_p99_ms"] = p99;
    state.counters["frame_p99_goal_ms"] = 16;
    state.counters["frame_max_ms"] = worstFrame;
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["rating_wait_ms"] = ratingWait;
    const double iterations = std::max<double>(1, static_cast<double>(state.iterations()));
    state.counters["worker_ms"] = workerMs / iterations;
    state.counters["ui_hand_over_ms"] = handOverMs / iterations;
    if (failed) state.SkipWithError("the list did not arrive whole");
}
BENCHMARK(BM_LibraryBrowse)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
