#include "frontend/bridge/ServiceRequests.h"

#include <memory>

#include "Logger.h"
#include "Utils.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "services/api/ServiceRequest.h"
#include "services/api/ServiceResponse.h"

namespace ZORVA {

namespace {

constexpr int kGetAttempts = 3;

// Ids go into a command path, where only decimal digits may stand.
bool ValidMediaId(int mediaId) {
    if (mediaId > 0) return true;
    Logger::Instance().Log(LogLevelError, "Invalid media id %d, no request sent", mediaId);
    return false;
}

}  // namespace

bool SendServiceRequest(const std::string& service, const std::string& method, const std::string& command,
                        const JsonObject* params, JsonValue* result) {
    std::shared_ptr<ZServiceApi> api = ZServiceApiManager::Instance().GetApi();
    if (!api) return false;
    const int attempts = method == "GET" ? kGetAttempts : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const ServiceRequest request(service, command, params ? JsonValue(*params) : JsonValue(), method);
        ServiceResponse response;
        if (api->CallService(request, response) != 0) {
            Logger::Instance().Log(LogLevelError, "Unable to complete request '%s'[%s]", command.c_str(),
                                   method.c_str());
            continue;
        }
        std::string status;
        if (!response.body.GetString("status", status)) {
            Logger::Instance().Log(LogLevelWarn, "Request returned invalid response!");
            return false;
        }
        if (status != "success") {
            Logger::Instance().Log(LogLevelWarn, "Request '%s'[%s] did not succeed.", command.c_str(),
                                   method.c_str());
            continue;
        }
        if (result != nullptr) *result = response.GetData();
        return true;
    }
    return false;
}

bool SendControllerRequest(int kind, const JsonObject* params, JsonValue* result) {
    switch (kind) {
        case kAddWatchFolder: return SendServiceRequest("Controller", "POST", "AddWatchFolder", params, result);
        case kRemoveWatchFolder: return SendServiceRequest("Controller", "POST", "RemoveWatchFolder", params, result);
        case kGetWatchFolderList: return SendServiceRequest("Controller", "GET", "GetWatchFolderList", params, result);
        default:
            Logger::Instance().Log(LogLevelError, "Unhandled service request, type: %d", kind);
            return false;
    }
}

bool PauseBackgroundTasks(bool pause) {
    Logger::Instance().Log(LogLevelLog, pause ? "Pausing ZMS." : "Resuming ZMS.");
    return SendServiceRequest("Controller", "POST", pause ? "PauseBackgroundTasks" : "ResumeBackgroundTasks",
                              nullptr, nullptr);
}

bool SendMediaUpdateRequest(int kind, int mediaId, const JsonObject& params) {
    static const char* const kNames[] = {"poster", "backdrop", "rating", "play_date"};
    if (kind < kUpdatePoster || kind > kUpdatePlayDate) {
        Logger::Instance().Log(LogLevelError, "Unhandled media service request, type: %d", kind);
        return false;
    }
    if (!ValidMediaId(mediaId)) return false;
    return SendServiceRequest("Media", "POST", std::to_string(mediaId) + "/" + kNames[kind], &params, nullptr);
}

bool UpdatePlayDate(int mediaId) {
    JsonObject params;
    params.SetString("data", NowUtcIsoString());
    return SendMediaUpdateRequest(kUpdatePlayDate, mediaId, params);
}

bool SendDeleteMediaObjectRequest(int mediaId) {
    Logger::Instance().Log(LogLevelLog, "Trying to delete object '%d'", mediaId);
    if (!ValidMediaId(mediaId)) return false;
    return SendServiceRequest("Media", "DELETE", std::to_string(mediaId), nullptr, nullptr);
}

}  // namespace ZORVA
