#pragma once
// Starts, stops and tests the media server of this user and data home: the
// program beside the tray's own, on the port of the server's configuration.
#include <chrono>
#include <functional>
#include <string>

namespace ZORVA {

class ServerControl {
public:
    static constexpr int kStartTests = 5;

    ServerControl();

    // Kept only when the file exists.
    void SetServerPath(const std::string& path);
    const std::string& GetServerPath() const { return serverPath; }
    // A server of this user holds the server's lock, and it answers its
    // watch-folder list with "status": "success".
    bool IsMediaServerRunning();
    // Launches the server when none runs, then tests it up to five times, a
    // second apart; whether it answers.
    bool StartServer();
    // Asks the server to stop; whether it said so.
    bool StopServer();

    // The pause between tests (tests shorten it).
    void SetPause(std::chrono::milliseconds pause) { this->pause = pause; }

private:
    // GET /zorva/Controller/<command> on the configured port; "status" "success".
    bool AskServer(const std::string& command);

    std::string serverPath;
    std::chrono::milliseconds pause{1000};
};

}  // namespace ZORVA
