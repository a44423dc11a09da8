// The Direct3D 10 and 11 renderers over the software device in a headless
// window, each test for both builds: the video surface's vignette, geometry,
// shader failures and uploads, the picture, resizes and viewports, the swap
// chain's full-screen state, and the pixels of a frame with the vignette and
// a UI rectangle drawn by the kit renderer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "ImageLibrary.h"
#include "Logger.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/UserData.h"
#include "frontend/kit/KitSystem.h"
#include "frontend/common/WindowInterface.h"
#include "frontend/render/dx1x/MovieSurface2D_DX1x.h"
#include "frontend/render/dx1x/Renderer_DX1x.h"
#include "frontend/render/dx1x/ScaleformRenderer_DX1x.h"
#include "frontend/render/dx1x/ShaderPrograms_DX1x.h"
#include "frontend/render/dx1x/Texture2D_DX1x.h"
#include "support/D3DTest.h"
#include "support/FrontEndTest.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// The UI host: its viewport, and a translucent white rectangle drawn by the
// kit renderer, as the UI draws a screen.
class KitUI : public RecordingUI {
public:
    // Gives the size the tests put in the fields. It may be smaller than the window, and the video
    // and picture are fitted into it, so a test sets it before it creates them.
    void GetViewportSize(int* width, int* height) override {
        *width = viewportWidth;
        *height = viewportHeight;
    }
    // The stage has the viewport's own size, so one stage unit is one pixel: the rectangle covers
    // 40..339 x 600..679.
    void Render(uint64_t, uint64_t) override {
        ++renders;
        // Without a kit nothing is drawn, so tests that count draw calls see only those of their
        // render objects.
        if (!kit) return;
        kit->BeginDisplay(0, 0, viewportWidth, viewportHeight, static_cast<float>(viewportWidth),
                          static_cast<float>(viewportHeight), 0);
        kit->DrawRect(40, 600, 300, 80, 0x80FFFFFFu);
        kit->EndDisplay();
    }
    int viewportWidth = 1280;
    int viewportHeight = 720;
    // Shared with the adapter that made it. The fixture outlives an adapter local to a test, so
    // such a test has to reset this before it ends.
    std::shared_ptr<KitRenderer> kit;
};

// Frame pixels R, G, B, A.
std::vector<uint8_t> QuadrantFrame(int width, int height, const uint32_t (&argb)[4], uint8_t alpha) {
    // Widened before multiplying, so the product is not computed in int.
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The index runs top left 0, top right 1, bottom left 2, bottom right 3. In a 640 x
            // 480 frame, pixel 400, 100 gives 0 * 2 + 1 = 1. With an odd size the middle row or
            // column falls in the lower or right half.
            const uint32_t c = argb[(y >= height / 2) * 2 + (x >= width / 2)];
            uint8_t* p = &frame[(static_cast<size_t>(y) * width + x) * 4];
            // Only the low 24 bits of the colour are used; the fourth byte comes from the alpha
            // argument.
            p[0] = static_cast<uint8_t>(c >> 16);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c);
            p[3] = alpha;
        }
    return frame;
}

// Fixture that prepares everything but leaves Init to the tests, because many must first choose
// full screen, a screen size, a UI viewport or a failing call. The failure hook and the shader
// text are shared by the whole process, so the fixture puts both back after each test.
template <typename Api>
class Dx1xTest : public ::testing::Test {
protected:
    using Renderer = Renderer_DX1x<Api>;
    using Surface = MovieSurface2D_DX1x<Api>;
    using Picture = Texture2D_DX1x<Api>;

    void SetUp() override {
        config.FullScreen = false;
        config.InitialWidth = 1280;
        config.InitialHeight = 720;
        // Only a path so far: the file exists once a test calls MakeVignette, which has to happen
        // before a surface's Create loads it.
        config.Vignette = folder.Join("vignette.png");
        context.config = &config;
        context.ui = &ui;
        renderer.SetWindowHost(&host);
        // Captures the fixture, not the sizes, so each Init takes the screen size set at that
        // moment.
        renderer.SetWindowFactory([this](ZORVA::Renderer& r, WindowHost* h) -> WindowInterface* {
            return headless = MakeHeadlessWindow(r, h, screenWidth, screenHeight);
        });
    }
    // The hook goes first, so that no injected failure reaches the shutdown or the next test; a
    // test that stopped at an ASSERT may have left one set. The shader text is restored for the
    // same reason.
    void TearDown() override {
        dx1x::SetFailureHook(nullptr);
        ShaderSource_DX1x() = shaderText;
        renderer.Shutdown();
    }

