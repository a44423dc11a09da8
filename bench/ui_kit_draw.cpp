// The kit's OpenGL renderer drawing a busy screen of a scripted movie: 200
// rectangles, 20 pictures and 100 texts on a 1280x720 stage in a 1280x720
// offscreen window (llvmpipe, LP_NUM_THREADS=2 unless set). One iteration is
// one frame: clear, advance, display, finish. The goal is at most 8 ms a
// frame. The last frame is written to build/bench/ui_kit_draw.png to look at.
#include <benchmark/benchmark.h>
#include <GL/gl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "FileSystem.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/PngWriter.h"
#include "frontend/kit/DrawText.h"
#include "frontend/kit/KitRenderer_GL.h"
#include "frontend/kit/Movie.h"
#include "frontend/render/Renderer.h"
#include "frontend/window/Renderer_GL_Win.h"
#include "support/TestSupport.h"
#include "support/WideDesktopWindow.h"

namespace {

using namespace ZORVA;

// Generates a movie as JSON text, loads it from a temporary file and times each frame by hand
// while a GL renderer draws it. BusyMovie supplies the text, and BM_UiKitDraw does the slow setup
// once, before the timed loop. The picture and the movie file have to be on disk before the loader
// runs, and the window has to be open before the kit renderer is made.
std::string BusyMovie(const std::string& picture) {
    std::ostringstream items;
    for (int i = 0; i < 200; ++i) {
        // Twenty to a row, so rectangle 25 lands at x 320, y 72. std::dec ends the hex mode, which
        // would otherwise stick to the stream and print the next 320 as 140.
        items << R"({"type": "rect", "x": )" << (i % 20) * 64 << R"(, "y": )" << (i / 20) * 72
              << R"(, "w": 60, "h": 68, "color": "#80)" << std::hex << (0x102030 + i * 0x050403) % 0xFFFFFF << std::dec
              << "\"},\n";
    }
    for (int i = 0; i < 20; ++i) {
        items << R"({"type": "image", "src": ")" << picture << R"(", "x": )" << (i % 10) * 128 << R"(, "y": )"
              << (i / 10) * 128 + 200 << R"(, "w": 120, "h": 120},)" << "\n";
    }
    for (int i = 0; i < 100; ++i) {
        // Text 37 lands at x 896, y 220. Only text 99 drops its comma, because it closes the JSON
        // array; the rectangles and pictures can end in commas since texts follow them.
        items << R"({"type": "text", "text": "Title )" << i << R"(", "x": )" << (i % 10) * 128 << R"(, "y": )"
              << (i / 10) * 70 + 10 << R"(, "w": 124, "h": 30, "size": 18, "color": "#FFFFFF")"
              << (i % 3 == 0 ? R"(, "html": true, "text": "<b>Album</b> <font color='#FFCC00'>)" + std::to_string(i) + "</font>\"" : "")
              << "}" << (i < 99 ? "," : "") << "\n";
    }
    return R"({"stage": {"width": 1280, "height": 720}, "screen": "s", "screens": {"s": [)" + items.str() + "]}}";
}

void BM_UiKitDraw(benchmark::State& state) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ::setenv("LP_NUM_THREADS", "2", 0);
    test::TempAppData appData;
    test::TempDir dir;
    const std::string picture = dir.Join("cover.png");
    test::RunCommand({"convert", "-size", "128x128", "gradient:#3060c0-#c03060", picture});
    test::WriteFile(dir.Join("busy.gfx"), BusyMovie(picture));

    ApplicationConfig config;
    config.FullScreen = false;
    config.InitialWidth = 1280;
    Renderer_GL_Win renderer;
    renderer.SetWindowFactory([] { return new test::WideDesktopWindow(WindowMode::GL); });
    // The global instance points at a local object, so it is set back to null before the function
    // returns from a full run.
    Renderer::SetInstance(&renderer);
    if (!renderer.Init(config)) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    auto kit = std::make_shared<KitRenderer_GL>(SystemFontProvider::Create());
    MovieLoader loader;
    loader.SetRenderer(kit);
    auto definition = loader.CreateMovie(dir.Join("busy.gfx"), 0);
    auto view = definition->CreateInstance();
    view->SetViewport(1280, 720, 0, 0, 1280, 720);
    view->SetBackgroundAlpha(0);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        renderer.BeginFrame();
        // The movie clock moves 16 ms a frame however long the frame took, so each run plays the
        // same steps.
        view->Advance(0.016f);
        view->Display();
        // GL calls may only queue work; waiting here puts the drawing itself inside the measured
        // time.
        glFinish();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    if (renderer.ReadBackBuffer(rgba, width, height)) {
        CheckCreateDirectory("build/bench");
        WritePng("build/bench/ui_kit_draw.png", rgba.data(), width, height, width * 4, PngPixels::RGBA);
    }
    // The view and the textures go while the GL context still exists, ahead of the renderer's
    // shutdown.
    view.reset();
    kit->ReleaseTextures();
    renderer.Shutdown();
    Renderer::SetInstance(nullptr);
}

BENCHMARK(BM_UiKitDraw)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
