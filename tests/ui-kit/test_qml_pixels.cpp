// The QML movie drawn by the GL kit renderer in an offscreen window: the
// test movie's red box where it belongs, the video (green) through a stage
// without background, a static screen uploaded once, and a still movie that
// asks for no display until it moves. Frames are kept in
// <build>/frames for a look.
#include <gtest/gtest.h>
#include <GL/gl.h>

#include <memory>

#include "FileSystem.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/PngWriter.h"
#include "frontend/kit/CallRecorder.h"
#include "frontend/kit/KitRenderer_GL.h"
#include "frontend/kit/Movie.h"
#include "support/GlPixelsTest.h"
#include "support/KitProgram.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

class QmlPixels : public GlMoviePixelsTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(GlMoviePixelsTest::SetUp());
        kit = std::make_shared<KitRenderer_GL>();
        loader.SetRenderer(kit);
        loader.SetLog(log);
        loader.SetExternalInterface(&program);
        auto definition = loader.CreateMovie(BinaryDir() + "/tests/fixtures/kit-movie.gfx", 0);
        ASSERT_TRUE(definition);
        view = definition->CreateInstance();
        ASSERT_TRUE(view);
        // 1280x720 shown at 1024x576 from the window's top left: scale 0.8.
        view->SetViewport(1024, 576, 0, 0, 1024, 576);
        view->SetBackgroundAlpha(0);
        view->Advance(0);
    }
    // Green (the video), then the movie over it; kept for reading and as
    // <build>/frames/<name>.png.
    void DrawFrame(const std::string& name = "") {
        ASSERT_NO_FATAL_FAILURE(DrawMovieFrame());
        if (name.empty()) return;
        CreateDirectories(BinaryDir() + "/frames");
        WritePng(BinaryDir() + "/frames/" + name + ".png", pixels.data(), width, height, width * 4, PngPixels::RGBA);
    }
    bool Is(int x, int y, int r, int g, int b) const {
        const uint8_t* p = PixelAt(x, y);
        return std::abs(p[0] - r) < 10 && std::abs(p[1] - g) < 10 && std::abs(p[2] - b) < 10;
    }

    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    Program program;
};

TEST_F(QmlPixels, TheRedBoxIsWhereTheMoviePutItAndTheVideoShowsThrough) {
    DrawFrame("qml-gl-red-box");
    // Stage 100..300 x 100..200 is window 80..240 x 80..160.
    EXPECT_TRUE(Is(85, 85, 255, 0, 0));
    EXPECT_TRUE(Is(235, 155, 255, 0, 0));
    EXPECT_TRUE(Is(75, 85, 0, 255, 0));
    EXPECT_TRUE(Is(245, 165, 0, 255, 0));
    EXPECT_TRUE(Is(40, 40, 0, 255, 0));
    // An opaque stage background hides the video.
    view->SetBackgroundAlpha(1);
    DrawFrame("qml-gl-opaque");
    EXPECT_TRUE(Is(40, 40, 0, 0, 0));
    EXPECT_TRUE(Is(85, 85, 255, 0, 0));
}

TEST_F(QmlPixels, AStaticScreenIsUploadedOnce) {
    // The test movie's list lays out its rows over its first frames.
    uint64_t first = 0;
    for (int i = 0; i < 20 && (i == 0 || kit->FrameUploads() != first); ++i) {
        first = kit->FrameUploads();
        DrawFrame();
    }
    first = kit->FrameUploads();
    for (int i = 0; i < 5; ++i) DrawFrame();
    EXPECT_EQ(kit->FrameUploads(), first);
    EXPECT_TRUE(Is(85, 85, 255, 0, 0));  // still drawn every frame
    UiValue ignored;
    ASSERT_TRUE(view->Invoke("startSlide", &ignored, nullptr, 0));
    DrawFrame();
    EXPECT_GT(kit->FrameUploads(), first);
}

TEST_F(QmlPixels, AStillMovieAsksForNoDisplayUntilSomethingMoves) {
    // Settled: the list lays out its rows over its first frames.
    for (int i = 0; i < 30; ++i) {
        DrawFrame();
        view->Advance(1.0f / 60);
        if (!view->NeedsDisplay()) break;
    }
    ASSERT_FALSE(view->NeedsDisplay());
    // A second of the movie's time passes: nothing changed, nothing to show.
    for (int i = 0; i < 60; ++i) {
        view->Advance(1.0f / 60);
        ASSERT_FALSE(view->NeedsDisplay()) << "after " << i + 1 << " frames";
    }
    UiValue ignored;
    ASSERT_TRUE(view->Invoke("startSlide", &ignored, nullptr, 0));
    view->Advance(1.0f / 60);
    EXPECT_TRUE(view->NeedsDisplay());
}

}  // namespace
