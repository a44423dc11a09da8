// The kit stand-in playing scripted movies: values, classes, calls in both
// directions with their own return values, the recorder's lines, timed
// steps, keys, load errors, and the scenario movie that stands in for the shipped one.
#include <gtest/gtest.h>

#include <memory>

#include "FileSystem.h"
#include "JsonValue.h"
#include "frontend/bridge/ASCommand.h"
#include "frontend/bridge/Events.h"
#include "frontend/bridge/MovieInterface.h"
#include "frontend/common/DataFile.h"
#include "frontend/kit/CallRecorder.h"
#include "frontend/kit/KitEvent.h"
#include "frontend/kit/KitRenderer.h"
#include "frontend/kit/Movie.h"
#include "frontend/kit/ScriptedMovie.h"
#include "support/TestSupport.h"
#include "support/KitProgram.h"
#include "support/ShippedMovie.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// Fixture in which a test writes its movie as JSON, loads it and plays it against a Program. One
// call can be checked from both ends: program.calls and program.answers show what reached the
// program, Ops() what the recorder wrote, and the log holds the complaints. The loader, log,
// recorder and program are shared by the movies a test loads, so a second movie adds to the same
// lists.
class ScenarioTest : public ::testing::Test {
protected:
    void SetUp() override {
        loader.SetLog(log);
        loader.SetRecorder(recorder);
        loader.SetExternalInterface(&program);
    }
    // Returns null when the movie does not load, which the tests of malformed movies rely on. The
    // file name is the same for each call, so a second Load in a test overwrites the first movie's
    // file. The write is checked with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    std::unique_ptr<MovieView> Load(const std::string& json, unsigned flags = 0x90082) {
        const std::string path = dir.Join("movie.gfx");
        EXPECT_TRUE(WriteFile(path, json));
        auto definition = loader.CreateMovie(path, flags);
        if (!definition) return nullptr;
        return definition->CreateInstance();
    }
    // The recorder's lines without their time stamps.
    std::vector<std::string> Ops(const std::string& op) {
        // With "t" gone, an entry no longer depends on when it was made and can be compared as a
        // whole string, as the tests below do. Entries keep the order in which the recorder
        // returns them.
        std::vector<std::string> out;
        for (JsonObject entry : recorder->Entries(op)) {
            entry.RemoveKey("t");
            out.push_back(entry.AsString());
        }
        return out;
    }

    TempDir dir;
    MovieLoader loader;
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    std::shared_ptr<CallRecorder> recorder = std::make_shared<CallRecorder>();
    Program program;
};

