// The program's calls into the movie, played by the kit stand-in on the
// shipped movie (patched per case): what reaches the movie, the results, the
// log lines, the timing samples, and that every name used is one the movie
// interface declares.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "JsonValue.h"
#include "Profiler.h"
#include "database/WatchFolderInfo.h"
#include "frontend/bridge/ActionScriptInterface.h"
#include "frontend/bridge/Events.h"
#include "frontend/bridge/MovieInterface.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/bridge/ZServiceRemoteApi.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/DataFile.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/kit/CallRecorder.h"
#include "frontend/kit/Movie.h"
#include "frontend/kit/ScriptedMovie.h"
#include "services/api/AccountServiceApi.h"
#include "services/api/FacebookPost.h"
#include "services/api/UserProfile.h"
#include "support/BridgeContext.h"
#include "support/FrontEndTest.h"
#include "support/LogCapture.h"
#include "support/PlayedMovie.h"
#include "support/ShippedMovie.h"
#include "support/StandInServer.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// The main object as the bridge sees it, over a real configuration file.
class TestContext : public BridgeContext {
public:
    // Counts instead of showing anything, so a test can tell an error that reports to the main
    // object (count 1 after ErrorWithExit) from one that does not (count 0 after
    // ErrorScreenKeepsButtonOrder).
    void SetErrorScreenShown() override { ++errorScreenShown; }

    int errorScreenShown = 0;
};

UserProfile Profile(int id, const std::string& name, const std::string& image = "") {
    UserProfile profile;
    profile.id = id;
    profile.name = name;
    profile.facebook.image = image;
    return profile;
}

// The type is passed as text, as the folder record stores it, although the movie is later expected
// to receive a number.
WatchFolderInfo Folder(int id, const std::string& path, const std::string& type, const std::string& status) {
    WatchFolderInfo folder;
    folder.id = id;
    folder.path = path;
    folder.type = type;
    folder.status = status;
    return folder;
}

// The program's side of the movie's calls: runs the test's answer.
class AnsweringProgram : public ExternalInterface {
public:
    // The arguments are ignored. What matters is that the answer runs while the movie's call is
    // still in progress, which is when a return value set on the script has a call to go to.
    void Callback(MovieView*, const std::string&, const UiValue*, unsigned) override {
        if (answer) answer();
    }
    ActionScriptInterface* script = nullptr;
    // May be left empty, in which case the call is taken and nothing runs. Tests reassign it
    // between calls to change the answer.
    std::function<void()> answer;
};

// Fixture for the tests in this file. SetUp installs the context and the recorder, the test calls
// Play to get a movie, and TearDown checks the names of the calls recorded since the last Clear. A
// test that clears the recorder therefore also takes the earlier calls out of that check.
class ScriptInterfaceTest : public ::testing::Test {
public:
    void SetUp() override {
        RegisterEventTypes();
        ASSERT_TRUE(context.config.Load("", true));
        FrontEndContext::SetInstance(&context);
        // Has to come before Play, because the movie is loaded through this loader and its calls
        // are read back from this recorder.
        loader.SetRecorder(recorder);
        // The profiler is one instance shared by the whole process, so samples left by an earlier
        // test would spoil the exact counts expected here.
        Profiler::Instance().Clear();
    }
    void TearDown() override {
        // The script lets go of the movie while the context is still installed; the view itself
        // lives on until the fixture's members are destroyed.
        script.ReleaseMovie();
        // The installed pointer refers to a member of this fixture and would dangle once the
        // fixture is gone.
        FrontEndContext::SetInstance(nullptr);
        CheckNamesAreDeclared();
    }

    // Plays the shipped movie with the patches; the model and the invoker
    // are handed over unless `handOver` is false.
    void Play(const std::vector<Patch>& patches = {}, bool handOver = true) {
        view = PlayShippedMovie(loader, home.Path(), patches);
        // A fatal assertion leaves only this helper, not the test that called it. That is why the
        // table test checks the view again after Play.
        ASSERT_TRUE(view);
        script.SetMovie(view.get());
        // The three movie variables are fetched even when nothing is handed over, so a case can
        // still use them directly.
        ASSERT_TRUE(view->GetVariable("model", &model));
        ASSERT_TRUE(view->GetVariable("invoker", &invoker));
        ASSERT_TRUE(view->GetVariable("callback", &callback));
        // Without the hand-over the script knows the view but has neither model nor invoker, the
        // state that the "BeforeModel" and "WithoutInvoker" cases need.
        if (handOver) {
            script.SetModel(model);
            script.SetExternalInvoker(invoker);
        }
        // Drops what starting the movie and handing over the objects recorded, so that the exact
        // call lists in the tests hold just the calls of the operation under test.
        recorder->Clear();
    }

