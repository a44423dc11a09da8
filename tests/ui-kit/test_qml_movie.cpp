// The QML movie player: the kit's test movie (a Qt resource bundle) called
// both ways with every kind of value, nested calls with their own return
// values, objects keeping their identity, classes made by name, failures,
// keys, clicks, the movie clock, the rendered frame and the recorder's lines.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <thread>

#include "FileSystem.h"
#include "frontend/kit/CallRecorder.h"
#include "frontend/kit/KitEvent.h"
#include "frontend/kit/KitRenderer.h"
#include "frontend/kit/Movie.h"
#include "frontend/kit/QmlMovie.h"
#include "support/KitProgram.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// Runs the kit's test movie and the shipped start screen in the QML player and checks what crosses
// between movie and program. A test calls into the movie through the view; the movie calls back
// into the program, which notes each call's name and arguments and may run an answer that sets the
// return value. Time moves only by Advance, and drawing happens in Display or RenderFrame, so
// animations, timers and frame counts can be stepped exactly. The last tests append whole batches
// of records and compare the outcome with the same records added member by member.
std::string KitMovieFile() { return BinaryDir() + "/tests/fixtures/kit-movie.gfx"; }

// Gives each test a fresh movie. The viewport has the size of the stage, 1280x720, so window and
// stage coordinates agree until a test sets another one.
class QmlMovie : public ::testing::Test {
protected:
    void SetUp() override {
        // Log, recorder, program and renderer are handed to the loader before the movie is
        // created, so that they are in place when the movie first runs.
        loader.SetLog(log);
        loader.SetRecorder(recorder);
        loader.SetExternalInterface(&program);
        loader.SetRenderer(renderer);
        auto definition = loader.CreateMovie(KitMovieFile(), 0x90082);
        ASSERT_TRUE(definition) << KitMovieFile();
        view = definition->CreateInstance();
        ASSERT_TRUE(view);
        view->SetViewport(1280, 720, 0, 0, 1280, 720);
        // Runs the first frame without moving the movie clock.
        view->Advance(0);
    }
    void TearDown() override {
        // The view goes first, while the program and renderer it was given still exist, and before
        // the log is printed, so that lines logged while it shuts down show up too.
        view.reset();
        for (const auto& line : log->lines) std::cout << "kit: " << line << "\n";
    }
    // A call that fails marks the test with the function's name but does not end it; the result
    // then stays undefined, the value a new UiValue has.
    UiValue Call(const std::string& name, std::vector<UiValue> args = {}) {
        UiValue result;
        EXPECT_TRUE(view->Invoke(name, &result, args.data(), static_cast<unsigned>(args.size()))) << name;
        return result;
    }
    // Takes dotted paths as well, such as "model.nested.depth".
    UiValue Variable(const std::string& name) {
        UiValue out;
        EXPECT_TRUE(view->GetVariable(name, &out)) << name;
        return out;
    }
    void Key(unsigned code) {
        KitEvent event;
        event.type = KitEvent::KeyDown;
        event.keyCode = code;
        view->HandleEvent(event);
        event.type = KitEvent::KeyUp;
        view->HandleEvent(event);
    }
    // Move, press and release at one point, in the order a real mouse gives them. The coordinates
    // are the window's, not the stage's.
    void Click(float x, float y) {
        KitEvent event;
        event.x = x;
        event.y = y;
        event.type = KitEvent::MouseMove;
        view->HandleEvent(event);
        event.type = KitEvent::MouseDown;
        view->HandleEvent(event);
        event.type = KitEvent::MouseUp;
        view->HandleEvent(event);
    }
    // The cast is unchecked; it holds because the fixture loads a resource bundle, for which the
    // loader makes a QmlMovieView, as the first test confirms with dynamic_cast.
    QmlMovieView& Qml() { return static_cast<QmlMovieView&>(*view); }

    TempAppData appData;
    MovieLoader loader;
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    std::shared_ptr<CallRecorder> recorder = std::make_shared<CallRecorder>();
    std::shared_ptr<NullKitRenderer> renderer = std::make_shared<NullKitRenderer>();
    Program program;
    std::unique_ptr<MovieView> view;
};

