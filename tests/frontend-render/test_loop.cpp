// The application object: start-up order and its failures, the frame loop
// with a test main object, the minimised window, closing, frame capture from
// debug.conf, the console log stream, and the media server started beside
// the program and again after it died.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <SDL2/SDL.h>

#include "FileSystem.h"
#include "Logger.h"
#include "frontend/app/WinApplication.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/ConsoleStream.h"
#include "frontend/render/Renderer.h"
#include "frontend/window/Renderer_GL_Win.h"
#include "platform/ProcessList.h"
#include "support/FrontEndTest.h"
#include "support/MediaServerProcess.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// Runs the application object against a recording main object, UI and console, and checks the
// order and number of the calls they receive. LoopTest names a server program that does not exist,
// so its start attempts only leave log lines; ServerStartTest starts real servers and has to kill
// them. Run holds the calling thread, so a test arranges the end beforehand: a quit event pushed
// from another thread, or a quit or close from the update callback. Log queues are found by name,
// and the process id in the name keeps test programs running side by side apart.
std::string StreamName() { return "ZExtenderDll-test-" + std::to_string(::getpid()); }

void PushQuitAfter(std::chrono::milliseconds delay) {
    // The thread is detached because the caller goes on into Run, which blocks. The delay is
    // captured by value, since this function has returned by the time the thread sleeps.
    std::thread([delay] {
        std::this_thread::sleep_for(delay);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }).detach();
}

class LoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseOffscreenVideo();
        SetLogStartPause(0);
        GetConfDir("ZORVA");
        WriteFile(ApplicationConfig::DefaultPath(), R"({"ZExtender": {"FullScreen": false, "InitialWidth": 1024}})");
        Renderer::SetInstance(&renderer);
        // Every start attempt fails and logs a line that can be counted, and no process is left
        // behind.
        app.SetServerProgram("/nonexistent/ZMediaServer");
        app.GetLogStream().SetConsole(&console);
    }
    void TearDown() override {
        // The application stops while the renderer and the console are still registered, and the
        // queue is removed after that. A test may have called Shutdown already; a repeated call
        // does not reach the main object again.
        app.Shutdown();
        app.GetLogStream().SetConsole(nullptr);
        Renderer::SetInstance(nullptr);
        SharedLogStream::RemoveQueue(StreamName());
        // The pause is set for the whole process, so SetUp's 0 must not carry over into later
        // tests.
        SetLogStartPause(1000);
    }
    bool Init() {
        // Both strings end with this call, yet a test reads GetLaunchPath afterwards, so Init must
        // not hold on to the addresses.
        const std::string path = "/opt/zorva/ZORVA", os = "";
        return app.Init(nullptr, &path, &os, false);
    }

    // The order of the members matters. The folders and XDG_RUNTIME_DIR are in place before the
    // renderer and the application are built, and the application, declared last, is destroyed
    // first, while all it was given still exists.
    TempAppData appData;
    TempDir runtime{"zorva-run"};
    ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.Path()};
    Renderer_GL_Win renderer;
    TestContext context;
    RecordingConsole console;
    WinApplication app{StreamName()};
};

TEST_F(LoopTest, InitStartsInOrderAndASecondInitIsRefused) {
    ASSERT_TRUE(Init());
    EXPECT_EQ(context.inits, 1);
    EXPECT_TRUE(app.IsRunning());
    EXPECT_TRUE(app.IsMainProgram());
    EXPECT_EQ(app.GetLaunchPath(), "/opt/zorva/ZORVA");
    // Init makes the first server check itself: the attempt and its failure are logged before any
    // loop has run.
    EXPECT_EQ(console.Count("Process [ZMediaServer] not running. Attempting to restart."), 1);
    EXPECT_EQ(console.Count("Process restart FAILED: /nonexistent/ZMediaServer"), 1);
    ASSERT_NE(renderer.GetWindow(), nullptr);
    EXPECT_EQ(renderer.GetWindow()->GetWidth(), 1024);
    // The log goes to its 0600 file of the day.
    const std::string logFile = MakeLogFilePath(GetLogsDir("ZORVA"), "zorva_dll");
    EXPECT_TRUE(IsValidFile(logFile));
    struct stat st {};
    ASSERT_EQ(::stat(logFile.c_str(), &st), 0);
    // st_mode also carries the file type; the mask leaves the nine permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_FALSE(Init());
    EXPECT_EQ(console.Count("Invalid Initialization!"), 1);
    // The refused call stops before the main object, which keeps its single start.
    EXPECT_EQ(context.inits, 1);
}

