// The UI host: the movie loaded from the configuration (or the debug
// override after a question), its viewport at the window's top left at the
// movie's aspect ratio, drawn over the render objects, fed the window's
// input, advanced by real time; the on-screen text manager; shut down clean.
#include <gtest/gtest.h>
#include <GL/gl.h>

#include <memory>

#include "FileSystem.h"
#include "frontend/bridge/ASCommand.h"
#include "frontend/bridge/Events.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/FrameClock.h"
#include "frontend/common/UserData.h"
#include "frontend/kit/CallRecorder.h"
#include "frontend/kit/KitEvent.h"
#include "frontend/kit/KitSystem.h"
#include "frontend/render/Renderer.h"
#include "frontend/render/ScaleformRenderer_GL.h"
#include "frontend/ui/ScaleformUI.h"
#include "frontend/ui/TextManager.h"
#include "frontend/window/Renderer_GL_Win.h"
#include "support/FrontEndTest.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "support/WideDesktopWindow.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// The red rectangle covers the whole 1280 x 720 stage, so a click that lands within the viewport
// hits it and calls "Clicked". The steps are timed in milliseconds: "AtStart" at 0 and "Later" at
// 2000.
const char* kRedMovie = R"({"stage": {"width": 1280, "height": 720}, "screen": "s", "screens": {"s": [
    {"id": "fill", "type": "rect", "x": 0, "y": 0, "w": 1280, "h": 720, "color": "#FF0000", "onClick": {"call": "Clicked"}}]},
    "steps": [{"at": 0, "call": "AtStart"}, {"at": 2000, "call": "Later"}]})";

// The script interface as a test sees it: SetMovie and ReleaseMovie recorded.
class RecordingScriptInterface : public MovieScriptInterface {
public:
    // The recorder is shared with the host, so these lines fall into one sequence with the
    // movie's. It also outlives the interface, which lets a test read "ReleaseMovie" after the
    // shutdown.
    explicit RecordingScriptInterface(std::shared_ptr<CallRecorder> recorder) : recorder_(std::move(recorder)) {}
    bool SetFullScreenBtnVisible() override { return true; }
    bool SetRestoreScreenBtnVisible() override { return true; }
    void SetMovie(MovieView*) override { Note("SetMovie"); }
    void ReleaseMovie() override { Note("ReleaseMovie"); }

private:
    void Note(const char* name) {
        JsonObject line;
        line.SetString("op", "script");
        line.SetString("name", name);
        recorder_->Record(line);
    }
    std::shared_ptr<CallRecorder> recorder_;
};

class AnswerDialog : public ConfirmDialog {
public:
    AnswerDialog(Answer answer, LogCapture* log = nullptr) : answer_(answer), log_(log) {}
    Answer Ask(const std::string& title, const std::string& text) override {
        asked = title + "|" + text;
        // The number of lines at the moment of the question lets a test show that nothing was
        // logged after the answer. Without a log it stays 0.
        if (log_) linesWhenAsked = log_->Lines().size();
        return answer_;
    }
    std::string asked;
    size_t linesWhenAsked = 0;

private:
    Answer answer_;
    LogCapture* log_;
};

class UIHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseOffscreenVideo();
        UIBridgeFactory& factory = UIBridgeFactory::Instance();
        // The factory serves the whole process, and this function captures the fixture. TearDown
        // has to put a fresh factory in its place, or a later host would call into a fixture that
        // is gone.
        factory.createScriptInterface = [this] { return std::make_unique<RecordingScriptInterface>(recorder); };
        // Hosts have no commands unless a test registers its own before Init.
        factory.registerCommands = nullptr;
        movie = dir.Join("movie.gfx");
        WriteFile(movie, kRedMovie);
    }
    void TearDown() override {
        UIBridgeFactory::Instance() = UIBridgeFactory();
        // The text manager and both renderer pointers are global too. They are cleared here so
        // that the next test does not meet objects that lived in this one.
        TextManagerSF::Instance().Shutdown();
        SetUIRendererInstance(nullptr);
        Renderer::SetInstance(nullptr);
    }
    std::unique_ptr<ScaleformUI> NewHost() {
        auto host = std::make_unique<ScaleformUI>();
        // The recorder must be set before Init, or the load of the movie would not be recorded.
        host->SetRecorder(recorder);
        // The context keeps a plain pointer while the caller owns the host, so the pointer is good
        // only as long as the caller keeps the host.
        context.ui = host.get();
        return host;
    }
    std::vector<std::string> Names(const std::string& op) {
        std::vector<std::string> out;
        for (const JsonObject& entry : recorder->Entries(op)) {
            // An entry without a name adds an empty string, so the result has as many elements as
            // there are entries.
            std::string name;
            entry.GetString("name", name);
            out.push_back(name);
        }
        return out;
    }

    TempAppData appData;
    TempDir dir;
    std::string movie;
    std::shared_ptr<CallRecorder> recorder = std::make_shared<CallRecorder>();
    TestContext context;
    LogCapture log;
};

// The window is 1000 x 900 and the movie 16:9, so the movie takes the full width and 1000 * 720 /
// 1280 = 562.5 rows, cut to 562. Red is expected there, and below it the lime background drawn as
// a render object.
TEST_F(UIHostTest, MovieDrawsAtTheTopLeftOverTheBackgroundPicture) {
    ApplicationConfig config;
    config.FullScreen = true;
    config.Vignette = "";
    Renderer_GL_Win renderer;
    renderer.SetWindowFactory([] { return new WideDesktopWindow(WindowMode::GL, 1000, 900); });
    Renderer::SetInstance(&renderer);
    ASSERT_TRUE(renderer.Init(config));
    ScaleformRenderer_GL uiRenderer;
    SetUIRendererInstance(&uiRenderer);
    ASSERT_EQ(RunCommand({"convert", "-size", "16x9", "xc:lime", dir.Join("green.png")}).exitCode, 0);
    std::unique_ptr<Texture2D> background(CreateTexture2D());
    // The texture needs the graphics context that the renderer's Init made, so it is created after
    // it.
    ASSERT_TRUE(background->Create(dir.Join("green.png"), 0, 0));
    renderer.AddRenderObject(background.get());
    {
        auto host = NewHost();
        ASSERT_TRUE(host->Init(nullptr, movie));
        host->Start();
        int vw = 0, vh = 0;
        host->GetViewportSize(&vw, &vh);
        EXPECT_EQ(vw, 1000);
        EXPECT_EQ(vh, 562);
        renderer.BeginFrame();
        // The qualified name calls Renderer_GL's own Render without virtual dispatch, so an
        // override in the window's renderer does not run before the pixels are read back.
        renderer.Renderer_GL::Render(1000, 16);
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        ASSERT_TRUE(renderer.ReadBackBuffer(rgba, width, height));
        ASSERT_EQ(width, 1000);
        ASSERT_EQ(height, 900);
        // Four bytes make a pixel, and rows count from the top: row 0 must be red, the movie's
        // colour.
        auto at = [&](int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; };
        // Rows 561 and 563 stand on either side of the edge; row 562, where the cut half row
        // falls, is not checked. The limits 245 and 10 leave room for small rounding of the
        // colours.
        for (int y : {0, 300, 561}) EXPECT_TRUE(at(500, y)[0] > 245 && at(500, y)[1] < 10) << "row " << y;
        for (int y : {563, 700, 899}) EXPECT_TRUE(at(500, y)[0] < 10 && at(500, y)[1] > 245) << "row " << y;
        // The host is shut down and destroyed while the renderer still runs, since the movie is
        // drawn through it.
        host->Shutdown();
    }
    // The renderer was given a plain pointer, so the picture is taken off its list before it is
    // destroyed.
    renderer.RemoveRenderObject(background.get());
    background->Destroy();
    renderer.Shutdown();
}

struct ViewportCase {
    // w and h are the size offered to the host, vw and vh the viewport it should make of it.
    int w, h, vw, vh;
};

class Viewports : public UIHostTest, public ::testing::WithParamInterface<ViewportCase> {};

