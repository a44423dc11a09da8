// Video playback in the front-end's capped frame loop: a 640x360 30 fps
// clip played by the UI's media player in a 1280x720 offscreen OpenGL window
// (llvmpipe, LP_NUM_THREADS=2 unless set) for 10 s. For every frame the
// media player library hands over, the time until the UI thread uploads it
// to the video surface. Reports the share of frames uploaded within one
// frame period of 16.7 ms ("in_time_percent", goal at least 99), the 99th
// percentile and the largest delay in milliseconds, frames handed over and
// frames the loop drew.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "FileSystem.h"
#include "frontend/app/WinApplication.h"
#include "frontend/bridge/PlaylistManager.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/media/MediaPlayerSF.h"
#include "frontend/render/Renderer.h"
#include "frontend/window/Renderer_GL_Win.h"
#include "support/TestSupport.h"
#include "support/WideDesktopWindow.h"

namespace {

using namespace ZORVA;
using Clock = std::chrono::steady_clock;

// Hand-over and upload times of each frame, by its pixel buffer.
struct Timings {
    // Guards all the fields below, since frames are handed over and uploaded on different threads.
    std::mutex lock;
    // The address serves only as a key and is never read through. A buffer handed over again
    // before its upload gets the new time, and the earlier frame then remains only in the frames
    // count.
    std::map<const uint8_t*, Clock::time_point> handedOver;
    std::vector<double> delaysMs;  // of uploaded frames
    long frames = 0;               // handed over
    bool counting = false;

    void HandOver(const uint8_t* data) {
        std::lock_guard<std::mutex> guard(lock);
        if (!counting) return;
        handedOver[data] = Clock::now();
        ++frames;
    }
    // Takes the time before waiting for the lock, so contention does not lengthen the delay. The
    // delay ends where the upload begins; the upload's own cost is not in it.
    void Upload(const uint8_t* data) {
        const auto now = Clock::now();
        std::lock_guard<std::mutex> guard(lock);
        auto found = handedOver.find(data);
        // Frames handed over before counting began have no entry and are left out.
        if (found == handedOver.end()) return;
        delaysMs.push_back(std::chrono::duration<double, std::milli>(now - found->second).count());
        // Without the erase, a second upload of the same buffer would add a second delay.
        handedOver.erase(found);
    }
};

// Shared by the player and the surface, which do not know each other. Nothing clears it, so a
// second iteration would add to the figures of the first.
Timings timings;

// Matching works only if the pointer that arrives here is the one the player was handed; a copied
// buffer would find no entry.
class TimedSurface : public MovieSurface2D_GL {
public:
    using MovieSurface2D_GL::MovieSurface2D_GL;
    bool UploadFrame(const uint8_t* data, size_t size) override {
        timings.Upload(data);
        return MovieSurface2D_GL::UploadFrame(data, size);
    }
};

class TimedRenderer : public Renderer_GL_Win {
public:
    MovieSurface2D* NewMovieSurface2D() override { return new TimedSurface(this); }
};

class TimedPlayer : public MediaPlayerSF {
public:
    void OnFrame(std::shared_ptr<MediaPlayer::Frame> frame) override {
        // The time is noted before the frame is passed on, because the UI thread could upload it
        // straight afterwards and the move leaves this pointer empty.
        if (frame) timings.HandOver(frame->data.get());
        MediaPlayerSF::OnFrame(std::move(frame));
    }
};

class PlaybackContext : public FrontEndContext {
public:
    explicit PlaybackContext(std::chrono::seconds duration) : duration_(duration) {}
    bool Init(ApplicationConfig& config) override {
        config_ = &config;
        if (!PlaylistManager::Instance().Init() || !player_.Init()) return false;
        return player_.PlayList({1}, 1);
    }
    bool Update(uint64_t now, uint64_t delta) override {
        // Measuring starts when the player first reports that it is playing, so opening the clip
        // does not count.
        if (!started_ && player_.GetPlayingState() == MediaPlayer::StatePlaying) {
            started_ = true;
            start = Clock::now();
            std::lock_guard<std::mutex> guard(timings.lock);
            timings.counting = true;
        }
        // The guard above has ended with its block. Upload takes the same non-recursive lock, so
        // holding it here would deadlock if this call uploads a frame.
        player_.Update(now, delta);
        if (started_) ++drawn;
        if (started_ && Clock::now() - start >= duration_) {
            std::lock_guard<std::mutex> guard(timings.lock);
            timings.counting = false;
            WinApplication::Instance().Quit();
        }
        // Gives up if playback has not begun 20 seconds after the context was built, so the loop
        // cannot run forever. No frame was counted then, and the benchmark reports an error.
        if (!started_ && Clock::now() - created_ > std::chrono::seconds(20)) WinApplication::Instance().Quit();
        return true;
    }
    void Shutdown() override {
        // Reverse of the order in Init: the player goes before the playlist manager.
        player_.Shutdown();
        PlaylistManager::Instance().Shutdown();
    }
    ApplicationConfig& GetConfig() override { return *config_; }
    UserInterface* GetUI() override { return nullptr; }
    bool OnKeyUp(int) override { return false; }