TEST_F(LoopTest, FailedMainObjectStopsWhatInitStartedAndRunReturnsAtOnce) {
    context.initResult = false;
    EXPECT_FALSE(Init());
    EXPECT_EQ(console.Count("Invalid Initialization!"), 1);
    // The main object fails after start-up has begun, so a null window here shows that Init took
    // back what it had set up.
    EXPECT_EQ(renderer.GetWindow(), nullptr);
    EXPECT_FALSE(app.IsRunning());
    // No quit event is pending, so a loop that started here would never end.
    app.Run();
    EXPECT_EQ(context.updates, 0);
    app.Shutdown();
    app.Shutdown();
    // The main object is told to shut down once in all, however many calls follow the failed Init.
    EXPECT_EQ(context.shutdowns, 1);
}

TEST_F(LoopTest, MissingRendererFailsInit) {
    Renderer::SetInstance(nullptr);
    EXPECT_FALSE(Init());
    EXPECT_EQ(console.Count("Cannot initialize renderer!"), 1);
    // The renderer comes before the main object in the start order, so without one the main object
    // is never started.
    EXPECT_EQ(context.inits, 0);
}

TEST_F(LoopTest, FramesRunInOrderAtMostSixtyASecondUntilQuit) {
    RecordingUI ui;
    context.ui = &ui;
    ASSERT_TRUE(Init());
    uint64_t lastNow = 0;
    bool deltasMatch = true;
    context.onUpdate = [&](uint64_t now, uint64_t delta) {
        // The first frame has no earlier time to compare with, hence the test for 0. After that
        // the step must equal the difference: 1016 following 1000 has to come with 16.
        if (lastNow != 0 && now - lastNow != delta) deltasMatch = false;
        lastNow = now;
        // updates already counts the current frame, while renders must not yet: in the first frame
        // 0 + 1 equals 1. Had the UI been drawn first it would be 1 + 1 against 1.
        if (ui.renders + 1 != context.updates) deltasMatch = false;  // Update comes before the UI's Render
    };
    const auto start = std::chrono::steady_clock::now();
    PushQuitAfter(std::chrono::milliseconds(500));
    app.Run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(context.updates, 0);
    EXPECT_TRUE(deltasMatch);
    EXPECT_EQ(ui.renders, context.updates);
    // Uncapped, llvmpipe draws this empty frame hundreds of times a second.
    EXPECT_LE(context.updates, static_cast<int>(seconds * 60) + 2);
    EXPECT_EQ(app.FrameCount(), static_cast<uint64_t>(context.updates));
}

TEST_F(LoopTest, MinimisedWindowDrawsNothingWhileTheServerTimerStillFires) {
    app.SetServerCheckPeriod(std::chrono::milliseconds(100));
    ASSERT_TRUE(Init());
    SDL_Event minimised{};
    minimised.type = SDL_WINDOWEVENT;
    minimised.window.event = SDL_WINDOWEVENT_MINIMIZED;
    // Queued before Run, so the loop meets it ahead of its first frame and updates can be expected
    // to stay at 0.
    SDL_PushEvent(&minimised);
    PushQuitAfter(std::chrono::milliseconds(700));
    app.Run();
    EXPECT_EQ(context.updates, 0);
    // Init accounts for one of these lines, so the timer has to add at least two. At 100 ms there
    // is time for more within the 700 ms, which leaves slack for a busy machine.
    EXPECT_GE(console.Count("Process restart FAILED: /nonexistent/ZMediaServer"), 3);
    // The main object hears of it (the background video stops decoding).
    EXPECT_EQ(context.windowShown, std::vector<bool>{false});
}

TEST_F(LoopTest, CloseSavesTheFullScreenStateAndEndsTheLoop) {
    // Replaces the file SetUp wrote. It has to happen before Init, which opens the window in the
    // state the file gives.
    WriteFile(ApplicationConfig::DefaultPath(), R"({"ZExtender": {"FullScreen": true}})");
    ASSERT_TRUE(Init());
    ASSERT_TRUE(renderer.GetWindow()->IsFullScreen());
    context.onUpdate = [&](uint64_t, uint64_t) {
        // Acts in the first frame only. Leaving full screen makes the state at closing differ from
        // the true in the file, so the false read back below can only come from a save.
        if (context.updates != 1) return;
        renderer.GetWindow()->ToggleFullScreen();
        renderer.GetWindow()->Close();
    };
    PushQuitAfter(std::chrono::seconds(20));  // a guard only
    app.Run();
    // The close is asked for in the middle of a frame, so a frame or two may still run before the
    // loop ends.
    EXPECT_LE(context.updates, 3);
    ApplicationConfig saved;
    ASSERT_TRUE(saved.Load("", false));
    EXPECT_FALSE(saved.FullScreen);
}