TEST_P(Viewports, KeepTheMovieAspectAtTheTopLeft) {
    auto host = NewHost();
    ASSERT_TRUE(host->Init(nullptr, movie));
    host->SetViewport(GetParam().w, GetParam().h);
    int vw = 0, vh = 0;
    host->GetViewportSize(&vw, &vh);
    EXPECT_EQ(vw, GetParam().vw);
    EXPECT_EQ(vh, GetParam().vh);
}

// In 1920 x 1200 the width decides: 1920 * 9 / 16 = 1080. In 2000 x 900 the height does: 900 * 16
// / 9 = 1600, which leaves the right side free. 1600 x 900 already fits, and 1000 x 900 gives
// 562.5, cut to 562.
INSTANTIATE_TEST_SUITE_P(Table, Viewports,
                         ::testing::Values(ViewportCase{1920, 1200, 1920, 1080}, ViewportCase{1600, 900, 1600, 900},
                                           ViewportCase{2000, 900, 1600, 900}, ViewportCase{1000, 900, 1000, 562}));

class Clicks : public ASCommand {
public:
    using ASCommand::ASCommand;
    bool Execute(const UiValue*, unsigned) override {
        ++count;
        return true;
    }
    // The command manager creates its commands itself, so the test holds no object to ask. The
    // count is static for that reason and has to be set to 0 at the start of the test.
    static int count;
};
int Clicks::count = 0;

TEST_F(UIHostTest, ClicksReachTheItemUnderThemAlsoAfterAResizeAndAreNeverConsumed) {
    Clicks::count = 0;
    UIBridgeFactory::Instance().registerCommands = [](ASCommandManager& manager) {
        manager.AddCommand<Clicks>("Clicked", {});
        // This command would count too, but the host is never started in this test, so "AtStart"
        // does not run and the total of 2 comes from clicks alone.
        manager.AddCommand<Clicks>("AtStart", {});
    };
    class Handler : public EventHandler {
    public:
        bool OnEvent(Event&) override { return true; }
    } handler;
    auto host = NewHost();
    ASSERT_TRUE(host->Init(&handler, movie));
    host->SetViewport(1280, 720);
    KitEvent click;
    click.type = KitEvent::MouseDown;
    click.x = 1000;
    click.y = 600;
    // The holder refers to click and does not copy it, so the new coordinates set below are seen
    // through the same holder.
    SimpleRefDataHolder<KitEvent> holder(click);
    // The click hits the rectangle and runs its command, yet the result is false: the host does
    // not claim the input, even with a handler that accepts each event.
    EXPECT_FALSE(host->HandleEvent(&holder));
    host->OnResize(640, 360);
    // At 640 x 360 the stage is drawn at half size, so (630, 350) is stage point (1260, 700),
    // still inside. With the old viewport's scale the later click at x = 700 would hit as well and
    // the count would be 3.
    click.x = 630;
    click.y = 350;
    EXPECT_FALSE(host->HandleEvent(&holder));
    click.x = 700;  // right of the movie's viewport: nothing there
    EXPECT_FALSE(host->HandleEvent(&holder));
    EXPECT_EQ(Clicks::count, 2);
    EXPECT_EQ(Names("invoke"), (std::vector<std::string>{"onClick", "onClick"}));
}


struct LoadCase {
    const char* label;
    const char* content;  // null: no file
    bool emptyName;
    // "%s" stands for the path of the file, which is known only at run time and put in by the
    // test.
    const char* error;
};