TEST_F(ScenarioTest, ValuesShareTheirNodeAndMovieValuesAreManaged) {
    auto view = Load(R"({"stage": {"width": 100, "height": 50},
        "classes": {"a.List": {"kind": "array"}, "a.Item": {"members": {"n": 1}, "refuse": ["locked"]}}})");
    ASSERT_TRUE(view);
    UiValue list, item, unknown;
    // A created value reports its plain type through GetType(), while GetTypeCode() also carries
    // the managed flag. Compare kinds with GetType(), since the type code of a movie's array is
    // not equal to UiArray.
    ASSERT_TRUE(view->CreateObject(&list, "a.List"));
    EXPECT_EQ(list.GetType(), UiArray);
    EXPECT_TRUE(list.IsManaged());
    EXPECT_EQ(list.GetTypeCode(), UiArray | kUiManagedFlag);
    ASSERT_TRUE(view->CreateObject(&item, "a.Item"));
    EXPECT_EQ(item.GetType(), UiObject);
    // A class the movie does not declare makes CreateObject fail and leaves the value undefined.
    EXPECT_FALSE(view->CreateObject(&unknown, "a.Missing"));
    EXPECT_TRUE(unknown.IsUndefined());

    // Copying a UiValue copies the reference to its node: the title set through the copy is read
    // back through item.
    UiValue copy = item;
    ASSERT_TRUE(copy.SetMember("title", UiValue::String("x")));
    UiValue title;
    ASSERT_TRUE(item.GetMember("title", &title));
    EXPECT_EQ(title.GetString(), "x");
    // "locked" is in the class's "refuse" list, so setting it fails and leaves no member behind.
    EXPECT_FALSE(item.SetMember("locked", UiValue::Bool(true)));
    EXPECT_FALSE(item.HasMember("locked"));
    EXPECT_TRUE(list.PushBack(item));
    EXPECT_EQ(list.GetArraySize(), 1u);
    // An object is not a list, so the push fails. It leaves no line either: the recorder is
    // expected to hold one "push" below, the one into list.
    EXPECT_FALSE(item.PushBack(list));

    // Failed creates and sets are recorded too, with "ok" false: three creates for two objects
    // made, and two sets for one member stored.
    const auto creates = Ops("create");
    ASSERT_EQ(creates.size(), 3u);
    EXPECT_NE(creates[2].find("\"ok\": false"), std::string::npos);
    const auto sets = Ops("set");
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_NE(sets[1].find("\"name\": \"locked\""), std::string::npos);
    EXPECT_NE(sets[1].find("\"ok\": false"), std::string::npos);
    EXPECT_EQ(Ops("push").size(), 1u);
    EXPECT_EQ(Ops("load").size(), 1u);

    // Values outlive their movie without reaching it.
    view.reset();
    // The node lives as long as a value refers to it, so members can still be read after the view
    // is gone. Invoke needs the movie and fails.
    ASSERT_TRUE(item.GetMember("title", &title));
    EXPECT_FALSE(item.Invoke("anything", nullptr, nullptr, 0));
    EXPECT_NE(Ops("load")[0].find("\"flags\": 589954"), std::string::npos);  // 0x90082
}

// Values as JSON text (what the recorder writes): nulls inside a list stay in
// their places, so the indices after them do not shift.
struct ToJsonCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // characters GoogleTest accepts there, such as letters and digits.
    const char* name;
    std::vector<UiValue> elements;
    // The expected text; its spacing does not matter, as it is parsed and printed again before the
    // comparison.
    const char* json;
};

class UiValueJson : public ::testing::TestWithParam<ToJsonCase> {};

TEST_P(UiValueJson, KeepsEveryElementInItsPlace) {
    // The list is built without a movie, so these cases need no loader or view.
    UiValue list = UiValue::NewNode(UiArray);
    for (const UiValue& element : GetParam().elements) ASSERT_TRUE(list.PushBack(element));
    // Both through the same printer: only the elements count.
    const JsonValue printed = JsonValue::Parse(list.ToJson());
    ASSERT_TRUE(printed.IsArray()) << list.ToJson();
    // Counts nulls as elements: NullsBetween must give 4, not 2.
    EXPECT_EQ(JsonArray::FromValue(printed).Size(), GetParam().elements.size());
    EXPECT_EQ(printed.AsString(), JsonValue::Parse(GetParam().json).AsString());
}

INSTANTIATE_TEST_SUITE_P(
    Table, UiValueJson,
    ::testing::Values(
        ToJsonCase{"NullsBetween", {UiValue::Number(1), UiValue::Null(), UiValue::String("x"), UiValue::Null()},
                   R"([1,null,"x",null])"},
        ToJsonCase{"OnlyNull", {UiValue::Null()}, "[null]"},
        ToJsonCase{"NoNulls", {UiValue::Bool(true), UiValue::Number(2.5)}, "[true,2.5]"},
        ToJsonCase{"Empty", {}, "[]"}),
    [](const ::testing::TestParamInfo<ToJsonCase>& info) { return std::string(info.param.name); });