    // One whole frame. EndFrame presents it, yet Pixel can still read it from the back buffer
    // afterwards.
    void Frame() {
        renderer.BeginFrame();
        renderer.Render(0, 16);
        renderer.EndFrame();
    }
    // White in the middle, falling to 0x40 in each channel, which dims a colour to about a quarter
    // (64 / 255). False when the convert command fails.
    bool MakeVignette(const std::string& size = "320x180") {
        return RunCommand({"convert", "-size", size, "radial-gradient:white-#404040", "PNG24:" + config.Vignette})
                   .exitCode == 0;
    }
    typename Api::Context* Context() { return renderer.GetContext(); }
    // Window coordinates, 0xAARRGGBB; black with full alpha is 0xFF000000.
    uint32_t Pixel(int x, int y) { return renderer.GetSwapChain()->BackBuffer().ReadArgb(x, y); }

    TempDir folder{"zorva-dx1x-renderer"};
    ApplicationConfig config;
    TestContext context;
    KitUI ui;
    QuietHost host;
    Renderer renderer;
    // Set by the window factory on each Init, for the count of presented frames.
    HeadlessWindow* headless = nullptr;
    // The screen a full-screen window fills; in windowed mode the size comes from the config
    // instead.
    int screenWidth = 1920;
    int screenHeight = 1080;
    LogCapture log;
    // Copied when the fixture is built, before a test can edit the shared text, and so fit for
    // both a starting point and the restore.
    const std::string shaderText = ShaderSource_DX1x();
};

TYPED_TEST_SUITE(Dx1xTest, Dx1xBuilds, Dx1xBuildNames);

// --- Video surface ----------------------------------------------------------------------

TYPED_TEST(Dx1xTest, MissingVignetteWarnsOnceAndDrawsTheFrameAlone) {
    ASSERT_TRUE(this->renderer.Init(this->config));
    typename TestFixture::Surface surface(this->renderer);
    // Drops the lines of Init, so that the count below belongs to Create alone.
    this->log.Clear();
    ASSERT_TRUE(surface.Create(640, 360));
    EXPECT_EQ(this->log.Count("Failed to create vignette resource view"), 1);
    EXPECT_EQ(surface.VignetteView(), nullptr);
    // Asking for the vignette has no effect without its view: the surface falls back to the
    // program that samples the frame alone.
    surface.SetVignette(true);
    this->renderer.AddRenderObject(&surface);
    this->Frame();
    EXPECT_EQ(this->Context()->BoundPixelShader(), surface.PixelShader()) << "PS, not MultiTexPS";
    EXPECT_EQ(this->Context()->DrawsDone(), 1);
    // The renderer was given a bare pointer to a local surface, so it is taken out before the
    // surface is destroyed.
    this->renderer.RemoveRenderObject(&surface);
    surface.Destroy();
}

// A window, a UI viewport and a video size, with the edges of the quad expected for them. Edges
// are in clip coordinates: the window spans -1 to 1 both ways and top is 1, so a lower edge has
// the smaller value.
struct GeometryCase {
    const char* name;
    int screenWidth, screenHeight;  // a full-screen window
    int uiWidth, uiHeight;
    int videoWidth, videoHeight;
    float left, right, top, bottom;
};

void PrintTo(const GeometryCase& c, std::ostream* out) { *out << c.name; }

// Adds nothing to its base; it gives the geometry tests a suite name of their own, which needs its
// own list of builds below.
template <typename Api>
class GeometryTest : public Dx1xTest<Api> {};
TYPED_TEST_SUITE(GeometryTest, Dx1xBuilds, Dx1xBuildNames);

