// The main window: size rules, full screen, the 16:9 correction, keys and
// mouse as kit events, key bindings first, closing, the folder picker, and
// finished frames shown through the window (SDL offscreen) or kept by the
// headless window.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "frontend/app/WinApplication.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/render/Renderer.h"
#include "frontend/window/HeadlessWindow.h"
#include "frontend/window/KeyMap.h"
#include "frontend/window/WinWindow.h"
#include "support/FrontEndTest.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// A renderer that only records the sizes the window reports.
class SizeRecorder : public RendererCommon {
public:
    bool Init(ApplicationConfig&) override { return true; }
    void Shutdown() override {}
    void BeginFrame() override {}
    void Render(uint64_t, uint64_t) override {}
    void EndFrame() override {}
    // Each call adds one entry, so a test can check how many resizes the window reported and in
    // what order, not just the last one.
    void Resize(int width, int height) override { sizes.push_back({width, height}); }
    // The window under test belongs to the fixture and is reached there, so the recorder has none
    // to hand out.
    WindowInterface* GetWindow() override { return nullptr; }
    ShaderManager* GetShaderManager() override { return nullptr; }
    void SetViewport(int, int) override {}
    void SaveState() override {}
    void RestoreState() override {}
    int GetVideoFrameFormat() override { return 0; }
    MovieSurface2D* NewMovieSurface2D() override { return nullptr; }
    Texture2D* NewTexture2D() override { return nullptr; }
    std::vector<std::pair<int, int>> sizes;
};

// Takes the place of the running program behind the window. A test changes `running` to see
// whether keys are held back, and reads `quits` and `keys` afterwards.
class RecordingHost : public WindowHost {
public:
    bool IsRunning() override { return running; }
    void Quit() override { ++quits; }
    // An entry is {key, character, down as 1 or 0, modifiers}, all as int, so a test can compare
    // it with a plain braced list such as {112, 0, 1, 0}.
    void OnKey(int key, unsigned character, bool down, unsigned modifiers) override {
        keys.push_back({key, static_cast<int>(character), down ? 1 : 0, static_cast<int>(modifiers)});
    }
    bool running = true;
    int quits = 0;
    std::vector<std::vector<int>> keys;
};

// Builds a key event from zeroed memory, so fields not set here have a known value. The scancode
// matters as well as the symbol, because the key mapping takes punctuation from the key's
// position.
SDL_Event Key(bool down, SDL_Keycode sym, SDL_Scancode code = SDL_SCANCODE_UNKNOWN, Uint16 mod = KMOD_NONE) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.keysym.sym = sym;
    event.key.keysym.scancode = code;
    event.key.keysym.mod = mod;
    return event;
}

// For a resize, `data1` and `data2` carry the new width and height; events such as minimise and
// restore leave them at 0.
SDL_Event WindowEvent(Uint8 what, int data1 = 0, int data2 = 0) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = what;
    event.window.data1 = data1;
    event.window.data2 = data2;
    return event;
}

// Joins a headless window to the recording host, renderer and UI. `appData` is declared first, so
// it is constructed before the configuration and the window and destroyed after them.
class HeadlessWindowTest : public ::testing::Test {
protected:
    // Does not create the window: a test first sets the sizes it wants in `config` and then calls
    // Create itself. Full screen is switched off here so that a test starts windowed unless it
    // asks otherwise.
    void SetUp() override {
        config.FullScreen = false;
        window.SetHost(&host);
        window.SetRenderer(&renderer);
        context.ui = &ui;
    }
    // Injects one event and then handles events until none is left, so whatever that event queued
    // in turn has also been dealt with when the checks run.
    void Feed(const SDL_Event& event) {
        window.InjectEvent(event);
        while (window.ProcessNextEvent()) {
        }
    }
    TempAppData appData;
    ApplicationConfig config;
    HeadlessWindow window;
    RecordingHost host;
    SizeRecorder renderer;
    TestContext context;
    RecordingUI ui;
};

// The first four fields go into the configuration, the last three are what the created window must
// report.
struct SizeCase {
    int initialWidth;
    int initialHeight;
    bool fullScreen;
    bool alwaysFullscreen;
    int width;
    int height;
    bool full;
};

