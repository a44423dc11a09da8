// The Direct3D 9 renderer over the software device in a headless window:
// frame uploads, device loss and resets, resizes and viewports, the three
// device creation attempts, the picture's layout, and the pixels of a video
// frame with the vignette and a UI rectangle over it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ImageLibrary.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/WindowInterface.h"
#include "frontend/render/dx9/MovieSurface2D_DX9.h"
#include "frontend/render/dx9/Renderer_DX9.h"
#include "frontend/render/dx9/Texture2D_DX9.h"
#include "support/D3DTest.h"
#include "support/FrontEndTest.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::dx9;
using namespace ZORVA::test;

namespace {

// The UI adapter: a display status the test sets, and what the renderer
// told it. A successful reset binds it again, which ends the request.
class FakeUIRenderer : public UIRenderer {
public:
    bool Init(UserData*) override { return true; }
    void Shutdown() override {}
    bool SetDependentVideoMode() override {
        ++binds;
        needsReset = false;
        return true;
    }
    void ResetVideoMode() override { ++unbinds; }
    bool NeedsReset() override { return needsReset; }
    bool needsReset = false;
    // Both counters are still zero after Init. A reset that works adds one to each, while a
    // refused one leaves binds unchanged, so comparing the two tells a failed reset from a
    // finished one.
    int binds = 0;
    int unbinds = 0;
};

// The UI host: its viewport, and a translucent rectangle drawn with its own
// states, as the kit draws a screen.
class DrawingUI : public RecordingUI {
public:
    void GetViewportSize(int* width, int* height) override {
        *width = viewportWidth;
        *height = viewportHeight;
    }
    void SetViewport(int width, int height) override { viewports.push_back({width, height}); }
    // The states set here are left as they are on return, so whatever the renderer draws in the
    // next frame has to set its own. The call is counted even when nothing is drawn.
    void Render(uint64_t, uint64_t) override {
        ++renders;
        if (device == nullptr || !drawRectangle) return;
        struct Vertex {
            float x, y, z, rhw;
            D3DCOLOR diffuse;
        };
        // Screen pixels: x from 40 to 340 and y from 600 to 680. With a 4:3 video in a 1280 wide
        // window the picture starts at x = 160, so the rectangle lies partly on the black bar and
        // partly on the video.
        const float x = 40, y = 600, w = 300, h = 80;
        const D3DCOLOR color = 0x80FFFFFFu;
        // Two triangles, both clockwise on screen, which Direct3D's default culling keeps. With
        // D3DFVF_XYZRHW the positions are already in pixels and pass through no transform.
        const Vertex quad[6] = {{x, y, 0, 1, color},     {x + w, y, 0, 1, color}, {x, y + h, 0, 1, color},
                                {x + w, y, 0, 1, color}, {x + w, y + h, 0, 1, color}, {x, y + h, 0, 1, color}};
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        // A texture left bound by the picture drawn before must not tint the rectangle, so the
        // colour comes from the vertices alone.
        device->SetTexture(0, nullptr);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        // The alpha needs its own selection: the blend reads the 0x80 of the vertex colour from
        // here, and without it the rectangle's strength would depend on the stage's earlier state.
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(Vertex));
    }
    int viewportWidth = 1280;
    int viewportHeight = 720;
    bool drawRectangle = false;
    // Null until Start has finished Init, so a Render call before that draws nothing.
    IDirect3DDevice9* device = nullptr;
    std::vector<std::pair<int, int>> viewports;
};

// Wires a real renderer to the fakes but does not start it, so each test can still change the
// configuration, the UI or the window factory before calling Start.
class RendererDx9Test : public ::testing::Test {
protected:
    void SetUp() override {
        config.FullScreen = false;
        config.InitialWidth = 1280;
        config.InitialHeight = 720;
        // Just a path: the picture does not exist until a test calls MakeVignette, and without it
        // MovieSurface2D_DX9::Create returns false.
        config.Vignette = folder.Join("vignette.png");
        context.config = &config;
        context.ui = &ui;
        renderer.SetWindowHost(&host);
        renderer.SetUIRenderer(&uiRenderer);
        // Runs inside Init. The assignment both hands the window to the renderer and keeps a
        // pointer for the tests, so headless stays null until Start.
        renderer.SetWindowFactory([this](Renderer_DX9& r, WindowHost* h) -> WindowInterface* {
            return headless = MakeHeadlessWindow(r, h);
        });
    }
    void TearDown() override {
        // The hook is set through a free function and outlives the test body, while the lambda in
        // CreationTest refers to that body's locals. It is cleared first so that nothing can call
        // it afterwards.
        SetCreateDeviceHook(nullptr);
        renderer.Shutdown();
    }

