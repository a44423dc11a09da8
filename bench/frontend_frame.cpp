// The front-end's frame loop in a 1280x720 offscreen OpenGL window
// (llvmpipe, LP_NUM_THREADS=2 unless set): a full-window picture plus a
// 640x360 video surface with the vignette, a new frame uploaded into it every
// frame, for 10 s. Reports frames a second ("fps", the loop is capped at 60)
// and the process's CPU use in per cent of one core ("cpu_percent", all
// threads, llvmpipe's included).
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "FileSystem.h"
#include "frontend/app/WinApplication.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/render/Renderer.h"
#include "frontend/window/Renderer_GL_Win.h"
#include "support/TestSupport.h"
#include "support/WideDesktopWindow.h"

namespace {

using namespace ZORVA;
using Clock = std::chrono::steady_clock;

// Only the difference of two readings is used. It can exceed the wall time: two threads busy for
// one second add two seconds.
double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Init builds the scene, Update feeds and times it, and Shutdown takes it down. The results stay
// in the public fields, which the benchmark reads after the application has shut down.
class VideoContext : public FrontEndContext {
public:
    explicit VideoContext(std::chrono::seconds duration) : duration_(duration) {}
    bool Init(ApplicationConfig& config) override {
        config_ = &config;
        picture_.reset(CreateTexture2D());
        surface_.reset(CreateMovieSurface2D());
        if (!picture_->Create(config.BGImage, 0, 0) || !surface_->Create(640, 360)) return false;
        surface_->SetVignette(true);
        Renderer::Instance()->AddRenderObject(picture_.get());
        Renderer::Instance()->AddRenderObject(surface_.get());
        // Three bytes a pixel without row padding: 691,200 bytes.
        frame_.resize(640 * 360 * 3);
        return true;
    }
    bool Update(uint64_t, uint64_t) override {
        // The clock starts with the first update and not in Init, so loading the picture is left
        // out of both figures.
        if (frames == 0) {
            start = Clock::now();
            cpuStart = ProcessCpuSeconds();
        }
        // A new picture each frame, as a playing video gives.
        for (size_t i = 0; i < frame_.size(); i += 3) {
            // The cast keeps the low eight bits, so 255 is followed by 0. The frame number shifts
            // this byte by one each time; the other two bytes of a pixel stay the same.
            frame_[i] = static_cast<uint8_t>(frames + i);
            frame_[i + 1] = static_cast<uint8_t>(i >> 8);
            frame_[i + 2] = 128;
        }
        surface_->UploadFrame(frame_.data(), frame_.size());
        ++frames;
        if (Clock::now() - start >= duration_) {
            end = Clock::now();
            cpuEnd = ProcessCpuSeconds();
            WinApplication::Instance().Quit();
        }
        return true;
    }
    void Shutdown() override {
        // The renderer was given bare pointers while this class owns the objects, so they leave
        // the renderer before they are destroyed.
        Renderer::Instance()->RemoveRenderObject(picture_.get());
        Renderer::Instance()->RemoveRenderObject(surface_.get());
        picture_->Destroy();
        surface_->Destroy();
    }
    ApplicationConfig& GetConfig() override { return *config_; }
    UserInterface* GetUI() override { return nullptr; }
    bool OnKeyUp(int) override { return false; }

    long frames = 0;
    Clock::time_point start, end;
    double cpuStart = 0, cpuEnd = 0;

private:
    std::chrono::seconds duration_;
    ApplicationConfig* config_ = nullptr;
    std::unique_ptr<Texture2D> picture_;
    std::unique_ptr<MovieSurface2D> surface_;
    std::vector<uint8_t> frame_;
};

void BM_FrontEndFrame(benchmark::State& state) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ::setenv("LP_NUM_THREADS", "2", 0);
    test::TempAppData appData;
    test::TempDir runtime("zorva-run");
    test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.Path());
    GetConfDir("ZORVA");
    test::WriteFile(ApplicationConfig::DefaultPath(),
                    R"({"ZExtender": {"FullScreen": false, "InitialWidth": 1280}, "Debug": {"LogLevel": "LOG"}})");
    SetLogStartPause(0);
    for (auto _ : state) {
        // The singletons hold only the addresses of this iteration's renderer and context, hence
        // the resets to null after Shutdown. The context is declared later and so destroyed first,
        // while the renderer still exists.
        Renderer_GL_Win renderer;
        renderer.SetWindowFactory([] { return new test::WideDesktopWindow(WindowMode::GL); });
        Renderer::SetInstance(&renderer);
        VideoContext context(std::chrono::seconds(10));
        FrontEndContext::SetInstance(&context);
        WinApplication& application = WinApplication::Instance();
        application.SetServerProgram("/nonexistent/ZMediaServer");
        const std::string path = "ZORVA", os;
        if (!application.Init(nullptr, &path, &os, false)) {
            state.SkipWithError("front-end did not start");
            break;
        }
        application.Run();
        const int width = renderer.GetWindow()->GetWidth();
        application.Shutdown();
        FrontEndContext::SetInstance(nullptr);
        Renderer::SetInstance(nullptr);
        const double seconds = std::chrono::duration<double>(context.end - context.start).count();
        state.SetIterationTime(seconds);
        // The first frame sets the start time, so n frames span n - 1 intervals: 601 frames in 10
        // seconds give 60.
        state.counters["fps"] = (context.frames - 1) / seconds;
        // Five CPU seconds in a 10 second run give 50.
        state.counters["cpu_percent"] = 100.0 * (context.cpuEnd - context.cpuStart) / seconds;
        state.counters["width"] = width;
    }
}

// With manual time the reported time is the span set above, without start-up and shutdown.
BENCHMARK(BM_FrontEndFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
