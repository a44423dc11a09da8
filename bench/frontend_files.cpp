// The user's own front-end files at sizes a person can make: a playlist file
// of 50,000 lists that all carry the same id (each needs a new one), and
// subtitles of 1.5 million entries. Each is read at start on the UI thread;
// goal: each under a second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "FileSystem.h"
#include "frontend/bridge/PlaylistFile.h"
#include "frontend/bridge/Subtitles.h"
#include "support/TestSupport.h"

namespace {

using namespace ZORVA;

void BM_PlaylistFileRepeatedIds(benchmark::State& state) {
    const int lists = static_cast<int>(state.range(0));
    test::TempAppData home;
    PlaylistFile file;
    CreateDirectories(home.Join("ZORVA/ZORVA/playlists"));
    std::string text = R"({"Description": "ZORVA Playlist File", "version": 3, "Playlists": [)";
    for (int i = 0; i < lists; ++i) text += std::string(i ? "," : "") + R"({"Title":"L","ID":1,"Items":[5]})";
    text += "]}";
    test::WriteFile(file.Path(), text);
    size_t read = 0;
    for (auto _ : state) {
        std::vector<SavedPlaylist> playlists;
        file.Load(playlists);
        read = playlists.size();
    }
    state.counters["lists"] = static_cast<double>(read);
}
BENCHMARK(BM_PlaylistFileRepeatedIds)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SubtitleEntries(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    std::string text;
    text.reserve(static_cast<size_t>(entries) * 48);
    for (int i = 1; i <= entries; ++i) {
        text += std::to_string(i);
        text += "\n00:00:01,000 --> 00:00:02,000\nLine\n\n";
    }
    size_t read = 0;
    for (auto _ : state) {
        Subtitles subtitles;
        subtitles.ParseSrt(text);
        read = subtitles.Entries().size();
    }
    state.counters["entries"] = static_cast<double>(read);
}
BENCHMARK(BM_SubtitleEntries)->Arg(1500000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
