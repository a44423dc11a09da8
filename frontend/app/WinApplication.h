#pragma once
// The one application object of the front-end: it owns the configuration and
// the library's log stream, starts the media server beside the program when
// none runs for this user (and again within a minute when it goes away), and
// runs the frame loop on the thread that called Init.
#include <chrono>
#include <cstdint>
#include <string>

#include "frontend/app/Application.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/ConsoleStream.h"
#include "frontend/common/WindowInterface.h"

namespace ZORVA {

class Renderer;
class FrontEndContext;

class WinApplication : public Application, public WindowHost {
public:
    static constexpr const char* kLogStreamName = "ZExtenderDll";
    static constexpr int kServerCheckTimer = 100;
    static constexpr int kServerCheckPeriodMs = 60000;
    // The frame loop draws at most this many frames a second.
    static constexpr int kMaxFramesPerSecond = 60;

    // The library's object.
    static WinApplication& Instance();

    // Tests make their own, with a log stream of their own name.
    explicit WinApplication(const std::string& logStreamName = kLogStreamName);
    ~WinApplication() override;

    bool Init(void* instance, const std::string* launchPath, const std::string* osDescription,
              bool hosted) override;
    void Run() override;
    void Shutdown() override;
    bool IsMainProgram() override { return !hosted_; }
    std::string GetLaunchPath() override { return launchPath_; }
    void EnableScreensaver(bool enable) override;
    ConsoleStream& GetLogStream() override { return logStream_; }
    bool ServerStartFailed(std::string& reason) override;
    void RetryServerStart() override;

    // WindowHost.
    bool IsRunning() override { return running_; }
    void Quit() override;
    void OnKey(int virtualKey, unsigned character, bool down, unsigned modifiers) override;

    ApplicationConfig& GetConfig() { return config_; }

    // Starts `executable` unless a process `processName` runs (for the media
    // server: unless this user's server holds its lock). Logged.
    static void RestartProcessIfNotRunning(const std::string& processName, const std::string& executable);

    // <folder of this program>/ZMediaServer unless set (tests).
    void SetServerProgram(const std::string& path) { serverProgram_ = path; }
    const std::string& GetServerProgram() const { return serverProgram_; }
    void SetServerCheckPeriod(std::chrono::milliseconds period) { serverCheckPeriod_ = period; }
    // The configuration file Init loads (default ZORVA.conf).
    void SetConfigPath(const std::string& path) { configPath_ = path; }

    // Frames of the loop, and of those the ones drawn (the others showed an
    // unchanged picture and were left out).
    uint64_t FrameCount() const { return frames_; }
    uint64_t FramesDrawn() const { return framesDrawn_; }

    // The kit key code of a virtual-key code: the code itself for the keys
    // the kit knows, 0 for the others.
    static unsigned KitKeyCode(int virtualKey);

private:
    void RunTimers();
    void StopStarted();
    // RestartProcessIfNotRunning for the media server, keeping the child's
    // id and its error output to tell why it ended.
    void StartServerIfNotRunning();

    ApplicationConfig config_;
    ConsoleStream logStream_;
    void* instance_ = nullptr;
    bool hosted_ = false;
    std::string launchPath_;
    std::string configPath_;
    std::string serverProgram_;
    bool running_ = false;
    bool initAttempted_ = false;
    bool logStarted_ = false;
    bool rendererStarted_ = false;
    bool contextStarted_ = false;
    LogStream* previousLogStream_ = nullptr;
    uint64_t lastFrameTime_ = 0;
    uint64_t frames_ = 0;
    uint64_t framesDrawn_ = 0;
    bool windowShown_ = true;  // as last told to the main object
    std::chrono::milliseconds serverCheckPeriod_{kServerCheckPeriodMs};
    std::chrono::steady_clock::time_point nextServerCheck_{};
    bool screensaverDisabled_ = false;
    int serverPid_ = -1;  // the server this application started, until it ended
    bool serverFailed_ = false;
    std::string serverFailure_;
};

}  // namespace ZORVA