class LoadErrors : public UIHostTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadErrors, FailWithTheirOneErrorLine) {
    const LoadCase& c = GetParam();
    const std::string file = dir.Join("bad.gfx");
    // A null content leaves the file uncreated, which is how the row without a file gets its
    // error.
    if (c.content) WriteFile(file, c.content);
    auto host = NewHost();
    const std::string name = c.emptyName ? "" : file;
    EXPECT_FALSE(host->Init(nullptr, name));
    // A failed load is reported by the result of Init, but the host still counts as initialized.
    // Callers cannot use IsInitialized to learn whether there is a movie.
    EXPECT_TRUE(host->IsInitialized());
    std::string expected = c.error;
    const size_t at = expected.find("%s");
    if (at != std::string::npos) expected.replace(at, 2, file);
    EXPECT_EQ(log.Count(expected), 1) << expected;
    // Without a movie nothing happens.
    host->Render(0, 16);
    host->OnResize(800, 450);
    KitEvent key;
    SimpleRefDataHolder<KitEvent> holder(key);
    EXPECT_FALSE(host->HandleEvent(&holder));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoadErrors,
    ::testing::Values(LoadCase{"EmptyName", nullptr, true, "Invalid UI filename, cannot load UI"},
                      LoadCase{"MissingFile", nullptr, false, "Unable to get movie info for '%s'"},
                      LoadCase{"BadJson", "{ not json", false, "Unable to get movie info for '%s'"},
                      LoadCase{"ZeroStageWidth", R"({"stage": {"width": 0, "height": 720}})", false,
                               "Unable to get movie info for '%s'"}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.label); });

class OverrideUI : public UIHostTest {
protected:
    void SetUp() override {
        // The base must run first: it writes the configured movie that the override competes with
        // and prepares the factory.
        UIHostTest::SetUp();
        other = dir.Join("other.gfx");
        WriteFile(other, R"({"stage": {"width": 640, "height": 480}})");
        GetConfDir("ZORVA");
        // The raw string is closed and opened again around the path, so Value holds the full name
        // of the other movie. With Use true the host asks before it loads that file.
        WriteFile(DebugConfigPath(), R"({"OverrideUI": {"Use": true, "Value": ")" + other + R"("}})");
    }
    int Flags() {
        const auto loads = recorder->Entries("load");
        // -1 tells "nothing was loaded" apart from a load without flags, which gives 0. With
        // several loads the last one counts.
        if (loads.empty()) return -1;
        int flags = 0;
        loads.back().GetInt("flags", flags);
        return flags;
    }
    std::string other;
};

TEST_F(OverrideUI, CancelStopsWithNothingLogged) {
    AnswerDialog dialog(ConfirmDialog::Cancel, &log);
    auto host = NewHost();
    host->SetConfirmDialog(&dialog);
    EXPECT_FALSE(host->Init(nullptr, movie));
    EXPECT_EQ(dialog.asked, "ZORVA - Warning|You are about to load the UI file '" + other + "'. Proceed?");
    // Lines written before the question are allowed; the answer Cancel must add none, and no file
    // is loaded, not even the configured one.
    EXPECT_EQ(log.Lines().size(), dialog.linesWhenAsked);
    EXPECT_TRUE(recorder->Entries("load").empty());
}

TEST_F(OverrideUI, NoLoadsTheConfiguredFile) {
    AnswerDialog dialog(ConfirmDialog::No);
    auto host = NewHost();
    host->SetConfirmDialog(&dialog);
    ASSERT_TRUE(host->Init(nullptr, movie));
    // The flags tell the two kinds of load apart: the configured file is loaded with 0x90082, the
    // override with 0x82.
    EXPECT_EQ(Flags(), 0x90082);
    EXPECT_TRUE(log.Contains("Successfully loaded UI file '" + movie + "'"));
}

TEST_F(OverrideUI, YesLoadsTheOverrideWithItsFlags) {
    AnswerDialog dialog(ConfirmDialog::Yes);
    auto host = NewHost();
    host->SetConfirmDialog(&dialog);
    ASSERT_TRUE(host->Init(nullptr, movie));
    EXPECT_TRUE(log.Contains("Overriding UI file with '" + other + "'"));
    EXPECT_EQ(Flags(), 0x82);
    // The other movie's stage is 640 wide and the configured one 1280, so the width shows which
    // file the view really holds.
    EXPECT_EQ(host->GetView()->GetMovieInfo().width, 640);
}