// The step calls Outer with 5. Its handler invokes the movie's "nested" with 5 + 1 = 6, which
// passes "@arg0" on to Inner. Inner answers 6 + 1 = 7, and that is what Invoke hands back. Outer
// then answers "outer", which must neither replace the inner 7 nor be replaced by it.
TEST_F(ScenarioTest, NestedCallsEachGetTheirOwnReturnValue) {
    auto view = Load(R"({"stage": {"width": 100, "height": 50},
        "functions": {"nested": {"call": "Inner", "args": ["@arg0"]}},
        "steps": [{"at": 0, "call": "Outer", "args": [5], "expect": "outer"}]})");
    ASSERT_TRUE(view);
    program.answers["Outer"] = [](MovieView* v, const UiValue* args, unsigned) {
        UiValue inner;
        const UiValue arg = UiValue::Number(args[0].GetNumber() + 1);
        ASSERT_TRUE(v->Invoke("nested", &inner, &arg, 1));
        EXPECT_EQ(inner.GetNumber(), 7);
        v->SetExternalReturn(UiValue::String("outer"));
    };
    program.answers["Inner"] = [](MovieView* v, const UiValue* args, unsigned) {
        v->SetExternalReturn(UiValue::Number(args[0].GetNumber() + 1));
    };
    view->Advance(0);
    EXPECT_EQ(program.calls, (std::vector<std::string>{"Outer", "Inner"}));
    EXPECT_EQ(log->Count("expected"), 0);
    const auto externals = Ops("external");
    ASSERT_EQ(externals.size(), 2u);
    EXPECT_EQ(externals[0], R"({ "op": "external", "name": "Outer", "args": [ 5 ] })");
    EXPECT_EQ(externals[1], R"({ "op": "external", "name": "Inner", "args": [ 6 ] })");
    // Returns are recorded as calls end, so Inner comes before Outer, the reverse of the
    // "external" lines, which are written as calls begin.
    EXPECT_EQ(Ops("return"), (std::vector<std::string>{R"({ "op": "return", "name": "Inner", "value": 7 })",
                                                       R"({ "op": "return", "name": "Outer", "value": "outer" })"}));
    EXPECT_EQ(Ops("invoke"), std::vector<std::string>{
                                 R"({ "op": "invoke", "target": "@root", "name": "nested", "args": [ 6 ], "ok": true, "result": 7 })"});

    // Outside a call there is no slot to answer in.
    EXPECT_FALSE(view->SetExternalReturn(UiValue::Bool(true)));
}

TEST_F(ScenarioTest, InvokeOfAnUndeclaredFunctionFailsAndIsRecorded) {
    auto view = Load(R"({"stage": {"width": 100, "height": 50}})");
    ASSERT_TRUE(view);
    // Starts with a value of its own, so that an Invoke which fails but still writes its result
    // would be noticed.
    UiValue result = UiValue::String("untouched");
    EXPECT_FALSE(view->Invoke("missing", &result, nullptr, 0));
    EXPECT_EQ(result.GetString(), "untouched");
    EXPECT_EQ(Ops("invoke"), std::vector<std::string>{
                                 R"({ "op": "invoke", "target": "@root", "name": "missing", "args": [ ], "ok": false })"});
    EXPECT_EQ(log->Count("Invoke of 'missing'"), 1);
}

