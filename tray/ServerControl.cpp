/*
 * Launches, tests and stops the media server by combining a process check with HTTP requests to
 * its controller. A test passes only when a server process exists and its reply reports success.
 * StartServer repeats that test under one deadline, and StopServer notes the process id that
 * WaitForStoppedServer then polls. Cancel sets a flag that nothing here resets, so afterwards
 * requests and pauses fail at once.
 */
#include "tray/ServerControl.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>

#include "JsonValue.h"
#include "Logger.h"
#include "platform/ProcessList.h"
#include "services/api/ServerEndpoint.h"

namespace ZORVA {

namespace {

constexpr std::chrono::milliseconds kConnectLimit{2000};
// Below this a request cannot be answered even by a healthy server.
constexpr std::chrono::milliseconds kShortestRequest{50};
constexpr std::chrono::milliseconds kStopPoll{20};

bool IsRegularFile(const std::string& path) {
    struct stat status {};
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

ServerControl::ServerControl() = default;

void ServerControl::SetServerPath(const std::string& path) {
    // Anything but a regular file (links are followed) clears the path, and StartServer then only
    // tests and launches nothing.
    serverPath = IsRegularFile(path) ? path : std::string();
}

void ServerControl::Cancel() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex although it is atomic: otherwise the change could fall between a
        // waiter's check and its sleep, and the notification would be lost. AskServer reads the
        // flag without the lock.
        cancelled = true;
    }
    client.AbortTransfers();
    wake.notify_all();
}

bool ServerControl::Pause(std::chrono::milliseconds span) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate's result tells cancelled from timed out and absorbs spurious wake-ups. A zero
    // span just reports the flag.
    return !wake.wait_for(lock, span, [this] { return cancelled.load(); });
}

bool ServerControl::AskServer(const std::string& command, std::chrono::milliseconds limit) {
    if (cancelled || limit < kShortestRequest) return false;
    HttpClient::Limits limits = client.GetLimits();
    // Connecting gets at most 2000 ms even when the whole request may take 3000 ms; a shorter
    // limit caps both.
    limits.connectTimeoutMs = static_cast<long>(std::min(limit, kConnectLimit).count());
    limits.totalTimeoutMs = static_cast<long>(limit.count());
    limits.maxReplyBytes = 1024 * 1024;
    client.SetLimits(limits);
    std::string reply;
    if (client.Get(ServerEndpoint::BaseUrl() + "Controller/" + command, &reply) != HttpClient::kOk) return false;
    // The envelope's status, not any mention of the word in an error text.
    const JsonValue parsed = JsonValue::ParseUntrusted(reply, 32);
    std::string status;
    return parsed.IsObject() && JsonObject::FromValue(parsed).GetString("status", status) && status == "success";
}

bool ServerControl::IsRunningWithin(std::chrono::milliseconds limit) {
    ProcessList::ReapChildren();
    // Without a server process no request is sent, so another program answering on that port does
    // not count.
    if (!ProcessList::IsServerRunning()) return false;
    return AskServer("GetWatchFolderList", limit);
}

bool ServerControl::IsMediaServerRunning() { return IsRunningWithin(kRequestLimit); }

bool ServerControl::StartServer() {
    // One deadline covers launch, tests and pauses: with the default pause of 1000 ms it is 6 s.
    // If a hung server uses up its limits, the launch pause ends at 1 s, the first test at 4 s,
    // its pause at 5 s, and the second test gets the last second. The remaining tests have 0 ms
    // left and fail without a request.
    const Clock::time_point deadline = Clock::now() + pause * (kStartTests + 1);
    auto left = [&] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    };
    if (!serverPath.empty()) {
        ProcessList::ReapChildren();
        if (!ProcessList::IsServerRunning()) {
            Logger::Instance().Log(LogLevelLog, "Process [%s] not running. Attempting to restart.",
                                   kServerProgramName);
            std::string error;
            if (ProcessList::SpawnDetached(serverPath, {}, &error) > 0) {
                Logger::Instance().Log(LogLevelLog, "Process restart OK: %s", serverPath.c_str());
            } else {
                Logger::Instance().Log(LogLevelWarn, "Process restart FAILED: %s (%s)", serverPath.c_str(),
                                       error.c_str());
            }
        }
        if (!Pause(pause)) return false;
    }
    bool running = false;
    for (int test = 0; test < kStartTests; ++test) {
        // Each test gets what is left of the start's time, never more.
        running = IsRunningWithin(std::min(kRequestLimit, left()));
        if (running || !Pause(std::min(pause, left()))) break;
    }
    return running;
}

bool ServerControl::StopServer() {
    // Looked up before asking, since the process may already be gone once the reply is in.
    const pid_t server = ProcessList::FindServer();
    const bool stopping = AskServer("StopMediaServer", kRequestLimit);
    if (stopping) stopped = server;
    return stopping;
}

bool ServerControl::WaitForStoppedServer(std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        ProcessList::ReapChildren();
        // Gone, or already collected by somebody else: an id that is now
        // another program's counts as gone.
        if (stopped <= 0 || ::kill(stopped, 0) != 0 || ProcessList::ProgramName(stopped) != kServerProgramName) {
            stopped = 0;
            return true;
        }
        // On timeout or cancel the id is kept, so a later call can go on waiting for the same
        // server.
        if (Clock::now() >= deadline || !Pause(kStopPoll)) return false;
    }
}

}  // namespace ZORVA
