// The kit's Direct3D 9 renderer and the UI adapter: rectangles and pictures
// blended in stage coordinates, the kit's states undone by the renderer's
// state block, the display status of a lost device and the reset it leads
// to, pictures kept through resets.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/UserData.h"
#include "frontend/kit/DrawText.h"
#include "frontend/kit/KitSystem.h"
#include "frontend/render/dx9/KitRenderer_DX9.h"
#include "frontend/render/dx9/Renderer_DX9.h"
#include "frontend/render/dx9/ScaleformRenderer_DX9.h"
#include "support/D3DTest.h"
#include "support/FrontEndTest.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::dx9;
using namespace ZORVA::test;

namespace {

// Draws with the kit on a software Direct3D 9 device and checks the device's back buffer and state
// afterwards. Clear begins a frame and opens a scene, the kit's pass runs inside it, and Finish
// closes the scene before pixels are read. The adapter is tied to the renderer from the start, so
// a device reset made by the renderer's BeginFrame leaves the same kit usable without the test
// binding it again. The tests also cover what the kit leaves to others: its render states stay set
// after a pass until the renderer restores its saved ones.
class KitDx9Test : public ::testing::Test {
protected:
    // The renderer gets its host, its UI renderer and its window factory before Init. Only then
    // can the adapter's Init make the kit on a live device; the holder passes it on as the
    // interface, GetKitRenderer as the concrete type.
    void SetUp() override {
        config.FullScreen = false;
        config.InitialWidth = 1280;
        config.InitialHeight = 720;
        context.config = &config;
        context.ui = &ui;
        renderer.SetWindowHost(&host);
        renderer.SetUIRenderer(&adapter);
        renderer.SetWindowFactory([](Renderer_DX9& r, WindowHost* h) -> WindowInterface* { return MakeHeadlessWindow(r, h); });
        ASSERT_TRUE(renderer.Init(config));
        SimpleDataHolder<KitRenderConfig> holder;
        ASSERT_TRUE(adapter.Init(&holder));
        kitSlot = holder.Get().renderer;
        EXPECT_EQ(holder.Get().flags, 17u);
        ASSERT_TRUE(kitSlot);
        kit = adapter.GetKitRenderer();
    }
    // The kit references go before the renderer shuts down. UnboundKitDrawsNothing has already
    // shut the adapter down, so a second Shutdown must do no harm.
    void TearDown() override {
        adapter.Shutdown();
        kit.reset();
        kitSlot.reset();
        renderer.Shutdown();
    }
    // Reads the software device's back buffer as 0xAARRGGBB in window pixels; nothing has to be
    // presented for it.
    uint32_t Pixel(int x, int y) { return renderer.GetDevice()->Core().BackBuffer().ReadArgb(x, y); }
    // Starts an opaque black frame with an open scene, and needs a Finish to match. BeginFrame
    // also resets a device that waits for it, which is why the lost-device test calls the two
    // steps apart.
    void Clear() {
        renderer.BeginFrame();
        renderer.GetDevice()->BeginScene();
    }
    void Finish() { renderer.GetDevice()->EndScene(); }

    TempDir folder{"zorva-kit-dx9"};
    ApplicationConfig config;
    TestContext context;
    RecordingUI ui;
    QuietHost host;
    Renderer_DX9 renderer;
    // Declared after the renderer it refers to, so it is built later and destroyed earlier.
    ScaleformRenderer_DX9 adapter{renderer};
    std::shared_ptr<KitRenderer> kitSlot;
    std::shared_ptr<KitRenderer_DX9> kit;
};

TEST_F(KitDx9Test, RectanglesAndPicturesInStageCoordinates) {
    const std::string picture = folder.Join("green.png");
    ASSERT_EQ(RunCommand({"convert", "-size", "4x4", "xc:#00C800", "PNG32:" + picture}).exitCode, 0);
    Clear();
    // A 640 x 360 stage over the whole 1280 x 720 window: twice the size.
    kit->BeginDisplay(0, 0, 1280, 720, 640, 360, 0);
    // Doubled to 100..299 x 100..199; half-alpha red over black reads 128 in the red channel.
    kit->DrawRect(50, 50, 100, 50, 0x80FF0000u);
    EXPECT_TRUE(kit->DrawImage(picture, 200, 50, 20, 20));
    EXPECT_FALSE(kit->DrawImage(folder.Join("none.png"), 0, 0, 10, 10));
    kit->EndDisplay();
    Finish();
    EXPECT_EQ(Pixel(99, 99), 0xFF000000u);
    const uint32_t rect = Pixel(150, 150);
    EXPECT_NEAR(static_cast<int>((rect >> 16) & 0xFF), 128, 1);
    EXPECT_EQ(rect & 0xFFFF, 0u);
    EXPECT_EQ(Pixel(299, 199) & 0xFFFFFF, Pixel(150, 150) & 0xFFFFFF) << "the rectangle's last pixel";
    EXPECT_EQ(Pixel(300, 200), 0xFF000000u) << "just past it";
    EXPECT_EQ(Pixel(420, 120) & 0xFFFFFF, 0x00C800u);
    // The rectangle takes no cache entry here, unlike in the Direct3D 10 and 11 kit, where its
    // colour counts as one.
    EXPECT_EQ(kit->CachedTextures(), 2u) << "the picture, and the missing file remembered";
}

TEST_F(KitDx9Test, TextsInTheirRectanglesRasterisedOncePerChange) {
    auto fonts = SystemFontProvider::Create();
    ASSERT_TRUE(fonts) << "fontconfig finds no font";
    // The adapter was built without a font provider, so this test makes a kit of its own with one
    // and binds it to the renderer's device by hand.
    KitRenderer_DX9 texts(fonts);
    texts.SetDependentVideoMode(renderer.GetDevice());
    DrawTextParams params;
    params.size = 40;
    params.color = 0xFFFFFFFFu;
    DrawText text("ZORVA HELLO", TextRect{200, 150, 400, 210}, params, false);
    Clear();
    // A 640 x 360 stage over the whole window: the text's rectangle is
    // 400..800 x 300..420 in window pixels.
    texts.BeginDisplay(0, 0, 1280, 720, 640, 360, 0);
    texts.DrawTextItem(text);
    texts.EndDisplay();
    Finish();
    int inside = 0, outside = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x) {
            const uint32_t p = Pixel(x, y);
            // Only pixels light in all three channels count as letters, wherever in the window
            // they lie.
            if (((p >> 16) & 0xFF) <= 128 || ((p >> 8) & 0xFF) <= 128 || (p & 0xFF) <= 128) continue;
            ++(x >= 400 && x < 800 && y >= 300 && y < 420 ? inside : outside);
        }
    EXPECT_GT(inside, 200);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(texts.CachedTextures(), 1u);
    text.SetText("ZORVA");
    Clear();
    texts.BeginDisplay(0, 0, 1280, 720, 640, 360, 0);
    texts.DrawTextItem(text);
    texts.EndDisplay();
    Finish();
    EXPECT_EQ(texts.CachedTextures(), 1u) << "a changed text replaces its texture";
    int after = 0;
    // White letters on black: the blue channel alone is enough here. Five letters must light fewer
    // pixels than the eleven characters before.
    for (int x = 400; x < 800; ++x)
        for (int y = 300; y < 420; ++y) after += (Pixel(x, y) & 0xFF) > 128;
    EXPECT_GT(after, 100);
    EXPECT_LT(after, inside) << "fewer letters";
}