// The later step is listed first, so running the steps in list order would fail at once. The same
// 2000 ms are then reached in frames of 16 ms and of 50 ms.
TEST_F(ScenarioTest, TimedStepsFollowMovieTimeNotFrames) {
    auto view = Load(R"({"stage": {"width": 100, "height": 50},
        "steps": [{"at": 2000, "call": "Later"}, {"at": 0, "call": "Now"}]})");
    ASSERT_TRUE(view);
    view->Advance(0);
    EXPECT_EQ(program.calls, std::vector<std::string>{"Now"});
    for (int i = 0; i < 124; ++i) view->Advance(0.016f);  // 1984 ms
    EXPECT_EQ(program.calls.size(), 1u);
    // A step is due when movie time reaches its "at", not after it. The 125 added frames of 0.016f
    // have to count as 2000 ms in spite of float rounding.
    view->Advance(0.016f);  // 2000 ms
    EXPECT_EQ(program.calls, (std::vector<std::string>{"Now", "Later"}));

    auto coarse = Load(R"({"stage": {"width": 100, "height": 50}, "steps": [{"at": 2000, "call": "Later"}]})");
    // Both views call the same program, so the first view's calls are cleared. Here 39 frames of
    // 50 ms make 1950 ms, and the 40th makes 2000.
    program.calls.clear();
    for (int i = 0; i < 39; ++i) coarse->Advance(0.05f);
    EXPECT_TRUE(program.calls.empty());
    coarse->Advance(0.05f);
    EXPECT_EQ(program.calls, std::vector<std::string>{"Later"});
}

TEST_F(ScenarioTest, MalformedMoviesFailToLoadWithPathAndReason) {
    struct Case {
        const char* content;
        const char* reason;
    };
    const Case cases[] = {{"{ not json", "not a JSON movie"},
                          {R"({"stage": {"width": 0, "height": 10}})", "stage width and height must be above 0"},
                          {R"({"screens": {}})", "no \"stage\""}};
    for (const Case& c : cases) {
        // Count looks through the lines gathered so far, so each case starts with an empty log to
        // find its own message exactly once.
        log->lines.clear();
        EXPECT_FALSE(Load(c.content)) << c.content;
        EXPECT_EQ(log->Count("Cannot load movie '" + dir.Join("movie.gfx") + "': " + c.reason), 1) << c.reason;
        MovieInfo info;
        std::string error;
        // GetMovieInfo gives the bare reason through its error argument; the log line from
        // CreateMovie puts the path in front of it.
        EXPECT_FALSE(loader.GetMovieInfo(dir.Join("movie.gfx"), &info, &error));
        EXPECT_EQ(error, c.reason);
    }
    EXPECT_FALSE(loader.CreateMovie(dir.Join("absent.gfx"), 0));
    EXPECT_EQ(log->Count("no such file"), 1);
}

TEST_F(ScenarioTest, AMissingPictureIsLoggedOnceAndDrawnAsNothing) {
    auto renderer = std::make_shared<NullKitRenderer>();
    loader.SetRenderer(renderer);
    auto view = Load(R"({"stage": {"width": 100, "height": 50}, "screen": "s", "screens": {"s": [
        {"id": "pic", "type": "image", "src": "/nonexistent/picture.png", "x": 0, "y": 0, "w": 10, "h": 10},
        {"id": "box", "type": "rect", "x": 0, "y": 0, "w": 10, "h": 10}]}})");
    ASSERT_TRUE(view);
    // Counts each request for a picture and refuses it, as a renderer does that cannot load the
    // file.
    class FailingImages : public NullKitRenderer {
    public:
        bool DrawImage(const std::string&, float, float, float, float) override {
            ++images;
            return false;
        }
    };
    auto failing = std::make_shared<FailingImages>();
    // The renderer is replaced while the view exists, and the view draws with the new one from its
    // next Display.
    loader.SetRenderer(failing);
    for (int i = 0; i < 3; ++i) view->Display();
    // After the first refusal the movie stops asking for that picture: three Displays give one
    // image request and one log line. The box listed after it is still drawn each time, hence 3
    // rects.
    EXPECT_EQ(failing->images, 1);
    EXPECT_EQ(failing->rects, 3);
    EXPECT_EQ(log->Count("Unable to load image '/nonexistent/picture.png'"), 1);
}