TEST_F(QmlMovie, TheLoaderTellsABundleFromAScenarioByContent) {
    EXPECT_TRUE(IsResourceBundle(KitMovieFile()));
    EXPECT_NE(dynamic_cast<QmlMovieView*>(view.get()), nullptr);
    MovieInfo info;
    ASSERT_TRUE(loader.GetMovieInfo(KitMovieFile(), &info));
    EXPECT_EQ(info.width, 1280);
    EXPECT_EQ(info.height, 720);
    // The scenario has the same ".gfx" ending as the bundle, so the name gives the loader nothing
    // to go by.
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.Join("movie.gfx"), R"({"stage": {"width": 640, "height": 480}})"));
    auto scenario = loader.CreateMovie(dir.Join("movie.gfx"), 0);
    ASSERT_TRUE(scenario);
    EXPECT_EQ(scenario->GetMovieInfo().width, 640);
    // Neither a bundle nor JSON.
    ASSERT_TRUE(WriteFile(dir.Join("broken.gfx"), "qrez and more"));
    // The text starts almost like a Qt resource file, whose mark is "qres", but differs in the
    // fourth letter. It must fall through to the JSON reader and fail there, giving no movie.
    EXPECT_FALSE(loader.CreateMovie(dir.Join("broken.gfx"), 0));
}

TEST_F(QmlMovie, TheMovieCallsTheProgramWithEveryKindOfValue) {
    // The answer runs while Call is still inside the movie. The "back" it sets becomes the value
    // of the movie's call to the program, and the movie's function returns it in turn, so it ends
    // up in result.
    program.answers["Everything"] = [](MovieView* movie, const UiValue*, unsigned) {
        EXPECT_TRUE(movie->SetExternalReturn(UiValue::String("back")));
    };
    const UiValue result = Call("callWithEverything");
    ASSERT_EQ(program.calls, std::vector<std::string>{"Everything"});
    // values runs parallel to calls: values[0] holds the arguments of the first call.
    const std::vector<UiValue>& args = program.values[0];
    ASSERT_EQ(args.size(), 8u);
    // Undefined and null have to arrive as two different values, not folded into one.
    EXPECT_TRUE(args[0].IsUndefined());
    EXPECT_TRUE(args[1].IsNull());
    EXPECT_TRUE(args[2].IsBool() && args[2].GetBool());
    EXPECT_TRUE(args[3].IsNumber() && args[3].GetNumber() == 2.5);
    EXPECT_TRUE(args[4].IsString() && args[4].GetString() == "text");
    EXPECT_EQ(args[5].GetType(), UiObject);
    EXPECT_EQ(args[6].GetType(), UiArray);
    EXPECT_EQ(args[7].GetType(), UiDisplayObject);
    for (unsigned i = 5; i < 8; ++i) EXPECT_TRUE(args[i].IsManaged()) << i;
    UiValue member;
    ASSERT_TRUE(args[5].GetMember("b", &member));
    EXPECT_EQ(member.GetString(), "two");
    ASSERT_EQ(args[6].GetArraySize(), 3u);
    ASSERT_TRUE(args[6].GetElement(1, &member));
    EXPECT_EQ(member.GetString(), "two");
    ASSERT_TRUE(args[6].GetElement(2, &member));
    EXPECT_TRUE(member.IsBool() && !member.GetBool());
    // Index 3 is one past the end of the three elements and is refused rather than read as
    // undefined.
    EXPECT_FALSE(args[6].GetElement(3, &member));
    EXPECT_EQ(result.GetString(), "back");
}

// Values the program hands over come back as they went.
struct EchoCase {
    const char* name;
    UiValue value;
    // The movie tells null from objects here, whereas JavaScript's plain typeof would say "object"
    // for both.
    const char* kinds;  // what the movie saw
};

class QmlEcho : public QmlMovie, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(QmlEcho, ComeBackAsTheyWent) {
    const EchoCase& c = GetParam();
    const UiValue back = Call("echo", {c.value});
    // The movie has a single kind of string, so a wide string goes in as UiWString and comes back
    // as UiString. The other kinds must keep their type.
    EXPECT_EQ(back.GetType(), c.value.GetType() == UiWString ? UiString : c.value.GetType());
    // For the object case only the kind is compared, not the identity; objects that do come back
    // as themselves have their own test below.
    if (!c.value.IsObject()) {
        EXPECT_TRUE(back.SameAs(c.value) ||
                    (c.value.GetType() == UiWString && back.GetString() == c.value.GetString()));
    }
    EXPECT_EQ(Call("kinds", {c.value}).GetString(), c.kinds);
}

// gtest collects the parameters before a fixture is set up, so there is no view yet to create an
// object with; the program builds a node of its own instead.
UiValue ProgramObject() {
    UiValue object = UiValue::NewNode(UiObject);
    object.SetMember("n", UiValue::Number(7));
    return object;
}

