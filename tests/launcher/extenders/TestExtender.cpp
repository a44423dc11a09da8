// A stand-in front-end library for the launcher tests. Built once per
// behaviour (ZORVA_TEST_EXTENDER_<BEHAVIOUR>); every build appends what
// happens to it to the file named by ZORVA_TEST_EXTENDER_RECORD, one line
// per event: "load <variant>", the arguments of Init, "run", "shutdown",
// "unload <variant>".
//   ok           Init answers true
//   init-false   Init answers false
//   no-shutdown  exports no ExtenderShutdown
//   throws       Init throws std::runtime_error("boom")
//   throws-int   Init throws an int
//   blocks       Run waits until the file ZORVA_TEST_EXTENDER_RELEASE exists
//   window       as blocks, with a top-level X window of this process shown
//                meanwhile (records "window <id>")
//   marker       a decoy: only its loading is of interest
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "frontend/common/ExtenderExports.h"

#if defined(ZORVA_TEST_EXTENDER_WINDOW)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>
#endif

namespace {

void Record(const std::string& line) {
    const char* path = std::getenv("ZORVA_TEST_EXTENDER_RECORD");
    if (path == nullptr || *path == '\0') return;
    std::ofstream out(path, std::ios::app);
    out << line << '\n';
}

std::string Text(const char* text) { return text ? text : "(null)"; }

__attribute__((constructor)) void OnLoad() { Record("load " ZORVA_TEST_EXTENDER_VARIANT); }
__attribute__((destructor)) void OnUnload() { Record("unload " ZORVA_TEST_EXTENDER_VARIANT); }

}  // namespace

extern "C" bool ExtenderInit(void* instance, const char* launchPath, const char* osDescription, bool hosted) {
    Record(std::string("init instance=") + (instance ? "set" : "null") + " hosted=" + (hosted ? "true" : "false"));
    Record("launchPath=" + Text(launchPath));
    Record("os=" + Text(osDescription));
#if defined(ZORVA_TEST_EXTENDER_INIT_FALSE)
    return false;
#elif defined(ZORVA_TEST_EXTENDER_THROWS)
    throw std::runtime_error("boom");
#elif defined(ZORVA_TEST_EXTENDER_THROWS_INT)
    throw 42;
#else
    return true;
#endif
}

extern "C" void ExtenderRun() {
    Record("run");
#if defined(ZORVA_TEST_EXTENDER_WINDOW)
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        Record("no display");
        return;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 36, 0, 0, 0);
    const unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(display, window);
    XSync(display, False);
    Record("window " + std::to_string(window));
#endif
#if defined(ZORVA_TEST_EXTENDER_BLOCKS) || defined(ZORVA_TEST_EXTENDER_WINDOW)
    const char* release = std::getenv("ZORVA_TEST_EXTENDER_RELEASE");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    struct stat st {};
    while (release != nullptr && ::stat(release, &st) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Record("released");
#endif
#if defined(ZORVA_TEST_EXTENDER_WINDOW)
    XCloseDisplay(display);
#endif
}

#if !defined(ZORVA_TEST_EXTENDER_NO_SHUTDOWN)
extern "C" void ExtenderShutdown() { Record("shutdown"); }
#endif