// The scenario movie of the tests, with a program that records and answers its calls.
class ShippedMovie : public ScenarioTest {
protected:
    void SetUp() override {
        // The base comes first: the loader needs its log, recorder and program before the movie is
        // created.
        ScenarioTest::SetUp();
        path = ScenarioMovieFile();
        ASSERT_TRUE(IsValidFile(path)) << path;
        JsonValue content;
        ASSERT_TRUE(content.LoadFromFile(path));
        scenario = JsonObject::FromValue(content);
        auto definition = loader.CreateMovie(path, 0x90082);
        ASSERT_TRUE(definition);
        // The view is not advanced here, so a test can look at the state before the first frame or
        // set its answers before the movie makes its first calls.
        view = definition->CreateInstance();
    }
    std::string path;
    // The same file read as plain JSON, for checking declarations that are compared with
    // MovieInterface directly.
    JsonObject scenario;
    // As a member of the derived class it is destroyed before the fixture's loader and program.
    std::unique_ptr<MovieView> view;
};

TEST_F(ShippedMovie, DeclaresEveryNameOfTheMovieInterface) {
    JsonArray commands;
    ASSERT_TRUE(scenario.GetArray("commands", commands));
    // Equal counts together with the lookup by name below catch a command missing on either side,
    // provided no name is listed twice.
    ASSERT_EQ(commands.Size(), MovieInterface::Commands().size());
    for (size_t i = 0; i < commands.Size(); ++i) {
        JsonObject command;
        ASSERT_TRUE(commands.GetObject(i, command));
        std::string name;
        command.GetString("name", name);
        const UiCommandSpec* spec = MovieInterface::FindCommand(name);
        ASSERT_NE(spec, nullptr) << name;
        JsonArray args;
        command.GetArray("args", args);
        // Has to be an ASSERT, because the loop below uses the index of args to read spec->kinds.
        ASSERT_EQ(args.Size(), spec->kinds.size()) << name;
        for (size_t k = 0; k < args.Size(); ++k) {
            std::string kind;
            args.GetString(k, kind);
            EXPECT_EQ(kind, UiTypeName(spec->kinds[k])) << name;
        }
    }
    for (const std::string& className : MovieInterface::Classes()) {
        UiValue made;
        EXPECT_TRUE(view->CreateObject(&made, className)) << className;
    }
    for (const std::string& className : MovieInterface::ArrayClasses()) {
        UiValue made;
        // The result needs no check of its own: a failed create leaves the value undefined, and
        // IsArray then fails.
        view->CreateObject(&made, className);
        EXPECT_TRUE(made.IsArray()) << className;
    }
    // Looks the functions up on the object's node without calling them. A failed ASSERT leaves
    // just this lambda, so the objects after a missing one are still checked.
    auto expectFunctions = [&](const char* object, const std::vector<std::string>& names) {
        UiValue value;
        ASSERT_TRUE(view->GetVariable(object, &value)) << object;
        for (const std::string& name : names) EXPECT_NE(value.Node()->FindFunction(name), nullptr) << object << "." << name;
    };
    expectFunctions("model", MovieInterface::ModelFunctions());
    expectFunctions("invoker", MovieInterface::InvokerFunctions());
    expectFunctions("startScreen", MovieInterface::ScreenFunctions());
    expectFunctions("callback", MovieInterface::CallbackFunctions());
    expectFunctions("mediaPlayer", MovieInterface::MediaPlayerFunctions());
    UiValue model;
    ASSERT_TRUE(view->GetVariable("model", &model));
    for (const auto& names : {MovieInterface::ModelMembersSet(), MovieInterface::ModelMembersRead()}) {
        for (const std::string& name : names) EXPECT_TRUE(model.HasMember(name)) << name;
    }
    UiValue invoker;
    view->GetVariable("invoker", &invoker);
    EXPECT_TRUE(invoker.IsDisplayObject());
    EXPECT_TRUE(model.GetType() == UiObject);
}

