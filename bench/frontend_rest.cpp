// The front-end when nothing or little moves: the frame loop (at most 60
// frames a second) in a full-screen 1920x1080 offscreen window, the UI host
// playing the shipped movie's main menu over the background, for 10 s each,
// with the OpenGL renderer (llvmpipe, LP_NUM_THREADS=2 unless set) and the
// software Direct3D 9, 10 and 11 devices. Reported: the process's CPU use in per cent of
// one core ("cpu_percent", all threads, llvmpipe's and the decoder's
// included) and frames drawn a second ("drawn_fps"; the loop's own frames as
// "loop_fps").
//
// BM_StillScreen: the background video off (the picture shows), nothing
// moving. Goal: at most 5% of one core.
//
// BM_MenuWithVideo: the looping background video (640x360, 30 frames a
// second) under the menu. Goal: at most 50% of one core.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "FileSystem.h"
#include "Logger.h"
#include "SharedLogStream.h"
#include "frontend/app/WinApplication.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/DataFile.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/kit/DrawText.h"
#include "frontend/kit/Movie.h"
#include "frontend/media/BGVideoPlayer.h"
#include "frontend/render/Renderer.h"
#include "frontend/render/ScaleformRenderer_GL.h"
#include "frontend/render/dx1x/Renderer_DX1x.h"
#include "frontend/render/dx1x/ScaleformRenderer_DX1x.h"
#include "frontend/render/dx9/Renderer_DX9.h"
#include "frontend/render/dx9/ScaleformRenderer_DX9.h"
#include "frontend/ui/ScaleformUI.h"
#include "frontend/window/Renderer_GL_Win.h"
#include "support/TestSupport.h"
#include "support/WideDesktopWindow.h"

namespace {

using namespace ZORVA;
using Clock = std::chrono::steady_clock;

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The main object of the benchmark: the UI host with the shipped movie on
// its main menu and the background (video or picture); measures from the
// first frame after `settle` until `duration` later.
class RestContext : public FrontEndContext {
public:
    RestContext(WinApplication& application, bool video, std::chrono::seconds settle, std::chrono::seconds duration)
        : application_(application), video_(video), settle_(settle), duration_(duration) {}
    bool Init(ApplicationConfig& config) override {
        config_ = &config;
        if (!ui_.Init(nullptr, ResolveFrontendDataFile("ZOrva.gfx"))) return false;
        ui_.Start();
        if (!background_.Init(config.BGVideo, config.BGImage, video_)) return false;
        background_.Show(true);
        return true;
    }
    bool Update(uint64_t now, uint64_t delta) override {
        if (!menuShown_ && ++updates_ == 5) {
            // The movie's first screen (shown on its first frames) waits for
            // the program; the benchmark goes straight to the main menu.
            const UiValue screen = UiValue::String("MainMenu");
            menuShown_ = ui_.GetView()->Invoke("replace", nullptr, &screen, 1);
            started_ = Clock::now();
        }
        if (!menuShown_) {
            if (updates_ >= 5) {
                failed = true;
                application_.Quit();
            }
            return true;
        }
        if (video_) background_.Update(now, delta);
        const auto at = Clock::now();
        if (!measuring_ && at - started_ >= settle_) {
            measuring_ = true;
            start = at;
            cpuStart = ProcessCpuSeconds();
            loopStart = application_.FrameCount();
            drawnStart = application_.FramesDrawn();
        }
        if (measuring_ && at - start >= duration_) {
            end = at;
            cpuEnd = ProcessCpuSeconds();
            loopEnd = application_.FrameCount();
            drawnEnd = application_.FramesDrawn();
            application_.Quit();
        }
        return true;
    }
    void Shutdown() override {
        background_.Shutdown();
        ui_.Shutdown();
    }
    ApplicationConfig& GetConfig() override { return *config_; }
    UserInterface* GetUI() override { return &ui_; }
    bool OnKeyUp(int) override { return false; }
    void OnWindowShown(bool shown) override { background_.SetWindowShown(shown); }