    // Core and GetDevice are usable once this has returned true. On failure the UI gets no device.
    bool Start() {
        if (!renderer.Init(config)) return false;
        ui.device = renderer.GetDevice();
        return true;
    }
    // One turn of the main loop. BeginFrame carries out a reset the UI adapter asks for, and
    // Render draws and presents, so some tests call the steps separately to look between them.
    void Frame() {
        renderer.BeginFrame();
        renderer.Render(0, 16);
        renderer.EndFrame();
    }
    // A 320 x 180 picture, white in the middle and dark grey outward, so different places of the
    // video get different shades. Returns false when the convert tool fails; call it before
    // creating the surface.
    bool MakeVignette() {
        return RunCommand({"convert", "-size", "320x180", "radial-gradient:white-#404040", "PNG24:" + config.Vignette})
                   .exitCode == 0;
    }
    swd3d::Device& Core() { return renderer.GetDevice()->Core(); }

    // Members are destroyed in reverse order: the renderer goes before the host, the UI and the
    // configuration it was given pointers to, and the folder goes last. Keep the renderer below
    // them.
    TempDir folder{"zorva-dx9-renderer"};
    ApplicationConfig config;
    TestContext context;
    DrawingUI ui;
    FakeUIRenderer uiRenderer;
    QuietHost host;
    Renderer_DX9 renderer;
    HeadlessWindow* headless = nullptr;
    LogCapture log;
};

// --- Frame uploads ----------------------------------------------------------------------

struct UploadCase {
    const char* name;
    int width;
    int height;
    // Signed, as a case may be short: -1 reports one byte less than a full frame.
    long sizeDelta;      // bytes beyond width x height x 4
    int copiedRows;      // rows that reach the texture
    const char* warning;  // "" = none
};

// Lets GoogleTest print the case's name in failure messages instead of its raw bytes.
void PrintTo(const UploadCase& c, std::ostream* out) { *out << c.name; }

class UploadTest : public RendererDx9Test, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadTest, CopiesWholeFramesAndDropsShortOnes) {
    const UploadCase& c = GetParam();
    ASSERT_TRUE(Start());
    MovieSurface2D_DX9 surface(renderer);
    EXPECT_FALSE(surface.Create(c.width, c.height)) << "no vignette picture";
    ASSERT_NE(surface.FrameTexture(), nullptr) << "the frame texture exists all the same";
    const size_t exact = static_cast<size_t>(c.width) * c.height * 4;
    // A short case shortens just the size passed to UploadFrame, not the buffer, so the row
    // comparison below can read a full frame without running past the end.
    std::vector<uint8_t> frame(exact + std::max<long>(0, c.sizeDelta));
    // Bytes run from 1 to 251 and are never 0. As 251 divides neither 400 nor 256, the row sizes
    // in use, neighbouring rows differ and a row copied from the wrong offset is noticed.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(1 + i % 251);
    // Messages from starting up or from the absent vignette must not count in the checks below.
    log.Clear();
    // The result is true for a dropped frame too; the log and the texture are what tell the
    // difference.
    EXPECT_TRUE(surface.UploadFrame(frame.data(), exact + c.sizeDelta));
    if (*c.warning != '\0') {
        EXPECT_EQ(log.Count(c.warning), 1);
    } else {
        EXPECT_TRUE(log.Lines().empty());
    }
    // Rows are compared one at a time because the texture's pitch may be wider than the picture's
    // row. In a dropped frame every row has to differ from the source.
    const swd3d::Surface* level = surface.FrameTexture()->Core()->Level(0);
    for (int y = 0; y < c.height; ++y) {
        const bool copied = y < c.copiedRows;
        const uint8_t* row = level->Row(y);
        EXPECT_EQ(std::memcmp(row, &frame[static_cast<size_t>(y) * c.width * 4], c.width * 4) == 0, copied)
            << "row " << y;
    }
    surface.Destroy();
    EXPECT_TRUE(surface.UploadFrame(frame.data(), exact)) << "without a texture nothing is copied";
}

