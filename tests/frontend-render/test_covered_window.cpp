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

extern char** environ;

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

class VirtualDisplay {
public:
    VirtualDisplay() {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> argv{"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "800x600x24"};
        std::vector<char*> args;
        for (std::string& arg : argv) args.push_back(&arg[0]);
        args.push_back(nullptr);
        if (::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        std::string number;
        char c;
        while (pid_ > 0 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(pipeFds[0]);
        if (number.empty()) return;
        name_ = ":" + number;
        display_ = XOpenDisplay(name_.c_str());
    }
    ~VirtualDisplay() {
        if (display_ != nullptr) XCloseDisplay(display_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool Ready() const { return display_ != nullptr; }
    const std::string& Name() const { return name_; }
    Display* Connection() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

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
