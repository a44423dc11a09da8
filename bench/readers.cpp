// Media readers: tag reads over a library of 1,000 MP3s, and square thumbnails
// of a camera-sized (4000x3000) JPEG.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/readers/ImageOperations.h"
#include "library/readers/TagReader.h"
#include "support/MediaFixtures.h"
#include "support/TestSupport.h"

namespace {

using namespace ZORVA;
namespace fs = std::filesystem;

struct Fixtures {
    test::TempDir dir{"zorva-bench-readers"};
    std::vector<std::string> songs;
    std::string photo;

    Fixtures() {
        TagReader::GetInstance().Initialize();
        InitImageLibrary();
        test::ToneTags tags;
        tags.title = "Benchmark Song";
        tags.artist = "The Testers";
        tags.album = "Numbers";
        tags.genre = "Rock";
        tags.date = "2020";
        tags.track = 1;
        const std::string original = dir.Join("original.mp3");
        test::MakePicture(dir.Join("cover.jpg"), 500, 500);
        if (!test::MakeTone(original, tags, dir.Join("cover.jpg"), 3.0)) return;
        fs::create_directories(dir.Join("music"));
        for (int i = 0; i < 1000; ++i) {
            songs.push_back(dir.Join("music/track" + std::to_string(i) + ".mp3"));
            fs::copy_file(original, songs.back());
        }
        photo = dir.Join("photo.jpg");
        if (!test::MakePictureWith({"-size", "4000x3000", "gradient:navy-orange", "-attenuate", "0.4", "+noise",
                                    "Gaussian", "-quality", "90"},
                                   photo)) {
            photo.clear();
        }
    }
};

Fixtures& Get() {
    static Fixtures fixtures;
    return fixtures;
}

void BM_ReadTags(benchmark::State& state) {
    Fixtures& f = Get();
    if (f.songs.empty()) {
        state.SkipWithError("no MP3 fixtures (ffmpeg missing?)");
        return;
    }
    size_t next = 0;
    AudioTagInfo info;
    for (auto _ : state) {
        if (!TagReader::GetInstance().ReadTags(f.songs[next], info)) state.SkipWithError("ReadTags failed");
        benchmark::DoNotOptimize(info);
        next = (next + 1) % f.songs.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadTags)->Unit(benchmark::kMicrosecond);

void BM_SquareThumbnail(benchmark::State& state) {
    Fixtures& f = Get();
    if (f.photo.empty()) {
        state.SkipWithError("no 4000x3000 JPEG (convert missing?)");
        return;
    }
    const std::string target = f.dir.Join("square.jpg");
    for (auto _ : state) {
        if (!GenerateSquareThumbnail(f.photo, target, static_cast<int>(state.range(0)))) {
            state.SkipWithError("GenerateSquareThumbnail failed");
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SquareThumbnail)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
