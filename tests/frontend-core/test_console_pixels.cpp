// The debug console's strip in real pixels (SDL's offscreen video with
// llvmpipe): drawn after the UI at the top of the window with the log lines
// in its rows, the UI below it untouched; while it is open the keyboard goes
// to it and the movie sees no key, closed again the movie gets the keys.
#include <gtest/gtest.h>
#include <SDL2/SDL_events.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/FrameClock.h"
#include "frontend/common/KeyFocus.h"
#include "frontend/console/CommandProcessor.h"
#include "frontend/console/ConsoleStrip.h"
#include "frontend/console/DebugConsole.h"
#include "frontend/kit/CallRecorder.h"
#include "frontend/kit/DrawText.h"
#include "frontend/kit/KitEvent.h"
#include "frontend/kit/KitRenderer.h"
#include "frontend/render/Renderer.h"
#include "frontend/render/ScaleformRenderer_GL.h"
#include "frontend/ui/ScaleformUI.h"
#include "frontend/ui/TextManager.h"
#include "frontend/window/Renderer_GL_Win.h"
#include "frontend/window/WindowCommon.h"
#include "support/FrontEndTest.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "support/WideDesktopWindow.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// The same size as the movie's stage, so the blue rectangle covers the window and a pixel position
// can be worked out directly from row and column.
constexpr int kWidth = 960;
constexpr int kHeight = 540;
// A blue stage over the whole window.
const char* kBlueMovie = R"({"stage": {"width": 960, "height": 540}, "screen": "s", "screens": {"s": [
    {"id": "fill", "type": "rect", "x": 0, "y": 0, "w": 960, "h": 540, "color": "#2040C0"}]}})";

// The application's part of the key path: keys the window does not keep go
// to the UI as kit events.
class KeyHost : public WindowHost {
public:
    bool IsRunning() override { return true; }
    void Quit() override {}
    // Does nothing while the context has no UI. Characters from 128 up are sent as 0 while the key
    // code still goes through: 'a' arrives as 97, a character of 233 as 0. The holder lives on the
    // stack, so the event is valid only during HandleEvent.
    void OnKey(int virtualKey, unsigned character, bool down, unsigned modifiers) override {
        UserInterface* ui = FrontEndContext::Instance()->GetUI();
        if (!ui) return;
        KitEvent event;
        event.type = down ? KitEvent::KeyDown : KitEvent::KeyUp;
        event.keyCode = static_cast<unsigned>(virtualKey);
        event.asciiCode = static_cast<unsigned char>(character < 128 ? character : 0);
        SimpleRefDataHolder<KitEvent> holder(event);
        ui->HandleEvent(&holder);
    }
};

// The main object's part: released keys offered to the key bindings.
class BindingContext : public TestContext {
public:
    // Answers false until SetUp has stored the processor, so a key released earlier counts as not
    // handled.
    bool OnKeyUp(int key) override { return processor && processor->OnKeyUp(key); }
    CommandProcessor* processor = nullptr;
};

class ConsolePixels : public ::testing::Test {
protected:
    // Order matters. The fake clock and the movie file come first, then the renderer, which has to
    // be initialised before the UI is created on top of it. The console commands come last,
    // because registering them needs an initialised processor.
    void SetUp() override {
        UseOffscreenVideo();
        // The lambda reads the fixture's own now, so time moves only when a test changes it.
        // TearDown has to remove the source before the fixture goes away.
        FrameClock::SetSource([this] { return now; });
        WriteFile(movie, kBlueMovie);
        renderer.SetWindowHost(&keyHost);
        renderer.SetWindowFactory([] { return new WideDesktopWindow(WindowMode::GL, kWidth, kHeight); });
        Renderer::SetInstance(&renderer);
        config.FullScreen = true;
        ASSERT_TRUE(renderer.Init(config));
        SetUIRendererInstance(&uiRenderer);
        host = std::make_unique<ScaleformUI>();
        host->SetRecorder(recorder);
        context.ui = host.get();
        ASSERT_TRUE(host->Init(nullptr, movie));
        host->Start();

        ASSERT_TRUE(processor.Init(config));
        context.processor = &processor;
        ASSERT_TRUE(console.Init("lines=3;buffer=10;commandbuffer=5"));
        ASSERT_TRUE(console.RegisterCommands(processor));
        ASSERT_TRUE(processor.RegisterObjectFunction("ZORVAExtender", "ToggleConsole", &console, &DebugConsole::Toggle));
        // F1 reaches the console in steps: the binding names the alias, the alias names the
        // registered function, and that calls Toggle on this console. Each step needs the one
        // before it, so the order of these calls has to stay.
        ASSERT_TRUE(processor.CreateAlias("ZORVAExtender.ToggleConsole", "ToggleConsole"));
        processor.SetInternal(true);
        ASSERT_TRUE(processor.Bind("F1", "ToggleConsole"));
        processor.SetInternal(false);
    }
    // Runs roughly backwards through SetUp: the console and the UI let go of the renderer before
    // it shuts down, and the instance pointers are cleared before the objects they point to are
    // destroyed.
    void TearDown() override {
        console.Close();
        host->Shutdown();
        host.reset();
        TextManagerSF::Instance().Shutdown();
        SetUIRendererInstance(nullptr);
        renderer.Shutdown();
        Renderer::SetInstance(nullptr);
        FrameClock::SetSource(nullptr);
    }