TYPED_TEST(GeometryTest, QuadFitsTheFrameIntoTheUiViewport) {
    // FourThirds by numbers: 640 x 480 grows by 1.5 to 960 x 720, and 960 / 1280 = 0.75 of the
    // width, centred. ShortUi covers 0.8 of the window's height from the top, so its bottom is 1 -
    // 2 * 0.8 = -0.6.
    static const GeometryCase cases[] = {
        {"SameAspect", 1280, 720, 1280, 720, 1920, 1080, -1, 1, 1, -1},
        {"FourThirds", 1280, 720, 1280, 720, 640, 480, -0.75f, 0.75f, 1, -1},
        // 1600 of 2000 columns: g = 0.8, the quad ends at -1 + 1.6.
        {"WideWindow", 2000, 900, 1600, 900, 1920, 1080, -1, 0.6f, 1, -1},
        // The UI 720 rows of a 900-row window: f = 0.8, centred on row 360.
        {"ShortUi", 1280, 900, 1280, 720, 1280, 720, -1, 1, 1, -0.6f},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // These values are read by Init and Create, so each round sets them first.
        this->config.FullScreen = true;
        this->screenWidth = c.screenWidth;
        this->screenHeight = c.screenHeight;
        this->ui.viewportWidth = c.uiWidth;
        this->ui.viewportHeight = c.uiHeight;
        ASSERT_TRUE(this->renderer.Init(this->config));
        // The expected edges hold only for this window size, so a wrong one stops the test here.
        ASSERT_EQ(this->renderer.GetWindow()->GetWidth(), c.screenWidth);
        typename TestFixture::Surface surface(this->renderer);
        ASSERT_TRUE(surface.Create(c.videoWidth, c.videoHeight));
        EXPECT_NEAR(surface.Edges().left, c.left, 1e-5);
        EXPECT_NEAR(surface.Edges().right, c.right, 1e-5);
        EXPECT_NEAR(surface.Edges().top, c.top, 1e-5);
        EXPECT_NEAR(surface.Edges().bottom, c.bottom, 1e-5);
        surface.Destroy();
        // Init refuses to run while a window exists, so each round ends with a shutdown.
        this->renderer.Shutdown();
    }
}

// Picture, video and UI are all 16:9, so both objects should fill the 1600 x 900 UI exactly.
// Column 1599 is its last, and columns 1600 to 1999 have to stay black.
TYPED_TEST(GeometryTest, WideWindowKeepsVideoAndPictureInsideTheUi) {
    this->config.FullScreen = true;
    this->screenWidth = 2000;
    this->screenHeight = 900;
    this->ui.viewportWidth = 1600;
    this->ui.viewportHeight = 900;
    const std::string picture = this->folder.Join("background.png");
    ASSERT_EQ(RunCommand({"convert", "-size", "64x36", "xc:#336699", "PNG24:" + picture}).exitCode, 0);
    ASSERT_TRUE(this->renderer.Init(this->config));
    typename TestFixture::Picture texture(this->renderer);
    ASSERT_TRUE(texture.Create(picture, 0, 0));
    this->renderer.AddRenderObject(&texture);
    this->Frame();
    EXPECT_EQ(this->Pixel(1599, 450), 0xFF336699u);
    EXPECT_EQ(this->Pixel(1600, 450), 0xFF000000u) << "beside the UI";
    EXPECT_EQ(this->Pixel(0, 899), 0xFF336699u);
    // Out before the surface comes in, so the second half shows the video alone.
    this->renderer.RemoveRenderObject(&texture);
    texture.Destroy();

    typename TestFixture::Surface surface(this->renderer);
    ASSERT_TRUE(surface.Create(160, 90));
    const uint32_t white[4] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    const auto frame = QuadrantFrame(160, 90, white, 0xFF);
    // Needs the texture made by Create; without one UploadFrame answers false.
    ASSERT_TRUE(surface.UploadFrame(frame.data(), frame.size()));
    this->renderer.AddRenderObject(&surface);
    this->Frame();
    EXPECT_EQ(this->Pixel(0, 450), 0xFFFFFFFFu);
    EXPECT_EQ(this->Pixel(1599, 450), 0xFFFFFFFFu);
    EXPECT_EQ(this->Pixel(1600, 450), 0xFF000000u) << "not stretched to the window";
    this->renderer.RemoveRenderObject(&surface);
    surface.Destroy();
}

// An edit that breaks one program of the shader text, and the line the renderer must log for it.
struct BrokenShaderCase {
    const char* name;
    const char* replace;  // a piece of the shader text
    const char* with;
    const char* line;  // the renderer's own line
};

void PrintTo(const BrokenShaderCase& c, std::ostream* out) { *out << c.name; }

