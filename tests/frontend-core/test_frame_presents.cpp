// The frame loop with each of the four renderers (OpenGL, and the software
// Direct3D 9, 10 and 11 devices in a pixel window): a screen that does not
// change is drawn once and then presents nothing, while the loop's frames go
// on; a new UI picture, a new video frame, an exposed window and a frame to
// capture each present one frame. The captured still frames are kept in
// <build>/frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "Logger.h"
#include "frontend/app/WinApplication.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/render/Renderer.h"
#include "frontend/render/dx1x/Renderer_DX1x.h"
#include "frontend/render/dx9/Renderer_DX9.h"
#include "frontend/window/Renderer_GL_Win.h"
#include "frontend/window/WinWindow.h"
#include "support/FrontEndTest.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

std::string StreamName() { return "ZExtenderDll-presents-" + std::to_string(::getpid()); }

// A pixel window for a Direct3D renderer, as its library makes it.
template <typename RendererType>
void UsePixelWindow(RendererType& renderer) {
    renderer.SetWindowFactory([](auto& owner, WindowHost* host) -> WindowInterface* {
        auto* window = new WinWindow(WindowMode::Pixels);
        window->SetHost(host);
        window->SetRenderer(&owner);
        return window;
    });
}

std::unique_ptr<RendererCommon> MakeRenderer(const std::string& name) {
    if (name == "DX9") {
        auto renderer = std::make_unique<Renderer_DX9>();
        UsePixelWindow(*renderer);
        return renderer;
    }
    if (name == "DX10") {
        auto renderer = std::make_unique<Renderer_DX1x<Dx10Api>>();
        UsePixelWindow(*renderer);
        return renderer;
    }
    if (name == "DX11") {
        auto renderer = std::make_unique<Renderer_DX1x<Dx11Api>>();
        UsePixelWindow(*renderer);
        return renderer;
    }
    return std::make_unique<Renderer_GL_Win>();
}

// Bytes of one video frame in the renderer's frame format.
size_t FrameBytes(Renderer& renderer, int width, int height) {
    const size_t pixel = renderer.GetVideoFrameFormat() == 0 ? 3 : 4;
    return pixel * static_cast<size_t>(width) * static_cast<size_t>(height);
}

class FramePresentsTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        UseOffscreenVideo();
        SetLogStartPause(0);
        GetConfDir("ZORVA");
        WriteFile(ApplicationConfig::DefaultPath(), R"({"ZExtender": {"FullScreen": false, "InitialWidth": 640}})");
        renderer = MakeRenderer(GetParam());
        Renderer::SetInstance(renderer.get());
        app.SetServerProgram("/nonexistent/ZMediaServer");
        ui.changing = false;
        context.ui = &ui;
    }
    void TearDown() override {
        if (surface) {
            renderer->RemoveRenderObject(surface.get());
            surface->Destroy();
        }
        app.Shutdown();
        Renderer::SetInstance(nullptr);
        SharedLogStream::RemoveQueue(StreamName());
        SetLogStartPause(1000);
    }
    bool Init() {
        const std::string path = "/opt/zorva/ZORVA", os = "";
        return app.Init(nullptr, &path, &os, false);
    }
    // Runs the loop until `frames` frames have passed; `atFrame` runs inside
    // each frame's update, before the loop decides whether to draw it, and
    // `presents[n]` holds the frames presented before frame n + 1 was.
    void RunFrames(int frames, const std::function<void(int)>& atFrame) {
        context.onUpdate = [&, frames](uint64_t, uint64_t) {
            presents.push_back(renderer->PresentCount());
            const int frame = context.updates;
            if (atFrame) atFrame(frame);
            if (frame == frames) app.Quit();
        };
        app.Run();
        presents.push_back(renderer->PresentCount());
    }

    TempAppData appData;
    TempDir runtime{"zorva-run"};
    ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.Path()};
    std::unique_ptr<RendererCommon> renderer;
    RecordingUI ui;
    TestContext context;
    WinApplication app{StreamName()};
    std::unique_ptr<MovieSurface2D> surface;
    std::vector<uint64_t> presents;
};

TEST_P(FramePresentsTest, UnchangedScreenPresentsNothingAndEachChangeOneFrame) {
    ASSERT_TRUE(Init());
    surface.reset(CreateMovieSurface2D());
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(surface->Create(64, 36));
    renderer->AddRenderObject(surface.get());
    std::vector<uint8_t> videoFrame(FrameBytes(*renderer, 64, 36), 0x80);

    RunFrames(110, [&](int frame) {
        if (frame == 80) ui.changeOnce = true;  // the movie's picture changed
        if (frame == 90) ASSERT_TRUE(surface->UploadFrame(videoFrame.data(), videoFrame.size()));
        if (frame == 100) {
            SDL_Event exposed{};
            exposed.type = SDL_WINDOWEVENT;
            exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
            SDL_PushEvent(&exposed);  // handled before the next frame
        }
    });
    ASSERT_EQ(presents.size(), 111u);
    // The first frames show the window (the system's own events on its way
    // up may ask for another); then more than a second of frames (at 60 a
    // second) presents nothing new.
    const uint64_t shown = presents[10];
    EXPECT_GE(shown, 1u);
    EXPECT_EQ(presents[79], shown);
    EXPECT_EQ(presents[80], shown + 1);  // the new movie picture
    EXPECT_EQ(presents[89], shown + 1);
    EXPECT_EQ(presents[90], shown + 2);  // the new video frame
    EXPECT_EQ(presents[100], shown + 2);
    EXPECT_EQ(presents[101], shown + 3);  // the exposed window
    EXPECT_EQ(presents[110], shown + 3);
    EXPECT_EQ(app.FrameCount(), 110u);
    EXPECT_EQ(app.FramesDrawn(), shown + 3);
    EXPECT_EQ(static_cast<uint64_t>(ui.renders), shown + 3);
    // The movie's time went on in every frame.
    EXPECT_EQ(ui.advances, 110);
}

TEST_P(FramePresentsTest, FrameToCaptureIsDrawnOnAStillScreenAndCountsTheLoopsFrames) {
    ASSERT_TRUE(Init());
    const std::string folder = appData.Join("frames");
    renderer->GetFrameCapture().Configure({30}, folder);
    RunFrames(40, nullptr);
    EXPECT_TRUE(IsValidFile(JoinPath(folder, "frame_000030.png")));
    EXPECT_FALSE(IsValidFile(JoinPath(folder, "frame_000031.png")));
    // Kept for a look: the still window as the capture drew it.
    CheckCreateDirectory(BinaryDir() + "/frames");
    WriteFile(BinaryDir() + "/frames/still-frame-" + GetParam() + ".png", ReadFile(JoinPath(folder, "frame_000030.png")));
    EXPECT_EQ(presents[30], presents[29] + 1);  // drawn although nothing changed
    EXPECT_EQ(presents[40], presents[30]);
}

TEST_P(FramePresentsTest, HidingARenderObjectIsOneChange) {
    ASSERT_TRUE(Init());
    surface.reset(CreateMovieSurface2D());
    ASSERT_TRUE(surface->Create(64, 36));
    renderer->AddRenderObject(surface.get());
    RunFrames(30, [&](int frame) {
        if (frame == 10) surface->SetVisible(false);
        if (frame == 20) surface->SetVisible(false);  // no change
    });
    EXPECT_EQ(presents[10], presents[9] + 1);
    EXPECT_EQ(presents[30], presents[10]);
}

INSTANTIATE_TEST_SUITE_P(Renderers, FramePresentsTest, ::testing::Values("GL", "DX9", "DX10", "DX11"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