class WindowSizes : public HeadlessWindowTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(WindowSizes, ClientAreaFollowsTheWidthAtSixteenByNine) {
    const SizeCase& c = GetParam();
    config.InitialWidth = c.initialWidth;
    config.InitialHeight = c.initialHeight;
    config.FullScreen = c.fullScreen;
    config.AlwaysFullscreen = c.alwaysFullscreen;
    window.SetScreenSize(1920, 1080);
    ASSERT_TRUE(window.Create(config));
    EXPECT_EQ(window.GetWidth(), c.width);
    EXPECT_EQ(window.GetHeight(), c.height);
    EXPECT_EQ(window.IsFullScreen(), c.full);
    // Create must leave the window hidden; it is Show that makes it both shown and active, and
    // full-screen toggling depends on the active state.
    EXPECT_FALSE(window.IsShown());
    window.Show();
    EXPECT_TRUE(window.IsShown());
    EXPECT_TRUE(window.IsActive());
}

// On the 1920x1080 screen the width is held between 640 and 1920 and the requested height is
// ignored: 1280x100 still gives 1280x720. The height is rounded down, so a width of 1000 gives
// 1000 * 9 / 16 = 562.5, hence 562. Either full-screen setting alone is enough to take the whole
// screen.
INSTANTIATE_TEST_SUITE_P(Table, WindowSizes,
                         ::testing::Values(SizeCase{500, 720, false, false, 640, 360, false},
                                           SizeCase{5000, 720, false, false, 1920, 1080, false},
                                           SizeCase{1280, 100, false, false, 1280, 720, false},
                                           SizeCase{1000, 720, false, false, 1000, 562, false},
                                           SizeCase{1280, 720, true, false, 1920, 1080, true},
                                           SizeCase{1280, 720, false, true, 1920, 1080, true}));

TEST(WinWindowOffscreen, WideRequestIsClampedToTheOffscreenDesktop) {
    // Has to come before Create, so that SDL is on the offscreen driver by the time the window
    // needs a display.
    UseOffscreenVideo();
    TempAppData appData;
    ApplicationConfig config;
    config.FullScreen = false;
    config.InitialWidth = 5000;
    WinWindow window(WindowMode::GL);
    ASSERT_TRUE(window.Create(config));
    // The offscreen desktop is 1024 wide, so the 5000 asked for shrinks to that, and the height
    // follows as 1024 * 9 / 16 = 576.
    EXPECT_EQ(window.GetWidth(), 1024);
    EXPECT_EQ(window.GetHeight(), 576);
    window.Destroy();
}

TEST(AspectCorrection, UserResizeEndsAtSixteenByNine) {
    struct Case {
        int w, h, expectW, expectH;
    };
    // From a 1280x720 client area.
    const Case cases[] = {{1280, 800, 1422, 800}, {1000, 720, 1000, 562}, {1000, 800, 999, 562}, {1280, 720, 1280, 720}};
    // Which side gives way depends on what the user changed. Only the height, 720 to 800: the
    // width follows, 800 * 16 / 9 = 1422. Only the width, 1280 to 1000: the height follows, 562.
    // Both, to 1000x800: the height becomes 562 and the width is then taken from it, 562 * 16 / 9
    // = 999. An unchanged size stays as it is.
    for (const Case& c : cases) {
        // CorrectAspect changes the size in place, so it works on copies and the case keeps its
        // input for the failure message.
        int w = c.w, h = c.h;
        WindowCommon::CorrectAspect(1280, 720, w, h);
        EXPECT_EQ(w, c.expectW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.expectH) << c.w << "x" << c.h;
    }
}

TEST_F(HeadlessWindowTest, UserResizeIsCorrectedAndReachesTheRenderer) {
    config.InitialWidth = 1280;
    ASSERT_TRUE(window.Create(config));
    window.Show();
    // Only the height differs from the 1280x720 client area, so the width is the side that gets
    // corrected.
    Feed(WindowEvent(SDL_WINDOWEVENT_RESIZED, 1280, 800));
    EXPECT_EQ(window.GetWidth(), 1422);
    EXPECT_EQ(window.GetHeight(), 800);
    // Exactly one resize may arrive, with the corrected size; the raw 1280x800 must not reach the
    // renderer.
    ASSERT_EQ(renderer.sizes.size(), 1u);
    EXPECT_EQ(renderer.sizes[0], std::make_pair(1422, 800));
}