    // Recorder entries of one op, filtered by the member or function name.
    std::vector<JsonObject> Entries(const std::string& op, const std::string& name = "") {
        return RecordedEntries(*recorder, op, name);
    }
    std::string Args(const JsonObject& entry) { return RecordedArgs(entry); }
    // A tag that was never timed counts as 0, so a test can ask for "no sample" without checking
    // first whether the tag exists.
    int SamplesOf(const std::string& tag) {
        auto samples = Profiler::Instance().GetSamples();
        auto it = samples.find(tag);
        return it == samples.end() ? 0 : it->second.count;
    }

    // Compares recorded names with the lists the movie interface declares. A misspelt function,
    // class or model member thus fails the test even if the test itself never looks at that call.
    void CheckNamesAreDeclared() {
        // The function lists are merged into one set, so a name passes if any of the five declares
        // it; whether it was called on the right object is not checked here.
        std::set<std::string> functions;
        for (const auto* list : {&MovieInterface::ModelFunctions(), &MovieInterface::ScreenFunctions(),
                                 &MovieInterface::InvokerFunctions(), &MovieInterface::CallbackFunctions(),
                                 &MovieInterface::MediaPlayerFunctions()}) {
            functions.insert(list->begin(), list->end());
        }
        std::set<std::string> classes(MovieInterface::Classes().begin(), MovieInterface::Classes().end());
        // Array is accepted in addition to the declared classes, since the script may create plain
        // arrays to pass lists.
        classes.insert("Array");
        for (const JsonObject& entry : recorder->Entries("invoke")) {
            std::string name;
            entry.GetString("name", name);
            EXPECT_TRUE(functions.count(name)) << "undeclared movie function " << name;
        }
        for (const JsonObject& entry : recorder->Entries("create")) {
            std::string name;
            entry.GetString("class", name);
            EXPECT_TRUE(classes.count(name)) << "undeclared movie class " << name;
        }
        const auto& modelSet = MovieInterface::ModelMembersSet();
        // Just writes whose target is the model are compared with the declared members; writes to
        // other objects, such as a profile being filled, pass unchecked.
        for (const JsonObject& entry : recorder->Entries("set")) {
            std::string target, name;
            entry.GetString("target", target);
            entry.GetString("name", name);
            // The movie's own reactions write "errorVisible".
            if (target == "@model" && name != "errorVisible") {
                EXPECT_NE(std::find(modelSet.begin(), modelSet.end(), name), modelSet.end()) << name;
            }
        }
    }

    TempAppData home;
    TestContext context;
    MovieLoader loader;
    std::shared_ptr<CallRecorder> recorder = std::make_shared<CallRecorder>();
    std::unique_ptr<MovieView> view;
    // Declared after the view, and so destroyed before it, as C++ destroys members in reverse
    // order. Keep this order, because these values come from the view's movie.
    UiValue model, invoker, callback;
    ActionScriptInterface script;
    AnsweringProgram program;
    LogCapture log;
};

// One case of the operation table.
struct OperationCase {
    // Becomes the last part of the test's name, so it must be unique in the table and use
    // characters that GoogleTest accepts there.
    const char* label;
    std::vector<Patch> patches;
    // Passed on to Play: false leaves the script without model and invoker.
    bool handOver;
    // Runs the operation; its result (true for operations without one).
    std::function<bool(ScriptInterfaceTest&)> run;
    // For an operation that returns nothing, run returns true and this is true as well, which
    // leaves the verdict to the other fields.
    bool result;
    // Movie functions invoked, in order.
    std::vector<std::string> invoked;
    // A line listed twice must be logged twice. Lines that are not listed are not looked at, so an
    // empty list does not claim that the log is silent.
    std::vector<std::string> logLines;
    // Further checks on the recorder.
    std::function<void(ScriptInterfaceTest&)> check;
};

class Operations : public ScriptInterfaceTest, public ::testing::WithParamInterface<OperationCase> {};

TEST_P(Operations, ReachTheMovieWithTheirResultAndLogLines) {
    const OperationCase& c = GetParam();
    Play(c.patches, c.handOver);
    // Needed although Play asserts the same, because a failed assertion in Play does not stop this
    // test body.
    ASSERT_TRUE(view);
    UiCallScope call;  // holders of the callback are valid inside the movie's call
    EXPECT_EQ(c.run(*this), c.result);
    std::vector<std::string> invoked;
    for (const JsonObject& entry : Entries("invoke")) {
        std::string name;
        entry.GetString("name", name);
        invoked.push_back(name);
    }
    // The whole sequence is compared, so an extra, missing or reordered movie call fails the case.
    // An empty list means that the movie must not be called.
    EXPECT_EQ(invoked, c.invoked);
    for (const std::string& line : c.logLines) {
        // The expected number is how often the table lists the line. ProfileImageRefused lists one
        // line twice and so demands 2.
        EXPECT_EQ(log.Count(line), std::count(c.logLines.begin(), c.logLines.end(), line)) << line;
    }
    if (c.check) c.check(*this);
}