// The text is compiled during Create, so swapping it beforehand is enough to make Create fail.
// Each case expects two lines in order, the compiler's message and then the renderer's, and no
// frame texture or view.
TYPED_TEST(Dx1xTest, BrokenShaderTextFailsCreateWithTheCompilersMessage) {
    static const BrokenShaderCase cases[] = {
        {"VS", "output.Tex = input.Tex;", "output.Tex = input.Pos;", "Unable to compile vertex shader ('VS')."},
        {"PS", "return txDiffuse[0].Sample(samLinear, input.Tex);\n}", "return input.Tex;\n}",
         "Cannot compile pixel shader ('PS')"},
        {"MultiTexPS", "* txDiffuse[1]", "* txDiffuse[2]", "Cannot compile pixel shader ('MultiTexPS')"},
    };
    ASSERT_TRUE(this->renderer.Init(this->config));
    for (const BrokenShaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the intact text each time, so the previous round's edit is gone.
        std::string text = this->shaderText;
        const size_t at = text.find(c.replace);
        // Stops the test when the shader text no longer contains the piece; otherwise the unbroken
        // text would be compiled.
        ASSERT_NE(at, std::string::npos);
        ShaderSource_DX1x() = text.replace(at, std::strlen(c.replace), c.with);
        this->log.Clear();
        // Only ERROR lines pass: the compiler's message is one.
        const int level = Logger::Instance().level;
        Logger::Instance().level = LogLevelError;
        typename TestFixture::Surface surface(this->renderer);
        EXPECT_FALSE(surface.Create(640, 480));
        // Restored before any ASSERT can leave the test, so the raised level does not outlast it.
        Logger::Instance().level = level;
        const auto lines = this->log.Lines();
        // Fatal, because the next checks index both lines.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("): error: "), std::string::npos) << lines[0];
        EXPECT_NE(lines[1].find(c.line), std::string::npos) << lines[1];
        EXPECT_EQ(surface.FrameTexture(), nullptr) << "nothing after the failed step";
        EXPECT_EQ(surface.FrameView(), nullptr);
        surface.Destroy();
    }
}

// A device call made to fail and the line Create must log when it does.
struct FailingStepCase {
    const char* name;
    dx1x::Call call;
    const char* line;
};

// The hook sees each call by kind and fails those of the chosen kind. Create has to return false
// and log that step's line once, and Destroy must cope with the half-built surface.
TYPED_TEST(Dx1xTest, FailingObjectCreationEndsCreateAtItsStep) {
    static const FailingStepCase cases[] = {
        {"VertexShader", dx1x::Call::CreateVertexShader, "Unable to create vertex shader"},
        {"InputLayout", dx1x::Call::CreateInputLayout, "Unable to create input layout"},
        {"PixelShader", dx1x::Call::CreatePixelShader, "Cannot create pixel shader"},
        {"VertexBuffer", dx1x::Call::CreateBuffer, "Unable to create vertex buffer"},
        {"FrameTexture", dx1x::Call::CreateTexture2D, "Failed to create 2D texture"},
        {"Sampler", dx1x::Call::CreateSamplerState, "Unable to create sampler state"},
        {"FrameView", dx1x::Call::CreateShaderResourceView, "Failed to create shader resource view"},
    };
    ASSERT_TRUE(this->MakeVignette());
    // Init runs before a hook is set, because it makes textures and views itself and would fail on
    // some of the same calls.
    ASSERT_TRUE(this->renderer.Init(this->config));
    for (const FailingStepCase& c : cases) {
        SCOPED_TRACE(c.name);
        dx1x::SetFailureHook([&](dx1x::Call call, int) { return call == c.call ? dx1x::E_FAIL : dx1x::S_OK; });
        this->log.Clear();
        typename TestFixture::Surface surface(this->renderer);
        EXPECT_FALSE(surface.Create(64, 48));
        EXPECT_EQ(this->log.Count(c.line), 1);
        surface.Destroy();
    }
    // The second pixel program has a line of its own.
    dx1x::SetFailureHook([](dx1x::Call call, int earlier) {
        // The second argument counts earlier calls of the same kind: 0 lets the first pixel
        // program through, 1 fails the second.
        return call == dx1x::Call::CreatePixelShader && earlier == 1 ? dx1x::E_FAIL : dx1x::S_OK;
    });
    typename TestFixture::Surface surface(this->renderer);
    EXPECT_FALSE(surface.Create(64, 48));
    EXPECT_EQ(this->log.Count("Cannot create MT pixel shader"), 1);
    surface.Destroy();
}