// The two widths reach different size checks, hence warnings (1) and (2). At 100 x 10 a frame is
// 4000 bytes and 3999 is dropped; at 64 x 4 it is 1024, and 1124 is accepted silently with the
// extra 100 bytes ignored.
INSTANTIATE_TEST_SUITE_P(
    Sizes, UploadTest,
    ::testing::Values(UploadCase{"WidePitchExact", 100, 10, 0, 10, ""},
                      UploadCase{"WidePitchOneShort", 100, 10, -1, 0, "Inconsistent Data in Movie frame (1) -> DROPPED"},
                      UploadCase{"SamePitchExact", 64, 4, 0, 4, ""},
                      UploadCase{"SamePitchShort", 64, 4, -1, 0, "Inconsistent Data in Movie frame (2) -> DROPPED"},
                      UploadCase{"SamePitchLonger", 64, 4, 100, 4, ""}),
    [](const ::testing::TestParamInfo<UploadCase>& info) { return std::string(info.param.name); });

// --- Device loss ------------------------------------------------------------------------

TEST_F(RendererDx9Test, NeededResetSkipsPresentThenRebuildsEverySurface) {
    ASSERT_TRUE(MakeVignette());
    ASSERT_TRUE(Start());
    MovieSurface2D_DX9 surface(renderer);
    ASSERT_TRUE(surface.Create(640, 360));
    surface.SetVignette(true);
    renderer.AddRenderObject(&surface);
    Frame();
    const int shown = headless->PresentedFrames();
    // Kept for comparing addresses and never dereferenced, since the reset releases this texture.
    const IDirect3DTexture9* oldFrame = surface.FrameTexture();

    uiRenderer.needsReset = true;
    // Called without BeginFrame, so the request is still pending: Render must notice it and
    // present nothing.
    renderer.Render(0, 16);
    EXPECT_EQ(headless->PresentedFrames(), shown) << "the window keeps the previous frame";
    // The reset happens here: the UI is unbound, the surfaces are rebuilt and the UI is bound
    // again, which clears the request and lets the next Render present.
    renderer.BeginFrame();
    EXPECT_EQ(uiRenderer.unbinds, 1);
    EXPECT_EQ(uiRenderer.binds, 1);
    ASSERT_NE(surface.FrameTexture(), nullptr);
    EXPECT_NE(surface.FrameTexture(), oldFrame);
    EXPECT_NE(surface.VignetteTexture(), nullptr) << "the vignette is back";
    EXPECT_EQ(surface.FrameTexture()->Width(), 640u);
    renderer.Render(0, 16);
    EXPECT_EQ(headless->PresentedFrames(), shown + 1);

    // The surface is a local and dies before the fixture's renderer, so it has to leave the render
    // list first.
    renderer.RemoveRenderObject(&surface);
    surface.Destroy();
}

TEST_F(RendererDx9Test, FailedResetIsLoggedAndTheLoopGoesOn) {
    ASSERT_TRUE(Start());
    // Something still holds device memory: the reset is refused.
    IDirect3DTexture9* held = nullptr;
    // Direct3D 9 refuses Reset with D3DERR_INVALIDCALL while a D3DPOOL_DEFAULT resource is alive,
    // and the renderer knows nothing of this one, so it cannot release it.
    ASSERT_EQ(renderer.GetDevice()->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &held,
                                                  nullptr),
              D3D_OK);
    renderer.Resize(1280, 720);
    EXPECT_EQ(log.Count("D3DERR_INVALIDCALL: The method call is invalid."), 1);
    EXPECT_EQ(log.Count("Renderer_DX9::ResetDevice FAILED."), 1);
    EXPECT_EQ(uiRenderer.binds, 0) << "the UI stays unbound until a reset succeeds";
    // Two frames after the failure show that the loop survives it. Releasing the texture then
    // removes the obstacle, and the next Resize succeeds and binds the UI.
    Frame();
    Frame();
    held->Release();
    renderer.Resize(1280, 720);
    EXPECT_EQ(uiRenderer.binds, 1);
}

// --- Resize and viewport ----------------------------------------------------------------

