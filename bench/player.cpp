// The media player library on a 10 s 1920x1080 30 fps H.264 clip with a
// 440 Hz AAC tone, made with ffmpeg at the start.
//   BM_DecodeAndConvert: the player's decoder (two threads) and frame converter
//     turn every picture into RGB as fast as they can; "fps" must be >= 60.
//   BM_RealTimePlayback: the whole player plays the clip in real time, sound to
//     SDL's disk driver; "on_time_pct" (frames handed over within 20 ms of their
//     time, measured against the median offset) must be >= 99 and "underruns"
//     (device buffers the player could not fill) 0. "late_max_ms" is the worst.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "Logger.h"
#include "frontend/player/FrameConverter.h"
#include "frontend/player/MediaFile.h"
#include "frontend/player/MediaPlayer.h"
#include "frontend/player/StreamDecoder.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace {

using namespace ZORVA;
using Clock = std::chrono::steady_clock;

// Both benchmarks play one clip, which Clip() makes on first use in the folder returned here; an
// empty path means ffmpeg failed, and each benchmark then skips. BM_DecodeAndConvert drives
// MediaFile, StreamDecoder and FrameConverter by hand, with nothing to pace them.
// BM_RealTimePlayback leaves the work to MediaPlayer and judges it from outside: frame times come
// through the Timing callback, underruns from the captured log.
test::TempDir& Folder() {
    static test::TempDir dir{"zorva-bench-player"};
    return dir;
}

// The lambda runs once per process, so a failed attempt is remembered too and ffmpeg is not
// started again.
const std::string& Clip() {
    static const std::string path = [] {
        const std::string out = Folder().Join("hd.mp4");
        // Ten seconds at 30 pictures a second make 300 pictures. -nostdin keeps ffmpeg from
        // reading the terminal the benchmark runs in.
        const auto made = test::RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                            "testsrc2=size=1920x1080:rate=30:duration=10", "-f", "lavfi", "-i",
                                            "sine=frequency=440:sample_rate=48000:duration=10", "-c:v", "libx264",
                                            "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2",
                                            "-shortest", out});
        return made.exitCode == 0 ? out : std::string();
    }();
    return path;
}

void BM_DecodeAndConvert(benchmark::State& state) {
    Logger::Instance().level = LogLevelWarn;
    if (Clip().empty()) {
        state.SkipWithError("clip");
        return;
    }
    int64_t frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        // Reading runs the file to its end, so each iteration opens it anew. Opening happens
        // before start is taken and does not count towards fps.
        MediaFile file;
        if (file.Open(Clip(), [] { return false; }) != MediaPlayer::MediaOpenOk || file.VideoStream() < 0) {
            state.SkipWithError("open");
            return;
        }
        StreamDecoder decoder;
        if (!decoder.Open(file.Context()->streams[file.VideoStream()], 2)) {
            state.SkipWithError("decoder");
            return;
        }
        FrameConverter converter(MediaPlayer::FrameFormatRGB);
        AVPacket* packet = av_packet_alloc();
        // Only pictures that were also converted are counted, so fps covers both steps.
        const auto take = [&](AVFrame* picture) {
            if (converter.Convert(picture)) ++frames;
        };
        const Clock::time_point start = Clock::now();
        while (av_read_frame(file.Context(), packet) >= 0) {
            // Sound packets are read but not decoded; the cost of reading them stays in the
            // measured time.
            if (packet->stream_index == file.VideoStream()) decoder.Decode(packet, take);
            // Needed for skipped packets too: av_read_frame hands over a new reference each time,
            // and the old data would leak.
            av_packet_unref(packet);
        }
        // By FFmpeg's convention a null packet drains the pictures a decoder still holds back for
        // reordering or in its threads. Without it the last ones would be missing from the count,
        // so it comes before the clock is stopped.
        decoder.Decode(nullptr, take);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        av_packet_free(&packet);
    }
    // frames is an average per iteration, fps a rate over all of them: 900 pictures in 6 s over
    // three iterations give 300 and 150.
    state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.counters["fps"] = seconds > 0 ? static_cast<double>(frames) / seconds : 0;
}
BENCHMARK(BM_DecodeAndConvert)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Stores for each frame its arrival minus its position, both in milliseconds. Perfect pacing makes
// all offsets equal: positions 0 and 33 arriving at 1000 and 1033 both give 1000. The clock's
// arbitrary starting point does not matter, since offsets are only compared with their median.
class Timing : public MediaPlayer::Callback {
public:
    void OnFrame(std::shared_ptr<MediaPlayer::Frame> frame) override {
        std::lock_guard<std::mutex> lock(mutex);
        const double now = std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
        offsets.push_back(now - static_cast<double>(frame->position));
    }
    void OnMessage(int type, int) override {
        if (type == MediaPlayer::MessagePlaybackFinished) finished = true;
    }
    // An error sets nothing; unless the finished message still comes, the benchmark waits out its
    // 30 s limit.
    void OnError(int, const std::string&) override {}