TEST_F(ShippedMovie, StartsWithInvokerModelAndTheFirstScreenAndAnswersTheProgram) {
    auto* scripted = dynamic_cast<ScriptedMovieView*>(view.get());
    ASSERT_NE(scripted, nullptr);
    EXPECT_EQ(scripted->ItemText("status"), "Starting\u2026");
    UiValue invoker, model;
    // The movie hands over its invoker and model as call arguments. Keeping a copy of args[0]
    // keeps a reference to the movie's own object, which is used after the call has ended.
    program.answers["SetExternalInvoker"] = [&](MovieView*, const UiValue* args, unsigned) { invoker = args[0]; };
    program.answers["SetZorvaModel"] = [&](MovieView*, const UiValue* args, unsigned) { model = args[0]; };
    view->Advance(0);
    // The first frame may make more calls than these; what counts is that the invoker and the
    // model arrive before the first screen is announced.
    ASSERT_GE(program.calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(program.calls.begin(), program.calls.begin() + 3),
              (std::vector<std::string>{"SetExternalInvoker", "SetZorvaModel", "OnEnterScreen"}));
    const auto externals = Ops("external");
    EXPECT_EQ(externals[2], R"({ "op": "external", "name": "OnEnterScreen", "args": [ 0 ] })");
    ASSERT_TRUE(invoker.IsDisplayObject());
    ASSERT_TRUE(model.IsObject());

    UiValue number;
    ASSERT_TRUE(model.GetMember("versionMajor", &number));
    EXPECT_EQ(number.GetNumber(), 0);
    ASSERT_TRUE(model.GetMember("versionMinor", &number));
    EXPECT_EQ(number.GetNumber(), 99);
    ASSERT_TRUE(model.GetMember("buildNumber", &number));
    EXPECT_EQ(number.GetNumber(), 14);

    UiValue screen, ready;
    // The screen object comes back as the result of one call and is then called itself; the
    // changed status text shows that the call reached the movie.
    ASSERT_TRUE(model.Invoke("getCurrentScreen", &screen, nullptr, 0));
    ASSERT_TRUE(screen.Invoke("onZorvaReady", &ready, nullptr, 0));
    EXPECT_EQ(scripted->ItemText("status"), "Ready");
    UiValue shown;
    ASSERT_TRUE(invoker.Invoke("SetRestoreScreenBtnVisible", &shown, nullptr, 0));
    EXPECT_TRUE(shown.GetBool());
    UiValue visible;
    ASSERT_TRUE(model.Invoke("isErrorScreenVisible", &visible, nullptr, 0));
    EXPECT_FALSE(visible.GetBool());
}

TEST_F(ShippedMovie, EscapeAndF11CallTheirCommands) {
    view->Advance(0);
    // Drops the calls made by the first frame, leaving those caused by keys.
    program.calls.clear();
    KitEvent key;
    key.type = KitEvent::KeyDown;
    key.keyCode = 27;
    view->HandleEvent(key);
    key.keyCode = 122;
    view->HandleEvent(key);
    // Still key 122, now released: it must not call OnFullScreen a second time. 'A' has no command
    // either, yet all four events are recorded as input.
    key.type = KitEvent::KeyUp;
    view->HandleEvent(key);
    key.type = KitEvent::KeyDown;
    key.keyCode = 'A';
    view->HandleEvent(key);
    EXPECT_EQ(program.calls, (std::vector<std::string>{"OnCloseApp", "OnFullScreen"}));
    EXPECT_EQ(Ops("input").size(), 4u);
}

