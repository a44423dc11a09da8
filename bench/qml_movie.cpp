// The QML movie player (Qt Quick, software scene graph, llvmpipe for GL).
//
// BM_QmlScrollFrame: a 1280x720 stage in a 1280x720 offscreen GL window, a
// list of 10,000 rows with pictures scrolling without end; one iteration is
// one frame (advance 1/60 s, render what changed, upload, draw, finish).
// Goal: at least 55 frames a second; the process's CPU time a frame is
// reported beside it (cpu_ms).
//
// BM_QmlStaticScreen: the shipped start screen standing still, frames at 60
// a second. Goal: at most 5% of one core (cpu_percent).
//
// BM_QmlMediaFiles: 10,000 movie records turned into MediaFile objects of the
// shipped movie (with their metadata objects) and appended to its
// MediaCollection, as the metadata manager hands a browse to the movie.
// Goal: at most 150 ms.
//
// BM_QmlFirstFrame: a fresh process (no Qt yet) loading the shipped movie
// and rendering its first frame. Goal: at most 400 ms.
//
// BM_QmlListLeft: the Music screen with 22,000 tracks, then Back; the
// private memory kept once the list is left. Goal: within 10 MiB.
#include <benchmark/benchmark.h>
#include <GL/gl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QQmlEngine>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <thread>

#include "FileSystem.h"
#include "JsonValue.h"
#include "Logger.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/DataFile.h"
#include "frontend/common/PngWriter.h"
#include "frontend/kit/KitRenderer.h"
#include "frontend/kit/KitRenderer_GL.h"
#include "frontend/kit/Movie.h"
#include "frontend/kit/QmlMovie.h"
#include "frontend/render/Renderer.h"
#include "frontend/window/Renderer_GL_Win.h"
#include "support/MovieDriver.h"
#include "support/TestSupport.h"
#include "support/WideDesktopWindow.h"
#include "MovieCollectionBench.h"

namespace {

using namespace ZORVA;
using bench::Clock;
using bench::MsSince;

double CpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

std::string ShippedMovieFile() { return ResolveFrontendDataFile("ZOrva.gfx"); }

// A GL window of 1280x720 with the kit's renderer, for the frame benchmarks.
struct GlStage {
    GlStage() {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ::setenv("LP_NUM_THREADS", "2", 0);
        config.FullScreen = false;
        config.InitialWidth = 1280;
        renderer.SetWindowFactory([] { return new test::WideDesktopWindow(WindowMode::GL); });
        Renderer::SetInstance(&renderer);
        ready = renderer.Init(config);
        kit = std::make_shared<KitRenderer_GL>();
        loader.SetRenderer(kit);
    }
    ~GlStage() {
        view.reset();
        kit->ReleaseTextures();
        renderer.Shutdown();
        Renderer::SetInstance(nullptr);
    }
    bool Load(const std::string& path) {
        auto definition = loader.CreateMovie(path, 0);
        if (!definition) return false;
        view = definition->CreateInstance();
        if (!view) return false;
        view->SetViewport(1280, 720, 0, 0, 1280, 720);
        view->SetBackgroundAlpha(0);
        view->Advance(0);
        return true;
    }
    void Frame() {
        renderer.BeginFrame();
        view->Advance(1.0f / 60);
        view->Display();
        glFinish();
    }
    void Keep(const std::string& name) {
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        if (!renderer.ReadBackBuffer(rgba, width, height)) return;
        CheckCreateDirectory("build/bench");
        WritePng("build/bench/" + name + ".png", rgba.data(), width, height, width * 4, PngPixels::RGBA);
    }