TEST_F(RendererDx9Test, ResizeWaitsForTheWindowAndAlwaysResets) {
    // Set before Start, so that neither window creation nor the first Resize reaches the UI's
    // viewport.
    ui.initialized = false;
    ASSERT_TRUE(Start());
    EXPECT_EQ(uiRenderer.unbinds, 0) << "sizes reported while the window was made reset nothing";
    renderer.Resize(1280, 720);
    EXPECT_EQ(uiRenderer.unbinds, 1) << "the same size still resets";
    EXPECT_TRUE(ui.viewports.empty()) << "only an initialised UI hears of it";
    ui.initialized = true;
    // The new size has to arrive in three places: the UI's viewport, the present parameters and
    // the back buffer itself.
    renderer.Resize(1000, 500);
    EXPECT_EQ(uiRenderer.unbinds, 2);
    EXPECT_EQ(ui.viewports, (std::vector<std::pair<int, int>>{{1000, 500}}));
    EXPECT_EQ(renderer.GetPresentParameters().BackBufferWidth, 1000u);
    EXPECT_EQ(Core().BackBuffer().Width(), 1000);
}

TEST_F(RendererDx9Test, ViewportRefusesNegativesAndKeepsTheLastRealSize) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(renderer.GetViewportWidth(), 1280);
    // One negative side rejects the whole call: the valid 600 is not applied either, and the
    // device keeps 1280 x 720.
    renderer.SetViewport(-1, 600);
    EXPECT_EQ(Core().GetViewport().width, 1280u);
    EXPECT_EQ(Core().GetViewport().height, 720u);
    // Zero is passed on to the device, but the remembered size stays 1280 x 720 as a pair, so even
    // the valid height of 600 does not replace 720.
    renderer.SetViewport(0, 600);
    EXPECT_EQ(Core().GetViewport().width, 0u);
    EXPECT_EQ(Core().GetViewport().height, 600u);
    EXPECT_EQ(renderer.GetViewportWidth(), 1280);
    EXPECT_EQ(renderer.GetViewportHeight(), 720);
}

// --- Creation ---------------------------------------------------------------------------

struct CreationCase {
    const char* name;
    // How many device creation calls in a row the hook refuses before it lets one through.
    int failingAttempts;
    bool initSucceeds;
    D3DDEVTYPE type;
    DWORD behaviour;
    bool depthStencil;
};

void PrintTo(const CreationCase& c, std::ostream* out) { *out << c.name; }

class CreationTest : public RendererDx9Test, public ::testing::WithParamInterface<CreationCase> {};

TEST_P(CreationTest, TriesHardwareThenMixedThenReference) {
    const CreationCase& c = GetParam();
    int attempts = 0;
    // With one failing attempt, call 1 gives E_FAIL and call 2 gives D3D_OK, so the device comes
    // from the second set of parameters. With three, every attempt is refused and Init fails.
    SetCreateDeviceHook([&](D3DDEVTYPE, DWORD) { return ++attempts <= c.failingAttempts ? E_FAIL : D3D_OK; });
    ASSERT_EQ(Start(), c.initSucceeds);
    if (!c.initSucceeds) {
        EXPECT_EQ(log.Count("Unable to create DX rendering device"), 1);
        return;
    }
    EXPECT_EQ(renderer.GetDevice()->GetDeviceType(), c.type);
    EXPECT_EQ(renderer.GetDevice()->GetBehaviorFlags(), c.behaviour);
    EXPECT_EQ(Core().DepthStencil() != nullptr, c.depthStencil);
    // A reset makes the depth buffer again or leaves it out, and must follow the attempt that
    // succeeded rather than the first one's settings.
    renderer.Resize(1280, 720);
    EXPECT_EQ(Core().DepthStencil() != nullptr, c.depthStencil) << "kept through resets";
    Frame();
    EXPECT_EQ(headless->PresentedFrames() > 0, true);
}

// Each row refuses one attempt more than the row before. The reference device is the one made
// without a depth buffer. In the last row the device type, flags and depth entry are not read, as
// the test returns early.
INSTANTIATE_TEST_SUITE_P(
    Attempts, CreationTest,
    ::testing::Values(CreationCase{"First", 0, true, D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING, true},
                      CreationCase{"Second", 1, true, D3DDEVTYPE_HAL, D3DCREATE_MIXED_VERTEXPROCESSING, true},
                      CreationCase{"Third", 2, true, D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING, false},
                      CreationCase{"None", 3, false, D3DDEVTYPE_HAL, 0, false}),
    [](const ::testing::TestParamInfo<CreationCase>& info) { return std::string(info.param.name); });

