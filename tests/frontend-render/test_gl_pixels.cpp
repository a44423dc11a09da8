// The OpenGL backend in an offscreen window (llvmpipe): pictures, video
// surfaces with letterboxing and the vignette, the render-object list, frame
// capture. Colours are read back from the frame before the swap.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "FileSystem.h"
#include "ImageLibrary.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/WindowInterface.h"
#include "frontend/render/Renderer.h"
#include "frontend/window/Renderer_GL_Win.h"
#include "support/FrontEndTest.h"
#include "support/GlPixelsTest.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "support/WideDesktopWindow.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// Draws through the OpenGL renderer and compares points of the finished frame with expected
// colours. Most drawing tests follow one path: make a small picture with ImageMagick's convert or
// a raw RGB frame, upload it, add it to the renderer's list, call DrawFrame, then probe with At
// and Near. At reads the frame that DrawFrame last kept, so the drawing has to come first. The
// list is given plain pointers, so a test takes its object out before destroying it. Renderer,
// config and the frame's width and height come from the base fixture.
struct Rgb {
    int r, g, b;
};

::testing::AssertionResult Near(const Rgb& got, const Rgb& want, int tolerance = 3) {
    // Each channel is judged by itself: with a tolerance of 3, (126,130,128) passes for
    // (128,128,128), but one channel off by 4 fails however close the others are.
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got (" << got.r << "," << got.g << "," << got.b << ") want (" << want.r
                                         << "," << want.g << "," << want.b << ")";
}

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0};

// Paints nothing and counts its calls, which shows how often the list reached it in a frame
// without touching the pixels under test.
class CountingObject : public RenderObject {
public:
    void Render(uint64_t, uint64_t, UserData*) override { ++renders; }
    int renders = 0;
};

class GLPixels : public GlPixelsTest {
protected:
    // Draws one frame and keeps it for reading (no swap).
    void DrawFrame() {
        renderer.BeginFrame();
        // Naming Renderer_GL switches virtual dispatch off, so an override in a derived class is
        // not run. The fixed time of 1000 and step of 16 keep the picture independent of the
        // clock.
        renderer.Renderer_GL::Render(1000, 16);
        ReadFrame();
    }
    Rgb At(int x, int y) const {
        // The first three bytes are red, green and blue. y counts from the top, which the tests
        // with different upper and lower halves depend on.
        const uint8_t* p = PixelAt(x, y);
        return Rgb{p[0], p[1], p[2]};
    }
    // Puts the output path last, as convert expects, and lets the extension of the name choose the
    // file format. A failed run marks the test as failed, but the path is still returned.
    std::string MakePicture(const std::string& name, const std::vector<std::string>& convertArgs) {
        std::vector<std::string> argv{"convert"};
        argv.insert(argv.end(), convertArgs.begin(), convertArgs.end());
        argv.push_back(dir.Join(name));
        EXPECT_EQ(RunCommand(argv).exitCode, 0);
        return dir.Join(name);
    }
    std::unique_ptr<MovieSurface2D> Surface(int w, int h) {
        std::unique_ptr<MovieSurface2D> surface(CreateMovieSurface2D());
        // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, so they do not
        // compile in a function that returns one.
        EXPECT_TRUE(surface->Create(w, h));
        return surface;
    }
    // A frame of four quadrants: red, green above; blue, white below.
    static std::vector<uint8_t> Quadrants(int w, int h) {
        // Rows are packed with no padding, three bytes a pixel. The cast comes before the products
        // so that they are worked out in size_t and not in int.
        std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 3);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The halves use integer division: at 1920x1080 rows 0..539 are the upper half and
                // columns 0..959 the left one. With an odd size the extra row or column goes to
                // the lower or right part.
                const Rgb c = y < h / 2 ? (x < w / 2 ? kRed : kGreen) : (x < w / 2 ? kBlue : kWhite);
                uint8_t* p = &frame[(static_cast<size_t>(y) * w + x) * 3];
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
            }
        }
        return frame;
    }

    // Holds the files of MakePicture until the test object is destroyed, so the returned paths
    // stay good for the whole test.
    TempDir dir;
};