// EndDisplay leaves the kit's states on the device, so the renderer's SaveState and RestoreState
// must enclose the pass.
TEST_F(KitDx9Test, StateBlockUndoesTheKitsStates) {
    Clear();
    renderer.SaveState();
    kit->BeginDisplay(0, 0, 1280, 720, 1280, 720, 0x40102030u);
    kit->DrawRect(0, 0, 10, 10, 0xFFFFFFFFu);
    kit->EndDisplay();
    // Shows that the pass did change the state; without this the checks after RestoreState could
    // pass with nothing to undo.
    EXPECT_TRUE(renderer.GetDevice()->Core().State().render.alphaBlendEnable);
    renderer.RestoreState();
    Finish();
    const swd3d::DeviceState& state = renderer.GetDevice()->Core().State();
    // The values from here on are Direct3D 9's defaults for these states.
    EXPECT_FALSE(state.render.alphaBlendEnable);
    EXPECT_TRUE(state.render.zEnable);
    EXPECT_EQ(state.samplers[0].addressU, swd3d::TextureAddress::Wrap);
    EXPECT_EQ(state.stages[0].colorOp, swd3d::TextureOp::Modulate);
    EXPECT_EQ(state.textures[0], nullptr);
}

// A lost Direct3D 9 device cannot be reset at once: it first reports that it is lost, and later
// that it may be reset. NeedsReset answers true only in the second state, so the order of the two
// calls below matters.
TEST_F(KitDx9Test, LostDeviceIsReportedThenReset) {
    const std::string picture = folder.Join("blue.png");
    ASSERT_EQ(RunCommand({"convert", "-size", "2x2", "xc:#0000FF", "PNG32:" + picture}).exitCode, 0);
    Clear();
    kit->BeginDisplay(0, 0, 1280, 720, 1280, 720, 0);
    kit->DrawImage(picture, 0, 0, 10, 10);
    kit->EndDisplay();
    Finish();
    EXPECT_FALSE(adapter.NeedsReset());

    renderer.GetDevice()->LoseDevice();
    // The first query is expected to take at least 10 ms, which keeps a caller that polls a lost
    // device from spinning.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(adapter.NeedsReset(), false) << "lost for now: wait";
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10));
    EXPECT_TRUE(adapter.NeedsReset()) << "then it waits for its reset";
    renderer.BeginFrame();  // resets
    EXPECT_FALSE(adapter.NeedsReset());
    EXPECT_EQ(kit->GetDisplayStatus(), KitRenderer_DX9::kDisplayOk);

    renderer.GetDevice()->BeginScene();
    kit->BeginDisplay(0, 0, 1280, 720, 1280, 720, 0);
    // Drawn at 20..29 instead of 0..9, so the pixel read below cannot come from the first draw.
    EXPECT_TRUE(kit->DrawImage(picture, 20, 20, 10, 10)) << "pictures outlive the reset";
    kit->EndDisplay();
    Finish();
    EXPECT_EQ(Pixel(25, 25) & 0xFFFFFF, 0x0000FFu);
}

// Without a device the pass does nothing and the frame stays black. After Shutdown binding fails,
// and no reset is asked for either.
TEST_F(KitDx9Test, UnboundKitDrawsNothing) {
    adapter.ResetVideoMode();
    Clear();
    kit->BeginDisplay(0, 0, 1280, 720, 1280, 720, 0);
    kit->DrawRect(0, 0, 100, 100, 0xFFFFFFFFu);
    kit->EndDisplay();
    Finish();
    EXPECT_EQ(Pixel(50, 50), 0xFF000000u);
    adapter.Shutdown();
    EXPECT_FALSE(adapter.SetDependentVideoMode());
    EXPECT_FALSE(adapter.NeedsReset());
}

}  // namespace