    Clock::time_point start;
    long drawn = 0;

private:
    std::chrono::seconds duration_;
    ApplicationConfig* config_ = nullptr;
    TimedPlayer player_;
    bool started_ = false;
    Clock::time_point created_ = Clock::now();
};

void BM_FrontEndPlayback(benchmark::State& state) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ::setenv("LP_NUM_THREADS", "2", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    test::TempAppData appData;
    test::TempDir runtime("zorva-run");
    test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.Path());
    const std::string clip = appData.Join("clip.mp4");
    // Made before the timed loop. The 14 second clip outlasts the 10 second measurement, so
    // playback does not reach its end while frames are counted.
    const test::CommandResult made = test::RunCommand(
        {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=14",
         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=14", "-c:v", "libx264", "-preset",
         "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip});
    if (made.exitCode != 0) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    GetConfDir("ZORVA");
    test::WriteFile(ApplicationConfig::DefaultPath(),
                    R"({"ZExtender": {"FullScreen": false, "InitialWidth": 1280}, "Debug": {"LogLevel": "LOG"}})");
    // The item's file comes from the debug override: no media server is needed.
    test::WriteFile(DebugConfigPath(), R"({"OverrideMedia": {"Use": true, "Value": ")" + clip + R"("}})");
    SetLogStartPause(0);
    for (auto _ : state) {
        TimedRenderer renderer;
        renderer.SetWindowFactory([] { return new test::WideDesktopWindow(WindowMode::GL); });
        Renderer::SetInstance(&renderer);
        PlaybackContext context(std::chrono::seconds(10));
        FrontEndContext::SetInstance(&context);
        WinApplication& application = WinApplication::Instance();
        application.SetServerProgram("/nonexistent/ZMediaServer");
        const std::string path = "ZORVA", os;
        if (!application.Init(nullptr, &path, &os, false)) {
            state.SkipWithError("front-end did not start");
            break;
        }
        application.Run();
        application.Shutdown();
        FrontEndContext::SetInstance(nullptr);
        Renderer::SetInstance(nullptr);

        std::lock_guard<std::mutex> guard(timings.lock);
        // Sorting works on a copy and leaves the recorded order alone.
        std::vector<double> delays = timings.delaysMs;
        // Also keeps the code below from dividing by zero and from reading the last element of an
        // empty list.
        if (timings.frames == 0 || delays.empty()) {
            state.SkipWithError("no frames were played");
            break;
        }
        std::sort(delays.begin(), delays.end());
        const long inTime = std::count_if(delays.begin(), delays.end(), [](double d) { return d <= 1000.0 / 60; });
        // Runs up to this point, shutdown included, so it is somewhat over 10 seconds. None of the
        // counters is divided by it.
        const double seconds = std::chrono::duration<double>(Clock::now() - context.start).count();
        state.SetIterationTime(seconds);
        // Divides by the frames handed over, not by those uploaded, so a dropped frame counts as
        // late: 294 in time out of 300 give 98, even if only 294 were uploaded.
        state.counters["in_time_percent"] = 100.0 * inTime / timings.frames;
        // With 300 sorted delays this is index 297, with a single one index 0. Dropped frames have
        // no delay and do not show here.
        state.counters["p99_ms"] = delays[std::min(delays.size() - 1, delays.size() * 99 / 100)];
        state.counters["max_ms"] = delays.back();
        state.counters["frames_handed_over"] = timings.frames;
        state.counters["frames_uploaded"] = static_cast<double>(delays.size());
        state.counters["frames_drawn"] = context.drawn;
    }
}

BENCHMARK(BM_FrontEndPlayback)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