TEST_F(ShippedMovie, CommandsThroughTheDispatcherReachTheHandlerAsEvents) {
    RegisterEventTypes();
    class Handler : public EventHandler {
    public:
        bool OnEvent(Event& event) override {
            types.push_back(event.GetType());
            return true;
        }
        std::vector<int> types;
    } handler;
    class ScreenCommand : public ASCommand {
    public:
        using ASCommand::ASCommand;
        bool Execute(const UiValue* args, unsigned) override {
            Event_OnScreenChanged event(static_cast<int>(args[0].GetNumber()));
            // Handler() here is the accessor inherited from ASCommand, not the local class
            // Handler, because names in class scope are found before those of the enclosing
            // function.
            return Handler()->OnEvent(event);
        }
    };
    class CloseCommand : public ASCommand {
    public:
        using ASCommand::ASCommand;
        bool Execute(const UiValue*, unsigned) override {
            Event_OnCloseApp event;
            return Handler()->OnEvent(event);
        }
    };
    ASCommandManager manager;
    manager.SetEventHandler(&handler);
    // A call by the movie travels through the manager to the command of that name, which turns it
    // into an event for the handler. The movie also calls SetExternalInvoker and SetZorvaModel at
    // its start; they have no command here and give no event.
    manager.AddCommand<ScreenCommand>("OnEnterScreen", MovieInterface::FindCommand("OnEnterScreen")->kinds);
    manager.AddCommand<CloseCommand>("OnCloseApp", {});
    auto definition = loader.CreateMovie(ScenarioMovieFile(), 0x90082);
    // Set before the instance is made, so that its first frame already calls the manager instead
    // of the fixture's program.
    loader.SetExternalInterface(&manager);
    auto dispatched = definition->CreateInstance();
    dispatched->Advance(0);
    KitEvent escape;
    escape.type = KitEvent::KeyDown;
    escape.keyCode = 27;
    dispatched->HandleEvent(escape);
    EXPECT_EQ(handler.types, (std::vector<int>{Event_OnScreenChanged::TypeId, Event_OnCloseApp::TypeId}));
}

TEST(HtmlText, SubsetOfTagsAndEntities) {
    DrawTextParams defaults;
    defaults.color = 0xFF112233;
    defaults.size = 10;
    const auto runs = ParseHtmlText(
        "a&amp;b<br><font color=\"#FF0000\" size=\"20\" face=\"Serif\">R<b>B</b></font><i>i</i><u>u</u>"
        "<blink>x</blink>&#65;&lt;&gt;&quot;<p>p</p>",
        defaults);
    std::vector<std::string> texts;
    for (const auto& run : runs) texts.push_back(run.text);
    // Tags split the text into runs, entities do not: "a&amp;b" stays one run, and so do the four
    // entities after the unknown blink tag, whose own text is kept. The br and the end of the
    // paragraph each give a "\n" run.
    EXPECT_EQ(texts, (std::vector<std::string>{"a&b", "\n", "R", "B", "i", "u", "x", "A<>\"", "p", "\n"}));
    // The six-digit colour is made opaque: #FF0000 becomes 0xFFFF0000.
    EXPECT_EQ(runs[2].color, 0xFFFF0000u);
    EXPECT_EQ(runs[2].size, 20);
    EXPECT_EQ(runs[2].font, "Serif");
    EXPECT_TRUE(runs[3].bold);
    // The b inside the font tag keeps the red around it; after both are closed, run 4 is back to
    // the defaults' colour and not bold.
    EXPECT_EQ(runs[3].color, 0xFFFF0000u);
    EXPECT_FALSE(runs[4].bold);
    EXPECT_EQ(runs[4].color, 0xFF112233u);
    EXPECT_TRUE(runs[4].italic);
    EXPECT_TRUE(runs[5].underline);

    DrawText text("<b>x</b>", TextRect{0, 0, 10, 10}, defaults, true);
    text.AppendHtml("<i>y</i>");
    EXPECT_TRUE(text.IsHtml());
    // GetText returns the source with its tags, and appended HTML is joined to the end of it.
    EXPECT_EQ(text.GetText(), "<b>x</b><i>y</i>");
    const uint64_t version = text.Version();
    text.SetText("plain");
    EXPECT_FALSE(text.IsHtml());
    // Replacing the text raises the version, which lets a holder of the old number see that the
    // text has changed.
    EXPECT_GT(text.Version(), version);
}

}  // namespace
