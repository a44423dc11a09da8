#pragma once
// The front-end library's code run in the test's process as its exports run
// it (an application, the main object and the library entry of the test's
// own), on an offscreen window, with the real ZMediaServer in a private home
// and the online account service played by a stand-in. The scenario movie
// is the shipped one; until the movie's commands are registered the test
// hands its invoker and model to the script interface and posts the UI's
// events to the main object, inside a movie call ("RunTest") so that return
// values reach the movie as they would.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "JsonValue.h"
#include "frontend/app/ExtenderLibrary.h"
#include "frontend/app/WinApplication.h"
#include "frontend/app/ZORVAExtender.h"
#include "frontend/bridge/ASCommand.h"
#include "frontend/bridge/Events.h"
#include "frontend/bridge/MovieScriptInterface.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/DataFile.h"
#include "frontend/common/FrameClock.h"
#include "frontend/common/WindowInterface.h"
#include "frontend/kit/CallRecorder.h"
#include "frontend/kit/ScriptedMovie.h"
#include "frontend/render/Renderer.h"
#include "frontend/ui/ScaleformUI.h"
#include "frontend/ui/UIHostParts.h"
#include "platform/ProcessList.h"
#include "support/FrontEndHostProcess.h"
#include "support/FrontEndTest.h"
#include "support/MediaServerProcess.h"
#include "support/StandInOnlineApi.h"
#include "support/TestSupport.h"
#include "support/ShippedMovie.h"

namespace ZORVA {
namespace test {

constexpr const char* kFlowUser = "dora";
constexpr const char* kFlowPassword = "Corr3ct-Horse-Battery";

// What the "RunTest" call of the movie runs.
inline std::function<void()>& FlowAction() {
    static std::function<void()> action;
    return action;
}

class RunTestCommand : public ASCommand {
public:
    using ASCommand::ASCommand;
    bool Execute(const UiValue*, unsigned) override {
        if (FlowAction()) FlowAction()();
        return true;
    }
};

class FrontEndFlow : public ::testing::Test {
protected:
    void SetUp() override {
        UseOffscreenVideo();
        SetLogStartPause(0);
        ASSERT_TRUE(home.Ready());
        ASSERT_TRUE(online.IsRunning());
        online.ServeAccounts();
        accountId = online.AddAccount(kFlowUser, "dora@example.org", kFlowPassword);
        ASSERT_TRUE(WriteFile(home.ConfigPath(), "{ \"ZService\": { \"ServerPort\": " + std::to_string(home.Port()) +
                                                     " }, \"LogLevel\": \"LOG\", \"Online\": { \"BaseUrl\": \"" +
                                                     online.BaseUrl() + "\" } }\n"));
        UIBridgeFactory::Instance().registerCommands = [](ASCommandManager& commands) {
            commands.AddCommand<RunTestCommand>("RunTest", {});
        };
        app.SetServerProgram(BinaryDir() + "/ZMediaServer");
        app.GetLogStream().SetConsole(&console);
        extender.SetRecorder(recorder);
        WriteMovie(0, 99, 14);
    }

    void TearDown() override {
        library.Shutdown();
        app.GetLogStream().SetConsole(nullptr);
        UIBridgeFactory::Instance() = UIBridgeFactory();
        FlowAction() = nullptr;
        StopServer();
    }

    // The shipped movie with the given version and the test's command.
    void WriteMovie(int major, int minor, int build) {
        JsonValue content;
        ASSERT_TRUE(content.LoadFromFile(ScenarioMovieFile()));
        JsonObject scenario = JsonObject::FromValue(content);
        JsonObject objects, model, members;
        ASSERT_TRUE(scenario.GetObject("objects", objects));
        ASSERT_TRUE(objects.GetObject("model", model));
        ASSERT_TRUE(model.GetObject("members", members));
        members.SetInt("versionMajor", major);
        members.SetInt("versionMinor", minor);
        members.SetInt("buildNumber", build);
        JsonArray commands;
        ASSERT_TRUE(scenario.GetArray("commands", commands));
        JsonObject command;
        command.SetString("name", "RunTest");
        command.SetArray("args", JsonArray());
        commands.Append(command);
        movie = home.Home() + "/movie.gfx";
        ASSERT_TRUE(scenario.SaveToFile(movie));
    }

    // ZORVA.conf before the start: a small window, this movie, and what the
    // case adds.
    void WriteFrontEndConfig(const std::function<void(ApplicationConfig&)>& edit = nullptr) {
        ApplicationConfig config;
        ASSERT_TRUE(config.Load("", true));
        config.UIFile = movie;
        config.FullScreen = false;
        config.InitialWidth = 640;
        config.InitialHeight = 360;
        config.LogLevel = "DEBUG";
        if (edit) edit(config);
        ASSERT_TRUE(config.Save(""));
    }

    // The configuration file as it is on disk now.
    ApplicationConfig SavedConfig() {
        ApplicationConfig config;
        EXPECT_TRUE(config.Load("", false));
        return config;
    }
    JsonObject SavedAccount() {
        JsonObject account;
        EXPECT_TRUE(SavedConfig().FindAccount(kFlowUser, account));
        return account;
    }

