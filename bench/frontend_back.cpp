// Back to the main menu while Music's album list is still arriving: the
// frame loop in a full-screen 1920x1080 offscreen OpenGL window (llvmpipe,
// LP_NUM_THREADS=2 unless set), the UI host playing the shipped movie with
// the program's commands, metadata manager and server workers, against a
// stand-in media server that is busy: every answer takes 3 s (the album
// pages, the media status, the watch folders). Music is opened, and once
// its first page of 1,766 albums is on screen and the rest is being asked
// for, the movie goes back to the main menu. Measured: every frame of the loop from just
// before going home until 5 s later ("worst_frame_ms", "p99_frame_ms"),
// when the worst one ended after going back ("worst_frame_end_ms"), and
// the time of the call that changes the screen ("home_ms").
// Goal: no frame over 50 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "JsonValue.h"
#include "Logger.h"
#include "SharedLogStream.h"
#include "frontend/app/WinApplication.h"
#include "frontend/bridge/ActionScriptInterface.h"
#include "frontend/bridge/Events.h"
#include "frontend/bridge/MetadataManagerSF.h"
#include "frontend/bridge/UICommands.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/bridge/ZServiceRemoteApi.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/DataFile.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/bridge/MetadataManager.h"
#include "frontend/kit/Movie.h"
#include "frontend/render/Renderer.h"
#include "frontend/render/ScaleformRenderer_GL.h"
#include "frontend/ui/ScaleformUI.h"
#include "frontend/ui/UIHostParts.h"
#include "frontend/window/Renderer_GL_Win.h"
#include "support/StandInServer.h"
#include "support/TestSupport.h"
#include "support/WideDesktopWindow.h"

namespace {

using namespace ZORVA;
using Clock = std::chrono::steady_clock;

// Bounds the rows of a page and is sent as the total with each of them.
constexpr int kAlbums = 1766;
const auto kBusy = std::chrono::seconds(3);

// The album rows of one page, as the Media service writes them.
std::string AlbumPage(int start, int limit) {
    // A negative limit means all rows to the end. Otherwise the page is cut at the total: start
    // 1700 with limit 100 gives 66 rows, and a start past the end gives an empty list.
    const int end = limit < 0 ? kAlbums : std::min(kAlbums, start + limit);
    std::string rows;
    for (int i = start; i < end; ++i) {
        if (!rows.empty()) rows += ", ";
        const std::string id = std::to_string(100000 + i);
        rows += "{\"container_id\": " + id + ", \"title\": \"Album " + std::to_string(i) +
                "\", \"artist\": \"Artist " + std::to_string(i % 300) +
                "\", \"play_count\": 0, \"rating\": 0, \"track_count\": 12, \"play_date\": \"\", "
                "\"duration\": 2400, \"genres\": [\"Rock\"], \"year\": 2001, \"release_date\": \"2001-01-01\"}";
    }
    // The total is that of the whole library, not of this page, so the front-end can tell that
    // more albums are to come.
    return "{\"status\": \"success\", \"total\": " + std::to_string(kAlbums) + ", \"data\": [" + rows + "]}";
}

// Reads a number from the query string, taking a match only at the start or right after '&'. In
// "restart=5&start=100" the key "start" is first found inside "restart" and passed over, then
// found again, giving 100. atoi stops at the next '&'.
int QueryNumber(const std::string& query, const std::string& key, int fallback) {
    const std::string marker = key + "=";
    size_t at = 0;
    while ((at = query.find(marker, at)) != std::string::npos) {
        if (at == 0 || query[at - 1] == '&') return std::atoi(query.c_str() + at + marker.size());
        at += marker.size();
    }
    return fallback;
}

// The UI host needs an event handler; this one accepts each event and does nothing with it.
class NoEvents : public EventHandler {
public:
    bool OnEvent(Event&) override { return true; }
};

// Plays the user from inside the frame loop. step_ goes from 0 to 3: show the main menu, open
// Music, go back once the second album request has reached the server, then quit after 5 s. Since
// Update runs once per frame, the time between two calls is the frame time.
class BackContext : public FrontEndContext {
public:
    BackContext(WinApplication& application, test::StandInServer& server) : application_(application), server_(server) {}
    bool Init(ApplicationConfig& config) override {
        // The UI host comes first because the metadata manager is made from it, and Start follows
        // only when both are ready.
        config_ = &config;
        if (!ui_.Init(&events_, ResolveFrontendDataFile("ZOrva.gfx"))) return false;
        metadata_.reset(ui_.CreateMetadataManager());
        if (!metadata_ || !metadata_->Init()) return false;
        ui_.Start();
        return true;
    }
    bool Update(uint64_t now, uint64_t delta) override {
        // Taken at the very start, so the difference to the last call covers everything the loop
        // did in between, drawing included.
        const auto at = Clock::now();
        // measuring_ is switched on further down, after this check. The first frame recorded is
        // therefore the one that contains the call going back, measured from the start of its
        // Update.
        if (measuring_) {
            frames.push_back(std::chrono::duration<double, std::milli>(at - last_).count());
            frameEnds.push_back(std::chrono::duration<double, std::milli>(at - backAt_).count());
        }
        last_ = at;
        ++updates_;
        metadata_->Update(now, delta);
        ZServiceApiManager::Instance().RunUiTasks();
        MovieView* view = ui_.GetView();
        if (step_ == 0 && updates_ == 5) {
            const UiValue screen = UiValue::String("MainMenu");
            if (!view->Invoke("replace", nullptr, &screen, 1)) return Fail();
            step_ = 1;
            stepAt_ = at;
        } else if (step_ == 1 && at - stepAt_ >= std::chrono::seconds(2)) {
            // Music opens on its albums.
            const UiValue screen = UiValue::String("MediaMusic");
            if (!view->Invoke("go", nullptr, &screen, 1)) return Fail();
            step_ = 2;
            // Tested before the time limit below, so a second request that arrives late still
            // counts.
            stepAt_ = at;
        } else if (step_ == 2 && server_.RequestCount("/zorva/Media/music/album") >= 2) {
            // The first page is there and the rest is on its way: home.
            measuring_ = true;
            // Taken before the call, so home_ms and the frame end times share the same zero point.
            const auto before = Clock::now();
            backAt_ = before;
            if (!view->Invoke("back", nullptr, nullptr, 0)) return Fail();
            homeMs = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
            step_ = 3;
            stepAt_ = at;
        } else if (step_ == 3 && at - stepAt_ >= std::chrono::seconds(5)) {
            // Quit asks the loop to end; Run then returns to the benchmark.
            application_.Quit();
        } else if (step_ == 2 && at - stepAt_ >= std::chrono::seconds(60)) {
            return Fail();
        }
        return true;
    }
    // The reverse of Init: the metadata manager was made for the UI host's view, so it has to go
    // before the host does.
    void Shutdown() override {
        metadata_->Shutdown();
        metadata_.reset();
        ui_.Shutdown();
    }
    ApplicationConfig& GetConfig() override { return *config_; }
    UserInterface* GetUI() override { return &ui_; }
    MetadataManager* GetMetadataManager() override { return metadata_.get(); }
    ZServiceApi* GetServiceApi() override { return ZServiceApiManager::Instance().GetApi().get(); }
    bool OnKeyUp(int) override { return false; }