TEST_F(HeadlessWindowTest, FullScreenTogglesOnlyWhileActiveAndTellsTheUI) {
    config.InitialWidth = 1280;
    ASSERT_TRUE(window.Create(config));
    EXPECT_FALSE(window.ToggleFullScreen());  // not shown yet
    window.Show();
    // Minimising makes the window inactive, and a toggle must then be refused without touching the
    // full-screen flag. Restoring makes it active again and adds no renderer size, as the count
    // further down shows.
    Feed(WindowEvent(SDL_WINDOWEVENT_MINIMIZED));
    EXPECT_FALSE(window.IsActive());
    EXPECT_FALSE(window.ToggleFullScreen());
    EXPECT_FALSE(window.IsFullScreen());
    Feed(WindowEvent(SDL_WINDOWEVENT_RESTORED));
    EXPECT_TRUE(window.IsActive());

    ASSERT_TRUE(window.ToggleFullScreen());
    EXPECT_TRUE(window.IsFullScreen());
    EXPECT_EQ(window.GetWidth(), 1920);
    // Leaving full screen must bring back the windowed size from before, 1280x720, not a size
    // derived from the screen.
    ASSERT_TRUE(window.ToggleFullScreen());
    EXPECT_FALSE(window.IsFullScreen());
    EXPECT_EQ(window.GetWidth(), 1280);
    EXPECT_EQ(window.GetHeight(), 720);
    // The window is already windowed here, so this succeeds without doing anything: the renderer
    // still has just the two sizes from the toggles, and the UI just their two script calls.
    EXPECT_TRUE(window.RestoreScreen());
    ASSERT_EQ(renderer.sizes.size(), 2u);
    EXPECT_EQ(renderer.sizes[0], std::make_pair(1920, 1080));
    EXPECT_EQ(renderer.sizes[1], std::make_pair(1280, 720));
    // Entering full screen shows the restore button, leaving it shows the full-screen button, so
    // the order of the calls mirrors the two toggles.
    EXPECT_EQ(ui.script.calls, (std::vector<std::string>{"SetRestoreScreenBtnVisible", "SetFullScreenBtnVisible"}));

    // A maximise by the user takes the same path.
    Feed(WindowEvent(SDL_WINDOWEVENT_MAXIMIZED, 1920, 1080));
    // A maximised window counts as full screen, although no toggle was called.
    EXPECT_TRUE(window.IsFullScreen());
}

// What the window manager does to the window, and what the program must end
// with: the full-screen flag it saves and the size the renderer draws at are
// those of the window as it really is. The screen is 1920x1080 with a panel
// that leaves 1920x1061 to a maximised window.
enum class Step { Minimise, Restore, Maximise, F11 };

struct WindowStateCase {
    const char* name;
    bool startFullScreen;
    std::vector<Step> steps;
    bool full;
    std::pair<int, int> size;  // the window's, and the renderer's last one when it was told any
};

class WindowStates : public HeadlessWindowTest, public ::testing::WithParamInterface<WindowStateCase> {};

// Plays the steps of one case, then compares three views of the outcome: the window's own state,
// the last size given to the renderer, and the flag read back from the saved configuration.
TEST_P(WindowStates, FullScreenFlagAndRendererSizeFollowTheRealWindow) {
    const WindowStateCase& c = GetParam();
    // Load comes before the fields are set, so that nothing it reads can replace the values of the
    // case.
    ASSERT_TRUE(config.Load("", true));
    config.FullScreen = c.startFullScreen;
    config.InitialWidth = 1280;
    window.SetScreenSize(1920, 1080);
    // 1920x1061 is not 16:9. A maximised window must keep it as it is, without the correction a
    // user's resize gets.
    window.SetWorkArea(1920, 1061);
    ASSERT_TRUE(window.Create(config));
    window.Show();
    for (Step step : c.steps) {
        switch (step) {
        case Step::Minimise: Feed(WindowEvent(SDL_WINDOWEVENT_MINIMIZED)); break;
        case Step::Restore: Feed(WindowEvent(SDL_WINDOWEVENT_RESTORED)); break;
        // No size is sent with the event, so the window has to find the maximised size from the
        // work area itself.
        case Step::Maximise: Feed(WindowEvent(SDL_WINDOWEVENT_MAXIMIZED)); break;
        // F11 is played as a direct call to the toggle, not as a key event. Every case using it
        // has an active window at that point, so a refusal is an error.
        case Step::F11: ASSERT_TRUE(window.ToggleFullScreen()); break;
        }
    }
    EXPECT_EQ(window.IsFullScreen(), c.full);
    EXPECT_EQ(std::make_pair(window.GetWidth(), window.GetHeight()), c.size);
    // Some cases, such as minimising and restoring a plain window, need not report any size, and
    // back() on an empty vector is undefined.
    if (!renderer.sizes.empty()) EXPECT_EQ(renderer.sizes.back(), c.size);
    window.Close();
    // A fresh object is loaded, so the check sees what Close stored and not what is still in
    // memory in `config`.
    ApplicationConfig saved;
    ASSERT_TRUE(saved.Load("", false));
    EXPECT_EQ(saved.FullScreen, c.full);
}