// The operations take a pointer to a holder, so the cases keep the returned one in a local
// variable for as long as the operation runs.
SimpleRefDataHolder<UiValue> Hold(UiValue& value) { return SimpleRefDataHolder<UiValue>(value); }

// Each row gives label, patches, hand-over, operation, result, movie functions in order, log lines
// and an optional further check. The lambdas capture nothing and reach the movie, context and
// recorder through the fixture passed as t.
const OperationCase kOperations[] = {
    {"ReadyWithScreen", {}, true, [](ScriptInterfaceTest& t) { return t.script.NotifyUIReady(); }, true,
     {"getCurrentScreen", "onZorvaReady"}, {}, nullptr},
    {"ReadyWithoutScreen", {}, false, [](ScriptInterfaceTest& t) { return t.script.NotifyUIReady(); }, false, {},
     {"Cannot get current screen from ActionScript"}, nullptr},
    {"SignedIn", {}, true,
     [](ScriptInterfaceTest& t) {
         t.script.NotifySignedIn(true);
         return true;
     },
     true, {}, {"Notifying UI about successful signin."},
     [](ScriptInterfaceTest& t) {
         // Signing in is told by writing a model member, not by calling a function, hence the
         // empty call list above and the search among the writes here.
         auto sets = t.Entries("set", "isSignedIn");
         ASSERT_EQ(sets.size(), 1u);
         EXPECT_NE(sets[0].AsString().find("\"value\": true"), std::string::npos) << sets[0].AsString();
     }},
    {"ProfileNameRefused", {RefuseInClass("com.zorva.model.Profile", "name")}, true,
     [](ScriptInterfaceTest& t) { return t.script.SetUserProfiles({Profile(1, "Ann"), Profile(2, "Bob")}); }, false,
     {}, {"Cannot set name on UserProfile variable in ActionScript!"}, nullptr},
    {"ProfileImageRefused", {RefuseInClass("com.zorva.model.Profile", "image")}, true,
     [](ScriptInterfaceTest& t) {
         // The second profile has no image, yet the refusal is expected in the log twice, so an
         // empty image is written too. The refusal costs the profile its picture but not its place
         // in the list.
         return t.script.SetUserProfiles({Profile(1, "Ann", "http://pic/1"), Profile(22, "Bob")});
     },
     true, {"setProfiles"},
     {"Cannot set user profile picture on ActionScript profile variable",
      "Cannot set user profile picture on ActionScript profile variable"},
     [](ScriptInterfaceTest& t) {
         const std::string args = t.Args(t.Entries("invoke", "setProfiles")[0]);
         EXPECT_NE(args.find("\"name\": \"Ann\""), std::string::npos) << args;
         // The number 22 has to arrive as text; the quotes in the searched string make a bare
         // number fail.
         EXPECT_NE(args.find("\"id\": \"22\""), std::string::npos) << args;
         EXPECT_EQ(args.find("http://pic/1"), std::string::npos) << args;
     }},
    {"ProfilesSayWhichAreLinkedToFacebook", {}, true,
     [](ScriptInterfaceTest& t) {
         UserProfile linked = Profile(1, "Ann");
         // The token is the sole difference between the two profiles that concerns Facebook, so it
         // alone decides facebookConnected.
         linked.facebook.accessToken = "secret-token-1";
         return t.script.SetUserProfiles({linked, Profile(2, "Bob")});
     },
     true, {"setProfiles"}, {},
     [](ScriptInterfaceTest& t) {
         const std::string args = t.Args(t.Entries("invoke", "setProfiles")[0]);
         const size_t ann = args.find("\"name\": \"Ann\"");
         const size_t bob = args.find("\"name\": \"Bob\"");
         ASSERT_NE(ann, std::string::npos) << args;
         ASSERT_NE(bob, std::string::npos) << args;
         const size_t linked = args.find("\"facebookConnected\": true");
         const size_t unlinked = args.find("\"facebookConnected\": false");
         ASSERT_NE(linked, std::string::npos) << args;
         ASSERT_NE(unlinked, std::string::npos) << args;
         // Bob's name divides the recorded text: a "true" before it belongs to Ann and a "false"
         // after it to Bob. Swapped flags would fail both comparisons, where merely finding the
         // two values would not.
         EXPECT_LT(linked, bob) << args;
         EXPECT_GT(unlinked, bob) << args;
         // The movie may learn that an account is linked, but the token itself must stay on the
         // program's side.
         EXPECT_EQ(args.find("secret-token-1"), std::string::npos) << args;
     }},
    {"ErrorWithExit", {}, true,
     [](ScriptInterfaceTest& t) { return t.script.DisplayError("Lost the server.", true, true); }, true,
     {"DisplayErrorScreen"}, {},
     [](ScriptInterfaceTest& t) {
         // DisplayError builds its own button here: with both flags true the movie gets one
         // button, "Exit", with the id 1.
         EXPECT_EQ(t.Args(t.Entries("invoke", "DisplayErrorScreen")[0]),
                   JsonValue::Parse(R"(["Lost the server.", true, ["Exit"], [1], false])").AsString());
         EXPECT_EQ(t.context.errorScreenShown, 1);
     }},
    {"ErrorScreenKeepsButtonOrder", {}, true,
     [](ScriptInterfaceTest& t) {
         // The ids 7, 3, 0 and the labels are deliberately in neither sorted order. Sorting by id
         // would give Close, Skip, Retry and sorting by label Close, Retry, Skip, so both would
         // show.
         return t.script.DisplayErrorScreen("Play failed", false, {{"Retry", 7}, {"Skip", 3}, {"Close", 0}}, true);
     },
     true, {"DisplayErrorScreen"}, {},
     [](ScriptInterfaceTest& t) {
         // The pairs are split into two parallel arrays, so entry n of the labels must match entry
         // n of the ids.
         EXPECT_EQ(t.Args(t.Entries("invoke", "DisplayErrorScreen")[0]),
                   JsonValue::Parse(R"(["Play failed", false, ["Retry", "Skip", "Close"], [7, 3, 0], true])")
                       .AsString());
         // Calling DisplayErrorScreen directly does not tell the main object, unlike DisplayError
         // in the case above.
         EXPECT_EQ(t.context.errorScreenShown, 0);
     }},
    {"ErrorVisibleBeforeModel", {}, false, [](ScriptInterfaceTest& t) { return t.script.IsErrorScreenVisible(); },
     false, {}, {}, nullptr},
    {"MediaStatusBeforeModel", {}, false, [](ScriptInterfaceTest& t) { return t.script.SetMediaStatus(1, 2, 3, 4); },
     false, {}, {"Unable to set media status, failed to set model members."}, nullptr},
    {"WindowButtonsWithInvoker", {}, true,
     [](ScriptInterfaceTest& t) {
         // The chain stops at the first false, which would also shorten the list of recorded
         // calls, so a failure shows which operation was the last to run.
         return t.script.SetFullScreenBtnVisible() && t.script.SetRestoreScreenBtnVisible() &&
                t.script.BackToPreviousPage();
     },
     true, {"SetFullScreenBtnVisible", "SetRestoreScreenBtnVisible", "BackToPreviousPage"}, {}, nullptr},
    {"WindowButtonsWithoutInvoker", {}, false,
     [](ScriptInterfaceTest& t) {
         // Without an invoker the first three still return true though nothing reaches the movie,
         // while ConfirmConnectedForEditProfilePage returns false, hence its negation.
         return t.script.SetFullScreenBtnVisible() && t.script.SetRestoreScreenBtnVisible() &&
                t.script.BackToPreviousPage() && !t.script.ConfirmConnectedForEditProfilePage(true);
     },
     true, {}, {}, nullptr},
    {"ConfirmConnected", {}, true,
     [](ScriptInterfaceTest& t) { return t.script.ConfirmConnectedForEditProfilePage(false); }, true,
     {"ConfirmConnectedForEditProfilePage"}, {},
     [](ScriptInterfaceTest& t) {
         EXPECT_EQ(t.Args(t.Entries("invoke")[0]), JsonValue::Parse("[false]").AsString());
     }},
    {"WatchFolderTypeIsOne", {}, true,
     [](ScriptInterfaceTest& t) {
         auto holder = Hold(t.callback);
         return t.script.SetWatchFolders(&holder, {Folder(4, "/media/films", "2", "Scanning")});
     },
     true, {"onRequestWatchFoldersSuccess"}, {},
     [](ScriptInterfaceTest& t) {
         // The folder went in with type "2" and the movie is expected to get the number 1. The
         // outer brackets are the argument list and the inner ones the collection, which is a
         // single argument.
         EXPECT_EQ(t.Args(t.Entries("invoke")[0]),
                   JsonValue::Parse(R"([[{"class": "com.zorva.model.WatchFolder", "id": 4, "path": "/media/films", "type": 1, "status": "Scanning"}]])")
                       .AsString());
     }},
    {"WatchFolderCollectionNotArray", {ClassKind("com.zorva.model.Collection", "object")}, true,
     [](ScriptInterfaceTest& t) {
         // The patch makes the collection class yield a plain object instead of an array. The
         // operation then gives up before calling the callback, so the call list is empty.
         auto holder = Hold(t.callback);
         return t.script.SetWatchFolders(&holder, {Folder(4, "/media/films", "1", "Done")});
     },
     false, {}, {}, nullptr},
    {"WatchFolderPathRefused", {RefuseInClass("com.zorva.model.WatchFolder", "path")}, true,
     [](ScriptInterfaceTest& t) {
         auto holder = Hold(t.callback);
         return t.script.SetWatchFolders(&holder, {Folder(4, "/media/films", "1", "Done")});
     },
     true, {"onRequestWatchFoldersSuccess"}, {"Cannot set path on WatchFolder variable in ActionScript!"},
     [](ScriptInterfaceTest& t) { EXPECT_EQ(t.Args(t.Entries("invoke")[0]), "[ [ ] ]"); }},
    {"SystemSettingsOneRefused", {RefuseInClass("com.zorva.model.SystemSettings", "startFullScreen")}, true,
     [](ScriptInterfaceTest& t) {
         auto holder = Hold(t.callback);
         t.script.SetSystemSettings(&holder, SystemSettings{true, true, true});
         return true;
     },
     true, {"onGetSystemSettings"}, {"Cannot set 'startFullScreen' member of SystemSettings"},
     [](ScriptInterfaceTest& t) {
         // The refused member is simply missing from the object; the two others are still set and
         // the callback is still called.
         EXPECT_EQ(t.Args(t.Entries("invoke")[0]),
                   JsonValue::Parse(R"([{"class": "com.zorva.model.SystemSettings", "startOnLogin": true, "showBackgroundVideo": true}])").AsString());
     }},
    {"ProfileSettingsDefaults", {}, true,
     [](ScriptInterfaceTest& t) {
         // The profile has to be known to the context, or the operation fails before it gets to
         // the settings, as the next case shows with the same id.
         t.context.profiles = {Profile(9, "Kid")};
         auto holder = Hold(t.callback);
         return t.script.SetProfileSettings(&holder, 9);
     },
     true, {"onGetProfileSettingsSuccess"}, {"Failed to GetCurrentAccountProfileSettings, using defaults"},
     [](ScriptInterfaceTest& t) {
         // With no settings to be had, the movie gets true, false, true, and the operation still
         // counts as successful and complete, so it leaves a timing sample.
         EXPECT_EQ(t.Args(t.Entries("invoke")[0]),
                   JsonValue::Parse(R"([{"class": "com.zorva.model.ProfileSettings", "updateOnRate": true, "autoCheckIn": false, "alertWhileWatching": true}])")
                       .AsString());
         EXPECT_EQ(t.SamplesOf("SetProfileSettings"), 1);
     }},
    {"ProfileSettingsUnknownProfile", {}, true,
     [](ScriptInterfaceTest& t) {
         auto holder = Hold(t.callback);
         return t.script.SetProfileSettings(&holder, 9);
     },
     false, {}, {"Failed to GetProfile"},
     [](ScriptInterfaceTest& t) { EXPECT_EQ(t.SamplesOf("SetProfileSettings"), 0); }},
    {"MediaStatusThirdRefused", {RefuseInObject("model", "mediaFileUnknown")}, true,
     [](ScriptInterfaceTest& t) { return t.script.SetMediaStatus(1, 2, 3, 4); }, false, {},
     {"Unable to set media status, failed to set model members."},
     [](ScriptInterfaceTest& t) {
         // The refusal of mediaFileUnknown stops the sequence: a member before it has been
         // written, and the one after it is not even tried. What was already written stays
         // written.
         EXPECT_EQ(t.Entries("set", "mediaFilePending").size(), 1u);
         EXPECT_EQ(t.Entries("set", "mediaFileDownloads").size(), 0u);
     }},
    {"MediaStatusAllSet", {}, true, [](ScriptInterfaceTest& t) { return t.script.SetMediaStatus(1, 2, 3, 4); }, true,
     {}, {}, [](ScriptInterfaceTest& t) { EXPECT_EQ(t.Entries("set").size(), 4u); }},
    {"VersionMemberMissing", {DropModelMember("buildNumber")}, true,
     [](ScriptInterfaceTest& t) {
         int major = -1, minor = -1, build = -1;
         return t.script.GetUIVersion(major, minor, build);
     },
     false, {}, {}, nullptr},
    {"VersionOddNumbers", {}, true,
     [](ScriptInterfaceTest& t) {
         t.model.SetMember("versionMajor", UiValue::Number(10.5));
         t.model.SetMember("versionMinor", UiValue::Number(std::nan("")));
         t.model.SetMember("buildNumber", UiValue::Number(1e300));
         // The three writes above were made by the test, not the script. Clearing them keeps them
         // out of the check of declared model members in TearDown.
         t.recorder->Clear();
         int major = -1, minor = -1, build = -1;
         const bool ok = t.script.GetUIVersion(major, minor, build);
         // Movie numbers are doubles and have to be fitted to int: 10.5 loses its fraction,
         // not-a-number becomes 0, and 1e300 is held at the largest int, 2147483647. A plain cast
         // of the last two would be undefined behaviour.
         EXPECT_EQ(major, 10);
         EXPECT_EQ(minor, 0);
         EXPECT_EQ(build, std::numeric_limits<int>::max());
         return ok;
     },
     true, {}, {"UI Version: 10.0 build 2147483647"}, nullptr},
    {"ShowMessage", {}, true,
     [](ScriptInterfaceTest& t) {
         auto holder = Hold(t.callback);
         return t.script.ShowMessage(&holder, "Saved") && t.script.AddProfilesFromService(&holder) &&
                t.script.NotifyWatchFolderAdded(&holder, "/media/new") && t.script.SetMediaPlaying(true);
     },
     true, {"onShowMessage", "addProfilesFromZService", "onAddWatchFolder", "SetMediaPlaying"}, {}, nullptr},
    {"CallbackWithoutFunctions", {}, true,
     [](ScriptInterfaceTest& t) {
         auto holder = Hold(t.invoker);  // the invoker answers none of the callback functions
         // The expected false means that ShowMessage returned false and NotifyWatchFolderAdded
         // returned true, although the latter logs that it could not invoke. The second call runs
         // just because the first returned false, which is why both functions appear in the list.
         return t.script.ShowMessage(&holder, "Saved") || !t.script.NotifyWatchFolderAdded(&holder, "/x");
     },
     false, {"onShowMessage", "onAddWatchFolder"}, {"Cannot invoke 'onAddWatchFolder'"}, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Table, Operations, ::testing::ValuesIn(kOperations),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ScriptInterfaceTest, ReturnValuesReachTheRunningCallOnly) {
    Play();
    program.script = &script;
    view->SetExternalInterface(&program);
    // CallExternal, which plays a call from the movie into the program, is reached through the
    // scripted view type, not the general one.
    auto* scripted = dynamic_cast<ScriptedMovieView*>(view.get());
    ASSERT_TRUE(scripted);
    program.answer = [&] { script.SetReturnBool(true); };
    EXPECT_TRUE(scripted->CallExternal("Probe", {}).GetBool());
    program.answer = [&] { script.SetReturnNumber(42.5); };
    EXPECT_EQ(scripted->CallExternal("Probe", {}).GetNumber(), 42.5);
    program.answer = [&] { script.SetReturnString("text"); };
    EXPECT_EQ(scripted->CallExternal("Probe", {}).GetString(), "text");
    EXPECT_EQ(log.Count("no movie call runs"), 0);

    // Now no movie call is running, so the value has nowhere to go. It is dropped with a log line,
    // and nothing is kept for a later call.
    script.SetReturnBool(true);
    EXPECT_EQ(log.Count("A return value was set while no movie call runs; it is ignored"), 1);
}

TEST_F(ScriptInterfaceTest, TimingSamplesCoverWholeOperationsOnly) {
    Play();
    UiCallScope call;
    SimpleRefDataHolder<UiValue> cb(callback);
    // Taken before the first operation and read after the second, so the span encloses both. A
    // sample greater than it would have measured something other than its operation.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(script.SetUserProfiles({Profile(1, "Ann"), Profile(2, "Bob")}));
    ASSERT_TRUE(script.SetWatchFolders(&cb, {Folder(1, "/media/a", "1", "Done")}));
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    auto samples = Profiler::Instance().GetSamples();
    for (const char* tag : {"SetUserProfiles", "SetWatchFolders"}) {
        // Indexing adds an empty entry for a missing tag, so a sample that was never taken shows
        // as a count of 0 and fails here.
        ASSERT_EQ(samples[tag].count, 1) << tag;
        EXPECT_GE(samples[tag].total, 0.0);
        EXPECT_LE(samples[tag].total, wall.count()) << tag;
    }
    // Stopped early: no sample.
    Profiler::Instance().Clear();
    // The invoker does not have the callback's function, so the operation fails even though the
    // folder list is empty. The id 404 fails because the context has no profiles.
    SimpleRefDataHolder<UiValue> wrong(invoker);
    EXPECT_FALSE(script.SetWatchFolders(&wrong, {}));
    EXPECT_FALSE(script.SetProfileSettings(&cb, 404));
    EXPECT_EQ(SamplesOf("SetWatchFolders"), 0);
    EXPECT_EQ(SamplesOf("SetProfileSettings"), 0);
}

}  // namespace