TEST_F(UIHostTest, TimeZeroCallsComeAtStartAndStepsFollowRealTime) {
    class Handler : public EventHandler {
    public:
        bool OnEvent(Event&) override { return true; }
    } handler;
    auto host = NewHost();
    ASSERT_TRUE(host->Init(&handler, movie));
    // Init alone runs no step, not even the one at time 0. It waits for Start.
    EXPECT_TRUE(recorder->Entries("external").empty());
    host->Start();
    EXPECT_EQ(Names("external"), std::vector<std::string>{"AtStart"});
    uint64_t elapsed = 0;
    int frames = 0;
    while (Names("external").size() < 2 && frames < 1000) {
        // Uneven frames of 16 and 50 ms show that the movie follows the time passed and not the
        // number of frames. After 60 frames 1980 ms have gone by, then 1996, then 2046, and there
        // "Later" is called. The limit of 1000 frames ends the loop if it never is.
        const uint64_t delta = frames % 2 ? 50 : 16;
        host->Render(1000 + elapsed, delta);
        elapsed += delta;
        ++frames;
    }
    EXPECT_EQ(Names("external"), (std::vector<std::string>{"AtStart", "Later"}));
    EXPECT_GE(elapsed, 2000u);
    // The longest frame is 50 ms, so a step called in the first frame that reaches 2000 must come
    // before 2050.
    EXPECT_LT(elapsed, 2050u);
    const auto views = recorder->Entries("view");
    ASSERT_EQ(views.size(), 1u);
}

TEST_F(UIHostTest, ShutdownReleasesTheMovieAndEveryCommand) {
    UIBridgeFactory::Instance().registerCommands = [](ASCommandManager& manager) {
        class Nothing : public ASCommand {
        public:
            using ASCommand::ASCommand;
            bool Execute(const UiValue*, unsigned) override { return true; }
        };
        manager.AddCommand<Nothing>("AtStart", {});
    };
    {
        auto host = NewHost();
        // The kit runs as soon as a host has been constructed, before Init.
        EXPECT_TRUE(KitSystem::IsRunning());
        ASSERT_TRUE(host->Init(nullptr, movie));
        ASSERT_NE(host->GetCommandManager(), nullptr);
        EXPECT_EQ(host->GetCommandManager()->CommandCount(), 1u);
        host->Shutdown();
        EXPECT_EQ(host->GetCommandManager(), nullptr);
        EXPECT_EQ(host->GetScriptInterface(), nullptr);
        // The script interface is already destroyed here, but its lines remain in the shared
        // recorder: one release for one SetMovie.
        EXPECT_EQ(Names("script"), (std::vector<std::string>{"SetMovie", "ReleaseMovie"}));
        const size_t lines = recorder->Lines().size();
        host->Render(0, 16);
        EXPECT_EQ(recorder->Lines().size(), lines);  // nothing reaches the movie any more
    }
    EXPECT_FALSE(KitSystem::IsRunning());
    // A second host must be able to start the kit again after the first one has stopped it.
    auto again = NewHost();
    EXPECT_TRUE(again->Init(nullptr, movie));
}

class TextManagerTest : public UIHostTest {
protected:
    void SetUp() override {
        UIHostTest::SetUp();
        host = NewHost();
        ASSERT_TRUE(host->Init(nullptr, movie));
        ASSERT_TRUE(texts.Init(host.get()));
    }
    void TearDown() override {
        // The texts were set up with this host, so they go before it. The base calls Shutdown on
        // the same manager again, so a repeated Shutdown has to do no harm.
        texts.Shutdown();
        host.reset();
        UIHostTest::TearDown();
    }
    std::unique_ptr<ScaleformUI> host;
    TextManagerSF& texts = TextManagerSF::Instance();
    TextRectangle rect{0, 0, 200, 40};
};

TEST_F(TextManagerTest, AtMostAHundredTextsAndFreedIdsAreReused) {
    // Ids are handed out from 0 upwards, so the hundred texts get 0 to 99 and the next request
    // gets -1. Releasing 5 makes that id the next one given out.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(texts.CreateText("t", rect, nullptr), i);
    EXPECT_EQ(texts.CreateText("t", rect, nullptr), -1);
    EXPECT_TRUE(log.Contains("Too many texts in text manager, cannot create more."));
    texts.ReleaseText(5);
    EXPECT_EQ(texts.CreateText("again", rect, nullptr), 5);
    texts.ReleaseText(500);
    EXPECT_TRUE(log.Contains("Cannot release Text Object 500"));
}