// The accented letter and the Japanese text are UTF-8 bytes, and the quotes would show up a string
// pasted unescaped into script. The name becomes part of the test's name, as in
// Values/QmlEcho.ComeBackAsTheyWent/wstring, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Values, QmlEcho,
                         ::testing::Values(EchoCase{"undefined", UiValue(), "undefined"},
                                           EchoCase{"null", UiValue::Null(), "null"},
                                           EchoCase{"true", UiValue::Bool(true), "boolean"},
                                           EchoCase{"false", UiValue::Bool(false), "boolean"},
                                           EchoCase{"number", UiValue::Number(-12.75), "number"},
                                           EchoCase{"string", UiValue::String("caf\xC3\xA9 \"q\""), "string"},
                                           EchoCase{"wstring", UiValue::WString("\xE6\x97\xA5\xE6\x9C\xAC"), "string"},
                                           EchoCase{"object", ProgramObject(), "object"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QmlMovie, NestedCallsEachGetTheirOwnReturnValue) {
    // The movie's "outer" calls this answer, which calls back into the movie before it returns.
    // "inner" asks the program again, gets "in:x" and adds "!", so "in:x!" arrives here and
    // "out:in:x!" leaves. An ASSERT that fails in an answer leaves the answer, not the test.
    program.answers["Outer"] = [this](MovieView* movie, const UiValue*, unsigned) {
        UiValue inner;
        const UiValue tag = UiValue::String("x");
        ASSERT_TRUE(movie->Invoke("inner", &inner, &tag, 1));
        EXPECT_EQ(inner.GetString(), "in:x!");
        EXPECT_TRUE(movie->SetExternalReturn(UiValue::String("out:" + inner.GetString())));
    };
    program.answers["Inner"] = [](MovieView* movie, const UiValue* args, unsigned count) {
        ASSERT_EQ(count, 1u);
        EXPECT_TRUE(movie->SetExternalReturn(UiValue::String("in:" + args[0].GetString())));
    };
    EXPECT_EQ(Call("outer").GetString(), "out:in:x!");
    // "Outer" stands first because a call is noted before its answer runs, and "Inner" happens
    // within that answer.
    EXPECT_EQ(program.calls, (std::vector<std::string>{"Outer", "Inner"}));
    // Outside a call there is no return slot; a cleared return gives nothing.
    EXPECT_FALSE(view->SetExternalReturn(UiValue::Number(1)));
    // The 2 is set and then taken back, so the movie's call yields undefined, neither the 2 nor an
    // older return value.
    program.answers["Twice"] = [](MovieView* movie, const UiValue*, unsigned) {
        movie->SetExternalReturn(UiValue::Number(2));
        movie->ClearExternalReturn();
    };
    EXPECT_TRUE(Call("externalTwice", {UiValue::Number(1)}).IsUndefined());
}

TEST_F(QmlMovie, ObjectsHandedOutAndBackAreTheSameObject) {
    // An empty answer: the call needs no return value here, just the arguments it leaves in
    // program.values.
    program.answers["Everything"] = [](MovieView*, const UiValue*, unsigned) {};
    Call("callWithEverything");
    UiValue box = program.values[0][7];
    // Only the first 15 characters are compared, the length of "QQuickRectangle", because Qt adds
    // a suffix to the class name of an item that declares members of its own.
    EXPECT_EQ(box.ClassName().substr(0, 15), "QQuickRectangle");
    // The movie stores the box in one call and passes it to the program in another, so its
    // identity must outlast the call that brought it in.
    Call("keep", {box});
    Call("handBack");
    ASSERT_EQ(program.calls.back(), "HandBack");
    // SameAs asks for the very same object, so a copy with equal members would not do.
    EXPECT_TRUE(program.values.back()[0].SameAs(box));
    EXPECT_TRUE(Call("echo", {box}).SameAs(box));
    // An object the program made goes in and comes back as itself.
    UiValue file;
    ASSERT_TRUE(view->CreateObject(&file, "com.zorva.model.MediaFile"));
    EXPECT_TRUE(Call("echo", {file}).SameAs(file));
    // Members written by the program are live in the movie: a display
    // object's declared property changes its bindings.
    ASSERT_TRUE(box.SetMember("width", UiValue::Number(300)));
    UiValue described;
    ASSERT_TRUE(box.Invoke("describe", &described, nullptr, 0));
    EXPECT_EQ(described.GetString(), "red 300x100");
    // QML methods start in lower case: the program's "DescribeLoudly" finds
    // describeLoudly.
    ASSERT_TRUE(box.Invoke("DescribeLoudly", &described, nullptr, 0));
    EXPECT_EQ(described.GetString(), "RED 300X100");
    // The model is a handle, not a copy: what is written through it is found again when the
    // variable is read afresh by its path.
    UiValue model = Variable("model");
    ASSERT_TRUE(model.SetMember("isSignedIn", UiValue::Bool(true)));
    EXPECT_TRUE(Variable("model.isSignedIn").GetBool());
    EXPECT_EQ(Variable("model.nested.depth").GetNumber(), 2);
    // A path that breaks off half way makes the lookup fail instead of giving undefined.
    EXPECT_FALSE(view->GetVariable("model.nothing.here", nullptr));
}

TEST_F(QmlMovie, ClassesAreMadeByNameWithTheirKinds) {
    for (const char* name : {"com.zorva.model.Collection", "com.zorva.model.MediaCollection",
                             "com.zorva.model.MediaPlaylist"}) {
        UiValue made;
        ASSERT_TRUE(view->CreateObject(&made, name)) << name;
        // The collection classes must count as arrays for the program, although they are made by
        // class name like any object.
        EXPECT_TRUE(made.IsArray()) << name;
        EXPECT_TRUE(made.IsManaged()) << name;
    }
    UiValue file, metadata, list;
    ASSERT_TRUE(view->CreateObject(&file, "com.zorva.model.MediaFile"));
    EXPECT_EQ(file.GetType(), UiObject);
    ASSERT_TRUE(view->CreateObject(&metadata, "com.zorva.model.MediaFileMetadata"));
    view->CreateArray(&list);
    ASSERT_TRUE(list.PushBack(UiValue::Number(1)));
    ASSERT_TRUE(list.PushBack(metadata));
    EXPECT_EQ(list.GetArraySize(), 2u);
    ASSERT_TRUE(file.SetMember("size", UiValue::Number(40)));
    ASSERT_TRUE(file.SetMember("metaData", list));
    EXPECT_EQ(Call("sum", {file}).GetNumber(), 42);
    UiValue element;
    ASSERT_TRUE(list.GetElement(1, &element));
    // The list holds the object itself; reading the element gives back the same metadata, not a
    // copy.
    EXPECT_TRUE(element.SameAs(metadata));
    EXPECT_TRUE(file.HasMember("size"));
    // "title" was not set on this file, so HasMember must not claim it.
    EXPECT_FALSE(file.HasMember("title"));

    // The constructor takes its arguments in the order year, month, day, hours, minutes, seconds,
    // milliseconds.
    const UiValue parts[7] = {UiValue::Number(2024), UiValue::Number(1), UiValue::Number(2), UiValue::Number(3),
                              UiValue::Number(4),    UiValue::Number(5), UiValue::Number(6)};
    UiValue date;
    ASSERT_TRUE(view->CreateObject(&date, "com.zorva.utils.ZVDate", parts, 7));
    UiValue year;
    ASSERT_TRUE(date.GetMember("year", &year));
    EXPECT_EQ(year.GetNumber(), 2024);
    // "Date" is JavaScript's own class, made by the same call as the movie's classes and here
    // without arguments.
    UiValue now;
    ASSERT_TRUE(view->CreateObject(&now, "Date"));
    EXPECT_EQ(now.ClassName(), "Date");
    EXPECT_EQ(Call("kinds", {now}).GetString(), "object");
}

TEST_F(QmlMovie, MissingFunctionsAndClassesFail) {
    // The 5 is a marker: a call to an unknown function must leave the caller's result as it was.
    UiValue result = UiValue::Number(5);
    EXPECT_FALSE(view->Invoke("noSuchFunction", &result, nullptr, 0));
    EXPECT_EQ(result.GetNumber(), 5);  // untouched
    EXPECT_EQ(log->Count("noSuchFunction"), 1);
    // This function exists but fails while running. The caller gets false, and the error's text
    // goes to the log once.
    EXPECT_FALSE(view->Invoke("fail", nullptr, nullptr, 0));
    EXPECT_EQ(log->Count("broken on purpose"), 1);
    // Unlike Invoke, a failed CreateObject does reset its output: the 1 put in beforehand must be
    // gone, both for an unknown class and for one that throws while being made.
    UiValue made = UiValue::Number(1);
    EXPECT_FALSE(view->CreateObject(&made, "com.zorva.model.NoSuchClass"));
    EXPECT_TRUE(made.IsUndefined());
    EXPECT_FALSE(view->CreateObject(&made, "test.Throwing"));
    EXPECT_TRUE(made.IsUndefined());
    UiValue model = Variable("model");
    EXPECT_FALSE(model.Invoke("noSuchMethod", nullptr, nullptr, 0));
    EXPECT_FALSE(model.GetMember("noSuchMember", nullptr));
    // The movie goes on working.
    EXPECT_EQ(Call("echo", {UiValue::Number(3)}).GetNumber(), 3);
}

TEST_F(QmlMovie, DownFiveTimesAndEnterChooseTheFifthItem) {
    // The first Down lands on index 0, so five of them reach index 4, the item labelled "Item 5".
    // 0x28, 0x0D and 0x1B are the Windows key codes for Down, Enter and Escape.
    for (int i = 0; i < 5; ++i) Key(0x28);
    Key(0x0D);
    ASSERT_EQ(program.calls, std::vector<std::string>{"Chosen"});
    EXPECT_EQ(program.values[0][0].GetNumber(), 4);
    EXPECT_EQ(program.values[0][1].GetString(), "Item 5");
    Key(0x1B);
    EXPECT_EQ(program.calls.back(), "Escape");
}

TEST_F(QmlMovie, AClickOnTheFifthItemChoosesIt) {
    // A viewport at half size, moved: stage coordinates go through it.
    view->SetViewport(1000, 600, 20, 10, 640, 360);
    // Gives the movie a frame under the new viewport before the click arrives.
    view->Advance(0.016f);
    // The list starts at stage x 700; its fifth row spans stage y 160 to 200.
    Click(20 + 800 * 0.5f, 10 + 180 * 0.5f);
    ASSERT_EQ(program.calls, std::vector<std::string>{"Chosen"});
    EXPECT_EQ(program.values[0][1].GetString(), "Item 5");
}

// Started at once or after a quiet while (nothing animating: Qt stops the
// clock's driver meanwhile), an animation takes its own time on the movie
// clock; it never jumps by the time that passed before it started.
class QmlClock : public QmlMovie, public ::testing::WithParamInterface<float> {};

TEST_P(QmlClock, AnimationsFollowTheMovieClock) {
    // Steps of 0.5 have exact float values, so 10.0 counts down to exactly 0 in 20 steps; with 0.0
    // the loop does not run at all.
    for (float quiet = GetParam(); quiet > 0; quiet -= 0.5f) view->Advance(0.5f);
    Call("startSlide");
    view->Advance(0.25f);
    view->Advance(0.25f);
    // Half a second in, the slide is half way to 1000. Had the quiet time counted, it would
    // already be at its end.
    EXPECT_NEAR(Variable("slide").GetNumber(), 500, 1);
    // This step goes well past the end, and the value must stop at exactly 1000.
    view->Advance(2.0f);
    EXPECT_EQ(Variable("slide").GetNumber(), 1000);
}

INSTANTIATE_TEST_SUITE_P(QuietBefore, QmlClock, ::testing::Values(0.0f, 10.0f));

// A QML timer, running while no animation does, counts movie time only: a
// movie second fires it however little wall-clock time passed, and
// wall-clock time alone fires nothing.
TEST_F(QmlMovie, ATimerAloneFollowsTheMovieClock) {
    Call("startTicks");
    view->Advance(0.5f);
    // The steps add up to 1.1 movie seconds, enough for one tick but not for two.
    view->Advance(0.6f);
    EXPECT_EQ(Variable("ticks").GetNumber(), 1);
    // Sleeps longer than the timer's period. If the wall clock drove it, the Advance(0) that
    // follows would bring a second tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    view->Advance(0);
    EXPECT_EQ(Variable("ticks").GetNumber(), 1);
    view->Advance(1.0f);
    EXPECT_EQ(Variable("ticks").GetNumber(), 2);
}

TEST_F(QmlMovie, TheFrameShowsTheStageAndIsRenderedOnlyWhenItChanged) {
    view->SetBackgroundAlpha(0);
    const QImage& frame = Qml().RenderFrame();
    ASSERT_EQ(frame.width(), 1280);
    ASSERT_EQ(frame.height(), 720);
    // The pixel is alpha, red, green, blue: opaque red. The one at (50, 50) must be fully
    // transparent, since the background alpha is 0 and no item lies there.
    EXPECT_EQ(frame.pixel(150, 150), 0xFFFF0000u);  // the red box
    EXPECT_EQ(qAlpha(frame.pixel(50, 50)), 0);     // no background
    // The list lays out its rows over its first frames; then it is still.
    uint64_t rendered = 0;
    // Each pass notes the frame count and then draws; the loop ends once a pass has added no
    // frame. The limit of 20 keeps a movie that does not settle from running on for ever.
    for (int i = 0; i < 20 && rendered != Qml().FramesRendered(); ++i) {
        rendered = Qml().FramesRendered();
        view->Advance(0.016f);
        view->Display();
    }
    // Rendering and uploading are counted apart, the first by the player and the second by the
    // renderer. A still movie must add to neither.
    const uint64_t uploads = renderer->FrameUploads();
    for (int i = 0; i < 5; ++i) {
        view->Advance(0.016f);
        view->Display();
    }
    EXPECT_EQ(Qml().FramesRendered(), rendered);
    EXPECT_EQ(renderer->FrameUploads(), uploads);
    Call("startSlide");
    view->Advance(0.1f);
    view->Display();
    // One changed frame shown once makes one upload, so the player also notices when the stillness
    // ends.
    EXPECT_EQ(renderer->FrameUploads(), uploads + 1);
}

TEST_F(QmlMovie, TheShippedStartScreenIntroducesItselfAndStaysStill) {
    // Only calls is cleared. The kit movie makes no calls while it is set up, so values is still
    // empty and values[0] below belongs to the shipped movie's first call.
    program.calls.clear();
    auto definition = loader.CreateMovie(BinaryDir() + "/data/frontend/ZOrva.gfx", 0x90082);
    ASSERT_TRUE(definition);
    auto shipped = definition->CreateInstance();
    ASSERT_TRUE(shipped);
    shipped->SetViewport(1280, 720, 0, 0, 1280, 720);
    EXPECT_TRUE(program.calls.empty());  // nothing before the first frame
    shipped->Advance(0);
    // The order matters to the program: it gets the object to call the movie through, then the
    // model, and only then the news that a screen was entered.
    ASSERT_EQ(program.calls, (std::vector<std::string>{"SetExternalInvoker", "SetZorvaModel", "OnEnterScreen"}));
    EXPECT_EQ(program.values[0][0].GetType(), UiDisplayObject);
    EXPECT_EQ(program.values[1][0].GetType(), UiObject);
    EXPECT_EQ(program.values[2][0].GetNumber(), 0);
    UiValue model = program.values[1][0];
    UiValue screen, ready;
    ASSERT_TRUE(model.Invoke("getCurrentScreen", &screen, nullptr, 0));
    ASSERT_TRUE(screen.Invoke("onZorvaReady", &ready, nullptr, 0));
    UiValue version;
    ASSERT_TRUE(model.GetMember("versionMinor", &version));
    EXPECT_EQ(version.GetNumber(), 99);
    // The fixture's movie shares this renderer, so uploads are counted from here on.
    const uint64_t before = renderer->FrameUploads();
    for (int i = 0; i < 4; ++i) {
        shipped->Advance(0.016f);
        shipped->Display();
    }
    // The first Display uploads the frame; the three after it find nothing changed.
    EXPECT_EQ(renderer->FrameUploads(), before + 1);
    const QImage& frame = static_cast<QmlMovieView&>(*shipped).RenderFrame();
    CreateDirectories(BinaryDir() + "/frames");
    // The picture is written for viewing; no check compares it.
    frame.save(QString::fromStdString(BinaryDir() + "/frames/qml-shipped-start.png"));
    // Leaving asks first: Escape opens the question, Left and Enter answer it.
    for (unsigned code : {27u, 37u, 13u}) {
        KitEvent key;
        key.type = KitEvent::KeyDown;
        key.keyCode = code;
        shipped->HandleEvent(key);
        key.type = KitEvent::KeyUp;
        shipped->HandleEvent(key);
        // A frame passes after each key, so the next key meets the screen the previous one led to.
        shipped->Advance(0.016f);
    }
    EXPECT_EQ(program.calls.back(), "OnCloseApp");
}

TEST_F(QmlMovie, TheRecorderKeepsTheCallsOfBothDirections) {
    program.answers["Everything"] = [](MovieView* movie, const UiValue*, unsigned) {
        movie->SetExternalReturn(UiValue::Number(9));
    };
    Call("callWithEverything");
    UiValue file;
    view->CreateObject(&file, "com.zorva.model.MediaFile");
    file.SetMember("title", UiValue::String("Film"));
    const auto external = recorder->Entries("external");
    ASSERT_EQ(external.size(), 1u);
    std::string name;
    external[0].GetString("name", name);
    EXPECT_EQ(name, "Everything");
    JsonArray args;
    ASSERT_TRUE(external[0].GetArray("args", args));
    EXPECT_EQ(args.Size(), 8u);
    const auto returns = recorder->Entries("return");
    ASSERT_EQ(returns.size(), 1u);
    int value = 0;
    EXPECT_TRUE(returns[0].GetInt("value", value));
    EXPECT_EQ(value, 9);
    // The program's answer is filed under "external" and "return", so "invoke" holds just the one
    // call into the movie.
    EXPECT_EQ(recorder->Entries("invoke").size(), 1u);
    EXPECT_EQ(recorder->Entries("create").size(), 1u);
    const auto sets = recorder->Entries("set");
    ASSERT_EQ(sets.size(), 1u);
    std::string target;
    sets[0].GetString("target", target);
    // An object the program made is named by its class, where a scripted movie's item goes by its
    // id.
    EXPECT_EQ(target, "com.zorva.model.MediaFile");
}

// Records handed over in one go (MovieView::AppendRecords): the same objects,
// members and refusals as member by member, in one call into the movie.
class QmlRecords : public QmlMovie {
protected:
    void SetUp() override {
        QmlMovie::SetUp();
        // A recorder wants a line per object and member: the records go
        // one by one while one listens.
        loader.SetRecorder(nullptr);
        // The fixture's first movie was made with a recorder, so the records go to a second one,
        // made after the recorder was taken off.
        auto definition = loader.CreateMovie(KitMovieFile(), 0x90082);
        ASSERT_TRUE(definition);
        plain = definition->CreateInstance();
        ASSERT_TRUE(plain);
        plain->Advance(0);
    }
    void TearDown() override {
        // Released before the base prints the log, so this movie's last lines are included.
        plain.reset();
        QmlMovie::TearDown();
    }
    QmlMovieView& Plain() { return static_cast<QmlMovieView&>(*plain); }

    // inner puts the member on the record's inner object instead of the record itself; required
    // makes a refusal of the member a refusal of the whole record.
    static UiRecordMember Member(const std::string& name, UiRecordValue value, bool inner = false,
                                 bool required = false) {
        UiRecordMember member;
        // The record keeps a pointer to the name, so the string must outlive it; Name provides one
        // that does. Made relies on the same for the class name.
        member.name = &Name(name);
        member.inner = inner;
        member.required = required;
        member.value = std::move(value);
        return member;
    }
    static UiRecordValue Text(const std::string& text) {
        UiRecordValue value;
        value.text = text;
        return value;
    }
    static UiRecordValue Number(double number) {
        UiRecordValue value;
        value.form = UiRecordValue::kNumber;
        value.number = number;
        return value;
    }
    static UiRecordValue Texts(std::vector<std::string> texts) {
        UiRecordValue value;
        value.form = UiRecordValue::kTextList;
        value.texts = std::move(texts);
        return value;
    }
    static UiRecordValue Made(const std::string& className, std::vector<double> args) {
        UiRecordValue value;
        value.form = UiRecordValue::kObject;
        value.className = &Name(className);
        value.args = std::move(args);
        return value;
    }
    // A set does not move its elements when it grows, so the addresses stay valid for as long as
    // the program runs. A name asked for twice finds the string already stored.
    static const std::string& Name(const std::string& name) {
        static std::set<std::string> names;
        return *names.insert(name).first;
    }
    static UiRecordBatch Batch(const std::string& className, const std::string& innerClass,
                               std::vector<UiRecord> records) {
        UiRecordBatch batch;
        batch.className = className;
        batch.innerClass = innerClass;
        batch.innerMember = "metaData";
        batch.records = std::move(records);
        return batch;
    }

    // The batch appended to a new collection of the plain view, once in one
    // go and once member by member: the outcomes and the collection as the
    // movie sees it, which must be the same both ways.
    struct Appended {
        std::vector<int> outcomes;
        std::string json;
        uint64_t crossings = 0;
    };
    Appended AppendBothWays(const UiRecordBatch& batch) {
        Appended ways[2];
        for (int way = 0; way < 2; ++way) {
            // Each way gets its own copy, so nothing the first does to the batch can reach the
            // second.
            UiRecordBatch copy = batch;
            UiValue collection;
            EXPECT_TRUE(plain->CreateObject(&collection, "com.zorva.model.MediaCollection"));
            // Crossings are calls into the movie. Counting starts after the collection is made and
            // stops before asJson, so that only the appending is measured.
            const uint64_t before = Plain().Crossings();
            if (way == 0) {
                plain->AppendRecords(collection, copy, ways[way].outcomes);
            } else {
                AppendRecordsOneByOne(*plain, collection, copy, ways[way].outcomes);
            }
            ways[way].crossings = Plain().Crossings() - before;
            UiValue json;
            EXPECT_TRUE(plain->Invoke("asJson", &json, &collection, 1));
            ways[way].json = json.GetString();
        }
        EXPECT_EQ(ways[0].outcomes, ways[1].outcomes);
        EXPECT_EQ(ways[0].json, ways[1].json);
        // Both ways agree on outcomes and content by now or the test is marked as failed; the
        // crossings returned are those of the batched way.
        return ways[0];
    }

    std::unique_ptr<MovieView> plain;
};

TEST_F(QmlRecords, ARecordWithEveryMemberKindArrivesWholeInOneCall) {
    UiRecord full;
    full.members.push_back(Member("id", Text("7"), false, true));
    full.members.push_back(Member("title", Text("caf\xC3\xA9 \"q\" \xE6\x97\xA5"), false, true));
    full.members.push_back(Member("rating", Number(4.5)));
    // The empty name in the middle and the empty list that follows must both survive: a list
    // packed carelessly could drop them or shift its neighbours.
    full.members.push_back(Member("cast", Texts({"Pacino", "", "De Niro"}), true));
    full.members.push_back(Member("director", Texts({}), true));
    full.members.push_back(Member("releaseDate", Made("com.zorva.utils.ZVDate", {1995, 12, 15, 0, 0, 0, 0}), true));
    full.members.push_back(Member("duration", Number(-1), true));
    UiRecord bare;
    // Without the inner object the record must have no "metaData" at all, rather than an empty
    // one.
    bare.withInner = false;
    bare.members.push_back(Member("id", Text("8"), false, true));
    UiRecordBatch batch = Batch("com.zorva.model.MediaFile", "com.zorva.model.MediaFileMetadata", {full, bare});
    // Enough records for more than one call's worth of values.
    for (int i = 0; i < 600; ++i) batch.records.push_back(full);

    const Appended appended = AppendBothWays(batch);
    EXPECT_EQ(appended.outcomes, std::vector<int>(batch.records.size(), kUiRecordAppended));
    // A call per many records; member by member it is a call per object and member.
    EXPECT_GE(appended.crossings, 1u);
    // With 602 records the limit is 602 / 16 = 37 calls, far below one call per object and member.
    EXPECT_LE(appended.crossings, batch.records.size() / 16);
    // The pieces alternate because a raw string does not read \x escapes: the UTF-8 bytes stand in
    // ordinary strings, while \" in the raw parts is the backslash and quote that JSON itself
    // uses.
    const std::string fullJson =
        R"({"class":"Plain","id":"7","title":"caf)" "\xC3\xA9" R"( \"q\" )" "\xE6\x97\xA5" R"(","rating":4.5,)"
        R"("metaData":{"class":"Plain","cast":["Pacino","","De Niro"],"director":[],)"
        R"("releaseDate":{"class":"ZVDate","year":1995,"month":12,"day":15,"hours":0,"minutes":0,"seconds":0,)"
        R"("milliseconds":0},"duration":-1}})";
    // Covers the first three records: full, bare and the first of the 600 repeats. The rest was
    // compared between the two ways in AppendBothWays.
    const std::string start = "[" + fullJson + R"(,{"class":"Plain","id":"8"},)" + fullJson + ",";
    EXPECT_EQ(appended.json.substr(0, start.size()), start);
}