namespace {

// The UI as the deletion's answer finds it on a later frame.
class DeletingUI : public RecordingUI {
public:
    // Gives the script of the fixture once SetUp has stored it, and null before that.
    UIScriptInterface* GetScriptInterface() override { return script; }
    UIScriptInterface* script = nullptr;
};

class DeletingContext : public TestContext {
public:
    UserInterface* GetUI() override { return &ui; }
    DeletingUI ui;
};

// The server's Account service as the stand-in plays it: a signed-in account
// with three profiles, and a deletion that works, answers an error envelope
// or drops the connection. The deletion runs on the server request worker
// and ends on a later frame.
class DeleteProfileTest : public ScriptInterfaceTest {
public:
    enum class Deletion { Works, ErrorReply, Dropped };

    void SetUp() override {
        ScriptInterfaceTest::SetUp();
        deleting.ui.script = &script;
        ASSERT_TRUE(deleting.config.Load("", true));
        // Replaces the context that the base SetUp installed, so code asking for the main object
        // now finds one with a UI, an API and a current profile.
        FrontEndContext::SetInstance(&deleting);
        server.Handle("/zorva/Account/Login", [](StandInExchange& ex) {
            ex.Send(200, R"({"status": "success", "data": {"id": 1, "username": "home", "email": "home@example.org", "password": "", "token": "t0k"}})", {},
                    "application/json");
        });
        server.Handle("/zorva/Account/GetAllProfiles", [this](StandInExchange& ex) {
            // The handlers and the test share the ids and the switches, so the handlers read and
            // change them under the mutex.
            std::lock_guard<std::mutex> lock(mutex);
            if (!listWorks) {
                // The HTTP status is still 200; the failure is told in the reply's body, so a
                // client that checks just the HTTP status would miss it.
                ex.Send(200, R"({"status": "error", "message": "database busy"})", {}, "application/json");
                return;
            }
            // With the ids 1 and 3 this gives two objects named P1 and P3, separated by a comma;
            // with no ids left the data is an empty list.
            std::string data;
            for (int id : ids) data += (data.empty() ? "" : ", ") + std::string("{\"id\": ") + std::to_string(id) +
                                       ", \"name\": \"P" + std::to_string(id) + "\"}";
            ex.Send(200, "{\"status\": \"success\", \"data\": [" + data + "]}", {}, "application/json");
        });
        server.Handle("/zorva/Account/DeleteProfile", [this](StandInExchange& ex) {
            std::lock_guard<std::mutex> lock(mutex);
            if (deletion == Deletion::Dropped) {
                ex.SendHeaders(200, 4096);  // then closes with no body: a broken transfer
                return;
            }
            if (deletion == Deletion::ErrorReply) {
                ex.Send(200, R"({"status": "error", "message": "profile in use"})", {}, "application/json");
                return;
            }
            JsonObject body = JsonObject::FromValue(JsonValue::Parse(ex.Request().body));
            // Stays 0 if the request carries no id, and as no profile has that id, nothing is
            // removed then.
            int id = 0;
            body.GetInt("id", id);
            // The removal changes the list that GetAllProfiles answers from, so a list fetched
            // after the deletion no longer has the profile.
            ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
            ex.Send(200, R"({"status": "success"})", {}, "application/json");
        });
        ZServiceApiManager::Instance().Init();
        api = std::dynamic_pointer_cast<ZServiceRemoteApi>(ZServiceApiManager::Instance().GetApi());
        ASSERT_TRUE(api);
        ASSERT_TRUE(api->SetBaseUrl(server.Url("/zorva/")));
        // If the login fails, the captured log is appended to the message; the lambda runs just in
        // that case.
        ASSERT_TRUE(api->GetAccountServiceApi()->Login("home", "secret")) << [this] {
            std::string all;
            for (const std::string& line : log.Lines()) all += line + "\n";
            return all;
        }();
        // The context gets a plain pointer, while the fixture's shared pointer keeps the API
        // alive.
        deleting.api = api.get();
        // Makes profile 2 the current one, so that deleting 2 and deleting 3 give different
        // answers.
        deleting.currentId = 2;
        Play();
    }
    void TearDown() override {
        // The manager is stopped while the script, movie and contexts still exist, before the base
        // class takes them down.
        ZServiceApiManager::Instance().Shutdown();
        ScriptInterfaceTest::TearDown();
    }