    // ExtenderInit as the launcher calls it, then what the movie's first
    // frame would do: hand over its invoker and model, enter screen 0.
    bool Start() {
        if (!library.Init(nullptr, "/opt/zorva/ZORVA", "Linux test", true)) return false;
        ScaleformUI* ui = extender.GetScaleformUI();
        if (!ui || !ui->GetView()) return false;
        view = dynamic_cast<ScriptedMovieView*>(ui->GetView());
        auto* script = dynamic_cast<MovieScriptInterface*>(ui->GetScriptInterface());
        if (!view || !script) return false;
        UiValue invoker, model;
        if (!view->GetVariable("invoker", &invoker) || !view->GetVariable("model", &model)) return false;
        script->SetExternalInvoker(invoker);
        script->SetModel(model);
        Post(Event_OnScreenChanged(0));
        return true;
    }

    // One turn of the frame loop as WinApplication::Run makes it.
    void Frame() {
        Renderer* renderer = Renderer::Instance();
        WindowInterface* window = renderer->GetWindow();
        while (window->ProcessNextEvent()) {
        }
        const uint64_t now = FrameClock::NowMs();
        const uint64_t delta = lastFrame == 0 ? 0 : now - lastFrame;
        app.GetLogStream().Pump(now);
        renderer->BeginFrame();
        extender.Update(now, delta);
        renderer->Render(now, delta);
        renderer->EndFrame();
        lastFrame = now;
        ++frames;
    }

    // Frames until `done` holds or the limit passes.
    bool RunUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Frame();
        }
        return true;
    }

    bool Post(Event&& event) { return extender.OnEvent(event); }

    // Runs `action` inside a movie call; what the program returned.
    UiValue Call(const std::function<void()>& action) {
        FlowAction() = action;
        const UiValue answer = view->CallExternal("RunTest", {});
        FlowAction() = nullptr;
        return answer;
    }
    std::string CallForString(const std::function<void()>& action) {
        const UiValue answer = Call(action);
        return answer.IsString() ? answer.GetString() : "<no string>";
    }
    int CallForBool(const std::function<void()>& action) {
        const UiValue answer = Call(action);
        return answer.IsBool() ? (answer.GetBool() ? 1 : 0) : -1;
    }

    // The movie functions invoked so far with that name.
    std::vector<JsonObject> Invoked(const std::string& name) {
        std::vector<JsonObject> out;
        for (const JsonObject& entry : recorder->Entries("invoke")) {
            std::string entryName;
            if (entry.GetString("name", entryName) && entryName == name) out.push_back(entry);
        }
        return out;
    }
    // The last value the program set on the model's member.
    std::string ModelMember(const std::string& name) {
        std::string value = "<unset>";
        for (const JsonObject& entry : recorder->Entries("set")) {
            std::string target, entryName;
            entry.GetString("target", target);
            entry.GetString("name", entryName);
            JsonValue set;
            if (target == "@model" && entryName == name && entry.GetValue("value", set)) value = set.AsString();
        }
        return value;
    }
    bool Logged(const std::string& text) { return console.Count(text) > 0; }

    // The movie's "OnRequestSignIn" on the sign-in screen: the call returns
    // at once (1: under way), and frames run until the invoker hears
    // "SignInFinished"; its arguments (signed in, refused) as JSON text.
    std::string SignIn(const std::string& user, const std::string& password) {
        const size_t before = Invoked("SignInFinished").size();
        if (CallForBool([&] { Post(Event_OnRequestSignIn(user, password)); }) != 1) return "<not started>";
        if (!RunUntil([&] { return Invoked("SignInFinished").size() > before; })) return "<no answer>";
        JsonValue args;
        Invoked("SignInFinished").back().GetValue("args", args);
        return args.AsString();
    }
    static std::string Finished(bool signedIn, bool refused) {
        JsonValue args = JsonValue::Parse(std::string("[") + (signedIn ? "true" : "false") + ", " +
                                          (refused ? "true" : "false") + "]");
        return args.AsString();
    }

    // Runs frames until the start screen has signed in (or not) and the
    // second stage has answered.
    bool RunUntilReady() {
        return RunUntil([&] { return !Invoked("onZorvaReady").empty() || Logged("Initialization stage 2"); });
    }

    void StopServer() { StopServerOf(home); }

    MediaServerHome home{"LOG"};
    StandInOnlineApi online;
    int accountId = 0;
    std::string movie;
    RecordingConsole console;
    std::shared_ptr<CallRecorder> recorder = std::make_shared<CallRecorder>();
    WinApplication app{"ZExtenderFlow"};
    ZORVAExtender extender;
    ExtenderLibrary library{app, extender};
    ScriptedMovieView* view = nullptr;
    uint64_t lastFrame = 0;
    int frames = 0;
};

}  // namespace test
}  // namespace ZORVA
