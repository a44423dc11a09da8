#pragma once
// The real ZMediaServer program for tests and benchmarks: a private home
// (APPDATA, runtime folder for the single-instance lock, a configuration with
// a free loopback port) and runs of the program in it, each with its output
// (standard output and error) in a file.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/RawHttp.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace test {

// A loopback port that was free a moment ago; 0 when none could be had.
int FreeLoopbackPort();

class MediaServerProcess {
public:
    // Starts BinaryDir()/ZMediaServer with `args` in the caller's environment.
    MediaServerProcess(const std::vector<std::string>& args, const std::string& outputFile);
    // A process still running is killed (SIGKILL) and reaped.
    ~MediaServerProcess();
    MediaServerProcess(const MediaServerProcess&) = delete;
    MediaServerProcess& operator=(const MediaServerProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    void Signal(int signal);
    // The exit status, -2 when it ended by a signal, -3 when still running at the limit.
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(60));
    bool Running();
    std::string Output() const;

private:
    std::string output_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

// Waits until the server on `port` answers BrowseServices; false when it
// ended or did not answer within the limit. Every test that starts a server
// waits for it this way.
bool WaitUntilServing(MediaServerProcess& server, int port,
                      std::chrono::milliseconds limit = std::chrono::seconds(60));

class MediaServerHome {
public:
    // `logLevel` as the configuration takes it ("DEBUG", "LOG", ...).
    explicit MediaServerHome(const std::string& logLevel = "DEBUG");

    int Port() const { return port_; }
    bool Ready() const { return ready_; }
    // The data home (APPDATA) and the server's folder in it.
    const std::string& Home() const { return appData_.Path(); }
    std::string AppDir() const;
    // The runtime folder (XDG_RUNTIME_DIR) that holds the single-instance lock.
    const std::string& RuntimeDir() const { return runtime_.Path(); }
    // Where the server keeps its library database.
    std::string DatabasePath() const;
    // Today's log file of the server.
    std::string LogFilePath() const;
    std::string ConfigPath() const;

    // Starts the server with -d; its output goes to a file named after `name`.
    std::unique_ptr<MediaServerProcess> Start(const std::string& name);
    // Waits until the server answers BrowseServices; false when it ended or
    // did not answer within the limit.
    bool WaitUntilServing(MediaServerProcess& server,
                          std::chrono::milliseconds limit = std::chrono::seconds(60));
    RawHttpReply Get(const std::string& target, int timeoutMs = 10000);
    // Start and WaitUntilServing in one, the server's output told on failure.
    std::unique_ptr<MediaServerProcess> StartServing(const std::string& name);
    // Stops the server with SIGTERM and expects a clean exit.
    void StopServing(MediaServerProcess& server);

private:
    TempAppData appData_;
    TempDir runtime_{"zorva-run"};
    ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_.Path()};
    TempDir outputs_{"zorva-out"};
    int port_ = 0;
    bool ready_ = false;
};

}  // namespace test
}  // namespace ZORVA