// Both objects still set topology, stride and offset when rendered without Create, but with no
// vertex shader bound they must not issue a draw.
TYPED_TEST(Dx1xTest, RenderBeforeCreateBindsGeometryAndDrawsNothing) {
    ASSERT_TRUE(this->renderer.Init(this->config));
    typename TestFixture::Surface surface(this->renderer);
    typename TestFixture::Picture picture(this->renderer);
    this->renderer.AddRenderObject(&surface);
    this->renderer.AddRenderObject(&picture);
    this->Frame();
    EXPECT_EQ(this->Context()->BoundTopology(), dx1x::D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(this->Context()->BoundStride(), 20u);
    EXPECT_EQ(this->Context()->BoundOffset(), 0u);
    EXPECT_EQ(this->Context()->BoundVertexShader(), nullptr);
    EXPECT_EQ(this->Context()->DrawsDone(), 0);
    this->renderer.RemoveRenderObject(&surface);
    this->renderer.RemoveRenderObject(&picture);
}

TYPED_TEST(Dx1xTest, CompileLogLineOnlyInDirect3D10) {
    ASSERT_TRUE(this->MakeVignette());
    ASSERT_TRUE(this->renderer.Init(this->config));
    // Two surfaces show that the line comes with each Create and not once per renderer.
    for (int i = 0; i < 2; ++i) {
        typename TestFixture::Surface surface(this->renderer);
        ASSERT_TRUE(surface.Create(64, 48));
        surface.Destroy();
    }
    const bool ten = std::is_same<TypeParam, Dx10Api>::value;
    EXPECT_EQ(this->log.Count("Trying to compile shaders:"), ten ? 2 : 0);
    // The two builds differ here as well: LoadShaders answers false in Direct3D 10 and true in
    // Direct3D 11.
    EXPECT_EQ(this->renderer.GetShaderManager()->LoadShaders(), !ten);
    EXPECT_EQ(this->renderer.GetVideoFrameFormat(), 1);
}

// A frame size, how far the byte count told to UploadFrame is off, and what should come of it.
struct UploadCase {
    const char* name;
    int width;
    int height;
    long sizeDelta;       // bytes beyond width x height x 4
    int copiedRows;       // rows that reach the texture
    const char* warning;  // "" = none
};

// When the texture's rows are longer than the frame's, as with 400 bytes in 512, the rows cannot
// be copied as one block. Each of the two layouts has its own numbered warning, and either way a
// frame one byte short is dropped whole.
TYPED_TEST(Dx1xTest, UploadCopiesWholeFramesAndDropsShortOnes) {
    // Rows of 100 pixels lie in 512-byte rows of the texture, rows of 64 in
    // rows of their own size.
    static const UploadCase cases[] = {
        {"WidePitchExact", 100, 10, 0, 10, ""},
        {"WidePitchOneShort", 100, 10, -1, 0, "Inconsistent Data in Movie frame (1) -> DROPPED"},
        {"SamePitchExact", 64, 4, 0, 4, ""},
        {"SamePitchShort", 64, 4, -1, 0, "Inconsistent Data in Movie frame (2) -> DROPPED"},
        {"SamePitchLonger", 64, 4, 100, 4, ""},
    };
    ASSERT_TRUE(this->renderer.Init(this->config));
    for (const UploadCase& c : cases) {
        SCOPED_TRACE(c.name);
        typename TestFixture::Surface surface(this->renderer);
        ASSERT_TRUE(surface.Create(c.width, c.height));
        const size_t exact = static_cast<size_t>(c.width) * c.height * 4;
        // A negative delta does not shrink the buffer: only the size passed on is short, and the
        // comparison below still reads all the rows.
        std::vector<uint8_t> frame(exact + std::max<long>(0, c.sizeDelta));
        // Bytes run from 1 to 251 and are never 0, so a filled row differs from a blank one. The
        // period of 251 divides neither row size, so neighbouring rows differ too and a misplaced
        // row shows.
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(1 + i % 251);
        this->log.Clear();
        // True even for a dropped frame; the log line is the only sign of it. For 64 x 4 pixels
        // one byte short, the size passed is 1023 instead of 1024.
        EXPECT_TRUE(surface.UploadFrame(frame.data(), exact + c.sizeDelta));
        if (*c.warning != '\0') {
            EXPECT_EQ(this->log.Count(c.warning), 1);
        } else {
            EXPECT_TRUE(this->log.Lines().empty());
        }
        // Read row by row from the software texture, so the padding at the end of longer rows is
        // not compared.
        const swd3d::Surface* level = surface.FrameTexture()->Core()->Level(0);
        for (int y = 0; y < c.height; ++y)
            EXPECT_EQ(std::memcmp(level->Row(y), &frame[static_cast<size_t>(y) * c.width * 4], c.width * 4) == 0,
                      y < c.copiedRows)
                << "row " << y;
        surface.Destroy();
        EXPECT_FALSE(surface.UploadFrame(frame.data(), exact)) << "no frame texture";
    }
}

// --- Renderer -------------------------------------------------------------------------

TYPED_TEST(Dx1xTest, ResizeRebuildsTheBuffersOnlyForANewSize) {
    // Init builds the buffers once on its own, hence the count of 1 before any Resize.
    this->ui.initialized = false;
    ASSERT_TRUE(this->renderer.Init(this->config));
    EXPECT_EQ(this->log.Count("Renderer_DX successfully created buffers."), 1);
    this->renderer.Resize(1280, 720);
    EXPECT_EQ(this->log.Count("Renderer_DX successfully created buffers."), 1) << "the current size does nothing";
    this->renderer.Resize(1000, 500);
    EXPECT_EQ(this->log.Count("Renderer_DX successfully created buffers."), 2);
    EXPECT_TRUE(this->ui.resizes.empty()) << "only an initialised UI hears of it";
    EXPECT_EQ(this->renderer.GetSwapChain()->BackBuffer().Width(), 1000);
    this->ui.initialized = true;
    this->renderer.Resize(1280, 720);
    // Just one entry: the earlier change to 1000 x 500 came while the UI was not initialised and
    // is not delivered later.
    EXPECT_EQ(this->ui.resizes, (std::vector<std::pair<int, int>>{{1280, 720}}));
    this->Frame();
    EXPECT_EQ(this->headless->PresentedFrames(), 1);
}

// Zero sizes keep the last viewport. One negative side refuses the whole call, so the valid height
// of 600 is not taken over either.
TYPED_TEST(Dx1xTest, ViewportKeepsTheLastSizeAndRefusesNegatives) {
    ASSERT_TRUE(this->renderer.Init(this->config));
    this->renderer.SetViewport(1280, 720);
    this->renderer.SetViewport(0, 0);
    EXPECT_EQ(this->Context()->BoundViewport().width, 1280.0f);
    EXPECT_EQ(this->Context()->BoundViewport().height, 720.0f);
    this->renderer.SetViewport(-1, 600);
    EXPECT_EQ(this->Context()->BoundViewport().width, 1280.0f);
    EXPECT_EQ(this->renderer.GetViewportWidth(), 1280);
    EXPECT_EQ(this->renderer.GetViewportHeight(), 720);
}

// A failing step of the buffer setup. The steps run in the order back buffer, target view, depth
// texture, depth view.
struct BufferStepCase {
    const char* name;
    dx1x::Call call;
    const char* line;
    bool target;  // the render-target view made before the failure stays
};

// After a failed resize, frames are still drawn if the target view exists, even without a depth
// view. With no target the picture is skipped, and the next successful resize brings it back.
TYPED_TEST(Dx1xTest, FailedBufferStepLeavesItsViewsUntilTheNextResize) {
    static const BufferStepCase cases[] = {
        {"BackBuffer", dx1x::Call::GetBuffer, "Renderer_DX failed to get Buffer", false},
        {"TargetView", dx1x::Call::CreateRenderTargetView, "Renderer_DX failed to create render target view", false},
        {"DepthTexture", dx1x::Call::CreateTexture2D, "Renderer_DX failed to create 2d texture", true},
        {"DepthView", dx1x::Call::CreateDepthStencilView, "Renderer_DX failed to created depth stencil view", true},
    };
    const std::string picture = this->folder.Join("red.png");
    ASSERT_EQ(RunCommand({"convert", "-size", "8x8", "xc:#FF0000", "PNG24:" + picture}).exitCode, 0);
    // Renderer and picture are made before the first hook, since their own textures and views
    // would fail as well.
    ASSERT_TRUE(this->renderer.Init(this->config));
    typename TestFixture::Picture texture(this->renderer);
    ASSERT_TRUE(texture.Create(picture, 0, 0));
    this->renderer.AddRenderObject(&texture);
    // Resize ignores the current size, so each attempt needs a new one: 1000 fails, 1001 succeeds,
    // then 1002 and 1003, and so on.
    int size = 1000;
    for (const BufferStepCase& c : cases) {
        SCOPED_TRACE(c.name);
        dx1x::SetFailureHook([&](dx1x::Call call, int) { return call == c.call ? dx1x::E_FAIL : dx1x::S_OK; });
        this->log.Clear();
        this->renderer.Resize(size, 600);
        EXPECT_EQ(this->log.Count(c.line), 1);
        EXPECT_EQ(this->log.Count("Renderer_DX successfully created buffers."), 0);
        // The depth view is the last step, so it is missing whichever step failed.
        EXPECT_EQ(this->renderer.GetDepthStencilView(), nullptr);
        EXPECT_EQ(this->renderer.GetRenderTargetView() != nullptr, c.target);
        const int draws = this->Context()->DrawsDone();
        this->Frame();
        EXPECT_EQ(this->Context()->DrawsDone(), draws + (c.target ? 1 : 0)) << "drawn only into a target";
        dx1x::SetFailureHook(nullptr);
        this->renderer.Resize(size + 1, 600);
        this->Frame();
        // One draw for the recovered frame, plus the one made during the failure when the target
        // had survived.
        EXPECT_EQ(this->Context()->DrawsDone(), draws + (c.target ? 2 : 1));
        EXPECT_EQ(this->Pixel(10, 10), 0xFFFF0000u);
        size += 2;
    }
    this->renderer.RemoveRenderObject(&texture);
    texture.Destroy();
}

// DXGI does not allow a swap chain to be released while full screen, so Shutdown has to switch to
// windowed mode first.
TYPED_TEST(Dx1xTest, FullScreenSwapChainLeavesFullScreenBeforeRelease) {
    this->config.FullScreen = true;
    // The count is shared by the whole process, so the test compares it with its value at the
    // start.
    const int released = dx1x::IDXGISwapChain::ReleasedInFullScreen();
    ASSERT_TRUE(this->renderer.Init(this->config));
    EXPECT_EQ(this->renderer.GetSwapChainDesc().Windowed, 0);
    dx1x::BOOL fullscreen = 0;
    this->renderer.GetSwapChain()->GetFullscreenState(&fullscreen, nullptr);
    EXPECT_TRUE(fullscreen);
    // The width comes from the screen, not from the configured 1280.
    EXPECT_EQ(this->renderer.GetSwapChain()->BackBuffer().Width(), 1920);
    // A refused second Init must leave the first one's objects in place for Shutdown to release.
    EXPECT_FALSE(this->renderer.Init(this->config)) << "the window exists already";
    EXPECT_EQ(this->log.Count("Unable to create OS window"), 1);
    this->renderer.Shutdown();
    EXPECT_EQ(dx1x::IDXGISwapChain::ReleasedInFullScreen(), released);
    EXPECT_EQ(this->renderer.GetDevice(), nullptr);
    EXPECT_EQ(this->renderer.GetWindow(), nullptr);
}

TYPED_TEST(Dx1xTest, ChosenFramesAreCapturedAsPresented) {
    const std::string picture = this->folder.Join("blue.png");
    ASSERT_EQ(RunCommand({"convert", "-size", "8x8", "xc:#1020C0", "PNG24:" + picture}).exitCode, 0);
    ASSERT_TRUE(this->renderer.Init(this->config));
    // Frame numbers start at 1, and the number padded to six digits becomes the file name.
    this->renderer.GetFrameCapture().Configure({2}, this->folder.Join("frames"));
    typename TestFixture::Picture texture(this->renderer);
    ASSERT_TRUE(texture.Create(picture, 0, 0));
    // The first frame has no picture yet, so blue in the capture proves that it holds the second
    // frame or a later one.
    this->Frame();
    this->renderer.AddRenderObject(&texture);
    this->Frame();
    this->Frame();
    EXPECT_FALSE(Exists(this->folder.Join("frames/frame_000001.png")));
    DecodedPicture shot;
    std::string error;
    ASSERT_TRUE(DecodePictureFile(this->folder.Join("frames/frame_000002.png"), {"PNG"}, 3, shot, error)) << error;
    EXPECT_EQ(shot.width, 1280);
    // The window's top left pixel is already blue: the square 8 x 8 picture is stretched over the
    // UI and not letterboxed.
    EXPECT_EQ((std::array<int, 3>{shot.pixels[0], shot.pixels[1], shot.pixels[2]}), (std::array<int, 3>{0x10, 0x20, 0xC0}));
    this->renderer.RemoveRenderObject(&texture);
    texture.Destroy();
}

// Covers an Init that fails at the device and one that fails later, at the buffers. The later
// failure must also release the device it had made.
TYPED_TEST(Dx1xTest, NoDeviceNoRenderer) {
    dx1x::SetFailureHook([](dx1x::Call call, int) {
        return call == dx1x::Call::CreateDevice ? dx1x::E_FAIL : dx1x::S_OK;
    });
    EXPECT_FALSE(this->renderer.Init(this->config));
    EXPECT_EQ(this->log.Count("Unable to create DX rendering device"), 1);
    // Clears what the failed attempt left behind, so that the second Init can get as far as the
    // target view.
    this->renderer.Shutdown();
    dx1x::SetFailureHook([](dx1x::Call call, int) {
        return call == dx1x::Call::CreateRenderTargetView ? dx1x::E_FAIL : dx1x::S_OK;
    });
    EXPECT_FALSE(this->renderer.Init(this->config));
    EXPECT_EQ(this->renderer.GetDevice(), nullptr) << "released after the failed buffers";
}

// --- Pixels ---------------------------------------------------------------------------

TYPED_TEST(Dx1xTest, VideoLetterboxedWithVignetteAndUiOverThenOpaqueAgain) {
    // The file has to exist before Create, or the surface would draw without the vignette.
    ASSERT_TRUE(this->MakeVignette());
    ASSERT_TRUE(this->renderer.Init(this->config));
    ScaleformRenderer_DX1x<TypeParam> adapter(this->renderer);
    SimpleDataHolder<KitRenderConfig> holder;
    ASSERT_TRUE(adapter.Init(&holder));
    this->ui.kit = holder.Get().renderer;
    typename TestFixture::Surface surface(this->renderer);
    ASSERT_TRUE(surface.Create(640, 480));
    surface.SetVignette(true);
    this->renderer.AddRenderObject(&surface);
    // The first three have unequal channels, so swapped quadrants or a swapped red and blue would
    // show.
    const uint32_t quadrants[4] = {0xC83214u, 0x14C832u, 0x3214C8u, 0xC8C8C8u};
    // Half alpha: a frame drawn with blending on would be darker.
    const auto frame = QuadrantFrame(640, 480, quadrants, 0x80);
    // Uploaded once; the second pass draws again from the same texture.
    ASSERT_TRUE(surface.UploadFrame(frame.data(), frame.size()));

    DecodedPicture vignette;
    std::string error;
    ASSERT_TRUE(DecodePictureFile(this->config.Vignette, {"PNG"}, 3, vignette, error)) << error;
    // The UI turns blending on at the end of the first frame. The second frame must match it,
    // which holds only if blending is off again when the video is drawn.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "first frame" : "next frame");
        this->Frame();
        const std::string png = this->folder.Join("dx1x-frame.png");
        ASSERT_TRUE(this->renderer.GetSwapChain()->SaveFramePng(png));
        DecodedPicture shot;
        ASSERT_TRUE(DecodePictureFile(png, {"PNG"}, 3, shot, error)) << error;
        ASSERT_EQ(shot.width, 1280);
        auto pixel = [&](int x, int y) {
            const uint8_t* p = &shot.pixels[(static_cast<size_t>(y) * shot.width + x) * 3];
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        // 640 x 480 in 1280 x 720: 960 x 720 from x = 160, black bars beside.
        EXPECT_EQ(pixel(80, 360), (std::array<int, 3>{0, 0, 0}));
        EXPECT_EQ(pixel(1200, 100), (std::array<int, 3>{0, 0, 0}));
        // The centres of the quadrants of the 960 x 720 picture: 160 + 240 = 400 and 160 + 720 =
        // 880 across, 180 and 540 down.
        const int centres[4][2] = {{400, 180}, {880, 180}, {400, 540}, {880, 540}};
        for (int q = 0; q < 4; ++q) {
            const int x = centres[q][0], y = centres[q][1];
            // The pixel's centre as a fraction of the video quad. For 400, 180 in the 320 x 180
            // vignette, u = 240.5 / 960 gives column 80 and v = 180.5 / 720 gives row 45.
            const double u = (x + 0.5 - 160) / 960.0, v = (y + 0.5) / 720.0;
            // Clamped to the last column, so a fraction of 1 would not read past the row.
            const int vx = std::min(vignette.width - 1, static_cast<int>(u * vignette.width));
            const int vy = std::min(vignette.height - 1, static_cast<int>(v * vignette.height));
            const uint8_t* shade = &vignette.pixels[(static_cast<size_t>(vy) * vignette.width + vx) * 3];
            const std::array<int, 3> colour{static_cast<int>((quadrants[q] >> 16) & 0xFF),
                                            static_cast<int>((quadrants[q] >> 8) & 0xFF),
                                            static_cast<int>(quadrants[q] & 0xFF)};
            const auto shown = pixel(x, y);
            // The vignette multiplies each channel: 200 under a shade of 128 gives about 100. The
            // tolerance of 2 covers rounding and texture sampling.
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(shown[c], colour[c] * shade[c] / 255.0, 2.0) << "quadrant " << q << " channel " << c;
        }
        // The UI rectangle (white at half alpha) over the bar and over the video.
        for (const int c : pixel(100, 640)) EXPECT_NEAR(c, 128, 2);
        // Here the rectangle lies over the lower left quadrant, whose dimmed green adds a little
        // to the 128 from the white.
        EXPECT_GT(pixel(300, 640)[1], 128);
    }
    EXPECT_EQ(this->Context()->BoundBlendState(), nullptr) << "the kit leaves blending off";

    // The surface and the kit go while the renderer still lives; its shutdown follows in TearDown.
    this->renderer.RemoveRenderObject(&surface);
    surface.Destroy();
    adapter.Shutdown();
    this->ui.kit.reset();
}

}  // namespace