    bool failed = false;
    // Filled together with frameEnds, so the same index in both is the same frame.
    std::vector<double> frames;
    std::vector<double> frameEnds;  // ms after going back
    double homeMs = 0;

private:
    // Returns true like a normal update; the failure is kept in the flag, which the benchmark
    // reads once the loop has ended.
    bool Fail() {
        failed = true;
        application_.Quit();
        return true;
    }

    WinApplication& application_;
    test::StandInServer& server_;
    ApplicationConfig* config_ = nullptr;
    NoEvents events_;
    ScaleformUI ui_;
    // Declared after ui_, so it is also destroyed before it.
    std::unique_ptr<MetadataManager> metadata_;
    int updates_ = 0;
    int step_ = 0;
    bool measuring_ = false;
    Clock::time_point stepAt_, last_, backAt_;
};

// The last argument 0 of setenv keeps a value that the caller has already set, so the run can be
// tried with another driver or thread count.
void BM_BackWhileAlbumsArrive(benchmark::State& state) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    ::setenv("LP_NUM_THREADS", "2", 0);
    test::TempAppData appData;
    test::TempDir runtime("zorva-run");
    test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.Path());
    GetConfDir("ZORVA");
    // Written before the application starts, so that it starts full screen and without the
    // background video.
    test::WriteFile(ApplicationConfig::DefaultPath(),
                    R"({"ZExtender": {"FullScreen": true, "InitialWidth": 1920, "ShowBGVideo": false},
                        "Debug": {"LogLevel": "WARN"}})");
    SetLogStartPause(0);

    test::StandInServer server;
    const auto busy = [](const std::string& body) {
        // The body is captured by value, because the parameter is gone by the time a request comes
        // in.
        return [body](test::StandInExchange& exchange) {
            exchange.Stall(kBusy);
            exchange.Send(200, body, {}, "application/json");
        };
    };
    // The page is put together before the stall, from the start and limit asked for; without them
    // it holds all the albums.
    server.Handle("/zorva/Media/music/album", [](test::StandInExchange& exchange) {
        const std::string& query = exchange.Request().query;
        const std::string page = AlbumPage(QueryNumber(query, "start", 0), QueryNumber(query, "limit", -1));
        exchange.Stall(kBusy);
        exchange.Send(200, page, {}, "application/json");
    });
    server.Handle("/zorva/Status/GetMediaStatus",
                  busy("{\"status\": \"success\", \"data\": {\"downloading\": 0, \"status\": \"scanning\", "
                       "\"counts\": {\"imported\": 900, \"searching\": 40, \"unknown\": 3, \"invalid\": 0, "
                       "\"ready\": 20000}}}"));
    server.Handle("/zorva/Controller/GetWatchFolderList",
                  busy("{\"status\": \"success\", \"data\": [{\"path\": \"/music\", \"status\": \"scanning\"}]}"));
    // Answers the remaining service paths with empty data, just as slowly.
    server.Handle("/zorva/", busy("{\"status\": \"success\", \"data\": {}}"));

    // These hooks are global and have to be set before the UI host starts, which makes its script
    // interface, commands and metadata manager through them. They are cleared again at the end.
    UIBridgeFactory& factory = UIBridgeFactory::Instance();
    factory.createScriptInterface = [] { return std::make_unique<ActionScriptInterface>(); };
    factory.registerCommands = RegisterUICommands;
    // The new object passes to BackContext, which holds it in a unique_ptr.
    factory.createMetadataManager = [](MovieView* view) -> MetadataManager* { return new MetadataManagerSF(view); };
    ZServiceApiManager::Instance().Init();
    // The base address can be set only on the remote kind of API; with another kind the cast gives
    // null and the benchmark stops here.
    auto api = std::dynamic_pointer_cast<ZServiceRemoteApi>(ZServiceApiManager::Instance().GetApi());
    if (!api || !api->SetBaseUrl(server.Url("/zorva/"))) {
        state.SkipWithError("no service API");
        return;
    }

    for (auto _ : state) {
        // The renderers are declared before the application and the context, so they are destroyed
        // after them.
        Renderer_GL_Win renderer;
        renderer.SetWindowFactory([] { return new test::WideDesktopWindow(WindowMode::GL); });
        Renderer::SetInstance(&renderer);
        ScaleformRenderer_GL uiRenderer;
        SetUIRendererInstance(&uiRenderer);
        const std::string stream = "ZExtenderDll-bench-back";
        WinApplication application(stream);
        BackContext context(application, server);
        FrontEndContext::SetInstance(&context);
        application.SetServerProgram("/nonexistent/ZMediaServer");
        const std::string path = "ZORVA", os;
        if (!application.Init(nullptr, &path, &os, false)) {
            state.SkipWithError("front-end did not start");
            break;
        }
        // Blocks until the context calls Quit, either after the last step or on a failure.
        application.Run();
        application.Shutdown();
        // The global pointers refer to objects of this block, so they are cleared before those go
        // out of scope.
        FrontEndContext::SetInstance(nullptr);
        SetUIRendererInstance(nullptr);
        Renderer::SetInstance(nullptr);
        SharedLogStream::RemoveQueue(stream);
        // Without a single frame there would be no worst one to read below.
        if (context.failed || context.frames.empty()) {
            state.SkipWithError("the movie did not reach Music and back");
            break;
        }
        // Found in the unsorted list, because the index has to fit frameEnds; the sorting below
        // works on a copy.
        const size_t worstAt = static_cast<size_t>(
            std::max_element(context.frames.begin(), context.frames.end()) - context.frames.begin());
        state.counters["worst_frame_end_ms"] = context.frameEnds[worstAt];
        std::vector<double> frames = context.frames;
        std::sort(frames.begin(), frames.end());
        const double worst = frames.back();
        // With 300 frames the index is 297, so only two frames took as long or longer in sorted
        // order.
        const double p99 = frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
        // The worst frame stands as the time of the iteration, in seconds: 50 ms is given as 0.05.
        state.SetIterationTime(worst / 1000.0);
        state.counters["worst_frame_ms"] = worst;
        state.counters["p99_frame_ms"] = p99;
        state.counters["goal_worst_frame_ms"] = 50;
        state.counters["home_ms"] = context.homeMs;
        state.counters["frames"] = static_cast<double>(frames.size());
        state.counters["album_requests"] = server.RequestCount("/zorva/Media/music/album");
    }
    // Some answers may still be held back when the loop ends; they are let go before the API shuts
    // down.
    server.ReleaseStalled();
    ZServiceApiManager::Instance().Shutdown();
    factory = UIBridgeFactory();
}
// One iteration is a whole session of well over seven seconds: 2 s on the main menu, the slow
// first page, and 5 s after going back.
BENCHMARK(BM_BackWhileAlbumsArrive)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
