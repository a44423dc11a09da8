// The main window on an X display (an Xvfb of the test's own, no window
// manager): another window laid wholly over it makes it covered, taking
// that window away makes it visible again (and drawn whole). Skipped where
// Xvfb is missing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "frontend/common/ApplicationConfig.h"
#include "frontend/window/WinWindow.h"
#include "support/TestSupport.h"
#include "support/VirtualDisplay.h"


using namespace ZORVA;
using namespace ZORVA::test;

namespace {


// Handles the window's events until `done` holds (or a minute passed).
template <typename Condition>
bool PumpUntil(WinWindow& window, Condition done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        window.WaitForEvent(100);
        while (window.ProcessNextEvent()) {
        }
    }
    return true;
}

TEST(CoveredWindow, WindowLaidOverItCoversItAndTakenAwayUncoversIt) {
    VirtualDisplay screen;
    if (!screen.Ready()) GTEST_SKIP() << "no Xvfb";
    ScopedEnv display("DISPLAY", screen.Name());
    ScopedEnv driver("SDL_VIDEODRIVER", "x11");
    TempAppData appData;
    ApplicationConfig config;
    config.FullScreen = false;
    config.InitialWidth = 640;
    WinWindow window(WindowMode::Pixels);
    ASSERT_TRUE(window.Create(config));
    window.Show();
    ASSERT_TRUE(PumpUntil(window, [&] { return window.IsActive(); }));
    EXPECT_FALSE(window.IsCovered());

    Display* x = screen.Connection();
    const Window cover = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 800, 600, 0, 0, 0);
    XMapRaised(x, cover);
    XFlush(x);
    EXPECT_TRUE(PumpUntil(window, [&] { return window.IsCovered(); }));

    XUnmapWindow(x, cover);
    XFlush(x);
    EXPECT_TRUE(PumpUntil(window, [&] { return !window.IsCovered(); }));
    XDestroyWindow(x, cover);
    XFlush(x);
    window.Destroy();
}

}  // namespace