    // Moves the clock on by 100 before drawing, so the first frame is drawn at 5000100. The buffer
    // is read straight after Render with no EndFrame in between, so the pixels are those just
    // drawn.
    std::vector<uint8_t> Frame() {
        now += 100;
        renderer.BeginFrame();
        renderer.Render(now, 16);
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        EXPECT_TRUE(renderer.ReadBackBuffer(rgba, width, height));
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
        return rgba;
    }
    // Four bytes per pixel: (10, 10) is at byte (10 * 960 + 10) * 4 = 38440. The pointer is into
    // the caller's vector and is valid only as long as that is; x and y must lie inside the
    // window.
    static const uint8_t* At(const std::vector<uint8_t>& rgba, int x, int y) {
        return &rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
    }
    // Pixels of rows top..bottom - 1 that are light grey (text).
    static int TextPixels(const std::vector<uint8_t>& rgba, int top, int bottom) {
        int count = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* p = At(rgba, x, y);
                count += p[0] > 150 && p[1] > 150 && p[2] > 150;
            }
        }
        return count;
    }
    // Hands the event straight to the window instead of SDL's queue, so its effects can be checked
    // as soon as the call returns. Fields not set here, such as the modifiers, are zero.
    void Key(SDL_Keycode sym, SDL_Scancode scancode, bool down) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.sym = sym;
        event.key.keysym.scancode = scancode;
        Window().HandleSdlEvent(event);
    }
    // SDL reports typed characters separately from key presses, so typing a letter takes a Key
    // down, a Text and a Key up. Text longer than the event's fixed buffer is cut.
    void Text(const char* text) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        SDL_strlcpy(event.text.text, text, sizeof(event.text.text));
        Window().HandleSdlEvent(event);
    }
    // Valid only after Init has made the window, and only because the factory's window derives
    // from WindowCommon; otherwise the cast gives null and the dereference fails.
    WindowCommon& Window() { return *dynamic_cast<WindowCommon*>(renderer.GetWindow()); }
    // An entry with both a key and a character counts once. The recorder keeps entries from the
    // whole test, so callers compare two counts instead of expecting a fixed number.
    int KeyInputs() {
        int keys = 0;
        for (const JsonObject& entry : recorder->Entries("input")) keys += entry.HasKey("key") || entry.HasKey("char");
        return keys;
    }

    uint64_t now = 5000000;
    TempAppData appData;
    TempDir dir;
    // Uses dir in its initialiser, so it must stay declared after it: members are initialised in
    // order of declaration.
    std::string movie = dir.Join("movie.gfx");
    ApplicationConfig config;
    KeyHost keyHost;
    BindingContext context;
    LogCapture log;
    Renderer_GL_Win renderer;
    ScaleformRenderer_GL uiRenderer;
    std::shared_ptr<CallRecorder> recorder = std::make_shared<CallRecorder>();
    std::unique_ptr<ScaleformUI> host;
    CommandProcessor processor;
    DebugConsole console;
};