// Minimising must not lose the state the window had, so a restore can end in any of the three
// sizes. After a maximise, a direct restore or F11 goes back to 1280x720, since maximised already
// counts as full screen.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowStates,
    ::testing::Values(
        WindowStateCase{"FullScreenMinimisedAndRestored", true, {Step::Minimise, Step::Restore}, true, {1920, 1080}},
        WindowStateCase{"WindowedMinimisedAndRestored", false, {Step::Minimise, Step::Restore}, false, {1280, 720}},
        WindowStateCase{"MaximisedGetsTheWorkArea", false, {Step::Maximise}, true, {1920, 1061}},
        WindowStateCase{"MaximisedAndRestored", false, {Step::Maximise, Step::Restore}, false, {1280, 720}},
        WindowStateCase{"F11InAMaximisedWindow", false, {Step::Maximise, Step::F11}, false, {1280, 720}},
        WindowStateCase{"MaximisedMinimisedAndRestored", false, {Step::Maximise, Step::Minimise, Step::Restore}, true,
                        {1920, 1061}},
        WindowStateCase{"FullScreenLeftMinimisedAndRestored", true, {Step::F11, Step::Minimise, Step::Restore}, false,
                        {1280, 720}},
        WindowStateCase{"WindowedToFullScreenAndMinimised", false, {Step::F11, Step::Minimise, Step::Restore}, true,
                        {1920, 1080}}),
    [](const ::testing::TestParamInfo<WindowStateCase>& info) { return std::string(info.param.name); });

TEST_F(HeadlessWindowTest, CloseStoresTheFullScreenStateAndEndsTheLoop) {
    config.FullScreen = true;
    ASSERT_TRUE(config.Load("", true));
    // Set again after Load, which may have replaced the value. The window must start in full
    // screen for the toggle below to end windowed.
    config.FullScreen = true;
    ASSERT_TRUE(window.Create(config));
    window.Show();
    ASSERT_TRUE(window.ToggleFullScreen());  // now windowed
    window.Close();
    ApplicationConfig saved;
    ASSERT_TRUE(saved.Load("", false));
    EXPECT_FALSE(saved.FullScreen);
    // Close leaves an event behind; once it has been handled, the host must have been told to quit
    // exactly once.
    EXPECT_TRUE(window.ProcessNextEvent());
    EXPECT_EQ(host.quits, 1);
}