    test::TempAppData appData;
    ApplicationConfig config;
    Renderer_GL_Win renderer;
    std::shared_ptr<KitRenderer_GL> kit;
    MovieLoader loader;
    std::unique_ptr<MovieView> view;
    bool ready = false;
};

// First, while this process has not started Qt: the children are forked.
void BM_QmlFirstFrame(benchmark::State& state) {
    double worst = 0;
    for (auto _ : state) {
        int channel[2];
        if (::pipe(channel) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(channel[0]);
            Logger::Instance().level.store(LogLevelWarn);
            const auto start = Clock::now();
            MovieLoader loader;
            loader.SetRenderer(std::make_shared<NullKitRenderer>());
            auto definition = loader.CreateMovie(ShippedMovieFile(), 0);
            auto view = definition ? definition->CreateInstance() : nullptr;
            double ms = -1;
            if (view) {
                view->SetViewport(1280, 720, 0, 0, 1280, 720);
                view->Advance(0);
                view->Display();
                ms = MsSince(start);
            }
            const ssize_t written = ::write(channel[1], &ms, sizeof ms);
            ::_exit(written == sizeof ms ? 0 : 1);
        }
        ::close(channel[1]);
        double ms = -1;
        const ssize_t got = ::read(channel[0], &ms, sizeof ms);
        ::close(channel[0]);
        ::waitpid(child, nullptr, 0);
        if (got != sizeof ms || ms < 0) {
            state.SkipWithError("the child did not show a frame");
            return;
        }
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["worst_ms"] = worst;
    state.counters["goal_ms"] = 400;
}
BENCHMARK(BM_QmlFirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_QmlScrollFrame(benchmark::State& state) {
    Logger::Instance().level.store(LogLevelWarn);
    GlStage stage;
    if (!stage.ready || !stage.Load(test::BinaryDir() + "/bench/scroll.gfx")) {
        state.SkipWithError("the scroll movie does not play");
        return;
    }
    // A picture the media server keeps in its cache, as the rows' art is.
    const std::string picture = JoinPath(GetCacheDir("ZMediaServer"), "cover.png");
    test::RunCommand({"convert", "-size", "120x120", "gradient:#3060c0-#c03060", "PNG24:" + picture});
    const UiValue path = UiValue::String(picture);
    if (!stage.view->Invoke("start", nullptr, &path, 1)) {
        state.SkipWithError("the scroll movie does not start");
        return;
    }
    for (int i = 0; i < 30; ++i) stage.Frame();  // rows and pictures settle
    double cpu = 0, wall = 0;
    int frames = 0;
    for (auto _ : state) {
        const double cpuStart = CpuMs();
        const auto start = Clock::now();
        stage.Frame();
        const double ms = MsSince(start);
        cpu += CpuMs() - cpuStart;
        wall += ms;
        ++frames;
        state.SetIterationTime(ms / 1000.0);
    }
    stage.Keep("qml_scroll_frame");
    state.counters["fps"] = frames * 1000.0 / wall;
    state.counters["cpu_ms"] = cpu / frames;
    state.counters["goal_fps"] = 55;
}
BENCHMARK(BM_QmlScrollFrame)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_QmlStaticScreen(benchmark::State& state) {
    Logger::Instance().level.store(LogLevelWarn);
    GlStage stage;
    if (!stage.ready || !stage.Load(ShippedMovieFile())) {
        state.SkipWithError("the shipped movie does not play");
        return;
    }
    for (int i = 0; i < 10; ++i) stage.Frame();
    double cpu = 0;
    int frames = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const double cpuStart = CpuMs();
        stage.Frame();
        cpu += CpuMs() - cpuStart;
        ++frames;
        state.SetIterationTime(MsSince(start) / 1000.0);
        // 60 frames a second.
        std::this_thread::sleep_until(start + std::chrono::microseconds(16667));
    }
    stage.Keep("qml_static_screen");
    state.counters["cpu_percent"] = 100.0 * cpu / (frames * 16.667);
    state.counters["uploads"] = static_cast<double>(stage.kit->FrameUploads());
    state.counters["goal_percent"] = 5;
}
BENCHMARK(BM_QmlStaticScreen)->Iterations(240)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_QmlMediaFiles(benchmark::State& state) {
    Logger::Instance().level.store(LogLevelWarn);
    test::TempAppData appData;
    MovieLoader loader;
    auto definition = loader.CreateMovie(ShippedMovieFile(), 0);
    auto view = definition ? definition->CreateInstance() : nullptr;
    if (!view) {
        state.SkipWithError("the shipped movie does not play");
        return;
    }
    view->Advance(0);
    const JsonValue records = bench::MovieRecords(10000, [](std::ostream& out) {
        out << R"({"original": "http://127.0.0.1/p0.jpg", "thumbnail": "t0.jpg"}]}})";
    });
    // The engine collects what the last round left.
    bench::TimeCollectionRounds(state, *view, records, 150, [&] { view->Advance(0.016f); });
}
BENCHMARK(BM_QmlMediaFiles)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The process's private memory in bytes (what it alone holds: written pages
// and private file pages).
double PrivateBytes() {
    std::ifstream in("/proc/self/smaps_rollup");
    std::string line;
    double kib = 0;
    while (std::getline(in, line)) {
        if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0)
            kib += std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    }
    return kib * 1024;
}

// What the movie and the allocator hand back once nothing holds a list.
void Settle(MovieView& view) {
    for (int i = 0; i < 3; ++i) {
        view.Advance(0.016f);
        if (auto* qml = dynamic_cast<QmlMovieView*>(&view)) qml->Engine()->collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ::malloc_trim(0);
}

// BM_QmlListLeft: the shipped movie's Music screen showing all 22,000 tracks
// of a library (the program played by the tests' stand-in), then Back to the
// main menu. Reports the private memory while the list shows and once it
// was left, beside that before it came ("kept_mib": after minus before; of
// the second visit, so that what the first leaves for reuse is not counted
// as kept). Goal: kept within 10 MiB.
void BM_QmlListLeft(benchmark::State& state) {
    Logger::Instance().level.store(LogLevelWarn);
    test::TempAppData appData;
    test::MovieDriver movie;
    movie.library = [](const UiValue& request) {
        std::vector<test::StandInItem> items;
        UiValue parent;
        if (!request.GetMember("parentId", &parent) || parent.GetString() != "4") return items;
        items.reserve(22000);
        for (int i = 0; i < 22000; ++i) {
            test::StandInItem item;
            item.type = "Music";
            item.id = 100000 + i;
            item.title = "Track " + std::to_string(i);
            item.members["artist"] = UiValue::String("Artist " + std::to_string(i / 200));
            item.members["parentTitle"] = UiValue::String("Album " + std::to_string(i / 12));
            item.members["filePath"] = UiValue::String("/music/a" + std::to_string(i / 200) + "/t" + std::to_string(i) + ".mp3");
            item.members["thumbImage"] = UiValue::String("/cache/t" + std::to_string(i / 12) + ".jpg");
            item.members["trackNumber"] = UiValue::Number(i % 12 + 1);
            item.members["rating"] = UiValue::Number(3.5);
            item.metadata["duration"] = UiValue::Number(245);
            items.push_back(std::move(item));
        }
        return items;
    };
    movie.signedIn = true;
    if (!movie.Start() || !movie.WaitForScreen(10006)) {
        state.SkipWithError("the shipped movie does not start");
        return;
    }
    movie.Keys("E");
    double before = 0, showing = 0, after = 0;
    for (auto _ : state) {
        // The stand-in's notes of the calls (deep copies of what was
        // handed over) are not the movie's.
        movie.calls.clear();
        movie.recorder->Clear();
        Settle(*movie.view);
        before = PrivateBytes();
        const auto start = Clock::now();
        {
            UiValue params = movie.Make("Object");
            params.SetMember("tab", UiValue::Number(3));
            const UiValue args[2] = {UiValue::String("MediaMusic"), params};
            movie.view->Invoke("go", nullptr, args, 2);
        }
        movie.Settle();
        if (movie.Variable("shown.tracks").GetArraySize() != 22000) {
            state.SkipWithError("the Music screen did not list the tracks");
            return;
        }
        showing = PrivateBytes();
        movie.calls.clear();
        movie.recorder->Clear();
        movie.Keys("B");
        movie.calls.clear();
        movie.recorder->Clear();
        Settle(*movie.view);
        after = PrivateBytes();
        state.SetIterationTime(MsSince(start) / 1000.0);
    }
    state.counters["before_mib"] = before / (1 << 20);
    state.counters["showing_mib"] = showing / (1 << 20);
    state.counters["after_mib"] = after / (1 << 20);
    state.counters["kept_mib"] = (after - before) / (1 << 20);
    state.counters["goal_kept_mib"] = 10;
}
BENCHMARK(BM_QmlListLeft)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