TEST_F(ConsolePixels, TheOpenStripShowsTheLogLinesOverTheTopAndLeavesTheUIBelowAsItWas) {
    const std::vector<uint8_t> before = Frame();
    ASSERT_EQ(At(before, 10, 10)[2], 0xC0) << "the movie fills the window";

    console.Output("first line of the log");
    console.Output("second line");
    console.Output(std::string(400, 'W'));
    ASSERT_TRUE(console.Toggle());
    ASSERT_TRUE(console.HasWindow());
    // The row texts keep all 400 letters; shortening to the window's width shows only in the drawn
    // pixels.
    EXPECT_EQ(console.GetRowTexts(),
              (std::vector<std::string>{"first line of the log", "second line", std::string(400, 'W')}));
    EXPECT_EQ(console.GetPromptText(), ">");
    EXPECT_EQ(console.GetInputText(), "<enter command>");
    EXPECT_EQ(renderer.GetOverlay() != nullptr, true);

    const std::vector<uint8_t> open = Frame();
    const int stripHeight = 3 * 16 + 20;
    // Each row and the input row hold text; the background is dark over the
    // blue movie.
    for (int row = 0; row < 3; ++row) {
        EXPECT_GT(TextPixels(open, row * 16, row * 16 + 16), 20) << "row " << row;
    }
    EXPECT_GT(TextPixels(open, 48, stripHeight), 20) << "prompt and input";
    EXPECT_EQ(TextPixels(before, 0, stripHeight), 0);
    // This point is at the right end of the second row, where the short "second line" does not
    // reach, so it shows background alone. The movie's blue there was 0xC0 and has to fall below
    // 0x60, yet stay above red, which a solid grey or black strip would fail.
    const uint8_t* background = At(open, kWidth - 3, 20);
    EXPECT_LT(background[2], 0x60) << "translucent dark over blue";
    EXPECT_GT(background[2], background[0]) << "the movie shows through";
    // The long row is cut to the window's width and ends in an ellipsis:
    // its last 14 pixels hold dots, far fewer text pixels than the same
    // width of the row's W's.
    int dots = 0, ws = 0;
    // Rows 32 to 47 are the third row, the one with the long line. The left 14 columns hold W's
    // and the right 14 the ellipsis, so the same area is compared on both sides.
    for (int y = 32; y < 48; ++y) {
        for (int x = 0; x < 14; ++x) {
            const uint8_t* left = At(open, x, y);
            const uint8_t* right = At(open, kWidth - 14 + x, y);
            ws += left[0] > 150 && left[1] > 150;
            dots += right[0] > 150 && right[1] > 150;
        }
    }
    EXPECT_GT(dots, 0);
    EXPECT_LT(dots * 3, ws);
    // Below the strip nothing changed.
    for (int y = stripHeight; y < kHeight; ++y) {
        // Every seventh column is enough to notice a change and keeps the number of checks down.
        // Three bytes are compared, leaving out alpha.
        for (int x = 0; x < kWidth; x += 7) {
            ASSERT_EQ(0, std::memcmp(At(open, x, y), At(before, x, y), 3)) << x << "," << y;
        }
    }

    // Hidden again: the frame is the movie alone.
    RenderObject* strip = renderer.GetOverlay();
    now += 100;
    EXPECT_FALSE(console.Toggle());
    const std::vector<uint8_t> closed = Frame();
    // Compares every byte, alpha included, so any trace of the strip would fail.
    EXPECT_EQ(0, std::memcmp(closed.data(), before.data(), before.size()));

    // Lines logged while it is hidden are kept; opening it again shows them
    // in the same strip.
    console.Output("written while hidden");
    now += 100;
    ASSERT_TRUE(console.Toggle());
    EXPECT_EQ(renderer.GetOverlay(), strip);
    // The newest line takes the bottom row. The W's also had light pixels there, so only the text
    // proves that the row changed; the pixel count below shows that it is drawn.
    EXPECT_EQ(console.GetRowTexts().back(), "written while hidden");
    const std::vector<uint8_t> reopened = Frame();
    EXPECT_GT(TextPixels(reopened, 32, 48), 20);
}

