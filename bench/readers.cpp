// Media readers: tag reads over a library of 1,000 MP3s, and square thumbnails
// of a camera-sized (4000x3000) JPEG.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/readers/ImageOperations.h"
#include "library/readers/TagReader.h"
#include "support/MediaFixtures.h"
#include "support/TestSupport.h"

namespace {

using namespace ZORVA;
namespace fs = std::filesystem;

// The benchmarks share one Fixtures object, built on the first call of Get() and therefore before
// any timed loop. Its constructor prepares the tag reader and the image library, then makes the
// songs and the photo in a temporary folder. Failures show as an empty songs list or an empty
// photo path, which each benchmark checks before it starts. BM_ReadHugeTitle builds one more file
// from the first song and removes it at the end.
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
        // Returning here leaves photo empty as well, so without the tone the thumbnail benchmark
        // is skipped too.
        if (!test::MakeTone(original, tags, dir.Join("cover.jpg"), 3.0)) return;
        fs::create_directories(dir.Join("music"));
        for (int i = 0; i < 1000; ++i) {
            songs.push_back(dir.Join("music/track" + std::to_string(i) + ".mp3"));
            // Real copies give every read a file of its own, though all have the same bytes.
            fs::copy_file(original, songs.back());
        }
        photo = dir.Join("photo.jpg");
        // The noise keeps the JPEG from shrinking to almost nothing, as a smooth gradient would,
        // and gives the decoder real detail to work through.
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
        // The modulo is valid because an empty list has already returned.
        next = (next + 1) % f.songs.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadTags)->Unit(benchmark::kMicrosecond);

// One MP3 whose title is 100 MB. Goal: the read costs TagLib's own reading
// (about 5x the text) and no whole copy more: peak growth under 700 MiB.
void BM_ReadHugeTitle(benchmark::State& state) {
    Fixtures& f = Get();
    if (f.songs.empty()) {
        state.SkipWithError("no MP3 fixtures (ffmpeg missing?)");
        return;
    }
    const std::string path = f.dir.Join("huge-title.mp3");
    {
        const std::string original = test::ReadFile(f.songs.front());
        // Length of the song's own ID3v2 tag: four bytes of seven bits each, plus the ten header
        // bytes that the size leaves out. Size bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the
        // audio starts at 267. A file without the tag starts at 0.
        const size_t oldSize = original.compare(0, 3, "ID3") == 0
                                   ? ((static_cast<size_t>(original[6] & 0x7f) << 21) |
                                      (static_cast<size_t>(original[7] & 0x7f) << 14) |
                                      (static_cast<size_t>(original[8] & 0x7f) << 7) |
                                      static_cast<size_t>(original[9] & 0x7f)) + 10
                                   : 0;
        // One byte for the text encoding and 104857600 letters.
        const uint32_t text = 1 + 100 * 1024 * 1024;
        std::string header = "ID3\x03";
        // Revision and flags, appended by count because a zero byte inside a literal would end the
        // string there.
        header += std::string(2, '\0');
        // The frame's ten header bytes count, the tag's own ten do not: 104857611, which fits the
        // 28 bits available.
        const uint32_t tagSize = 10 + text;
        // The tag size is written seven bits to a byte, highest first: 104857611 becomes 50, 0, 0,
        // 11.
        for (int shift = 21; shift >= 0; shift -= 7) header += static_cast<char>((tagSize >> shift) & 0x7f);
        header += "TIT2";
        // Unlike the tag size, a frame size in ID3v2.3 uses all eight bits of each byte: 104857601
        // becomes 06 40 00 01 in hexadecimal.
        for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>((text >> shift) & 0xff);
        header += std::string(3, '\0');  // flags, Latin-1
        // The stream closes at the end of this block, so the file is complete before it is read,
        // and the large strings built here are gone before memory is measured.
        std::ofstream out(path, std::ios::binary);
        out << header << std::string(text - 1, 't');
        // Copies the song from behind its old tag, leaving the new one as the only tag at the
        // front.
        out.write(original.data() + oldSize, static_cast<std::streamsize>(original.size() - oldSize));
    }
    double growth = 0;
    AudioTagInfo info;
    for (auto _ : state) {
        const double before = test::PeakResidentMiB(true);
        if (!TagReader::GetInstance().ReadTags(path, info)) state.SkipWithError("ReadTags failed");
        // Keeps the largest growth of the iterations, not their average.
        growth = std::max(growth, test::PeakResidentMiB(false) - before);
        benchmark::DoNotOptimize(info);
    }
    state.counters["peak_growth_MiB"] = growth;
    state.counters["title_bytes"] = static_cast<double>(info.title.size());
    // The shared folder stays until the process ends, so the large file is removed now.
    fs::remove(path);
}
BENCHMARK(BM_ReadHugeTitle)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SquareThumbnail(benchmark::State& state) {
    Fixtures& f = Get();
    if (f.photo.empty()) {
        state.SkipWithError("no 4000x3000 JPEG (convert missing?)");
        return;
    }
    // Each iteration writes to this same path.
    const std::string target = f.dir.Join("square.jpg");
    for (auto _ : state) {
        if (!GenerateSquareThumbnail(f.photo, target, static_cast<int>(state.range(0)))) {
            state.SkipWithError("GenerateSquareThumbnail failed");
        }
    }
    state.SetItemsProcessed(state.iterations());
}
// The argument is the size handed to GenerateSquareThumbnail. Wall time is used, so work done
// outside the calling thread would count too.
BENCHMARK(BM_SquareThumbnail)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
