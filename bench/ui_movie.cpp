// The shipped movie through the kit at 1280x720 (Qt's software renderer),
// with a stand-in program answering its calls (tests/support/MovieDriver.h).
//
// key_to_screen: a key press that opens another screen (Music, Movies, TV,
//   Settings and back, over and over) until that screen's first frame is
//   drawn. Goal: p95 at most 100 ms.
// music_first_rows: "All tracks" of a library of 100,000 tracks, delivered as
//   the program does for big lists (a first page, then the rest appended on
//   the following frames, 1,000 rows a frame): from the key press to the first
//   frame that shows rows. Goal: at most 1 s.
// music_scroll: the full list of 100,000 tracks walked down a row per frame,
//   each frame drawn. Goal: at least 55 frames/s.
// menus_at_rest: the main menu left alone at 30 frames/s for 5 s; the
//   process's CPU time over the wall time. Goal: at most 5% of one core.
//
// Prints one JSON object with the figures and the goals.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/MovieDriver.h"

using namespace ZORVA;
using namespace ZORVA::test;
using Clock = std::chrono::steady_clock;

namespace {

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
    return values[index];
}

constexpr int kTracks = 100000;
constexpr int kFirstPage = 500;
constexpr int kPage = 1000;

// One frame of the player: the clock, what fell due, the scene drawn.
void DrawFrame(MovieDriver& movie) {
    movie.Step();
    movie.Qml()->RenderFrame();
}

// A key press, then frames until the screen `id` has been announced and drawn.
double KeyToScreen(MovieDriver& movie, char key, int id) {
    const auto start = Clock::now();
    movie.Press(MovieKeyCode(key));
    for (int i = 0; i < 100 && movie.Screen() != id; ++i) movie.Step();
    movie.Qml()->RenderFrame();
    return MsSince(start);
}

}  // namespace

