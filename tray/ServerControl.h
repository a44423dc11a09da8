#pragma once
// Starts, stops and tests the media server of this user and data home: the
// program beside the tray's own, on the port of the server's configuration.
// Its operations block their caller for a bounded time; the tray runs them
// off its loop, and Cancel (from any thread) ends a wait or request early.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "ZNetwork/HttpClient.h"

namespace ZORVA {

class ServerControl {
public:
    static constexpr int kStartTests = 5;
    // One running test or stop request at most.
    static constexpr std::chrono::milliseconds kRequestLimit{3000};

    ServerControl();

    // Kept only when the file exists.
    void SetServerPath(const std::string& path);
    const std::string& GetServerPath() const { return serverPath; }
    // A server of this user holds the server's lock, and it answers its
    // watch-folder list with "status": "success".
    bool IsMediaServerRunning();
    // Launches the server when none runs, then tests it up to five times, a
    // pause apart; whether it answers. The whole start, its requests
    // included, takes at most one pause after launching plus five tests with
    // their pauses.
    bool StartServer();
    // Asks the server to stop; whether it said so. The server that was asked
    // is remembered for WaitForStoppedServer.
    bool StopServer();
    // Waits (at most `limit`) until the server last asked to stop has ended,
    // collecting it when it was this program's child; true when it is gone.
    bool WaitForStoppedServer(std::chrono::milliseconds limit);

    // The pause between tests (tests shorten it).
    void SetPause(std::chrono::milliseconds pause) { this->pause = pause; }
    // Ends the waits and requests under way and refuses new ones; callable
    // from any thread.
    void Cancel();

private:
    using Clock = std::chrono::steady_clock;

    // GET /zorva/Controller/<command> on the configured port within `limit`;
    // "status" "success".
    bool AskServer(const std::string& command, std::chrono::milliseconds limit);
    bool IsRunningWithin(std::chrono::milliseconds limit);
    // Waits `span` unless cancelled; false when cancelled.
    bool Pause(std::chrono::milliseconds span);

    std::string serverPath;
    std::chrono::milliseconds pause{1000};
    HttpClient client;
    pid_t stopped = 0;
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable wake;
};

}  // namespace ZORVA
