/*
 * Takes the front-end from start to end: Init loads the configuration and brings up the log, the
 * media server, the renderer and the main object in that order. Run then handles window events,
 * timers and frames until running_ goes false. Log, renderer and main object each have a flag, so
 * a failed Init, Shutdown and the destructor share one teardown. Renderer and main object are
 * reached through their global instances, which must be set before Init. The server check depends
 * on the loop: RunTimers asks about a failed start first and starts a server only when no failure
 * stands.
 */
#include "frontend/app/WinApplication.h"

#include <SDL2/SDL.h>
#include <sys/wait.h>

#include <algorithm>

#include "FileSystem.h"
#include "Logger.h"
#include "frontend/common/FrameClock.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/common/UserData.h"
#include "frontend/common/UserInterface.h"
#include "frontend/kit/KitEvent.h"
#include "frontend/render/Renderer.h"
#include "platform/ChildProcess.h"
#include "platform/ProcessList.h"

namespace ZORVA {

namespace {

// The screen-saver time-out cannot be asked for here; it counts as the
// system's usual minute.
constexpr int kScreenSaverTimeoutSeconds = 60;

}  // namespace

WinApplication& WinApplication::Instance() {
    static WinApplication application;
    return application;
}

WinApplication::WinApplication(const std::string& logStreamName) : logStream_(logStreamName) {
    // When the program's own folder is unknown the path stays empty instead of becoming a bare
    // file name.
    const std::string folder = ChildProcess::OwnProgramDirectory();
    serverProgram_ = folder.empty() ? std::string() : JoinPath(folder, kServerProgramName);
}

WinApplication::~WinApplication() { StopStarted(); }

// One attempt per object: the flag is set before anything can fail, so a second call is refused
// even after a failed first one or after Shutdown.
bool WinApplication::Init(void* instance, const std::string* launchPath, const std::string*, bool hosted) {
    if (initAttempted_) {
        Logger::Instance().Log(LogLevelError, "Invalid Initialization!");
        return false;
    }
    initAttempted_ = true;
    hosted_ = hosted;
    launchPath_ = launchPath ? *launchPath : std::string();
    instance_ = instance;

    config_.Load(configPath_, true);
    // Read before the log is configured, so that StopStarted can put the earlier stream back.
    previousLogStream_ = Logger::Instance().stream.load();
    ConfigureLogFromConfig(logStream_, config_, true);
    logStarted_ = true;

    // A server that cannot be started is only logged; Init goes on and RunTimers tries again
    // later.
    StartServerIfNotRunning();

    Renderer* renderer = Renderer::Instance();
    if (renderer) renderer->SetWindowHost(this);
    if (!renderer || !renderer->Init(config_)) {
        Logger::Instance().Log(LogLevelError, "Cannot initialize renderer!");
        StopStarted();
        return false;
    }
    rendererStarted_ = true;

    FrontEndContext* context = FrontEndContext::Instance();
    // Set before the main object's Init is tried, so one that failed halfway still gets its
    // Shutdown. The renderer's flag is set only after success.
    contextStarted_ = context != nullptr;
    if (!context || !context->Init(config_)) {
        Logger::Instance().Log(LogLevelError, "Invalid Initialization!");
        StopStarted();
        return false;
    }

    // The first frame's delta counts from here, not from zero.
    lastFrameTime_ = FrameClock::NowMs();
    nextServerCheck_ = std::chrono::steady_clock::now() + serverCheckPeriod_;
    running_ = true;
    return true;
}

// Undoes what Init started, newest first; safe to call more than once. The
// log server goes last so that the lines of the others reach the file.
void WinApplication::StopStarted() {
    running_ = false;
    if (contextStarted_) {
        if (FrontEndContext* context = FrontEndContext::Instance()) context->Shutdown();
        contextStarted_ = false;
    }
    if (rendererStarted_) {
        if (Renderer* renderer = Renderer::Instance()) renderer->Shutdown();
        rendererStarted_ = false;
    }
    if (screensaverDisabled_) {
        SDL_EnableScreenSaver();
        screensaverDisabled_ = false;
    }
    if (logStarted_) {
        StopLogServer(&logStream_);
        LogStream* expected = &logStream_;
        // Puts the earlier stream back only while the logger still points at ours; a stream
        // installed since then stays.
        Logger::Instance().stream.compare_exchange_strong(expected, previousLogStream_);
        logStarted_ = false;
    }
    ProcessList::ReapChildren();
}

void WinApplication::Shutdown() { StopStarted(); }

// Only clears the flag: the loop ends at its next test, and the teardown is left to Shutdown.
void WinApplication::Quit() { running_ = false; }

void WinApplication::RunTimers() {
    ProcessList::ReapChildren();
    const auto now = std::chrono::steady_clock::now();
    if (now < nextServerCheck_) return;
    // Counted from now, not from the missed time, so a long stall is followed by one check and not
    // by several.
    nextServerCheck_ = now + serverCheckPeriod_;
    std::string reason;
    // The question also collects the exit status of an ended server. A standing failure holds back
    // further starts until RetryServerStart.
    if (!ServerStartFailed(reason)) StartServerIfNotRunning();
}

void WinApplication::Run() {
    Renderer* renderer = Renderer::Instance();
    FrontEndContext* context = FrontEndContext::Instance();
    WindowInterface* window = renderer ? renderer->GetWindow() : nullptr;
    if (!running_ || !window || !context) return;

    using Clock = std::chrono::steady_clock;
    const auto framePeriod = std::chrono::microseconds(1000000 / kMaxFramesPerSecond);
    auto nextFrameAt = Clock::now();
    while (running_) {
        // Waiting events are handled one by one before the next frame. The timers run after each,
        // so a steady stream of input cannot hold up the server check.
        if (window->ProcessNextEvent()) {
            RunTimers();
            continue;
        }
        RunTimers();
        if (!running_) break;
        const auto now = Clock::now();
        // A wholly covered window is as good as minimised: nobody would see
        // its frames or the video behind them.
        const bool active = window->IsActive() && !window->IsCovered();
        // The main object hears only of changes; windowShown_ begins as true, so a window visible
        // from the start causes no call.
        if (active != windowShown_) {
            windowShown_ = active;
            context->OnWindowShown(active);
        }
        if (!active) {
            // Minimised or covered: no frames, but the server check still runs.
            const auto untilTimer =
                std::chrono::duration_cast<std::chrono::milliseconds>(nextServerCheck_ - now).count();
            // The cast cuts off part milliseconds, hence the added one. With 45000 ms left the
            // wait is 1000, so the window's state is looked at again; an overdue check gives 1.
            window->WaitForEvent(static_cast<int>(std::clamp<long long>(untilTimer + 1, 1, 1000)));
            // Makes a frame due at once when the window shows again, with no hidden frames to
            // catch up.
            nextFrameAt = Clock::now();
            continue;
        }
        if (now < nextFrameAt) {
            // The swap did not wait for the display: wait out the rest of the
            // frame's time, waking early for input.
            const auto rest = std::chrono::duration_cast<std::chrono::microseconds>(nextFrameAt - now).count();
            // Rounded up: 16001 microseconds wait 17 ms. Rounding down would ask for waits of 0 in
            // the last millisecond and spin.
            window->WaitForEvent(static_cast<int>((rest + 999) / 1000));
            continue;
        }
        nextFrameAt += framePeriod;
        // Adding the period keeps the average rate after a slightly late frame. A loop more than a
        // period behind starts afresh: due at 0 but run at 40 ms, the next is due at about 56.7
        // ms, not 16.7, which avoids a burst.
        if (nextFrameAt < now) nextFrameAt = now + framePeriod;

        const uint64_t frameNow = FrameClock::NowMs();
        const uint64_t delta = frameNow - lastFrameTime_;
        logStream_.Pump(frameNow);
        context->Update(frameNow, delta);
        // The movie's time goes on every frame; the frame is drawn and
        // presented only when the picture changed (the UI's, a render
        // object's, the window's).
        UserInterface* ui = context->GetUI();
        if (ui) ui->Advance(frameNow, delta);
        // Renderer and UI are both asked in every frame; with the calls inside the condition, a
        // yes from the first would skip the second.
        const bool rendererChanged = renderer->NeedsFrame();
        const bool uiChanged = ui && ui->NeedsRender(frameNow);
        if (rendererChanged || uiChanged) {
            renderer->BeginFrame();
            renderer->Render(frameNow, delta);
            renderer->EndFrame();
            ++framesDrawn_;
        } else {
            renderer->FrameSkipped();
        }
        // Not updated while the window is hidden, so the first delta afterwards covers the whole
        // hidden time.
        lastFrameTime_ = frameNow;
        ++frames_;
    }
}

// Codes pass unchanged, and OnKey drops a key that gives 0: 65 gives 65, 91 gives 0.
unsigned WinApplication::KitKeyCode(int key) {
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= 96 && key <= 126)) {
        return static_cast<unsigned>(key);
    }
    switch (key) {
    case 8: case 9: case 12: case 13: case 16: case 17: case 18: case 19: case 20: case 27:
    case 32: case 33: case 34: case 35: case 36: case 37: case 38: case 39: case 40:
    case 45: case 46: case 47: case 144: case 145:
    case 186: case 187: case 188: case 189: case 190: case 191: case 192:
    case 219: case 220: case 221: case 222:
        return static_cast<unsigned>(key);
    default:
        return 0;
    }
}

