// The kit's Direct3D 10 and 11 renderers and their UI adapters, each test
// for both builds: rectangles, pictures and texts blended in stage
// coordinates through the drawing interface, a pass that leaves blending,
// the depth state and the viewport as the renderer's own draws need them,
// and an unbound kit.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/UserData.h"
#include "frontend/kit/DrawText.h"
#include "frontend/kit/KitSystem.h"
#include "frontend/render/dx1x/KitRenderer_DX1x.h"
#include "frontend/render/dx1x/Renderer_DX1x.h"
#include "frontend/render/dx1x/ScaleformRenderer_DX1x.h"
#include "support/D3DTest.h"
#include "support/FrontEndTest.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// Builds a renderer over a headless window, lets the UI adapter make a kit renderer, and checks
// the kit's drawing by reading single pixels straight from the swap chain's back buffer. A pass
// runs from BeginDisplay to EndDisplay, and the tests that read pixels call the renderer's
// BeginFrame first, which leaves the target opaque black. The kit is held twice: as the interface
// the UI gets through the data holder, and as the concrete type that tells its cache size.
// Teardown lets go of both before it shuts the renderer down.
template <typename Api>
class KitDx1xTest : public ::testing::Test {
protected:
    // The window host and factory must be set before Init, which creates the window. The adapter
    // is built on the initialised renderer and hands out its kit through the holder. A failed
    // ASSERT here skips the test body, but GoogleTest still runs TearDown.
    void SetUp() override {
        config.FullScreen = false;
        config.InitialWidth = 1280;
        config.InitialHeight = 720;
        context.config = &config;
        context.ui = &ui;
        fonts = SystemFontProvider::Create();
        ASSERT_TRUE(fonts) << "fontconfig finds no font";
        renderer.SetWindowHost(&host);
        renderer.SetWindowFactory([](ZORVA::Renderer& r, WindowHost* h) -> WindowInterface* { return MakeHeadlessWindow(r, h); });
        ASSERT_TRUE(renderer.Init(config));
        adapter = std::make_unique<ScaleformRenderer_DX1x<Api>>(renderer, fonts);
        SimpleDataHolder<KitRenderConfig> holder;
        ASSERT_TRUE(adapter->Init(&holder));
        kitSlot = holder.Get().renderer;
        EXPECT_EQ(holder.Get().flags, 17u);
        ASSERT_TRUE(kitSlot);
        kit = adapter->GetKitRenderer();
    }
    // The adapter is missing when SetUp stopped early. Some tests have already shut down the
    // renderer or the adapter themselves, so both Shutdown calls must bear being repeated.
    void TearDown() override {
        if (adapter) adapter->Shutdown();
        kit.reset();
        kitSlot.reset();
        renderer.Shutdown();
    }
    // A window pixel as 0xAARRGGBB, read without presenting the frame.
    uint32_t Pixel(int x, int y) { return renderer.GetSwapChain()->BackBuffer().ReadArgb(x, y); }

    TempDir folder{"zorva-kit-dx1x"};
    ApplicationConfig config;
    TestContext context;
    RecordingUI ui;
    QuietHost host;
    std::shared_ptr<SystemFontProvider> fonts;
    Renderer_DX1x<Api> renderer;
    std::unique_ptr<ScaleformRenderer_DX1x<Api>> adapter;
    std::shared_ptr<KitRenderer> kitSlot;
    std::shared_ptr<KitRenderer_DX1x<Api>> kit;
};

TYPED_TEST_SUITE(KitDx1xTest, Dx1xBuilds, Dx1xBuildNames);

