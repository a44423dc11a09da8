#pragma once
// The movie's calls into the program as the front-end runs them: the
// shipped movie played by the kit stand-in, its calls dispatched by a
// command manager with the whole command table registered, answered through
// the bridge's script interface, with a main object of the test behind.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "frontend/bridge/ASCommand.h"
#include "frontend/bridge/ActionScriptInterface.h"
#include "frontend/bridge/Events.h"
#include "frontend/bridge/UICommands.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/DataFile.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/kit/CallRecorder.h"
#include "frontend/kit/Movie.h"
#include "frontend/kit/ScriptedMovie.h"
#include "services/api/UserProfile.h"
#include "support/BridgeContext.h"
#include "support/FrontEndTest.h"
#include "support/LogCapture.h"
#include "support/PlayedMovie.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace test {

// The UI host as the commands reach it: the bridge's script interface.
class ScriptUI : public RecordingUI {
public:
    UIScriptInterface* GetScriptInterface() override { return script; }
    UIScriptInterface* script = nullptr;
};

// The main object as the commands see it.
class CommandContext : public BridgeContext {
public:
    UserInterface* GetUI() override { return host ? host : &ui; }
    bool IsMainProgram() override { return mainProgram; }
    void PrintMessageToScreen(const std::string& text) override { printed.push_back(text); }
    WindowInterface* GetWindow() override { return window; }
    MediaPlayerUI* GetMediaPlayer() override { return mediaPlayer; }
    MetadataManager* GetMetadataManager() override { return metadata; }

    ScriptUI ui;
    // A real UI host instead of `ui` (end to end).
    UserInterface* host = nullptr;
    bool mainProgram = true;
    std::vector<std::string> printed;
    WindowInterface* window = nullptr;
    MediaPlayerUI* mediaPlayer = nullptr;
    MetadataManager* metadata = nullptr;
};

// The installed event handler: records each event's type and answers with
// the test's function (true without one).
class RecordingHandler : public EventHandler {
public:
    bool OnEvent(Event& event) override {
        types.push_back(event.GetType());
        return answer ? answer(event) : true;
    }
    std::vector<int> types;
    std::function<bool(Event&)> answer;
};

using MoviePatch = std::function<void(JsonObject& scenario)>;

class UiCommandTest : public ::testing::Test {
public:
    void SetUp() override {
        RegisterEventTypes();
        ASSERT_TRUE(context.config.Load("", true));
        context.ui.script = &script;
        FrontEndContext::SetInstance(&context);
        loader.SetRecorder(recorder);
        loader.SetExternalInterface(&manager);
        manager.SetEventHandler(&handler);
        RegisterUICommands(manager);
    }
    void TearDown() override {
        script.ReleaseMovie();
        view.reset();
        manager.RemoveAllCommands();
        FrontEndContext::SetInstance(nullptr);
    }

    // Plays the shipped movie (patched); the movie hands its model and
    // invoker over through its own commands unless `handOver` is false.
    void Play(const std::vector<MoviePatch>& patches = {}, bool handOver = true) {
        JsonValue content;
        ASSERT_TRUE(content.LoadFromFile(ScenarioMovieFile()));
        JsonObject scenario = JsonObject::FromValue(content);
        AddObjectCallback(scenario);
        for (const MoviePatch& patch : patches) patch(scenario);
        const std::string path = home.Join("movie.gfx");
        ASSERT_TRUE(scenario.SaveToFile(path));
        auto definition = loader.CreateMovie(path, 0);
        ASSERT_TRUE(definition);
        view = definition->CreateInstance();
        ASSERT_TRUE(view);
        script.SetMovie(view.get());
        ASSERT_TRUE(view->GetVariable("model", &model));
        ASSERT_TRUE(view->GetVariable("invoker", &invoker));
        ASSERT_TRUE(view->GetVariable("callback", &callback));
        ASSERT_TRUE(view->GetVariable("objectCallback", &objectCallback));
        if (handOver) {
            Call("SetExternalInvoker", {invoker});
            Call("SetZorvaModel", {model});
        }
        recorder->Clear();
    }

    // The movie passes its callbacks as display objects to some commands and
    // as plain objects to others: "objectCallback" answers the same
    // functions as the shipped "callback".
    static void AddObjectCallback(JsonObject& scenario) {
        JsonObject objects, shipped;
        ASSERT_TRUE(scenario.GetObject("objects", objects));
        ASSERT_TRUE(objects.GetObject("callback", shipped));
        JsonObject copy = JsonObject::FromValue(JsonValue::Parse(JsonValue(shipped).AsString()));
        copy.SetString("kind", "object");
        objects.SetObject("objectCallback", copy);
    }

    // The movie calls `name`; its answer (undefined when none was set).
    UiValue Call(const std::string& name, const std::vector<UiValue>& args = {}) {
        return static_cast<ScriptedMovieView*>(view.get())->CallExternal(name, args);
    }
    // Whether the last call of `name` got a value back.
    bool Answered(const std::string& name) {
        bool answered = false;
        for (const JsonObject& entry : Entries("return", name)) answered = entry.HasKey("value");
        return answered;
    }

    // Recorder entries of one op, filtered by the member or function name.
    std::vector<JsonObject> Entries(const std::string& op, const std::string& name = "") {
        return RecordedEntries(*recorder, op, name);
    }
    static std::string Args(const JsonObject& entry) { return RecordedArgs(entry); }

    // An object of the movie's model class with members.
    UiValue NewObject(const std::string& className, const std::vector<std::pair<std::string, UiValue>>& members) {
        UiValue object;
        view->CreateObject(&object, className);
        for (const auto& member : members) object.SetMember(member.first, member.second);
        return object;
    }
    UiValue NewArray(const std::vector<UiValue>& elements) {
        UiValue array;
        view->CreateArray(&array);
        for (const UiValue& element : elements) array.PushBack(element);
        return array;
    }

    TempAppData home;
    CommandContext context;
    RecordingHandler handler;
    ASCommandManager manager;
    MovieLoader loader;
    std::shared_ptr<CallRecorder> recorder = std::make_shared<CallRecorder>();
    std::unique_ptr<MovieView> view;
    UiValue model, invoker, callback, objectCallback;
    ActionScriptInterface script;
    LogCapture log;
};

}  // namespace test
}  // namespace ZORVA
