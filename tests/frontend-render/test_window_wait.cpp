// The main window's wait between frames sleeps until something happens (an
// event queued from another thread, the loop's wake-up, the end of its time)
// instead of looking at SDL's queue every millisecond; a covered window
// stops the frames as a minimised one does.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "FileSystem.h"
#include "Logger.h"
#include "SharedLogStream.h"
#include "frontend/app/WinApplication.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/FrameLoopWake.h"
#include "frontend/render/Renderer.h"
#include "frontend/window/Renderer_GL_Win.h"
#include "frontend/window/WinWindow.h"
#include "support/FrontEndTest.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// Times this thread gave up the processor of its own accord (each sleep).
long OwnSleeps() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

class WindowWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseOffscreenVideo();
        config.FullScreen = false;
        config.InitialWidth = 640;
        ASSERT_TRUE(window.Create(config));
        window.Show();
        Drain();
    }
    void TearDown() override { window.Destroy(); }
    void Drain() {
        while (window.ProcessNextEvent()) {
        }
        FrameLoopWake::Clear();
    }
    // Runs `poke` on another thread, again and again, until the window's
    // wait has returned; the wait's own limit is far beyond any machine's
    // delay.
    void WaitWhile(const std::function<void()>& poke) {
        std::atomic<bool> returned{false};
        std::thread other([&] {
            while (!returned.load()) {
                poke();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const auto start = std::chrono::steady_clock::now();
        window.WaitForEvent(120000);
        returned = true;
        other.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
    }

    TempAppData appData;
    ApplicationConfig config;
    WinWindow window{WindowMode::Pixels};
};

TEST_F(WindowWaitTest, NothingHappeningTheWaitSleepsInsteadOfLookingEachMillisecond) {
    const long before = OwnSleeps();
    window.WaitForEvent(300);
    const long sleeps = OwnSleeps() - before;
    // SDL's own wait sleeps a millisecond at a time (some 300 sleeps here);
    // this one wakes a few times a second at most.
    EXPECT_LE(sleeps, 10);
    EXPECT_FALSE(window.ProcessNextEvent());
}

TEST_F(WindowWaitTest, LoopWakeUpFromAnotherThreadEndsTheWait) {
    WaitWhile([] { FrameLoopWake::Wake(); });
}

TEST_F(WindowWaitTest, EventQueuedFromAnotherThreadEndsTheWaitAndIsHandled) {
    WaitWhile([] {
        SDL_Event event{};
        event.type = SDL_USEREVENT;
        SDL_PushEvent(&event);
    });
    EXPECT_TRUE(window.ProcessNextEvent());
}

// Ends the loop once it has told of the hidden window.
class EndWhenHidden : public TestContext {
public:
    void OnWindowShown(bool shown) override {
        TestContext::OnWindowShown(shown);
        if (shown) return;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
};

TEST(CoveredWindowLoop, CoveredWindowGetsNoFramesAndTheMainObjectHearsOfIt) {
    UseOffscreenVideo();
    SetLogStartPause(0);
    TempAppData appData;
    TempDir runtime{"zorva-run"};
    ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.Path()};
    GetConfDir("ZORVA");
    WriteFile(ApplicationConfig::DefaultPath(), R"({"ZExtender": {"FullScreen": false, "InitialWidth": 640}})");
    const std::string stream = "ZExtenderDll-covered-" + std::to_string(::getpid());
    Renderer_GL_Win renderer;
    Renderer::SetInstance(&renderer);
    EndWhenHidden context;
    WinApplication app{stream};
    app.SetServerProgram("/nonexistent/ZMediaServer");
    const std::string path = "/opt/zorva/ZORVA", os;
    ASSERT_TRUE(app.Init(nullptr, &path, &os, false));
    auto* window = static_cast<WinWindow*>(renderer.GetWindow());
    context.onUpdate = [&](uint64_t, uint64_t) {
        if (context.updates == 3) window->SetCovered(true);
    };
    app.Run();
    EXPECT_EQ(context.updates, 3);
    EXPECT_EQ(app.FrameCount(), 3u);
    EXPECT_EQ(context.windowShown, std::vector<bool>{false});
    app.Shutdown();
    Renderer::SetInstance(nullptr);
    SharedLogStream::RemoveQueue(stream);
    SetLogStartPause(1000);
}

}  // namespace