TEST(KeyMap, SdlKeysBecomeVirtualKeysWithUsPunctuation) {
    struct Case {
        SDL_Keycode sym;
        SDL_Scancode code;
        Uint16 mod;
        int key;
        unsigned character;
    };
    // A letter's key code is its capital whatever the modifiers; Shift or Caps Lock changes just
    // the character. Keys without text give character 0, and a key without a virtual code, such as
    // mute, gives 0 for both. The 0xF6 row shares its scancode with the semicolon row and must
    // give the same result, which shows that the position decides and not the symbol.
    const Case cases[] = {
        {SDLK_a, SDL_SCANCODE_A, KMOD_NONE, 'A', 'a'},
        {SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT, 'A', 'A'},
        {SDLK_a, SDL_SCANCODE_A, KMOD_CAPS, 'A', 'A'},
        {SDLK_5, SDL_SCANCODE_5, KMOD_NONE, '5', '5'},
        {SDLK_5, SDL_SCANCODE_5, KMOD_RSHIFT, '5', '%'},
        {SDLK_F1, SDL_SCANCODE_F1, KMOD_NONE, 112, 0},
        {SDLK_F11, SDL_SCANCODE_F11, KMOD_NONE, 122, 0},
        {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, 27, 27},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE, 13, '\r'},
        {SDLK_TAB, SDL_SCANCODE_TAB, KMOD_NONE, 9, '\t'},
        {SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_NONE, 37, 0},
        {SDLK_KP_0, SDL_SCANCODE_KP_0, KMOD_NONE, 96, '0'},
        {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NONE, 13, '\r'},
        {SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_NONE, 17, 0},
        // Punctuation by position: a German layout's "ö" key is VK 186.
        {SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, KMOD_NONE, 186, ';'},
        {0xF6, SDL_SCANCODE_SEMICOLON, KMOD_NONE, 186, ';'},
        {SDLK_EQUALS, SDL_SCANCODE_EQUALS, KMOD_LSHIFT, 187, '+'},
        {SDLK_SLASH, SDL_SCANCODE_SLASH, KMOD_NONE, 191, '/'},
        {SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, KMOD_NONE, 192, '`'},
        {SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, KMOD_NONE, 219, '['},
        {SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, KMOD_LSHIFT, 222, '"'},
        {SDLK_MUTE, SDL_SCANCODE_MUTE, KMOD_NONE, 0, 0},
        // Page keys, and a remote's skip buttons as the same keys.
        {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, KMOD_NONE, 33, 0},
        {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, KMOD_NONE, 34, 0},
        {SDLK_END, SDL_SCANCODE_END, KMOD_NONE, 35, 0},
        {SDLK_AUDIOPREV, SDL_SCANCODE_AUDIOPREV, KMOD_NONE, 33, 0},
        {SDLK_AUDIONEXT, SDL_SCANCODE_AUDIONEXT, KMOD_NONE, 34, 0},
    };
    for (const Case& c : cases) {
        SDL_Keysym key{};
        key.sym = c.sym;
        key.scancode = c.code;
        key.mod = c.mod;
        // The key name in the message tells which row failed, as all rows run through the same two
        // checks.
        EXPECT_EQ(VirtualKeyFromSdl(key), c.key) << SDL_GetKeyName(c.sym);
        EXPECT_EQ(CharacterFromSdl(key), c.character) << SDL_GetKeyName(c.sym);
    }
    // Each of the six modifiers has its own bit, so together they give 1 + 2 + 4 + 8 + 16 + 32 =
    // 63. Control alone is 2, the value the key tests below expect.
    EXPECT_EQ(KitModifiersFromSdl(KMOD_LSHIFT | KMOD_RCTRL | KMOD_LALT | KMOD_CAPS | KMOD_NUM | KMOD_SCROLL), 63u);
    EXPECT_EQ(KitModifiersFromSdl(KMOD_RCTRL), 2u);
}