    bool failed = false;
    Clock::time_point start, end;
    double cpuStart = 0, cpuEnd = 0;
    uint64_t loopStart = 0, loopEnd = 0, drawnStart = 0, drawnEnd = 0;

private:
    WinApplication& application_;
    bool video_;
    std::chrono::seconds settle_;
    std::chrono::seconds duration_;
    ApplicationConfig* config_ = nullptr;
    ScaleformUI ui_;
    BGVideoPlayer background_;
    bool menuShown_ = false;
    int updates_ = 0;
    bool measuring_ = false;
    Clock::time_point started_;
};

// The renderer of a front-end library and its UI adapter, on a wide window.
struct Backend {
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<UIRenderer> uiRenderer;
};

// The Direct3D renderers draw into a wide window of plain pixels.
template <typename Renderer>
void UsePixelWindow(Renderer& renderer) {
    renderer.SetWindowFactory([](auto& owner, WindowHost* host) -> WindowInterface* {
        auto* window = new test::WideDesktopWindow(WindowMode::Pixels);
        window->SetHost(host);
        window->SetRenderer(&owner);
        return window;
    });
}

// A software Direct3D 10 or 11 renderer on a wide pixel window.
template <typename Api>
Backend MakeDx1xBackend() {
    Backend backend;
    auto renderer = std::make_unique<Renderer_DX1x<Api>>();
    auto uiRenderer = std::make_unique<ScaleformRenderer_DX1x<Api>>(*renderer, SystemFontProvider::Create());
    UsePixelWindow(*renderer);
    backend.renderer = std::move(renderer);
    backend.uiRenderer = std::move(uiRenderer);
    return backend;
}

Backend MakeBackend(const std::string& name) {
    Backend backend;
    if (name == "DX10") return MakeDx1xBackend<Dx10Api>();
    if (name == "DX11") return MakeDx1xBackend<Dx11Api>();
    if (name == "DX9") {
        auto renderer = std::make_unique<Renderer_DX9>();
        auto uiRenderer = std::make_unique<ScaleformRenderer_DX9>(*renderer, SystemFontProvider::Create());
        renderer->SetUIRenderer(uiRenderer.get());
        UsePixelWindow(*renderer);
        backend.renderer = std::move(renderer);
        backend.uiRenderer = std::move(uiRenderer);
        return backend;
    }
    auto renderer = std::make_unique<Renderer_GL_Win>();
    renderer->SetWindowFactory([] { return new test::WideDesktopWindow(WindowMode::GL); });
    backend.renderer = std::move(renderer);
    backend.uiRenderer = std::make_unique<ScaleformRenderer_GL>();
    return backend;
}

void RunRest(benchmark::State& state, const std::string& rendererName, bool video, double goalPercent) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    ::setenv("LP_NUM_THREADS", "2", 0);
    test::TempAppData appData;
    test::TempDir runtime("zorva-run");
    test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.Path());
    GetConfDir("ZORVA");
    test::WriteFile(ApplicationConfig::DefaultPath(),
                    R"({"ZExtender": {"FullScreen": true, "InitialWidth": 1920}, "Debug": {"LogLevel": "WARN"}})");
    SetLogStartPause(0);
    for (auto _ : state) {
        Backend backend = MakeBackend(rendererName);
        Renderer& renderer = *backend.renderer;
        Renderer::SetInstance(&renderer);
        SetUIRendererInstance(backend.uiRenderer.get());
        const std::string stream = std::string("ZExtenderDll-bench-") + rendererName + (video ? "-video" : "-still");
        WinApplication application(stream);
        RestContext context(application, video, std::chrono::seconds(3), std::chrono::seconds(10));
        FrontEndContext::SetInstance(&context);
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
        SetUIRendererInstance(nullptr);
        Renderer::SetInstance(nullptr);
        SharedLogStream::RemoveQueue(stream);
        if (context.failed) {
            state.SkipWithError("the movie did not show its main menu");
            break;
        }
        const double seconds = std::chrono::duration<double>(context.end - context.start).count();
        state.SetIterationTime(seconds);
        state.counters["cpu_percent"] = 100.0 * (context.cpuEnd - context.cpuStart) / seconds;
        state.counters["goal_percent"] = goalPercent;
        state.counters["loop_fps"] = (context.loopEnd - context.loopStart) / seconds;
        state.counters["drawn_fps"] = (context.drawnEnd - context.drawnStart) / seconds;
        state.counters["width"] = width;
    }
}

void BM_StillScreen(benchmark::State& state, const std::string& renderer) { RunRest(state, renderer, false, 5); }
BENCHMARK_CAPTURE(BM_StillScreen, GL, std::string("GL"))->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_StillScreen, DX9, std::string("DX9"))->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_StillScreen, DX10, std::string("DX10"))->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_StillScreen, DX11, std::string("DX11"))->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_MenuWithVideo(benchmark::State& state, const std::string& renderer) { RunRest(state, renderer, true, 50); }
BENCHMARK_CAPTURE(BM_MenuWithVideo, GL, std::string("GL"))->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_MenuWithVideo, DX9, std::string("DX9"))->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_MenuWithVideo, DX10, std::string("DX10"))->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_MenuWithVideo, DX11, std::string("DX11"))->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
