#include "tray/ServerControl.h"

#include <sys/stat.h>

#include <thread>

#include "JsonValue.h"
#include "Logger.h"
#include "ZNetwork/HttpClient.h"
#include "platform/ProcessList.h"
#include "services/api/ServerEndpoint.h"

namespace ZORVA {

namespace {

constexpr long kConnectLimitMs = 2000;
constexpr long kRequestLimitMs = 10000;

bool IsRegularFile(const std::string& path) {
    struct stat status {};
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

ServerControl::ServerControl() = default;

void ServerControl::SetServerPath(const std::string& path) {
    serverPath = IsRegularFile(path) ? path : std::string();
}

bool ServerControl::AskServer(const std::string& command) {
    HttpClient client;
    HttpClient::Limits limits = client.GetLimits();
    limits.connectTimeoutMs = kConnectLimitMs;
    limits.totalTimeoutMs = kRequestLimitMs;
    limits.maxReplyBytes = 1024 * 1024;
    client.SetLimits(limits);
    std::string reply;
    if (client.Get(ServerEndpoint::BaseUrl() + "Controller/" + command, &reply) != HttpClient::kOk) return false;
    // The envelope's status, not any mention of the word in an error text.
    const JsonValue parsed = JsonValue::ParseUntrusted(reply, 32);
    std::string status;
    return parsed.IsObject() && JsonObject::FromValue(parsed).GetString("status", status) && status == "success";
}

bool ServerControl::IsMediaServerRunning() {
    ProcessList::ReapChildren();
    if (!ProcessList::IsServerRunning()) return false;
    return AskServer("GetWatchFolderList");
}

bool ServerControl::StartServer() {
    if (!serverPath.empty()) {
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
        std::this_thread::sleep_for(pause);
    }
    bool running = false;
    for (int test = 0; test < kStartTests; ++test) {
        running = IsMediaServerRunning();
        if (running) break;
        std::this_thread::sleep_for(pause);
    }
    return running;
}

bool ServerControl::StopServer() { return AskServer("StopMediaServer"); }

}  // namespace ZORVA