TEST(AspectScale, LargerFactorBecomesOne) {
    struct Case {
        int tw, th, cw, ch;
        float sx, sy;
    };
    // The first pair is the area drawn into, the second the picture. A 720x576 picture in 1280x720
    // keeps its full height and takes 1.25 / 1.7778 = 0.703125 of the width; a 1920x1080 one in a
    // square keeps the width and takes 1 / 1.7778 = 0.5625 of the height. A zero size on either
    // side gives 1 and 1 instead of a division by zero.
    const Case cases[] = {{1280, 720, 1920, 1080, 1.0f, 1.0f},     {1000, 1000, 1920, 1080, 1.0f, 0.5625f},
                          {1280, 720, 720, 576, 0.703125f, 1.0f},  {1280, 1024, 1920, 1080, 1.0f, 0.703125f},
                          {0, 0, 1920, 1080, 1.0f, 1.0f},          {1280, 720, 0, 0, 1.0f, 1.0f}};
    for (const Case& c : cases) {
        const auto scale = ComputeAspectScale(c.tw, c.th, c.cw, c.ch);
        EXPECT_FLOAT_EQ(scale.first, c.sx) << c.tw << "x" << c.th << " " << c.cw << "x" << c.ch;
        EXPECT_FLOAT_EQ(scale.second, c.sy) << c.tw << "x" << c.th << " " << c.cw << "x" << c.ch;
    }
}

TEST_F(GLPixels, WindowIsClampedToTheOffscreenDesktopAtSixteenByNine) {
    WindowInterface* window = renderer.GetWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetWidth(), 1024);
    // 1024 * 9 / 16 = 576: the height follows from the clamped width.
    EXPECT_EQ(window->GetHeight(), 576);
    EXPECT_TRUE(window->IsShown());
    EXPECT_TRUE(window->IsActive());
    EXPECT_EQ(renderer.GetVideoFrameFormat(), 0);
    // A second Init while the window exists is refused.
    EXPECT_FALSE(renderer.Init(config));
}

TEST_F(GLPixels, PictureFillsTheViewportTopRowFirst) {
    // Two 32x16 blocks side by side, with a 64x16 block below them, make a 64x32 picture. At 2:1
    // it would leave 32 black rows above and below in 1024x576 if its shape were kept, so colour
    // five pixels from each corner shows that a texture is stretched. Lime is used because it is
    // the full (0,255,0); convert's green is darker.
    const std::string png = MakePicture("halves.png", {"-size", "32x16", "xc:red", "xc:blue", "+append",
                                                       "(", "-size", "64x16", "xc:lime", ")", "-append"});
    std::unique_ptr<Texture2D> texture(CreateTexture2D());
    ASSERT_TRUE(texture->Create(png, 0, 0));
    renderer.AddRenderObject(texture.get());
    DrawFrame();
    EXPECT_TRUE(Near(At(5, 5), kRed));
    EXPECT_TRUE(Near(At(width - 5, 5), kBlue));
    EXPECT_TRUE(Near(At(5, height - 5), kGreen));
    EXPECT_TRUE(Near(At(width - 5, height - 5), kGreen));
    renderer.RemoveRenderObject(texture.get());
    texture->Destroy();
}