// A code the kit knows comes back unchanged; others, such as 44 and 91, become 0, which tells the
// caller to drop the key.
TEST(KitKeys, OnlyTheKeysTheKitKnowsKeepTheirCode) {
    const std::pair<int, unsigned> cases[] = {{'A', 'A'}, {'0', '0'}, {112, 112}, {126, 126}, {8, 8}, {27, 27},
                                              {186, 186}, {222, 222}, {144, 144}, {44, 0},     {91, 0}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(WinApplication::KitKeyCode(c.first), c.second) << c.first;
}

TEST_F(HeadlessWindowTest, KeysGoToBindingsFirstTabIsDroppedAndNothingArrivesBeforeTheStart) {
    ASSERT_TRUE(window.Create(config));
    window.Show();
    // While the host is not running, a key press must be dropped, not kept for later: the list
    // checked at the end holds no trace of it.
    host.running = false;
    Feed(Key(true, SDLK_a, SDL_SCANCODE_A));
    EXPECT_TRUE(host.keys.empty());

    host.running = true;
    // Binds F1, whose virtual key is 112. The context records releases in `keyUps` and claims the
    // ones listed here.
    context.boundKeys = {112};
    Feed(Key(true, SDLK_F1, SDL_SCANCODE_F1));
    Feed(Key(false, SDLK_F1, SDL_SCANCODE_F1));  // the binding runs; the UI sees only the press
    Feed(Key(true, SDLK_TAB, SDL_SCANCODE_TAB));
    Feed(Key(false, SDLK_TAB, SDL_SCANCODE_TAB));
    // Control does not alter the character: the release still carries 'a', and the modifier
    // arrives separately as 2.
    Feed(Key(false, SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL));
    // All three releases were offered to the bindings, Tab's too, although Tab reaches the host
    // neither on press nor on release.
    EXPECT_EQ(context.keyUps, (std::vector<int>{112, 9, 'A'}));
    // Of the five keys fed while running, two arrive: the F1 press and the release of A. The F1
    // release was used up by its binding.
    ASSERT_EQ(host.keys.size(), 2u);
    EXPECT_EQ(host.keys[0], (std::vector<int>{112, 0, 1, 0}));
    EXPECT_EQ(host.keys[1], (std::vector<int>{'A', 'a', 0, 2}));
}

TEST(ApplicationKeys, ControlAloneNeverReachesTheUIButShowsInOtherKeys) {
    TestContext context;
    RecordingUI ui;
    context.ui = &ui;
    WinApplication application("ZExtenderDll-keys");
    // Control's own press sends nothing; it shows up as modifier 2 on the A that follows. With 44
    // dropped as well, four calls leave two events.
    application.OnKey(17, 0, true, 2);
    application.OnKey(44, 0, true, 0);  // no kit code
    application.OnKey('A', 'a', true, 2);
    application.OnKey(27, 27, false, 0);
    ASSERT_EQ(ui.events.size(), 2u);
    EXPECT_EQ(ui.events[0].type, KitEvent::KeyDown);
    EXPECT_EQ(ui.events[0].keyCode, static_cast<unsigned>('A'));
    EXPECT_EQ(ui.events[0].asciiCode, 'a');
    EXPECT_EQ(ui.events[0].modifiers, 2u);
    EXPECT_EQ(ui.events[1].type, KitEvent::KeyUp);
    EXPECT_EQ(ui.events[1].keyCode, 27u);
}

TEST_F(HeadlessWindowTest, CharactersAndMouseBecomeKitEvents) {
    ASSERT_TRUE(window.Create(config));
    window.Show();
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    // The text is UTF-8: 'a' is one byte and the next character, U+00E9, two. One SDL text event
    // must therefore become two Char events, with codes 97 and 0xE9, not three.
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "a\xC3\xA9");
    Feed(text);
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 100;
    move.motion.y = 50;
    Feed(move);
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_RIGHT;
    press.button.x = 101;
    press.button.y = 51;
    Feed(press);
    // The same event is used again for the release, so it keeps the position 101, 51 of the press.
    press.type = SDL_MOUSEBUTTONUP;
    press.button.button = SDL_BUTTON_MIDDLE;
    Feed(press);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -2;
    Feed(wheel);

    ASSERT_EQ(ui.events.size(), 6u);
    EXPECT_EQ(ui.events[0].type, KitEvent::Char);
    EXPECT_EQ(ui.events[0].wcharCode, 97u);
    EXPECT_EQ(ui.events[1].wcharCode, 0xE9u);
    EXPECT_EQ(ui.events[2].type, KitEvent::MouseMove);
    EXPECT_FLOAT_EQ(ui.events[2].x, 100.0f);
    EXPECT_FLOAT_EQ(ui.events[2].y, 50.0f);
    EXPECT_EQ(ui.events[3].type, KitEvent::MouseDown);
    // The kit numbers the buttons differently from SDL: right, which is 3 in SDL, becomes 1, while
    // middle is 2 in both.
    EXPECT_EQ(ui.events[3].button, 1u);
    EXPECT_EQ(ui.events[4].type, KitEvent::MouseUp);
    EXPECT_EQ(ui.events[4].button, 2u);
    EXPECT_EQ(ui.events[5].type, KitEvent::MouseWheel);
    // One wheel step counts 120, so two steps down give -2 * 120 = -240. The event was given no
    // pointer position, so the x checked next is the last known one, 101 from the button events.
    EXPECT_FLOAT_EQ(ui.events[5].scrollDelta, -240.0f);
    EXPECT_FLOAT_EQ(ui.events[5].x, 101.0f);

    // Without a UI host nothing is sent and nothing breaks.
    context.ui = nullptr;
    // Sends a motion event that did produce a UI event earlier; the count must stay at 6.
    Feed(move);
    EXPECT_EQ(ui.events.size(), 6u);
}

// The folder picker: a field where a typed path and Enter choose the folder
// (keys alone), an empty field opens the folder browser. The dialog program is
// a stand-in that answers from files (no file: the person cancelled).
struct PickerCase {
    const char* name;
    const char* typed;    // nullptr: the field is cancelled
    const char* browsed;  // nullptr: the browser is cancelled (or never asked)
    bool chosen;
    const char* path;     // "~" stands for the home folder
    bool browserAsked;
};

// Uses the fixture for its window alone. BrowseForFolder is called without Create, so the picker
// must work with no window made.
class FolderPicker : public HeadlessWindowTest, public ::testing::WithParamInterface<PickerCase> {};

