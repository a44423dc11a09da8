#include "launcher/Launcher.h"

#include <SDL.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Logger.h"
#include "SharedLogStream.h"
#include "frontend/common/ApplicationConfig.h"
#include "launcher/CommandLineArgs.h"
#include "launcher/ExtenderPlugin.h"
#include "launcher/ExtenderPluginManager.h"
#include "launcher/FrontEndWindow.h"
#include "platform/InstanceLock.h"
#include "platform/ProcessList.h"

namespace ZORVA {

namespace {

constexpr const char* kInstanceLockName = "ZORVA-9FA9A351-4C04-447A-96F5-1410687BFB1C";
constexpr const char* kLogStreamName = "ZORVA";
constexpr const char* kAlreadyOpen =
    "ZORVA is already open. Click here to bring the current ZORVA screen into focus.";

struct Registration {
    const char* renderer;
    const char* library;
};
constexpr Registration kFrontEndLibraries[] = {
    {"GL", "libZExtenderLib_GL.so"},
    {"DX9", "libZExtenderLib_DX9.so"},
    {"DX10", "libZExtenderLib_DX10.so"},
    {"DX11", "libZExtenderLib_DX11.so"},
};

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// A box needs a desktop to show on. Without one SDL would still try its
// helpers (X11, zenity) before it gives up; offscreen and dummy video mean
// nobody is looking.
bool HasDisplay() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
        return false;
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

// Lines logged before the log exists (the configuration's own warnings about
// a broken file), kept until the log can take them.
class HeldLines : public LogStream {
public:
    HeldLines() { previous_ = Logger::Instance().stream.exchange(this); }
    ~HeldLines() override { Release(nullptr); }
    void Write(const char* text) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (text != nullptr) lines_.emplace_back(text);
    }
    // Stops holding; the held lines go to `into` (dropped when null).
    void Release(LogStream* into) {
        LogStream* self = this;
        Logger::Instance().stream.compare_exchange_strong(self, previous_);
        std::vector<std::string> lines;
        {
            std::lock_guard<std::mutex> lock(mutex);
            lines.swap(lines_);
        }
        if (into != nullptr) {
            for (const std::string& line : lines) into->Write(line.c_str());
        }
    }

private:
    LogStream* previous_ = nullptr;
    std::vector<std::string> lines_;
};

// The process group of the message box while it is up.
volatile sig_atomic_t g_boxGroup = 0;

void EndBoxAndLauncher(int signal) {
    if (g_boxGroup > 0) ::kill(-static_cast<pid_t>(g_boxGroup), SIGKILL);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// The launcher's log from its set-up on: every way out stops the log server,
// so the last lines (the reason of a failed start) reach the file.
class LauncherLog {
public:
    explicit LauncherLog(const ApplicationConfig& config) : stream_(kLogStreamName) {
        // Only the launcher that holds the single-instance lock writes to
        // this queue: one found now was left by a launcher that was killed,
        // possibly while its log server waited on the queue, which would
        // block every line of this run. Start with a fresh one.
        SharedLogStream::RemoveQueue(kLogStreamName);
        ConfigureLogFromConfig(stream_, config, false);
    }
    LogStream& Stream() { return stream_; }
    ~LauncherLog() {
        StopLogServer(&stream_);
        LogStream* ours = &stream_;
        Logger::Instance().stream.compare_exchange_strong(ours, nullptr);
    }
    LauncherLog(const LauncherLog&) = delete;
    LauncherLog& operator=(const LauncherLog&) = delete;

private:
    SharedLogStream stream_;
};

// After the user closed the box: the running launcher's front-end window
// comes to the front. What was done goes into the running launcher's log
// (through its queue; this launcher starts no log server of its own).
void BringRunningFrontEndForward(const InstanceLock& lock) {
    const pid_t holder = ProcessList::FindLockHolder(lock.Path(), ProcessList::ProgramName(::getpid()));
    std::string how;
    bool done = false;
    if (holder <= 0) {
        how = "the running ZORVA could not be found";
    } else {
        done = BringWindowForward(holder, how);
    }
    SharedLogStream stream(kLogStreamName);
    LogStream* previous = Logger::Instance().stream.exchange(&stream);
    Logger::Instance().Log(done ? LogLevelLog : LogLevelWarn, "Second start of ZORVA: %s", how.c_str());
    LogStream* ours = &stream;
    Logger::Instance().stream.compare_exchange_strong(ours, previous);
}

int Run(int argc, const char* const* argv, std::optional<LauncherLog>& log) {
    Logger& logger = Logger::Instance();

    // The kernel frees the lock when its holder ends, however it ends: a
    // held lock always belongs to a live launcher.
    InstanceLock lock(kInstanceLockName);
    std::string reason;
    switch (lock.TryTake(&reason)) {
    case InstanceLock::Outcome::kTaken:
        break;
    case InstanceLock::Outcome::kHeld:
        ShowLauncherMessage(kAlreadyOpen);
        BringRunningFrontEndForward(lock);
        return kLauncherRefused;
    case InstanceLock::Outcome::kFailed:
        throw std::runtime_error("cannot take the single-instance lock: " + reason);
    }

    CommandLineArgs args;
    args.Parse(argc, argv);
    if (!args.IsValid()) return kLauncherRefused;

    ApplicationConfig config;
    HeldLines early;
    config.Load("", true);
    log.emplace(config);
    early.Release(&log->Stream());

    ExtenderPluginManager& manager = ExtenderPluginManager::Instance();
    for (const Registration& entry : kFrontEndLibraries) manager.RegisterPlugin(entry.renderer, entry.library);

    if (DetectSystem(config) == 0) {
        logger.Log(LogLevelError, "Unsupported version of windows. Shutting down ZORVA.");
        return kLauncherUnsupportedOs;
    }
    // The library reads the file again: the renderer choice is on disk first.
    config.Save("");

    auto* plugin = dynamic_cast<ExtenderPlugin*>(manager.LoadPlugin(config.RendererName));
    if (plugin == nullptr) {
        logger.Log(LogLevelFatal, "Unable to load extender plugin for '%s'", config.RendererName.c_str());
        return kLauncherNoLibrary;
    }

    std::string launchPath;
    args.GetArg(0, launchPath);
    if (!plugin->Init(nullptr, launchPath.c_str(), config.osDescription.c_str(), false)) {
        logger.Log(LogLevelFatal, "Failed to launch ZORVA, hardware capabilities not met.");
        return kLauncherInitFailed;
    }
    plugin->Run();
    plugin->Shutdown();
    manager.UnloadPlugin(plugin);
    return kLauncherDone;
}

}  // namespace

void ShowLauncherMessage(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    if (!HasDisplay()) return;
    // SDL would turn SIGTERM and SIGINT into quit events nobody reads while
    // the box waits, and its X11 box runs in a process of its own that
    // outlives the launcher. The box runs in a process group of ours, which
    // a signal that ends the launcher ends too.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const pid_t box = ::fork();
    if (box == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "ZORVA", text, nullptr);
        ::_exit(0);
    }
    if (box < 0) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "ZORVA", text, nullptr);
        return;
    }
    ::setpgid(box, box);
    g_boxGroup = box;
    struct sigaction ending {};
    ending.sa_handler = &EndBoxAndLauncher;
    sigemptyset(&ending.sa_mask);
    struct sigaction previous[3] {};
    const int signals[3] = {SIGTERM, SIGINT, SIGHUP};
    for (int i = 0; i < 3; ++i) ::sigaction(signals[i], &ending, &previous[i]);
    int status = 0;
    while (::waitpid(box, &status, 0) < 0 && errno == EINTR) {
    }
    g_boxGroup = 0;
    for (int i = 0; i < 3; ++i) ::sigaction(signals[i], &previous[i], nullptr);
}

int RunLauncher(int argc, const char* const* argv) {
    // Outlives the handlers below, so their lines reach the log file. A
    // library whose code threw stays loaded: the exception may be its own.
    std::optional<LauncherLog> log;
    try {
        return Run(argc, argv, log);
    } catch (const std::exception& error) {
        const std::string text = std::string("Unhandled exception: ") + error.what();
        Logger::Instance().Log(LogLevelFatal, "%s", text.c_str());
        ShowLauncherMessage(text.c_str());
        return kLauncherException;
    } catch (...) {
        Logger::Instance().Log(LogLevelFatal, "Unexpected exception");
        ShowLauncherMessage("Unexpected exception");
        return kLauncherUnknownException;
    }
}

}  // namespace ZORVA