TEST_F(RendererDx9Test, WithoutAWindowThereIsNoRenderer) {
    renderer.SetWindowFactory(nullptr);
    EXPECT_FALSE(renderer.Init(config));
    EXPECT_EQ(log.Count("Unable to create OS window"), 1);
    // These calls must also work after a failed Init, when there is no device: the format is still
    // reported, and loading shaders returns false.
    EXPECT_EQ(renderer.GetVideoFrameFormat(), 4);
    EXPECT_FALSE(renderer.GetShaderManager()->LoadShaders());
}

// --- Picture --------------------------------------------------------------------------

TEST_F(RendererDx9Test, PictureCoversTheUiViewportAtItsOwnSize) {
    const std::string picture = folder.Join("background.png");
    ASSERT_EQ(RunCommand({"convert", "-size", "100x100", "xc:#336699", "PNG24:" + picture}).exitCode, 0);
    // Smaller than the 1280 x 720 back buffer, so a quad sized to the UI can be told from one
    // sized to the window.
    ui.viewportWidth = 1200;
    ui.viewportHeight = 675;
    ASSERT_TRUE(Start());
    Texture2D_DX9 texture(renderer);
    ASSERT_TRUE(texture.Create(picture, 100, 100));
    EXPECT_EQ(texture.Width(), 1200);
    EXPECT_EQ(texture.Height(), 675);
    EXPECT_EQ(texture.Texture()->Width(), 100u);
    // Each vertex is six floats, starting with x and y. Index 4 * 6 = 24 is therefore the x of the
    // fifth vertex, the bottom right corner. A change of vertex format breaks these offsets.
    const float* vertices = reinterpret_cast<const float*>(texture.QuadBuffer()->Core()->Data());
    EXPECT_EQ((std::array<float, 2>{vertices[0], vertices[1]}), (std::array<float, 2>{0, 0}));
    EXPECT_EQ((std::array<float, 2>{vertices[4 * 6], vertices[4 * 6 + 1]}), (std::array<float, 2>{1200, 675}));
    renderer.AddRenderObject(&texture);
    Frame();
    EXPECT_EQ(Core().BackBuffer().ReadArgb(600, 300), 0xFF336699u);
    EXPECT_EQ(Core().BackBuffer().ReadArgb(1250, 700), 0xFF000000u) << "outside the UI viewport";
    renderer.RemoveRenderObject(&texture);
    texture.Destroy();

    // A picture that cannot be loaded makes Create return false, and Destroy must still be
    // callable on what is left.
    Texture2D_DX9 missing(renderer);
    EXPECT_FALSE(missing.Create(folder.Join("none.png"), 0, 0));
    missing.Destroy();
}

TEST_F(RendererDx9Test, ChosenFramesAreCapturedAsPresented) {
    const std::string picture = folder.Join("blue.png");
    ASSERT_EQ(RunCommand({"convert", "-size", "8x8", "xc:#1020C0", "PNG24:" + picture}).exitCode, 0);
    ASSERT_TRUE(Start());
    renderer.GetFrameCapture().Configure({2}, folder.Join("frames"));
    Texture2D_DX9 texture(renderer);
    ASSERT_TRUE(texture.Create(picture, 0, 0));
    // The first frame is drawn without the picture, so blue in the saved file proves that it was
    // not taken from frame 1.
    Frame();
    renderer.AddRenderObject(&texture);
    Frame();
    Frame();
    DecodedPicture shot;
    std::string error;
    ASSERT_TRUE(DecodePictureFile(folder.Join("frames/frame_000002.png"), {"PNG"}, 3, shot, error)) << error;
    EXPECT_EQ(shot.width, 1280);
    EXPECT_EQ((std::array<int, 3>{shot.pixels[0], shot.pixels[1], shot.pixels[2]}), (std::array<int, 3>{0x10, 0x20, 0xC0}));
    renderer.RemoveRenderObject(&texture);
    texture.Destroy();
}