TEST_P(FolderPicker, ATypedPathAndEnterChooseAnEmptyFieldBrowses) {
    const PickerCase& c = GetParam();
    TempDir dir;
    const std::string picker = dir.Join("picker");
    // The script notes its first argument in `asked`, then prints the prepared answer for that
    // dialog. A missing answer file ends it with status 1, as a cancelled dialog does; an
    // unexpected argument ends it with 3, so a wrong call cannot pass for an answer.
    ASSERT_TRUE(WriteFile(picker, "#!/bin/sh\necho \"$1\" >> '" + dir.Join("asked") + "'\n"
                                  "case \"$1\" in\n"
                                  "--entry) [ -f '" + dir.Join("typed") + "' ] || exit 1; cat '" + dir.Join("typed") + "' ;;\n"
                                  "--file-selection) [ \"$2\" = --directory ] || exit 3\n"
                                  "  [ -f '" + dir.Join("browsed") + "' ] || exit 1; cat '" + dir.Join("browsed") + "' ;;\n"
                                  "*) exit 3 ;;\nesac\n"));
    ::chmod(picker.c_str(), 0755);
    // A null pointer writes no file and means cancelled, while an empty string writes a bare
    // newline and means Enter in an empty field. The newline must be gone from the chosen path.
    if (c.typed) ASSERT_TRUE(WriteFile(dir.Join("typed"), std::string(c.typed) + "\n"));
    if (c.browsed) ASSERT_TRUE(WriteFile(dir.Join("browsed"), std::string(c.browsed) + "\n"));
    const char* savedHome = std::getenv("HOME");
    // Copied at once, because the pointer from getenv may no longer be valid after setenv changes
    // the variable.
    const std::string home = savedHome ? savedHome : "";
    ::setenv("HOME", dir.Join("home").c_str(), 1);
    WindowCommon::SetFolderDialogProgram(picker);
    std::string chosen;
    const bool result = window.BrowseForFolder(chosen);
    // The dialog program and HOME are shared by the whole process, so both are put back before the
    // checks, whatever the result was. A HOME that was not set before is removed again, not left
    // empty.
    WindowCommon::SetFolderDialogProgram("/usr/bin/zenity");
    if (savedHome) ::setenv("HOME", home.c_str(), 1); else ::unsetenv("HOME");

    EXPECT_EQ(result, c.chosen);
    std::string expected = c.path;
    // The temporary folder is not known when the table is built, so "~/Music" is turned into the
    // test's home folder plus "/Music" here.
    if (!expected.empty() && expected[0] == '~') expected = dir.Join("home") + expected.substr(1);
    EXPECT_EQ(chosen, expected);
    // The log shows the order and number of the dialogs: the field first in every case, and the
    // browser after it only for an empty field.
    EXPECT_EQ(ReadFile(dir.Join("asked")), c.browserAsked ? "--entry\n--file-selection\n" : "--entry\n");
}

// A trailing slash is dropped, except where the path is just "/". A relative path is refused
// without asking the browser. FieldCancelled has a browser answer ready, to show that cancelling
// the field does not fall through to it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderPicker,
    ::testing::Values(PickerCase{"Typed", "/srv/media/films", nullptr, true, "/srv/media/films", false},
                      PickerCase{"TypedWithSlash", "/srv/media/films/", nullptr, true, "/srv/media/films", false},
                      PickerCase{"TypedRoot", "/", nullptr, true, "/", false},
                      PickerCase{"TypedFromHome", "~/Music", nullptr, true, "~/Music", false},
                      PickerCase{"TypedRelative", "Music", nullptr, false, "", false},
                      PickerCase{"FieldCancelled", nullptr, "/srv/never", false, "", false},
                      PickerCase{"EmptyBrowses", "", "/srv/browsed", true, "/srv/browsed", true},
                      PickerCase{"EmptyThenBrowserCancelled", "", nullptr, false, "", true}),
    [](const ::testing::TestParamInfo<PickerCase>& info) { return std::string(info.param.name); });

// Makes a picture with red rising by column, green by row and a fixed blue. Both layouts hold the
// same colours and differ only in the places of red and blue, so frames from either can be
// compared once read back. With w = 8, the last column has red 7 * 255 / 8 = 223.
std::vector<uint8_t> Pattern(int w, int h, PixelLayout layout) {
    std::vector<uint8_t> rows(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The cast makes the offset a size_t calculation, so a large frame cannot overflow
            // int.
            uint8_t* p = &rows[(static_cast<size_t>(y) * w + x) * 4];
            const uint8_t r = static_cast<uint8_t>(x * 255 / w), g = static_cast<uint8_t>(y * 255 / h), b = 77;
            p[0] = layout == PixelLayout::BGRA ? b : r;
            p[1] = g;
            p[2] = layout == PixelLayout::BGRA ? r : b;
            p[3] = 255;
        }
    }
    return rows;
}

