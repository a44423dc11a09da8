#pragma once
// Fixtures with the OpenGL renderer in an offscreen window (llvmpipe) as
// the renderer instance: 1024 pixels wide, windowed, without the vignette,
// in a temporary APPDATA; the frames drawn are read back for their pixels.
// GlMoviePixelsTest adds the kit's GL renderer and a movie view drawn by it
// (header only, like FrontEndTest.h).
#include <gtest/gtest.h>
#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "frontend/common/ApplicationConfig.h"
#include "frontend/kit/KitRenderer_GL.h"
#include "frontend/kit/Movie.h"
#include "frontend/render/Renderer.h"
#include "frontend/window/Renderer_GL_Win.h"
#include "support/FrontEndTest.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace test {

class GlPixelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseOffscreenVideo();
        config.FullScreen = false;
        config.InitialWidth = 1024;
        config.Vignette = "";
        Renderer::SetInstance(&renderer);
        ASSERT_TRUE(renderer.Init(config));
    }
    void TearDown() override {
        renderer.Shutdown();
        Renderer::SetInstance(nullptr);
    }

    // Reads the frame drawn so far (before the swap) into `pixels`.
    void ReadFrame() { ASSERT_TRUE(renderer.ReadBackBuffer(pixels, width, height)); }
    // The red, green, blue and alpha bytes of a pixel of the frame read.
    const uint8_t* PixelAt(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }

    TempAppData appData;
    ApplicationConfig config;
    Renderer_GL_Win renderer;
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
};

// The kit renderer (made by the test's SetUp) and its loader; the view of the
// movie the test loads goes before the renderer's textures at the end.
class GlMoviePixelsTest : public GlPixelsTest {
protected:
    void TearDown() override {
        view.reset();
        kit->ReleaseTextures();
        GlPixelsTest::TearDown();
    }

    // Green (where a video would be), then the movie over it, read back.
    void DrawMovieFrame() {
        glClearColor(0, 1, 0, 1);
        renderer.BeginFrame();
        renderer.Renderer_GL::Render(0, 16);
        view->Advance(0.016f);
        view->Display();
        ReadFrame();
    }

    std::shared_ptr<KitRenderer_GL> kit;
    MovieLoader loader;
    std::unique_ptr<MovieView> view;
};

}  // namespace test
}  // namespace ZORVA
