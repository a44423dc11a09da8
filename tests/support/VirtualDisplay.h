#pragma once
// An X server of the test's own (Xvfb on a free display, no window manager)
// and the test's connection to it. Not Ready() where Xvfb is missing.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <string>
#include <vector>

extern char** environ;

namespace ZORVA {
namespace test {

class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::string& screen = "800x600x24") {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> argv{"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen};
        std::vector<char*> args;
        for (std::string& arg : argv) args.push_back(&arg[0]);
        args.push_back(nullptr);
        if (::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        // Xvfb writes the display number it took once it listens.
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

    // The root's mapped children, bottom to top.
    std::vector<Window> Stack() const {
        std::vector<Window> out;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        XSync(display_, False);
        // A window may go between the query and the look at it (a box that
        // closes): Xlib's default handler would end the test program.
        XErrorHandler previous = XSetErrorHandler(&IgnoreXError);
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) {
                XWindowAttributes attributes{};
                if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable)
                    out.push_back(children[i]);
            }
        }
        if (children != nullptr) XFree(children);
        XSync(display_, False);
        XSetErrorHandler(previous);
        return out;
    }

private:
    static int IgnoreXError(Display*, XErrorEvent*) { return 0; }

    pid_t pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

}  // namespace test
}  // namespace ZORVA