TEST_F(QmlRecords, AMemberTheMovieCannotMakeRejectsOnlyItsRecordWhenRequired) {
    const auto titled = [](bool required) {
        UiRecord record;
        record.withInner = false;
        record.members.push_back(Member("id", Text("1"), false, true));
        record.members.push_back(Member("title", Text("Heat"), false, required));
        record.members.push_back(Member("rating", Number(2)));
        return record;
    };
    const auto dated = [](bool required) {
        UiRecord record;
        record.withInner = false;
        record.members.push_back(Member("id", Text("2"), false, true));
        record.members.push_back(Member("releaseDate", Made("com.zorva.model.NoSuchClass", {1, 2}), false, required));
        return record;
    };
    // A member whose class the movie lacks is refused; a member the movie
    // throws at is noted but set as far as the program can tell, as when
    // the program sets it on its own.
    const Appended refusing =
        AppendBothWays(Batch("test.Refusing", "", {titled(false), titled(true), dated(false), dated(true)}));
    EXPECT_EQ(refusing.outcomes,
              (std::vector<int>{kUiRecordAppended, kUiRecordAppended, kUiRecordAppended, 1}));
    // Three objects for four records: the one whose required member was refused is missing. The
    // titles are absent because the class throws at them, yet the rating set after them arrived.
    EXPECT_EQ(refusing.json, R"([{"class":"Refusing","id":"1","rating":2},{"class":"Refusing","id":"1","rating":2},)"
                             R"({"class":"Refusing","id":"2"}])");
    EXPECT_GE(log->Count("no title here"), 2);

    UiRecord withInner = titled(false);
    withInner.withInner = true;
    // The record's own class throws while being made, so there is no object to append. In the next
    // case the record can be made but its inner object cannot, which has an outcome of its own.
    EXPECT_EQ(AppendBothWays(Batch("test.Throwing", "", {titled(false)})).outcomes,
              std::vector<int>{kUiRecordNoObject});
    EXPECT_EQ(AppendBothWays(Batch("com.zorva.model.MediaFile", "test.Throwing", {withInner})).outcomes,
              std::vector<int>{kUiRecordNoInner});
    // The title here belongs to the outer MediaFile, which accepts it. The inner object gets no
    // members, so the class that refuses titles has nothing to refuse and appears empty.
    EXPECT_EQ(AppendBothWays(Batch("com.zorva.model.MediaFile", "test.Refusing", {withInner})).json,
              R"([{"class":"Plain","id":"1","title":"Heat","rating":2,"metaData":{"class":"Refusing"}}])");
}

}  // namespace
