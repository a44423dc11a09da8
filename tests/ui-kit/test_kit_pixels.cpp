// The GL kit renderer in an offscreen window: rectangles and texts of a
// movie's screen over what was drawn before (transparent stage), and clicks
// hit-tested in stage coordinates through the viewport.
#include <gtest/gtest.h>
#include <GL/gl.h>

#include <memory>

#include "frontend/common/ApplicationConfig.h"
#include "frontend/kit/CallRecorder.h"
#include "frontend/kit/DrawText.h"
#include "frontend/kit/KitEvent.h"
#include "frontend/kit/KitRenderer_GL.h"
#include "frontend/kit/Movie.h"
#include "frontend/kit/ScriptedMovie.h"
#include "support/GlPixelsTest.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// Draws scripted movies with the GL renderer into an offscreen window and checks them by reading
// pixels back and by noting which methods a click makes the movie call. The fixture readies fonts,
// renderer and loader; a test then loads its movie from JSON, sets the viewport, and draws or
// sends events. Stage coordinates reach the window through that viewport, so expected pixels and
// click points follow from its scale. The movie's calls arrive by name in a list that the click
// test compares in order.
class Program : public ExternalInterface {
public:
    void Callback(MovieView*, const std::string& method, const UiValue*, unsigned) override { calls.push_back(method); }
    std::vector<std::string> calls;
};

class KitPixels : public GlMoviePixelsTest {
protected:
    void SetUp() override {
        // A failing ASSERT in the base SetUp leaves just that function; the wrapper makes this one
        // stop as well.
        ASSERT_NO_FATAL_FAILURE(GlMoviePixelsTest::SetUp());
        fonts = SystemFontProvider::Create();
        ASSERT_TRUE(fonts) << "fontconfig finds no font";
        kit = std::make_shared<KitRenderer_GL>(fonts);
        loader.SetRenderer(kit);
        loader.SetRecorder(recorder);
        loader.SetExternalInterface(&program);
    }
    void LoadMovie(const std::string& json) {
        ASSERT_TRUE(WriteFile(dir.Join("movie.gfx"), json));
        auto definition = loader.CreateMovie(dir.Join("movie.gfx"), 0);
        ASSERT_TRUE(definition);
        view = definition->CreateInstance();
        // With alpha 0 the movie's own background is left out; otherwise the "#FF000080" of the
        // first test would tint the green that IsGreen looks for.
        view->SetBackgroundAlpha(0);
    }
    // Pixels are read as red, green, blue. The margins of 10 allow for small rounding but not for
    // a blend with another colour.
    bool IsGreen(int x, int y) const {
        const uint8_t* p = PixelAt(x, y);
        return p[0] < 10 && p[1] > 245 && p[2] < 10;
    }
    bool IsRed(int x, int y) const {
        const uint8_t* p = PixelAt(x, y);
        return p[0] > 245 && p[1] < 10 && p[2] < 10;
    }

    TempDir dir;
    std::shared_ptr<SystemFontProvider> fonts;
    std::shared_ptr<CallRecorder> recorder = std::make_shared<CallRecorder>();
    Program program;
};

TEST_F(KitPixels, RectangleAndTextOverATransparentStage) {
    // Stage 512x288 shown at 1024x576 from the window's top left: scale 2.
    LoadMovie(R"({"stage": {"width": 512, "height": 288}, "background": "#FF000080", "screen": "s", "screens": {"s": [
        {"id": "box", "type": "rect", "x": 50, "y": 40, "w": 100, "h": 60, "color": "#FF0000"},
        {"id": "label", "type": "text", "x": 200, "y": 150, "w": 200, "h": 60, "text": "ZORVA HELLO",
         "size": 40, "color": "#FFFFFF"}]}})");
    view->SetViewport(1024, 576, 0, 0, 1024, 576);
    DrawMovieFrame();
    // At scale 2 the box covers 100..300 x 80..200 in the window. The probes lie 10 and 4 pixels
    // inside two opposite corners, then 6 pixels outside, clear of the edges.
    EXPECT_TRUE(IsRed(100 + 10, 80 + 10));
    EXPECT_TRUE(IsRed(300 - 4, 200 - 4));
    EXPECT_TRUE(IsGreen(100 - 6, 80 + 10));
    EXPECT_TRUE(IsGreen(300 + 6, 200 + 6));
    // Text: light pixels only inside its rectangle (400..800 x 300..420).
    int inside = 0, outside = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = PixelAt(x, y);
            // Pure red and pure green each have channels near 0, so neither the box nor the
            // backdrop passes as light; only text does.
            if (!(p[0] > 128 && p[1] > 128 && p[2] > 128)) continue;
            if (x >= 400 && x < 800 && y >= 300 && y < 420) {
                ++inside;
            } else {
                ++outside;
            }
        }
    }
    EXPECT_GT(inside, 200);
    EXPECT_EQ(outside, 0);
    // The one texture belongs to the text; the rectangle adds none.
    EXPECT_EQ(kit->CachedTextures(), 1u);
    DrawMovieFrame();  // the text is not rasterised again
    EXPECT_EQ(kit->CachedTextures(), 1u);
}

TEST_F(KitPixels, ClickHitsTheItemUnderTheStagePointThroughTheViewport) {
    LoadMovie(R"({"stage": {"width": 1280, "height": 720}, "screen": "s", "screens": {"s": [
        {"id": "back", "type": "rect", "x": 0, "y": 0, "w": 1280, "h": 720, "color": "#202020", "onClick": {"call": "Back"}},
        {"id": "play", "type": "rect", "x": 600, "y": 300, "w": 80, "h": 80, "color": "#FF0000", "onClick": {"call": "Play", "args": [1]}}]}})");
    // A viewport at the window's top left, 640x360: stage (640, 340) is window (320, 170).
    view->SetViewport(1024, 576, 0, 0, 640, 360);
    KitEvent click;
    click.type = KitEvent::MouseDown;
    // Both items cover stage (640, 340): "play" spans 600..680 x 300..380 and, being later in the
    // list, wins over "back". At window x 100 the stage point is (200, 340), where only "back"
    // lies.
    click.x = 320;
    click.y = 170;
    view->HandleEvent(click);
    click.x = 100;
    view->HandleEvent(click);
    click.button = 1;  // right button: no click
    view->HandleEvent(click);
    EXPECT_EQ(program.calls, (std::vector<std::string>{"Play", "Back"}));
    const auto invokes = recorder->Entries("invoke");
    ASSERT_EQ(invokes.size(), 2u);
    std::string target;
    invokes[0].GetString("target", target);
    // The recorder names the item by its id with "@" in front.
    EXPECT_EQ(target, "@play");
    std::string name;
    invokes[0].GetString("name", name);
    EXPECT_EQ(name, "onClick");
}

}  // namespace