    // The movie's "OnDeleteProfile" call for `id`: it returns with nothing
    // said yet; the frames after the worker's answer say it.
    void Delete(int id) {
        // Remembered so that the check below concerns just what this call adds, whatever was
        // recorded before.
        const size_t invokes = Entries("invoke").size();
        {
            // The block ends the movie's call, and the value and holders with it, before the
            // answer is delivered. The deletion therefore cannot count on these objects when it
            // finishes.
            UiCallScope call;
            UiValue idText = UiValue::String(std::to_string(id));
            SimpleRefDataHolder<UiValue> cb(callback), holder(idText);
            script.DeleteProfile(&cb, &holder);
        }
        // Holds even if the worker is already done, because its outcome is told to the movie by
        // RunUiTasks further down and not from the worker.
        EXPECT_EQ(Entries("invoke").size(), invokes);
        ZServiceApiManager& manager = ZServiceApiManager::Instance();
        // A limit for a worker that never finishes: the test then fails at the assertion below
        // instead of hanging.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!manager.PostedRequestsDone() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
        ASSERT_TRUE(manager.PostedRequestsDone());
        // Plays the later frame: the posted outcome runs here, on the test's own thread, and makes
        // the movie calls the tests look at.
        manager.RunUiTasks();
    }

    DeletingContext deleting;
    StandInServer server;
    std::shared_ptr<ZServiceRemoteApi> api;
    std::mutex mutex;
    std::vector<int> ids{1, 2, 3};
    Deletion deletion = Deletion::Works;
    bool listWorks = true;
};

TEST_F(DeleteProfileTest, SuccessSendsTheNewListThenTellsWhetherItWasTheCurrentProfile) {
    // Profile 2 is the current one and 3 is not, so the success call is expected with true first
    // and then with false.
    for (int id : {2, 3}) {
        recorder->Clear();
        Profiler::Instance().Clear();
        Delete(id);
        auto invokes = Entries("invoke");
        ASSERT_EQ(invokes.size(), 2u) << id;
        std::string first, second;
        invokes[0].GetString("name", first);
        invokes[1].GetString("name", second);
        EXPECT_EQ(first, "setProfiles");
        // The list is sent first and must already lack the deleted profile, so the movie has the
        // new list when it is told of the success.
        EXPECT_EQ(Args(invokes[0]).find("\"id\": \"" + std::to_string(id) + "\""), std::string::npos);
        EXPECT_EQ(second, "OnDeleteProfileSuccess");
        EXPECT_EQ(Args(invokes[1]), JsonValue::Parse(id == 2 ? "[true]" : "[false]").AsString());
        EXPECT_EQ(SamplesOf("DeleteProfile"), 1);
    }
    // Both deletions reached the server and removed just their own profile from the starting 1, 2,
    // 3.
    EXPECT_EQ(ids, std::vector<int>{1});
    EXPECT_EQ(log.Count("Unable to delete profile"), 0);
}

struct DeleteFailure {
    const char* label;
    DeleteProfileTest::Deletion deletion;
    bool listWorks;
    // Whether the movie still gets a profile list although the deletion is reported as failed.
    bool listSent;
};

class DeleteFailures : public DeleteProfileTest, public ::testing::WithParamInterface<DeleteFailure> {};

TEST_P(DeleteFailures, AreShownWithTheCloseButtonAndNeverAsSuccess) {
    deletion = GetParam().deletion;
    listWorks = GetParam().listWorks;
    Delete(3);
    EXPECT_TRUE(Entries("invoke", "OnDeleteProfileSuccess").empty());
    // After an error reply or a dropped connection the list is still fetched and sent; when the
    // list request itself fails there is nothing to send.
    EXPECT_EQ(Entries("invoke", "setProfiles").size(), GetParam().listSent ? 1u : 0u);
    auto screens = Entries("invoke", "DisplayErrorScreen");
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(Args(screens[0]),
              JsonValue::Parse(R"(["Unable to delete the profile.", false, ["Close"], [0], false])").AsString());
    EXPECT_EQ(log.Count("Unable to delete profile 3"), 1);
    EXPECT_EQ(SamplesOf("DeleteProfile"), 0);
    // The error is shown with a Close button and does not go to the main object as the error with
    // an exit does.
    EXPECT_EQ(deleting.errorScreenShown, 0);
    // The screen stops waiting.
    EXPECT_EQ(Entries("invoke", "OnDeleteProfileFailed").size(), 1u);
}

// In ListFails the server does delete the profile and just the list request fails, yet the user is
// shown the same failure as in the other two cases.
INSTANTIATE_TEST_SUITE_P(Server, DeleteFailures,
                         ::testing::Values(DeleteFailure{"ErrorReply", DeleteProfileTest::Deletion::ErrorReply, true,
                                                         true},
                                           DeleteFailure{"Dropped", DeleteProfileTest::Deletion::Dropped, true, true},
                                           DeleteFailure{"ListFails", DeleteProfileTest::Deletion::Works, false,
                                                         false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
