// libZExtenderLib_GL.so as the launcher sees it: only its three exports are
// visible, a failed start leaves nothing running, and a host program that
// loads it by path runs the front-end, starts the media server beside it,
// writes the library's log past a queue left by a killed front-end, and
// ends with 0 when the window is closed; loaded again in the same process
// after a run and an unload, it shows the movie again.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FileSystem.h"
#include "ImageLibrary.h"
#include "LogQueue.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/ExtenderExports.h"
#include "platform/ProcessList.h"
#include "support/FrontEndTest.h"
#include "support/MediaServerProcess.h"
#include "support/TestSupport.h"
#include "frontend-app/FrontEndFlow.h"

namespace ZORVA {
namespace test {
namespace {

std::string LibraryPath() { return BinaryDir() + "/libZExtenderLib_GL.so"; }

// The front-end's settings for a window of 640 x 360, saved.
::testing::AssertionResult SaveSmallWindow(ApplicationConfig& config) {
    if (!config.Load("", true)) return ::testing::AssertionFailure() << "the settings do not load";
    config.FullScreen = false;
    config.InitialWidth = 640;
    config.InitialHeight = 360;
    if (!config.Save("")) return ::testing::AssertionFailure() << "the settings are not saved";
    return ::testing::AssertionSuccess();
}

TEST(ExtenderLibrary, ShowsOnlyItsExportsAndStopsCleanWhenItCannotStart) {
    TempAppData home;
    TempDir runtime("zorva-run");
    ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.Path());
    ScopedEnv video("SDL_VIDEODRIVER", "no-such-video-driver");
    void* library = ::dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto init = reinterpret_cast<ExtenderInitFunction>(::dlsym(library, kExtenderInitName));
    auto run = reinterpret_cast<ExtenderRunFunction>(::dlsym(library, kExtenderRunName));
    auto shutdown = reinterpret_cast<ExtenderShutdownFunction>(::dlsym(library, kExtenderShutdownName));
    ASSERT_TRUE(init && run && shutdown);
    // The foundation inside stays the library's own.
    for (const char* hidden : {"_ZN5ZORVA6Logger8InstanceEv", "_ZN5ZORVA14WinApplication8InstanceEv",
                               "_ZN5ZORVA13ZORVAExtender8InstanceEv"}) {
        EXPECT_EQ(::dlsym(library, hidden), nullptr) << hidden;
    }

    EXPECT_FALSE(init(nullptr, nullptr, nullptr, true));
    const auto before = std::chrono::steady_clock::now();
    run();  // the loop never starts after a failed start (it would run until closed)
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
    shutdown();
    EXPECT_EQ(::dlclose(library), 0);

    ApplicationConfig config;
    ASSERT_TRUE(config.Load("", false));
    const std::string log = ReadFile(MakeLogFilePath(GetLogsDir("ZORVA"), config.LogFileDll));
    EXPECT_NE(log.find("Cannot initialize renderer!"), std::string::npos) << log;
}

TEST(ExtenderLibrary, HostRunsTheFrontEndBesideTheServerAndEndsWithZero) {
    UseOffscreenVideo();
    MediaServerHome home("LOG");
    ASSERT_TRUE(home.Ready());
    ApplicationConfig config;
    ASSERT_TRUE(SaveSmallWindow(config));
    const std::string logFile = MakeLogFilePath(GetLogsDir("ZORVA"), config.LogFileDll);

    // A small queue full of lines, as a killed front-end may leave it.
    {
        auto stale = LogQueue::OpenOrCreate("ZExtenderDll", 2, 32);
        ASSERT_TRUE(stale);
        while (stale->TrySend("STALE-LINE", 10)) {
        }
    }

    TempDir outputs("zorva-host");
    HostProcess host(outputs.Join("host.txt"));
    ASSERT_TRUE(host.Started());
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(logFile).find("Starting UI ...") != std::string::npos; },
                          std::chrono::seconds(60)))
        << ReadFile(outputs.Join("host.txt")) << ReadFile(logFile);
    EXPECT_TRUE(WaitUntil([] { return ProcessList::IsServerRunning(); }, std::chrono::seconds(30)));

    // SDL turns the signal into a close of the window.
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(std::chrono::seconds(30)), 0) << ReadFile(outputs.Join("host.txt"));

    const std::string log = ReadFile(logFile);
    EXPECT_NE(log.find("[ZExtender] ZORVAExtender::Init entered ..."), std::string::npos) << log;
    EXPECT_NE(log.find("Process [ZMediaServer] not running. Attempting to restart."), std::string::npos);
    EXPECT_EQ(log.find("STALE-LINE"), std::string::npos);

    StopServerOf(home);
}

// The frame of each run the library captures.
constexpr int kCapturedFrame = 20;

TEST(ExtenderLibrary, RunsTheMovieAgainAfterAnUnloadInTheSameProcess) {
    UseOffscreenVideo();
    // The library is unloaded before a sanitizer build's leak report, so
    // what it left to the system libraries carries no module a suppression
    // could name: the host runs without the leak check.
    const ScopedEnv hostWithoutLeakCheck = WithoutLeakCheck("LSAN_OPTIONS");
    MediaServerHome home("LOG");
    ASSERT_TRUE(home.Ready());
    ApplicationConfig config;
    ASSERT_TRUE(SaveSmallWindow(config));
    const std::string logFile = MakeLogFilePath(GetLogsDir("ZORVA"), config.LogFileDll);
    TempDir outputs("zorva-host-again");

    const std::string first = CaptureFrameOfNextStart(outputs.Join("first"), kCapturedFrame);
    HostProcess host(outputs.Join("host.txt"), "GL", 2);
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(WaitUntil([&] { return Exists(first); }, std::chrono::seconds(60)))
        << ReadFile(outputs.Join("host.txt")) << ReadFile(logFile);
    const std::string second = CaptureFrameOfNextStart(outputs.Join("second"), kCapturedFrame);
    host.Signal(SIGTERM);
    ASSERT_TRUE(WaitUntil([&] { return Exists(second); }, std::chrono::seconds(60)))
        << ReadFile(outputs.Join("host.txt")) << ReadFile(logFile);
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(std::chrono::seconds(30)), 0) << ReadFile(outputs.Join("host.txt"));

    // Each start begins the log anew: this is the second one's.
    const std::string log = ReadFile(logFile);
    EXPECT_NE(log.find("Successfully loaded UI file"), std::string::npos) << log;
    // Both starts drew the start screen: the band across the stage's middle.
    for (const std::string& png : {first, second}) {
        SCOPED_TRACE(png);
        DecodedPicture shot;
        std::string error;
        ASSERT_TRUE(DecodePictureFile(png, {"PNG"}, 3, shot, error)) << error;
        ASSERT_EQ(shot.width, 640);
        ASSERT_EQ(shot.height, 360);
        int lightInBand = 0;
        for (int y = 125; y < 235; ++y)
            for (int x = 0; x < shot.width; ++x)
                lightInBand += shot.pixels[(static_cast<size_t>(y) * shot.width + x) * 3] > 200;
        EXPECT_GT(lightInBand, 200) << "the title's letters";
    }
    StopServerOf(home);
}

}  // namespace
}  // namespace test
}  // namespace ZORVA