TYPED_TEST(KitDx1xTest, RectanglesPicturesAndTextsInStageCoordinates) {
    const std::string picture = this->folder.Join("green.png");
    ASSERT_EQ(RunCommand({"convert", "-size", "4x4", "xc:#00C800", "PNG32:" + picture}).exitCode, 0);
    DrawTextParams params;
    params.size = 40;
    params.color = 0xFFFFFFFFu;
    DrawText text("ZORVA HELLO", TextRect{200, 150, 400, 210}, params, false);
    this->renderer.BeginFrame();
    // A 640 x 360 stage over the whole 1280 x 720 window: twice the size.
    this->kit->BeginDisplay(0, 0, 1280, 720, 640, 360, 0);
    // Doubled, this covers 100..299 x 100..199 in the window. Red at alpha 0x80 over black gives
    // 255 x 128 / 255 = 128.
    this->kit->DrawRect(50, 50, 100, 50, 0x80FF0000u);
    // Doubled, the picture covers 400..439 x 100..139, so the pixel at 420, 120 lies well inside
    // it.
    EXPECT_TRUE(this->kit->DrawImage(picture, 200, 50, 20, 20));
    EXPECT_FALSE(this->kit->DrawImage(this->folder.Join("none.png"), 0, 0, 10, 10));
    this->kit->DrawTextItem(text);
    this->kit->EndDisplay();
    EXPECT_EQ(this->Pixel(99, 99), 0xFF000000u);
    const uint32_t rect = this->Pixel(150, 150);
    EXPECT_NEAR(static_cast<int>((rect >> 16) & 0xFF), 128, 1);
    EXPECT_EQ(rect & 0xFFFF, 0u);
    EXPECT_EQ(this->Pixel(299, 199) & 0xFFFFFF, rect & 0xFFFFFF) << "the rectangle's last pixel";
    EXPECT_EQ(this->Pixel(300, 200), 0xFF000000u) << "just past it";
    EXPECT_EQ(this->Pixel(420, 120) & 0xFFFFFF, 0x00C800u);
    // Text: light pixels only inside its rectangle (400..800 x 300..420).
    int inside = 0, outside = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x) {
            const uint32_t p = this->Pixel(x, y);
            // All three channels must exceed 128, so neither the half red rectangle nor the green
            // picture is taken for text.
            if (((p >> 16) & 0xFF) <= 128 || ((p >> 8) & 0xFF) <= 128 || (p & 0xFF) <= 128) continue;
            ++(x >= 400 && x < 800 && y >= 300 && y < 420 ? inside : outside);
        }
    EXPECT_GT(inside, 200);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(this->kit->CachedTextures(), 4u) << "the colour, the picture, the missing file, the text";
    text.SetText("ZORVA");
    this->kit->BeginDisplay(0, 0, 1280, 720, 640, 360, 0);
    this->kit->DrawTextItem(text);
    this->kit->EndDisplay();
    EXPECT_EQ(this->kit->CachedTextures(), 4u) << "a changed text replaces its texture";
}

// The 1280 x 720 stage is halved into a viewport that spans 100..739 x 50..409. The pixels read
// below are its first and last ones and their neighbours just outside.
TYPED_TEST(KitDx1xTest, PassLeavesBlendingOffAndTheViewportAsFound) {
    this->renderer.BeginFrame();
    auto* context = this->renderer.GetContext();
    // Taken before the pass, since BeginDisplay replaces the bound viewport and EndDisplay has to
    // put this one back.
    const swd3d::FloatViewport before = context->BoundViewport();
    // The UI viewport 640 x 360 from (100, 50).
    this->kit->BeginDisplay(100, 50, 640, 360, 1280, 720, 0x80000000u);
    EXPECT_NE(context->BoundBlendState(), nullptr);
    EXPECT_EQ(context->BoundViewport().x, 100.0f);
    this->kit->DrawRect(0, 0, 1280, 720, 0xFF0000FFu);
    this->kit->EndDisplay();
    EXPECT_EQ(context->BoundBlendState(), nullptr);
    EXPECT_EQ(context->BoundDepthStencilState(), nullptr);
    EXPECT_EQ(context->BoundViewport().x, before.x);
    EXPECT_EQ(context->BoundViewport().width, before.width);
    EXPECT_EQ(context->BoundViewport().height, before.height);
    EXPECT_EQ(this->Pixel(100, 50), 0xFF0000FFu);
    EXPECT_EQ(this->Pixel(739, 409), 0xFF0000FFu);
    EXPECT_EQ(this->Pixel(740, 409), 0xFF000000u);
    EXPECT_EQ(this->Pixel(99, 50), 0xFF000000u);
}

// Colours still get their cache entries after the renderer's shutdown: one for the colour given to
// BeginDisplay, one for the rectangle's.
TYPED_TEST(KitDx1xTest, KitOutlivesTheRenderersDevice) {
    this->renderer.Shutdown();
    // The kit keeps what it was bound to: the pass runs without a target.
    this->kit->BeginDisplay(0, 0, 1280, 720, 1280, 720, 0x80FFFFFFu);
    this->kit->DrawRect(0, 0, 100, 100, 0xFFFFFFFFu);
    this->kit->EndDisplay();
    EXPECT_EQ(this->kit->CachedTextures(), 2u) << "the two colours";
}

// ResetVideoMode unbinds the kit, so the same calls leave the frame black. SetDependentVideoMode
// can bind it again, but only until the adapter's Shutdown.
TYPED_TEST(KitDx1xTest, UnboundKitDrawsNothing) {
    this->adapter->ResetVideoMode();
    this->renderer.BeginFrame();
    this->kit->BeginDisplay(0, 0, 1280, 720, 1280, 720, 0);
    this->kit->DrawRect(0, 0, 100, 100, 0xFFFFFFFFu);
    this->kit->EndDisplay();
    EXPECT_EQ(this->Pixel(50, 50), 0xFF000000u);
    EXPECT_TRUE(this->adapter->SetDependentVideoMode());
    EXPECT_FALSE(this->adapter->NeedsReset());
    this->adapter->Shutdown();
    EXPECT_FALSE(this->adapter->SetDependentVideoMode());
}

}  // namespace