TEST(PixelWindow, BgraAndRgbaFramesReadBackEqual) {
    UseOffscreenVideo();
    TempAppData appData;
    ApplicationConfig config;
    config.FullScreen = false;
    config.InitialWidth = 1024;
    WinWindow window(WindowMode::Pixels);
    ASSERT_TRUE(window.Create(config));
    window.Show();
    const int w = window.GetWidth(), h = window.GetHeight();
    std::vector<uint8_t> fromBgra, fromRgba;
    int rw = 0, rh = 0;
    const auto bgra = Pattern(w, h, PixelLayout::BGRA);
    // The fourth argument is the length of a row in bytes, four per pixel.
    ASSERT_TRUE(window.PresentPixels(bgra.data(), w, h, w * 4, PixelLayout::BGRA));
    // The pixels went to the window as they are: no OpenGL renderer was put
    // behind the window's surface to draw them once more.
    EXPECT_EQ(SDL_GetRenderer(window.GetSdlWindow()), nullptr);
    ASSERT_TRUE(window.ReadFrame(fromBgra, rw, rh));
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    const auto rgba = Pattern(w, h, PixelLayout::RGBA);
    ASSERT_TRUE(window.PresentPixels(rgba.data(), w, h, w * 4, PixelLayout::RGBA));
    ASSERT_TRUE(window.ReadFrame(fromRgba, rw, rh));
    ASSERT_EQ(fromBgra.size(), fromRgba.size());
    // ReadFrame returns RGBA whichever layout was presented, so the two results must match byte
    // for byte.
    EXPECT_TRUE(fromBgra == fromRgba);
    // Looks at the last column of row 10, where red is near its highest: for a width of 1024 that
    // is 1023 * 255 / 1024 = 254. Red and blue are far apart there, so swapped channels would
    // show.
    const uint8_t* p = &fromRgba[(static_cast<size_t>(10) * w + (w - 1)) * 4];
    EXPECT_EQ(p[0], (w - 1) * 255 / w);
    EXPECT_EQ(p[2], 77);

    // A smaller frame is scaled to the window.
    const uint8_t tiny[] = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    // Four opaque red pixels in BGRA order, two to a row, hence 8 bytes per row.
    ASSERT_TRUE(window.PresentPixels(tiny, 2, 2, 8, PixelLayout::BGRA));
    ASSERT_TRUE(window.ReadFrame(fromRgba, rw, rh));
    // Reads the bottom right pixel of the window. Red of 255 shows that the small frame covers the
    // whole area; the pattern shown before stays below 255 everywhere.
    EXPECT_EQ(fromRgba[(static_cast<size_t>(h - 1) * w + w - 1) * 4], 255);
    window.Destroy();

    // A GL window shows no pixel frames.
    WinWindow gl(WindowMode::GL);
    ASSERT_TRUE(gl.Create(config));
    // The window itself was created without trouble, so the refusal comes from its mode.
    EXPECT_FALSE(gl.PresentPixels(tiny, 2, 2, 8, PixelLayout::BGRA));
    gl.Destroy();
}

TEST_F(HeadlessWindowTest, HeadlessWindowKeepsTheLastFrame) {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    // Before any frame was presented there is nothing to read, and the call must say so instead of
    // returning an empty picture.
    EXPECT_FALSE(window.ReadFrame(rgba, w, h));
    const auto first = Pattern(8, 4, PixelLayout::RGBA);
    const auto second = Pattern(8, 4, PixelLayout::BGRA);
    ASSERT_TRUE(window.PresentPixels(first.data(), 8, 4, 32, PixelLayout::RGBA));
    ASSERT_TRUE(window.PresentPixels(second.data(), 8, 4, 32, PixelLayout::BGRA));
    ASSERT_TRUE(window.ReadFrame(rgba, w, h));
    // Counts the frames presented, not those kept: both count, though ReadFrame returns a single
    // picture.
    EXPECT_EQ(window.PresentedFrames(), 2);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 4);
    EXPECT_TRUE(rgba == first);  // the BGRA frame shows the same colours
}

}  // namespace