TEST_F(LoopTest, DebugConfigChoosesFramesToCapture) {
    ASSERT_TRUE(WriteFile(DebugConfigPath(),
                          R"({"CaptureFrames": {"Use": true, "Value": {"frames": [2], "folder": "frames"}}})"));
    ASSERT_TRUE(Init());
    context.onUpdate = [&](uint64_t, uint64_t) {
        // Quitting in frame 3 makes sure that frame 2 has been drawn and captured completely.
        if (context.updates == 3) app.Quit();
    };
    app.Run();
    // The folder in debug.conf is relative and is taken from the application's own folder, not
    // from the working directory.
    EXPECT_TRUE(IsValidFile(JoinPath(GetAppDir("ZORVA"), "frames/frame_000002.png")));
    EXPECT_FALSE(IsValidFile(JoinPath(GetAppDir("ZORVA"), "frames/frame_000001.png")));
}

TEST_F(LoopTest, ScreenSaverIsSwitchedOffAndOnAgain) {
    ASSERT_TRUE(Init());
    app.EnableScreensaver(false);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    EXPECT_EQ(console.Count("Disable screensaver."), 1);
    app.EnableScreensaver(true);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
    EXPECT_EQ(console.Count("Enabling screensaver."), 1);
}

TEST(ConsoleStreamTest, WorkerLinesWaitForThePumpUiLinesArriveAtOnce) {
    const std::string name = "ZExtenderDll-console-" + std::to_string(::getpid());
    ConsoleStream stream(name);
    RecordingConsole console;
    // Joining at once means that the line is written by another thread but is complete before the
    // next statement, so the checks need no waiting.
    auto fromWorker = [&](const char* text) { std::thread([&] { stream.Write(text); }).join(); };

    fromWorker("before any console");
    // With no console set the line is dropped, not kept for a later one.
    EXPECT_EQ(stream.QueuedLines(), 0u);

    stream.SetConsole(&console);
    stream.Write("ui line");
    EXPECT_EQ(console.Lines(), (std::vector<std::string>{"ui line"}));
    fromWorker("worker 1");
    EXPECT_EQ(console.Count("worker 1"), 0);
    stream.Pump(1000);
    EXPECT_EQ(console.Count("worker 1"), 1);
    fromWorker("worker 2");
    stream.Pump(1050);  // 50 ms after the last pump: nothing yet
    EXPECT_EQ(console.Count("worker 2"), 0);
    // The span runs from the pump at 1000 that delivered. Had the call at 1050 restarted it, only
    // 50 ms would have passed here, which was too little the time before.
    stream.Pump(1100);
    EXPECT_EQ(console.Count("worker 2"), 1);

    fromWorker("worker 3");
    stream.SetConsole(nullptr);
    stream.Pump(5000);
    // This line was written while a console was set, so it was queued, and a pump without a
    // console leaves it there. It comes out once a console is back.
    EXPECT_EQ(stream.QueuedLines(), 1u);
    stream.SetConsole(&console);
    stream.Pump(6000);
    EXPECT_EQ(console.Count("worker 3"), 1);
}

class ServerStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseOffscreenVideo();
        SetLogStartPause(0);
        // A fatal failure in SetUp makes gtest skip the test body, so no server is started in a
        // home that is not ready.
        ASSERT_TRUE(home.Ready());
    }
    void TearDown() override {
        // Sending the signal does not mean that the process has gone. Waiting until the lookup
        // finds no server, and then reaping, keeps the next test from meeting this one's server.
        for (pid_t pid : started) ::kill(pid, SIGKILL);
        WaitUntil([] { return !ProcessList::IsServerRunning(); }, std::chrono::seconds(60));
        ProcessList::ReapChildren();
        SetLogStartPause(1000);
    }
    MediaServerHome home;
    std::vector<pid_t> started;
};

