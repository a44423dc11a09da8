// The debug console's strip in the Direct3D 9, 10 and 11 builds: drawn by
// the software device after the UI, at the top of the frame, the rest of the
// frame as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageLibrary.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/console/DebugConsole.h"
#include "frontend/render/dx1x/Renderer_DX1x.h"
#include "frontend/render/dx9/Renderer_DX9.h"
#include "support/D3DTest.h"
#include "support/FrontEndTest.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// Each build: its renderer and how a finished frame is saved.
struct Dx9Build {
    using Renderer = Renderer_DX9;
    // The Direct3D 9 build saves through its device, the later ones through their swap chain. Both
    // take a path and return a bool, so the fixture can call the same Save in every build.
    static bool Save(Renderer& renderer, const std::string& png) { return renderer.GetDevice()->SaveFramePng(png); }
};
template <typename Api>
struct Dx1xBuild {
    using Renderer = Renderer_DX1x<Api>;
    static bool Save(Renderer& renderer, const std::string& png) {
        return renderer.GetSwapChain()->SaveFramePng(png);
    }
};

// Compiled once for each type in Builds. Whatever differs between the builds has to go through
// Build, or the fixture stops compiling for one of them.
template <typename Build>
class ConsoleD3D : public ::testing::Test {
protected:
    using Renderer = typename Build::Renderer;

    void SetUp() override {
        config.FullScreen = false;
        config.InitialWidth = 960;
        config.InitialHeight = 540;
        config.Vignette = "";
        context.config = &config;
        renderer.SetWindowHost(&host);
        // A generic lambda, because the type of its first argument differs from build to build.
        renderer.SetWindowFactory([](auto& r, WindowHost* h) -> WindowInterface* { return MakeHeadlessWindow(r, h); });
        // The qualifier is needed: inside the fixture, plain Renderer is the build's own type and
        // hides the namespace's class.
        ZORVA::Renderer::SetInstance(&renderer);
        ASSERT_TRUE(renderer.Init(config));
    }
    // The console closes while the renderer is still alive and registered, because its strip is
    // drawn by that renderer.
    void TearDown() override {
        console.Close();
        renderer.Shutdown();
        ZORVA::Renderer::SetInstance(nullptr);
    }
    // Uses EXPECT because gtest's ASSERT macros return without a value and this method returns the
    // picture. Each call overwrites frame.png, so a test compares the decoded copies.
    DecodedPicture Frame() {
        renderer.BeginFrame();
        renderer.Render(0, 16);
        renderer.EndFrame();
        const std::string png = folder.Join("frame.png");
        DecodedPicture shot;
        std::string error;
        EXPECT_TRUE(Build::Save(renderer, png));
        EXPECT_TRUE(DecodePictureFile(png, {"PNG"}, 3, shot, error)) << error;
        return shot;
    }
    // Counts the pixels of rows top to bottom - 1 whose three channels all exceed 150: light text
    // counts, the dark background does not.
    static int Light(const DecodedPicture& shot, int top, int bottom) {
        int count = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < shot.width; ++x) {
                const uint8_t* p = &shot.pixels[(static_cast<size_t>(y) * shot.width + x) * 3];
                count += p[0] > 150 && p[1] > 150 && p[2] > 150;
            }
        }
        return count;
    }

    TempAppData appData;
    TempDir folder;
    ApplicationConfig config;
    TestContext context;
    QuietHost host;
    LogCapture log;
    Renderer renderer;
    DebugConsole console;
};

using Builds = ::testing::Types<Dx9Build, Dx1xBuild<Dx10Api>, Dx1xBuild<Dx11Api>>;
TYPED_TEST_SUITE(ConsoleD3D, Builds);

TYPED_TEST(ConsoleD3D, TheStripIsDrawnOverTheFrameTop) {
    const DecodedPicture before = this->Frame();
    ASSERT_EQ(before.width, 960);
    // No light pixel in the first frame means that those counted later come from the strip.
    ASSERT_EQ(this->Light(before, 0, before.height), 0);

    this->console.Output("a line of the log in the Direct3D build");
    ASSERT_TRUE(this->console.Toggle());
    const DecodedPicture open = this->Frame();
    ASSERT_EQ(open.height, before.height);
    EXPECT_GT(this->Light(open, 0, 16), 20) << "the log line";
    EXPECT_GT(this->Light(open, 48, 68), 20) << "prompt and input";
    // Row 20 is in the second text row. With one line logged, its right end holds background only.
    const uint8_t* background = &open.pixels[(static_cast<size_t>(20) * open.width + 950) * 3];
    EXPECT_GT(background[2], 0x08) << "the strip's dark background";
    EXPECT_EQ(this->Light(open, 68, open.height), 0);
    // Three rows of 16 and an input row of 20 make 68, so the comparison starts at byte 68 * 960 *
    // 3 = 195840.
    const size_t below = static_cast<size_t>(68) * open.width * 3;
    EXPECT_TRUE(std::equal(open.pixels.begin() + below, open.pixels.end(), before.pixels.begin() + below));
}

}  // namespace