void WinApplication::OnKey(int virtualKey, unsigned character, bool down, unsigned modifiers) {
    const unsigned code = KitKeyCode(virtualKey);
    // Control alone never reaches the UI; it shows in the other keys' state.
    if (code == 0 || code == 17) return;
    FrontEndContext* context = FrontEndContext::Instance();
    UserInterface* ui = context ? context->GetUI() : nullptr;
    if (!ui) return;
    KitEvent event;
    event.type = down ? KitEvent::KeyDown : KitEvent::KeyUp;
    event.keyCode = code;
    // A character beyond ASCII is sent as 0, as with 233; the key code still names the key.
    event.asciiCode = static_cast<unsigned char>(character < 128 ? character : 0);
    event.wcharCode = 0;
    event.modifiers = modifiers;
    event.keyboardIndex = 0;
    SimpleRefDataHolder<KitEvent> holder(event);
    // The holder lives only for this call, so the UI must not keep the pointer.
    ui->HandleEvent(&holder);
}

void WinApplication::EnableScreensaver(bool enable) {
    const int timeout = kScreenSaverTimeoutSeconds;
    if (timeout == 0) {
        Logger::Instance().Log(LogLevelWarn,
                               "Trying to disable screensaver, but screensaver seems already switched off.");
        return;
    }
    if (enable) {
        SDL_EnableScreenSaver();
        screensaverDisabled_ = false;
        Logger::Instance().Log(LogLevelLog, "Enabling screensaver.");
        return;
    }
    SDL_DisableScreenSaver();
    // Remembered so that StopStarted turns the screen saver on again.
    screensaverDisabled_ = true;
    Logger::Instance().Log(LogLevelLog, "Disable screensaver.");
}