TEST_F(ServerStartTest, TimerStartsTheServerAndStartsItAgainAfterItWasKilled) {
    const std::string stream = StreamName() + "-server";
    GetConfDir("ZORVA");
    WriteFile(ApplicationConfig::DefaultPath(), R"({"ZExtender": {"FullScreen": false}})");
    Renderer_GL_Win renderer;
    Renderer::SetInstance(&renderer);
    TestContext context;
    RecordingConsole console;
    {
        // The block ends the application before the renderer is unregistered and the queue
        // removed; the renderer, context and console outside it outlive the application.
        WinApplication app(stream);
        app.GetLogStream().SetConsole(&console);
        app.SetServerProgram(JoinPath(BinaryDir(), "ZMediaServer"));
        // Long enough that a server slowed by a busy machine has taken its lock
        // before the next check, which would otherwise start a third one.
        app.SetServerCheckPeriod(std::chrono::seconds(2));
        const std::string path = "ZORVA", os;
        ASSERT_TRUE(app.Init(nullptr, &path, &os, false));
        EXPECT_EQ(console.Count("Process restart OK: " + JoinPath(BinaryDir(), "ZMediaServer")), 1);

        pid_t first = 0;
        // The condition stores the id as it polls. FindServer gives 0 while there is no server, so
        // first is valid once the wait succeeds.
        ASSERT_TRUE(WaitUntil([&] { return (first = ProcessList::FindServer()) > 0; }, std::chrono::seconds(60)));
        // Noted straight away, so TearDown kills it even if a later check ends the test early.
        started.push_back(first);
        // It is the server of this home: it answers on the home's port.
        EXPECT_TRUE(WaitUntil([&] { return home.Get("/zorva/Browser/BrowseServices", 1000).status == 200; },
                              std::chrono::seconds(60), std::chrono::milliseconds(20)));
        ASSERT_EQ(::kill(first, SIGKILL), 0);

        pid_t second = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        context.onUpdate = [&](uint64_t, uint64_t) {
            const pid_t now = ProcessList::FindServer();
            // Just after the kill the lookup may give 0 or still the old id; both keep the loop
            // running. Past the deadline it quits with whatever was found, and the checks after
            // Run reject 0 and the old id.
            if ((now > 0 && now != first) || std::chrono::steady_clock::now() > deadline) {
                second = now;
                app.Quit();
            }
        };
        app.Run();
        ASSERT_GT(second, 0);
        EXPECT_NE(second, first);
        started.push_back(second);
        // One start came from Init and one from the timer. Only the beginning of the line is
        // given, so both match.
        EXPECT_EQ(console.Count("Process restart OK: "), 2);
        app.Shutdown();
        app.GetLogStream().SetConsole(nullptr);
    }
    Renderer::SetInstance(nullptr);
    SharedLogStream::RemoveQueue(stream);
}

TEST_F(ServerStartTest, ServerOfAnotherRuntimeFolderDoesNotCount) {
    auto server = home.Start("server");
    ASSERT_TRUE(home.WaitUntilServing(*server));
    EXPECT_TRUE(ProcessList::IsServerRunning());
    {
        TempDir other("zorva-run-other");
        // Only the runtime folder changes while the server keeps running, so the lookup must go by
        // that folder and not by the program's name alone.
        ScopedEnv env("XDG_RUNTIME_DIR", other.Path());
        EXPECT_FALSE(ProcessList::IsServerRunning());
        EXPECT_EQ(ProcessList::FindServer(), 0);
    }
    EXPECT_TRUE(ProcessList::IsServerRunning());
    server->Signal(SIGKILL);
    // The last check needs the process to be gone and not just signalled.
    server->Wait();
    EXPECT_FALSE(ProcessList::IsServerRunning());
}

TEST(ProcessListTest, SpawnNeedsAnAbsoluteExecutableAndReapsItsChildren) {
    std::string error;
    // A bare name is refused and not looked up in PATH, although a shell would find it. The second
    // call shows that an absolute path to nothing fails with -1 as well.
    EXPECT_EQ(ProcessList::SpawnDetached("true", {}, &error), -1);
    EXPECT_NE(error.find("absolute"), std::string::npos);
    EXPECT_EQ(ProcessList::SpawnDetached("/nonexistent/x", {}, &error), -1);
    const pid_t pid = ProcessList::SpawnDetached("/bin/sh", {"-c", "exit 0"}, &error);
    ASSERT_GT(pid, 0);
    // The shell may not have ended at the first calls, so the reaping is repeated until it returns
    // this one child.
    EXPECT_TRUE(WaitUntil([] { return ProcessList::ReapChildren() == 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(ProcessList::ProgramName(::getpid()), ProcessList::ProgramName(::getpid()));
    EXPECT_FALSE(ProcessList::ProgramName(::getpid()).empty());
}

}  // namespace