    std::mutex mutex;
    std::vector<double> offsets;
    std::atomic<bool> finished{false};
};

void BM_RealTimePlayback(benchmark::State& state) {
    // The logger is shared by the process and BM_DecodeAndConvert leaves it at the warning level;
    // the underrun counts below are read from log lines.
    Logger::Instance().level = LogLevelLog;
    if (Clip().empty()) {
        state.SkipWithError("clip");
        return;
    }
    // Both variables must be set before the player starts SDL's audio, which takes its driver from
    // the environment.
    test::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    test::ScopedEnv file("SDL_DISKAUDIOFILE", Folder().Join("sound.raw"));
    double onTime = 0;
    double lateMax = 0;
    int64_t underruns = 0;
    size_t frames = 0;
    for (auto _ : state) {
        test::LogCapture log;
        // The player gets a bare pointer to this object, so it must outlive the player.
        Timing timing;
        MediaPlayer::Options options;
        options.callback = &timing;
        MediaPlayer* player = MediaPlayer::Create(options);
        player->Open(Clip(), 0, 0, 0);
        player->Play();
        if (!test::WaitUntil([&] { return timing.finished.load(); }, std::chrono::seconds(30))) {
            // There is no return here, because the player still has to be released.
            state.SkipWithError("playback did not finish");
        }
        // Comes before the offsets are copied: they are read without the mutex, which relies on no
        // OnFrame running after Release.
        MediaPlayer::Release(player);
        std::vector<double> offsets = timing.offsets;
        frames = offsets.size();
        if (offsets.empty()) {
            state.SkipWithError("no frames");
            return;
        }
        std::vector<double> sorted = offsets;
        std::sort(sorted.begin(), sorted.end());
        // With an even count this is the upper of the two middle values, index 150 of 300. The
        // empty case has already returned.
        const double median = sorted[sorted.size() / 2];
        size_t good = 0;
        for (double offset : offsets) {
            // Early frames miss the limit as late ones do, but only late ones raise lateMax. With
            // a median of 1000, an offset of 1015 is good, 1025 is not and sets lateMax to 25, and
            // 975 is not but leaves it alone.
            if (std::abs(offset - median) <= 20.0) ++good;
            lateMax = std::max(lateMax, offset - median);
        }
        onTime = 100.0 * static_cast<double>(good) / static_cast<double>(offsets.size());
        const std::regex closed(R"((\d+) audio underruns)");
        for (const std::string& line : log.Lines()) {
            std::smatch match;
            // Adds up every matching line, so "3 audio underruns" adds 3; with no such line the
            // sum stays 0.
            if (std::regex_search(line, match, closed)) underruns += std::stoll(match[1].str());
        }
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["on_time_pct"] = onTime;
    state.counters["late_max_ms"] = lateMax;
    state.counters["underruns"] = static_cast<double>(underruns);
}
BENCHMARK(BM_RealTimePlayback)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