TEST_F(TextManagerTest, TimingShowsAtOnceAndExpiresKeepingOnlyCreatedTexts) {
    const uint64_t now = 100000;
    const int kept = texts.CreateText("kept", rect, nullptr);
    // The arguments are duration and start: 3000 ms from now + 2000 ends at now + 5000.
    ASSERT_TRUE(texts.SetTiming(kept, 3000, now + 2000));
    EXPECT_EQ(texts.GetEndTime(kept), now + 5000);
    ASSERT_TRUE(texts.AddTimedText("timed", rect, 3000, now + 2000, nullptr));
    // AddTimedText reports success but no id. The text takes the next free one, right after the
    // text created before it.
    const int timed = kept + 1;
    texts.Render(now, 16, 1280, 720);
    EXPECT_EQ(texts.DrawnLastFrame(), 2);  // a future start does not delay the text
    // Hiding holds until the start time is reached. At now + 100 the text is gone, and at now +
    // 2100 its start at now + 2000 has passed and it is drawn again.
    EXPECT_TRUE(texts.HideText(kept));
    texts.Render(now + 100, 16, 1280, 720);
    EXPECT_EQ(texts.DrawnLastFrame(), 1);
    texts.Render(now + 2100, 16, 1280, 720);  // its start has passed: shown again
    EXPECT_EQ(texts.DrawnLastFrame(), 2);
    // The end time itself is already outside the span, so at now + 5000 neither text is drawn. The
    // created one keeps its id and its four characters with the end time back at 0, while the
    // timed one is released and its length is -1.
    texts.Render(now + 5000, 16, 1280, 720);
    EXPECT_EQ(texts.DrawnLastFrame(), 0);
    EXPECT_EQ(texts.GetTextLength(kept), 4);
    EXPECT_EQ(texts.GetTextLength(timed), -1);
    EXPECT_EQ(texts.GetEndTime(kept), 0u);

    EXPECT_FALSE(texts.AddTimedText("none", rect, 0, now, nullptr));
    EXPECT_TRUE(log.Contains("Invalid duration for TimedText"));
    EXPECT_EQ(texts.GetTextLength(timed), -1);
    // A duration of 0 is refused for a new timed text but accepted here, where it leaves the text
    // without an end time.
    ASSERT_TRUE(texts.SetTiming(kept, 0, now));
    EXPECT_EQ(texts.GetEndTime(kept), 0u);
}

TEST_F(TextManagerTest, HtmlStaysHtmlAndEveryOperationIsRefusedBeforeInit) {
    TextFormat html;
    html.html = true;
    const int id = texts.CreateText("<b>a</b>", rect, &html);
    ASSERT_TRUE(texts.AppendText(id, "<i>b</i>"));
    std::string text;
    ASSERT_TRUE(texts.GetText(id, text));
    EXPECT_EQ(text, "<b>a</b><i>b</i>");
    // The length counts the markup too: 8 characters for each of the two parts, 16 in all.
    EXPECT_EQ(texts.GetTextLength(id), static_cast<int>(text.size()));

    // Shutdown brings the manager back to its state before Init. From here on creating a text and
    // asking for a length give -1, changes give false, an end time is 0, and Render can still be
    // called.
    texts.Shutdown();
    EXPECT_EQ(texts.CreateText("x", rect, nullptr), -1);
    EXPECT_FALSE(texts.AddTimedText("x", rect, 100, 1, nullptr));
    EXPECT_FALSE(texts.SetTiming(0, 1, 1));
    EXPECT_FALSE(texts.SetText(0, "x"));
    EXPECT_FALSE(texts.HideText(0));
    EXPECT_EQ(texts.GetTextLength(0), -1);
    EXPECT_EQ(texts.GetEndTime(0), 0u);
    texts.Render(0, 16, 100, 100);
}

}  // namespace