TEST_F(ConsolePixels, WhileOpenTheKeysGoToTheConsoleAndClosedAgainTheyReachTheMovie) {
    Frame();
    Key(SDLK_a, SDL_SCANCODE_A, true);
    Text("a");
    Key(SDLK_a, SDL_SCANCODE_A, false);
    const int closedKeys = KeyInputs();
    EXPECT_GE(closedKeys, 2) << "down, up (and the character)";

    // F1 opens the console through its binding.
    Key(SDLK_F1, SDL_SCANCODE_F1, true);
    Key(SDLK_F1, SDL_SCANCODE_F1, false);
    ASSERT_TRUE(console.IsOpen());
    ASSERT_EQ(KeyFocus::Instance(), &console);
    const int keysAtOpen = KeyInputs();
    // Bindings act on release, so F1 going down may still reach the movie. The release opens the
    // console and must not be recorded as well.
    EXPECT_LE(keysAtOpen - closedKeys, 1) << "at most the F1 down before the console opened";

    for (const char* letter : {"K", "e", "y", "s"}) {
        // SDL's key codes for letters are the lowercase ones, and setting bit 0x20 gives them: 'K'
        // is 0x4B and becomes 0x6B, 'k', while 'e' stays as it is. The capital comes only from the
        // text event.
        const SDL_Keycode sym = static_cast<SDL_Keycode>(letter[0] | 0x20);
        const SDL_Scancode scancode = SDL_GetScancodeFromKey(sym);
        Key(sym, scancode, true);
        Text(letter);
        Key(sym, scancode, false);
    }
    EXPECT_EQ(console.GetInputLine(), "Keys");
    Frame();
    // The input line is checked right after typing, the text on the strip only once another frame
    // has been drawn.
    EXPECT_EQ(console.GetInputText(), "Keys");
    now += 100;
    Key(SDLK_RETURN, SDL_SCANCODE_RETURN, true);
    Key(SDLK_RETURN, SDL_SCANCODE_RETURN, false);
    EXPECT_EQ(log.Count("Command entered: 'Keys'"), 1);
    EXPECT_EQ(log.Count("Current key bindings:"), 1);
    EXPECT_EQ(KeyInputs(), keysAtOpen) << "the movie saw none of these keys";

    // A click still reaches the movie.
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    // The point (400, 300) is well below the strip's 68 rows, over the movie.
    click.button.x = 400;
    click.button.y = 300;
    Window().HandleSdlEvent(click);
    // Key entries are part of all input entries, so this unsigned subtraction cannot wrap. What is
    // left over is input other than keys.
    EXPECT_EQ(recorder->Entries("input").size() - static_cast<size_t>(KeyInputs()) > 0, true);

    // F1 closes it; keys reach the movie again.
    now += 100;
    Key(SDLK_F1, SDL_SCANCODE_F1, true);
    Key(SDLK_F1, SDL_SCANCODE_F1, false);
    ASSERT_FALSE(console.IsOpen());
    EXPECT_FALSE(console.HasKeyFocus());
    Key(SDLK_b, SDL_SCANCODE_B, true);
    Text("b");
    Key(SDLK_b, SDL_SCANCODE_B, false);
    // The count still equalled keysAtOpen after Enter, so the increase comes from keys sent since
    // then.
    EXPECT_GE(KeyInputs() - keysAtOpen, 2);
    // Empty for two reasons: Enter took "Keys" away, and the "b" went to the movie instead of the
    // console.
    EXPECT_EQ(console.GetInputLine(), "");
}

// The first Create fails because the provider finds no font. The same strip is then created with
// system fonts, so a failed attempt must leave it usable. That second part needs a monospace font
// on the machine.
TEST(ConsoleStripFont, WithoutAMonospaceFontTheStripCannotBeMade) {
    class NoFonts : public FontProvider {
    public:
        std::string FindFontFile(const std::string&, bool, bool) override { return ""; }
    };
    ConsoleStrip strip;
    EXPECT_FALSE(strip.Create(3, 800, std::make_shared<NoFonts>(), std::make_shared<NullKitRenderer>()));
    auto fonts = SystemFontProvider::Create();
    ASSERT_NE(fonts, nullptr);
    auto kit = std::make_shared<NullKitRenderer>();
    ASSERT_TRUE(strip.Create(3, 200, fonts, kit));
    // Height depends on the number of rows, not the width: 3 * 16 + 20 = 68, here with a width of
    // 200.
    EXPECT_EQ(strip.GetHeight(), 68);
    EXPECT_EQ(strip.GetRowTexts(), (std::vector<std::string>{"Line 0: ", "Line 1: ", "Line 2: "}));
    EXPECT_EQ(strip.Fit("short", 200), "short");
    const std::string fitted = strip.Fit(std::string(100, 'x'), 200);
    ASSERT_GT(fitted.size(), 3u);
    EXPECT_EQ(fitted.substr(fitted.size() - 3), "...");
    EXPECT_LT(fitted.size(), 100u);
    // Takes the dots off and puts them back, which rebuilds the fitted string. Fitting it again
    // must change nothing, so the ellipsis is already counted in the width.
    EXPECT_EQ(strip.Fit(fitted.substr(0, fitted.size() - 3) + "...", 200), fitted);
    strip.Render(0, 0, nullptr);
    EXPECT_EQ(kit->passes, 1);
    EXPECT_EQ(kit->rects, 1);
    // Three rows, the prompt and the input make five texts, over one background rectangle in a
    // single pass.
    EXPECT_EQ(kit->texts, 5);
}

}  // namespace