TEST_F(GLPixels, LoadImageKnowsPngAndJpegAndLogsFailures) {
    LogCapture log;
    const std::string png = MakePicture("a.png", {"-size", "4x3", "xc:red"});
    const std::string jpg = MakePicture("a.jpg", {"-size", "4x3", "xc:red"});
    // With 1 the picture comes back at three bytes a pixel, 4 * 3 * 3 = 36 in all; with 0, as for
    // the JPEG below, at four, although JPEG stores no alpha. The source type is 1 for PNG and 2
    // for JPEG.
    std::unique_ptr<Image> image(LoadImage(png, 1));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetSourceType(), 1);
    EXPECT_EQ(image->GetWidth(), 4);
    EXPECT_EQ(image->GetHeight(), 3);
    EXPECT_EQ(image->GetDataSize(), 4u * 3u * 3u);
    image.reset(LoadImage(jpg, 0));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetSourceType(), 2);
    EXPECT_EQ(image->GetBytesPerPixel(), 4);

    EXPECT_EQ(LoadImage("", 1), nullptr);
    EXPECT_TRUE(log.Contains("Unable to load image - missing filename"));
    // The GIF is a well-formed picture, so this refusal is about the format and not about damaged
    // data.
    const std::string gif = MakePicture("a.gif", {"-size", "4x3", "xc:red"});
    EXPECT_EQ(LoadImage(gif, 1), nullptr);
    EXPECT_TRUE(log.Contains("Unable to load image '" + gif + "'"));
    std::unique_ptr<Texture2D> texture(CreateTexture2D());
    EXPECT_FALSE(texture->Create(dir.Join("missing.png"), 0, 0));
    EXPECT_TRUE(log.Contains("Unable to create texture from file '" + dir.Join("missing.png") + "'"));
}

TEST_F(GLPixels, WideFrameOnAFullScreenOfTwelveEightyByTenTwentyFourGetsBarsAboveAndBelow) {
    // Init is refused while a window exists, so the fixture's window has to go first. The factory
    // is set before Init because Init is what creates the window.
    renderer.Shutdown();
    renderer.SetWindowFactory([] { return new WideDesktopWindow(WindowMode::GL, 1280, 1024); });
    config.FullScreen = true;
    ASSERT_TRUE(renderer.Init(config));
    ASSERT_EQ(renderer.GetWindow()->GetWidth(), 1280);
    ASSERT_EQ(renderer.GetWindow()->GetHeight(), 1024);
    auto surface = Surface(1920, 1080);
    const auto frame = Quadrants(1920, 1080);
    ASSERT_TRUE(surface->UploadFrame(frame.data(), frame.size()));
    renderer.AddRenderObject(surface.get());
    DrawFrame();
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 1024);
    // The quad is 0.703125 * 1024 = 720 rows high, centred: rows 152..871.
    EXPECT_TRUE(Near(At(640, 146), kBlack));
    // The black points lie six rows outside the picture (152 - 6 and 871 + 6), the coloured ones
    // six rows inside, so blending along the edge cannot decide the result.
    EXPECT_TRUE(Near(At(640, 877), kBlack));
    EXPECT_TRUE(Near(At(10, 158), kRed));
    EXPECT_TRUE(Near(At(1270, 158), kGreen));
    EXPECT_TRUE(Near(At(10, 865), kBlue));
    EXPECT_TRUE(Near(At(1270, 865), kWhite));
    auto* gl = dynamic_cast<MovieSurface2D_GL*>(surface.get());
    ASSERT_NE(gl, nullptr);
    // The same factors as the 1280x1024 row of the AspectScale test, here read from the surface
    // after it was drawn.
    EXPECT_FLOAT_EQ(gl->GetScaleX(), 1.0f);
    EXPECT_FLOAT_EQ(gl->GetScaleY(), 0.703125f);
    renderer.RemoveRenderObject(surface.get());
    surface->Destroy();
}

TEST_F(GLPixels, LetterboxFollowsTheViewportAfterAResize) {
    auto surface = Surface(1920, 1080);
    const auto frame = Quadrants(1920, 1080);
    ASSERT_TRUE(surface->UploadFrame(frame.data(), frame.size()));
    renderer.AddRenderObject(surface.get());
    DrawFrame();
    EXPECT_TRUE(Near(At(3, 3), kRed));  // 16:9 in 16:9: no bars
    // Nothing is uploaded again, so the new bars come from the viewport alone. In 512x512 the
    // picture is 512 * 9 / 16 = 288 rows high and starts at row 256 - 144 = 112: row 3 is in the
    // bar, row 115 just inside the picture.
    renderer.Resize(512, 512);
    DrawFrame();
    EXPECT_TRUE(Near(At(256, 3), kBlack));
    EXPECT_TRUE(Near(At(3, 256 - 144 + 3), kRed));
    renderer.RemoveRenderObject(surface.get());
    surface->Destroy();
}