int main() {
    TempAppData appData;
    MovieDriver movie;
    movie.library = SmallLibrary;
    // Big lists arrive as the program sends them: a first page, then pages
    // appended to the same collection on the following frames.
    std::vector<StandInItem> tracks;
    tracks.reserve(kTracks);
    for (int i = 0; i < kTracks; ++i) {
        tracks.push_back({"Music", 100000 + i, "Track number " + std::to_string(i + 1),
                          {{"artist", UiValue::String("Artist " + std::to_string(i % 977))},
                           {"trackNumber", UiValue::Number(i % 14 + 1)}},
                          {}});
    }
    UiValue pagingList, pagingCallback;
    std::function<void(int)> page;
    movie.answers["GetMedia"] = [&](const std::vector<UiValue>& args) {
        movie.Return(UiValue::Bool(true));
        UiValue callback = args[0], request = args[1], parent;
        request.GetMember("parentId", &parent);
        if (!parent.IsString() || parent.GetString() != "4") {
            movie.Later([&movie, callback, request]() mutable {
                movie.Invoke(callback, "addMediaFromZService", {movie.Collection(SmallLibrary(request))});
            });
            return;
        }
        pagingList = movie.Make("com.zorva.model.MediaCollection");
        pagingCallback = callback;
        for (int i = 0; i < kFirstPage; ++i) pagingList.PushBack(movie.File(tracks[i]));
        pagingList.SetMember("complete", UiValue::Bool(false));
        pagingList.SetMember("error", UiValue::String(""));
        movie.Later([&] {
            movie.Invoke(pagingCallback, "addMediaFromZService", {pagingList});
            movie.Later([&] { page(kFirstPage); });
        });
    };
    page = [&](int from) {
        const int to = std::min(kTracks, from + kPage);
        for (int i = from; i < to; ++i) pagingList.PushBack(movie.File(tracks[i]));
        if (to == kTracks) pagingList.SetMember("complete", UiValue::Bool(true));
        movie.Invoke(pagingCallback, "updateMediaFromZService", {pagingList, UiValue::Number(from)});
        if (to < kTracks) movie.Later([&, to] { page(to); });
    };
    movie.signedIn = true;
    if (!movie.Start()) {
        std::fprintf(stderr, "the shipped movie does not start\n");
        return 1;
    }
    movie.WaitForScreen(10006);
    movie.Keys("E");
    if (movie.Screen() != 20000) {
        std::fprintf(stderr, "not at the main menu\n");
        return 1;
    }

    // Key press to the next screen drawn.
    std::vector<double> keyTimes;
    for (int round = 0; round < 10; ++round) {
        keyTimes.push_back(KeyToScreen(movie, 'E', 60000));  // Music
        movie.Settle();
        keyTimes.push_back(KeyToScreen(movie, 'H', 20000));
        movie.Keys("R");
        keyTimes.push_back(KeyToScreen(movie, 'E', 40000));  // Movies
        movie.Settle();
        keyTimes.push_back(KeyToScreen(movie, 'E', 40001));  // a synopsis
        keyTimes.push_back(KeyToScreen(movie, 'B', 40000));
        keyTimes.push_back(KeyToScreen(movie, 'B', 20000));
        movie.Keys("R");
        keyTimes.push_back(KeyToScreen(movie, 'E', 30000));  // TV
        movie.Settle();
        keyTimes.push_back(KeyToScreen(movie, 'H', 20000));
        movie.Keys("L L");
    }

    // Music, all tracks: the first rows, then the whole list scrolled.
    movie.Keys("E");
    movie.Settle();
    movie.Keys("R R");
    // The "All tracks" tab: its list is asked for as the tab is reached.
    auto start = Clock::now();
    movie.Press(MovieKeyCode('R'));
    double firstRows = -1;
    for (int i = 0; i < 5000; ++i) {
        DrawFrame(movie);
        UiValue count;
        if (firstRows < 0 && movie.view->GetVariable("shown.tracks.length", &count) && count.GetNumber() > 0) {
            firstRows = MsSince(start);
        }
        UiValue growing;
        if (firstRows >= 0 && movie.view->GetVariable("shown.growing", &growing) && !growing.GetBool()) break;
    }
    movie.Keys("E");  // into the list
    const double wholeList = MsSince(start);
    UiValue shown;
    movie.view->GetVariable("shown.tracks.length", &shown);

    const int scrollFrames = 600;
    start = Clock::now();
    for (int i = 0; i < scrollFrames; ++i) {
        movie.Press(MovieKeyCode('D'));
        DrawFrame(movie);
    }
    const double scrollFps = scrollFrames / (MsSince(start) / 1000.0);

    // The main menu at rest, 30 frames a second.
    movie.Keys("H");
    movie.Settle(30);
    const auto restStart = Clock::now();
    const double cpuStart = CpuSeconds();
    auto next = restStart;
    while (MsSince(restStart) < 5000) {
        next += std::chrono::milliseconds(33);
        movie.view->Advance(1.0f / 30);
        movie.view->Display();
        std::this_thread::sleep_until(next);
    }
    const double restCpu = 100.0 * (CpuSeconds() - cpuStart) / (MsSince(restStart) / 1000.0);

    std::printf("{\n  \"key_to_screen_p95_ms\": %.1f, \"key_to_screen_median_ms\": %.1f, \"key_to_screen_goal_ms\": 100,\n",
                Percentile(keyTimes, 0.95), Percentile(keyTimes, 0.5));
    std::printf("  \"music_first_rows_ms\": %.1f, \"music_first_rows_goal_ms\": 1000, \"music_whole_list_ms\": %.1f, "
                "\"music_rows\": %.0f,\n",
                firstRows, wholeList, shown.IsNumber() ? shown.GetNumber() : -1);
    std::printf("  \"music_scroll_fps\": %.1f, \"music_scroll_goal_fps\": 55,\n", scrollFps);
    std::printf("  \"menus_at_rest_cpu_percent\": %.2f, \"menus_at_rest_goal_percent\": 5\n}\n", restCpu);
    return 0;
}