// --- Pixels ---------------------------------------------------------------------------

TEST_F(RendererDx9Test, VideoLetterboxedWithVignetteAndUiOver) {
    ASSERT_TRUE(MakeVignette());
    ASSERT_TRUE(Start());
    ui.drawRectangle = true;
    MovieSurface2D_DX9 surface(renderer);
    ASSERT_TRUE(surface.Create(640, 480));
    surface.SetVignette(true);
    renderer.AddRenderObject(&surface);
    // The first three colours each have a different strongest channel, so swapped channels or
    // quadrants show up as wrong values.
    const uint32_t quadrants[4] = {0xFFC83214u, 0xFF14C832u, 0xFF3214C8u, 0xFFC8C8C8u};  // ARGB
    std::vector<uint8_t> frame(640 * 480 * 4);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            // The lower half adds 2 and the right half adds 1: x = 100, y = 300 gives index 2.
            const uint32_t argb = quadrants[(y >= 240) * 2 + (x >= 320)];
            // On a little-endian machine 0xFFC83214 is stored as 14 32 C8 FF, which is the byte
            // order named here.
            std::memcpy(&frame[(static_cast<size_t>(y) * 640 + x) * 4], &argb, 4);  // B, G, R, A
        }
    surface.UploadFrame(frame.data(), frame.size());
    Frame();

    const std::string png = folder.Join("dx9-frame.png");
    ASSERT_TRUE(renderer.GetDevice()->SaveFramePng(png));
    DecodedPicture shot, vignette;
    std::string error;
    ASSERT_TRUE(DecodePictureFile(png, {"PNG"}, 3, shot, error)) << error;
    ASSERT_TRUE(DecodePictureFile(config.Vignette, {"PNG"}, 3, vignette, error)) << error;
    ASSERT_EQ(shot.width, 1280);
    auto pixel = [&](int x, int y) {
        const uint8_t* p = &shot.pixels[(static_cast<size_t>(y) * shot.width + x) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // 640 x 480 in 1280 x 720: 960 x 720 from x = 160, black bars beside.
    EXPECT_EQ(pixel(80, 360), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(pixel(1200, 100), (std::array<int, 3>{0, 0, 0}));
    // The middle of each quadrant on screen: 160 + 960 / 4 = 400 and 160 + 960 * 3 / 4 = 880
    // across, 180 and 540 down. Staying far from the edges keeps filtering between quadrants out
    // of the samples.
    const int centres[4][2] = {{400, 180}, {880, 180}, {400, 540}, {880, 540}};
    for (int q = 0; q < 4; ++q) {
        const int x = centres[q][0], y = centres[q][1];
        // Maps the screen point back to the vignette, which is stretched over the video and not
        // the window. For (400, 180) both u and v are 0.25, giving vignette pixel (80, 45).
        const double u = (x - 160) / 960.0, v = y / 720.0;
        const int vx = std::min(vignette.width - 1, static_cast<int>(u * vignette.width));
        const int vy = std::min(vignette.height - 1, static_cast<int>(v * vignette.height));
        const uint8_t* shade = &vignette.pixels[(static_cast<size_t>(vy) * vignette.width + vx) * 3];
        const std::array<int, 3> colour{static_cast<int>((quadrants[q] >> 16) & 0xFF),
                                        static_cast<int>((quadrants[q] >> 8) & 0xFF),
                                        static_cast<int>(quadrants[q] & 0xFF)};
        const auto shown = pixel(x, y);
        // The vignette multiplies the video: a channel of 200 under a shade of 128 should show
        // about 100. The tolerance of 2 covers rounding and filtering.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(shown[c], colour[c] * shade[c] / 255.0, 2.0) << "quadrant " << q << " channel " << c;
    }
    // The UI rectangle (white at half alpha) over the bar and over the video.
    for (const int c : pixel(100, 640)) EXPECT_NEAR(c, 128, 2);
    // This point lies in the lower left quadrant, whose green is just 20 before shading. Half of
    // what remains is added to the rectangle's 128, so even the weakest channel must exceed 128,
    // which shows the video through the rectangle.
    const auto over = pixel(300, 640);
    EXPECT_GT(over[1], 128);

    renderer.RemoveRenderObject(&surface);
    surface.Destroy();
}

}  // namespace