TEST_F(GLPixels, FrameThreePixelsWideKeepsItsColumns) {
    auto surface = Surface(3, 2);
    // A row is 3 * 3 = 9 bytes, which is no multiple of four. At OpenGL's default unpack alignment
    // of 4 the second row would be read from byte 12 and not from byte 9, and its colours would
    // shift. Both rows are red, green, blue.
    const uint8_t frame[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    ASSERT_TRUE(surface->UploadFrame(frame, sizeof frame));
    renderer.AddRenderObject(surface.get());
    DrawFrame();
    // 3:2 in 1024x576: 864 pixels wide, centred from x = 80.
    EXPECT_TRUE(Near(At(40, 288), kBlack));
    // Each column is 864 / 3 = 288 pixels wide, so x = 180, 512 and 844 fall in the first, second
    // and third. The tolerance of 20 leaves room for blending between the enlarged columns.
    EXPECT_TRUE(Near(At(80 + 100, 288), kRed, 20));
    EXPECT_TRUE(Near(At(512, 288), kGreen, 20));
    EXPECT_TRUE(Near(At(80 + 864 - 100, 288), kBlue, 20));
    renderer.RemoveRenderObject(surface.get());
    surface->Destroy();
}

TEST_F(GLPixels, UploadOfTheWrongSizeIsRefused) {
    auto surface = Surface(16, 9);
    // The right size is 16 * 9 * 3 = 432 bytes. One byte less, four bytes a pixel (576) and a null
    // pointer with the right size are each refused; the last upload shows that the surface is
    // still usable afterwards.
    std::vector<uint8_t> frame(16 * 9 * 3, 200);
    EXPECT_FALSE(surface->UploadFrame(frame.data(), frame.size() - 1));
    std::vector<uint8_t> rgba(16 * 9 * 4, 200);
    EXPECT_FALSE(surface->UploadFrame(rgba.data(), rgba.size()));
    EXPECT_FALSE(surface->UploadFrame(nullptr, frame.size()));
    EXPECT_TRUE(surface->UploadFrame(frame.data(), frame.size()));
    surface->Destroy();
}

TEST_F(GLPixels, HalfGreyVignetteHalvesTheColourAndAMissingOneChangesNothing) {
    // The path is set before the surface is made, and the second half makes a new surface for its
    // own path, so the test does not depend on when the file is read.
    config.Vignette = MakePicture("grey.png", {"-size", "8x8", "xc:rgb(128,128,128)"});
    auto surface = Surface(16, 9);
    std::vector<uint8_t> white(16 * 9 * 3, 255);
    ASSERT_TRUE(surface->UploadFrame(white.data(), white.size()));
    renderer.AddRenderObject(surface.get());
    DrawFrame();
    EXPECT_TRUE(Near(At(512, 288), kWhite));  // flag off
    surface->SetVignette(true);
    EXPECT_TRUE(surface->HasVignette());
    DrawFrame();
    // The vignette is multiplied into the picture: 255 * 128 / 255 = 128.
    EXPECT_TRUE(Near(At(512, 288), Rgb{128, 128, 128}));
    renderer.RemoveRenderObject(surface.get());
    surface->Destroy();

    config.Vignette = dir.Join("missing.png");
    auto plain = Surface(16, 9);
    ASSERT_TRUE(plain->UploadFrame(white.data(), white.size()));
    plain->SetVignette(true);
    renderer.AddRenderObject(plain.get());
    DrawFrame();
    // The flag is on but there is no file to load: the picture has to stay white, not turn black
    // or vanish.
    EXPECT_TRUE(Near(At(512, 288), kWhite));
    renderer.RemoveRenderObject(plain.get());
    plain->Destroy();
}

TEST_F(GLPixels, ObjectsDrawInOrderHiddenOnesAreSkippedAndRemovalTakesOneEntry) {
    const std::string red = MakePicture("red.png", {"-size", "4x4", "xc:red"});
    const std::string blue = MakePicture("blue.png", {"-size", "4x4", "xc:blue"});
    std::unique_ptr<Texture2D> first(CreateTexture2D()), second(CreateTexture2D());
    ASSERT_TRUE(first->Create(red, 0, 0));
    ASSERT_TRUE(second->Create(blue, 0, 0));
    CountingObject counter;
    renderer.AddRenderObject(first.get());
    renderer.AddRenderObject(second.get());
    renderer.AddRenderObject(&counter);
    renderer.AddRenderObject(&counter);
    DrawFrame();
    // Both textures fill the viewport, so the later one in the list hides the earlier: blue here,
    // and red once the second is invisible.
    EXPECT_TRUE(Near(At(10, 10), kBlue));
    EXPECT_EQ(counter.renders, 2);

    second->SetVisible(false);
    // Takes out one of the two entries, so the next frame adds a single call, 2 + 1 = 3. The list
    // then holds three entries as well: both textures, since an invisible object stays listed, and
    // one counter.
    renderer.RemoveRenderObject(&counter);
    DrawFrame();
    EXPECT_TRUE(Near(At(10, 10), kRed));
    EXPECT_EQ(counter.renders, 3);
    EXPECT_EQ(renderer.GetRenderObjects().size(), 3u);

    // The counter lives on the stack, so its last entry must leave the list before the test
    // returns.
    renderer.RemoveRenderObject(&counter);
    renderer.RemoveRenderObject(&counter);  // absent: nothing
    renderer.RemoveRenderObject(second.get());
    renderer.RemoveRenderObject(first.get());
    EXPECT_TRUE(renderer.GetRenderObjects().empty());
    first->Destroy();
    second->Destroy();
}

TEST_F(GLPixels, ResizeToTheSameSizeReachesTheUIOnce) {
    TestContext context;
    RecordingUI ui;
    context.ui = &ui;
    renderer.Resize(800, 450);
    renderer.Resize(800, 450);
    // From here on the viewport still changes, but the UI is not told. Together with the dropped
    // repeat of 800x450 that leaves one entry in resizes.
    ui.initialized = false;
    renderer.Resize(640, 360);
    ASSERT_EQ(ui.resizes.size(), 1u);
    EXPECT_EQ(ui.resizes[0], std::make_pair(800, 450));
    EXPECT_EQ(renderer.GetViewportWidth(), 640);
    renderer.SetViewport(0, 0);  // keeps the size
    EXPECT_EQ(renderer.GetViewportWidth(), 640);
    EXPECT_EQ(renderer.GetViewportHeight(), 360);
}

TEST_F(GLPixels, ChosenFramesAreCapturedAsPngBeforeTheSwap) {
    const std::string png = MakePicture("blue.png", {"-size", "4x4", "xc:blue"});
    std::unique_ptr<Texture2D> texture(CreateTexture2D());
    ASSERT_TRUE(texture->Create(png, 0, 0));
    renderer.AddRenderObject(texture.get());
    // Frames are counted from 1, so 2 is the second pass of the loop below. The test does not make
    // the folder itself; the capture has to.
    renderer.GetFrameCapture().Configure({2}, dir.Join("frames"));
    for (int i = 0; i < 3; ++i) {
        renderer.BeginFrame();
        renderer.Render(1000 + i * 16, 16);
    }
    EXPECT_FALSE(IsValidFile(dir.Join("frames/frame_000001.png")));
    EXPECT_FALSE(IsValidFile(dir.Join("frames/frame_000003.png")));
    DecodedPicture picture;
    std::string error;
    ASSERT_TRUE(DecodePictureFile(dir.Join("frames/frame_000002.png"), {"PNG"}, 3, picture, error)) << error;
    EXPECT_EQ(picture.width, 1024);
    EXPECT_EQ(picture.height, 576);
    // Bytes 0 and 2 are red and blue of the first pixel, so a file with the two swapped would
    // fail.
    EXPECT_EQ(picture.pixels[0], 0);
    EXPECT_EQ(picture.pixels[2], 255);
    renderer.RemoveRenderObject(texture.get());
    texture->Destroy();
}

}  // namespace