namespace {

// The end of a child's error output, as one line of plain text.
std::string ErrorOutputTail(const std::string& path) {
    constexpr size_t kKept = 400;
    std::string text;
    if (!ReadRegularFile(path, text, 1 << 20)) return std::string();
    // Keeps the end, where the last messages are: of 1000 bytes the first 600 go.
    if (text.size() > kKept) text = text.substr(text.size() - kKept);
    std::string line;
    for (char c : text) {
        // Without the cast, bytes above 0x7F could be negative and count as control characters.
        const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        // Folds a run of control characters into one space and drops leading ones: "a", CR, LF,
        // tab, "b" becomes "a b".
        if (control && (line.empty() || line.back() == ' ')) continue;
        line += control ? ' ' : c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

std::string DescribeEnd(int status) {
    // -1 is no wait status to decode, so it is handled before the macros.
    if (status == -1) return "ended";
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "ended";
}

// Both the start and the later reading take the path from here, so they agree on the file.
std::string ServerErrorOutputPath(const std::string& appName) {
    return JoinPath(GetLogsDir(appName), "ZMediaServer-start.err");
}

}  // namespace

void WinApplication::StartServerIfNotRunning() {
    ProcessList::ReapChildren();
    if (ProcessList::IsServerRunning()) return;
    Logger::Instance().Log(LogLevelLog, "Process [%s] not running. Attempting to restart.", kServerProgramName);
    std::string error;
    const pid_t pid = ProcessList::SpawnDetached(serverProgram_, {}, &error, ServerErrorOutputPath(config_.appName));
    if (pid > 0) {
        // Kept so that ServerStartFailed can collect this child's exit status; a server started
        // elsewhere is never judged.
        serverPid_ = pid;
        Logger::Instance().Log(LogLevelLog, "Process restart OK: %s", serverProgram_.c_str());
    } else {
        Logger::Instance().Log(LogLevelLog, "Process restart FAILED: %s", serverProgram_.c_str());
        Logger::Instance().Log(LogLevelDebug, "%s", error.c_str());
    }
}

// The exit status is taken once, but a failure found stays until RetryServerStart, so repeated
// calls give the same answer. Without a failure `reason` is left untouched.
bool WinApplication::ServerStartFailed(std::string& reason) {
    if (!serverFailed_ && serverPid_ > 0) {
        ProcessList::ReapChildren();
        int status = 0;
        if (ProcessList::TakeExitStatus(serverPid_, status)) {
            // Forgotten once ended, since the system may give the number to another process.
            serverPid_ = -1;
            // A server that found another one running leaves it to that one;
            // one that was killed or stopped cleanly is simply started again.
            const bool failed = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) != 0;
            // Exit status 1 with no server running is a failure; with another server running it is
            // not.
            if (failed && !ProcessList::IsServerRunning()) {
                serverFailed_ = true;
                serverFailure_ = DescribeEnd(status);
                const std::string output = ErrorOutputTail(ServerErrorOutputPath(config_.appName));
                if (!output.empty()) serverFailure_ += ": " + output;
                Logger::Instance().Log(LogLevelError, "The media server ended at its start (%s)",
                                       serverFailure_.c_str());
            }
        }
    }
    if (serverFailed_) reason = serverFailure_;
    return serverFailed_;
}

void WinApplication::RetryServerStart() {
    // Cleared before the start, because ServerStartFailed looks at the new child only while no
    // failure stands.
    serverFailed_ = false;
    serverFailure_.clear();
    StartServerIfNotRunning();
}

// Keeps neither the child's id nor its error output, so ServerStartFailed does not report on
// processes started here.
void WinApplication::RestartProcessIfNotRunning(const std::string& processName, const std::string& executable) {
    ProcessList::ReapChildren();
    const bool running = processName == kServerProgramName ? ProcessList::IsServerRunning()
                                                           : !ProcessList::FindByProgram(processName).empty();
    if (running) return;
    Logger::Instance().Log(LogLevelLog, "Process [%s] not running. Attempting to restart.", processName.c_str());
    std::string error;
    if (ProcessList::SpawnDetached(executable, {}, &error) > 0) {
        Logger::Instance().Log(LogLevelLog, "Process restart OK: %s", executable.c_str());
    } else {
        Logger::Instance().Log(LogLevelLog, "Process restart FAILED: %s", executable.c_str());
        Logger::Instance().Log(LogLevelDebug, "%s", error.c_str());
    }
}

}  // namespace ZORVA
