/*
 * Sends requests to the media server's services and reduces each answer to true or false, with the
 * returned data where the caller wants it. All of them end in SendServiceRequest, which does the
 * retries, checks the answer's status and logs failures; the other functions check ids or kinds
 * and choose service, method and command. These calls block until the exchange is over. The two
 * functions starting with Post hand the work to ZServiceApiManager instead, so their result does
 * not tell how the request itself went.
 */
#include "frontend/bridge/ServiceRequests.h"

#include <memory>
#include <utility>
#include <vector>

#include "Logger.h"
#include "Utils.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/common/TextLists.h"
#include "services/api/ServiceRequest.h"
#include "services/api/ServiceResponse.h"

namespace ZORVA {

namespace {

// Total tries for a GET, the first included. Other methods get one, since a POST or DELETE whose
// answer was lost may already have taken effect.
constexpr int kGetAttempts = 3;

// Ids go into a command path, where only decimal digits may stand: the HTTP
// client squashes dot segments, so "1/../../Controller/StopMediaServer" would
// reach another service.
bool ValidMediaId(const std::string& mediaId) {
    // Starting from the empty check makes "" fail as well; "42" passes, while "-3" and "4/2" do
    // not.
    bool digits = !mediaId.empty();
    for (char c : mediaId) digits = digits && c >= '0' && c <= '9';
    if (digits) return true;
    Logger::Instance().Log(LogLevelError, "Invalid media id '%s'", mediaId.c_str());
    return false;
}

// A number id: no object has one below 1.
bool ValidMediaId(int mediaId) {
    if (mediaId > 0) return true;
    Logger::Instance().Log(LogLevelError, "Invalid media id '%d'", mediaId);
    return false;
}

}  // namespace

bool SendServiceRequest(const std::string& service, const std::string& method, const std::string& command,
                        const JsonObject* params, JsonValue* result, JsonObject* body) {
    // Holding the shared pointer keeps the API object alive through all the tries, even if the
    // manager lets go of its own meanwhile.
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
        // An answer without a status ends the call at once, even for a GET. A failed transfer or a
        // status other than "success" moves on to the next try, so a GET refused twice and then
        // accepted still returns true.
        if (!response.body.GetString("status", status)) {
            Logger::Instance().Log(LogLevelWarn, "Request returned invalid response!");
            return false;
        }
        if (status != "success") {
            // The server's own reason, when it gave one.
            std::string reason;
            response.body.GetString("error", reason);
            if (reason.empty()) {
                Logger::Instance().Log(LogLevelWarn, "Request '%s'[%s] did not succeed.", command.c_str(),
                                       method.c_str());
            } else {
                Logger::Instance().Log(LogLevelWarn, "Request '%s'[%s] did not succeed. (%s)", command.c_str(),
                                       method.c_str(), reason.c_str());
            }
            continue;
        }
        // Outputs are written only on success, so the caller's values survive a failure.
        if (result != nullptr) *result = response.GetData();
        if (body != nullptr) *body = response.body;
        return true;
    }
    return false;
}

bool SendControllerRequest(int kind, const JsonObject* params, JsonValue* result) {
    switch (kind) {
        case kAddWatchFolder: return SendServiceRequest("Controller", "POST", "AddWatchFolder", params, result);
        case kRemoveWatchFolder: return SendServiceRequest("Controller", "POST", "RemoveWatchFolder", params, result);
        // Being a GET, the list request may go out three times; adding and removing a folder are
        // sent once.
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

bool PostPauseBackgroundTasks(bool pause) {
    return ZServiceApiManager::Instance().Post([pause] { PauseBackgroundTasks(pause); });
}

bool SendMediaUpdateRequest(int kind, const std::string& mediaId, const JsonObject& params) {
    // Indexed directly by `kind`, so the order here must follow the kUpdate values and the range
    // check has to come before the lookup.
    static const char* const kNames[] = {"poster", "backdrop", "rating", "play_date"};
    if (kind < kUpdatePoster || kind > kUpdatePlayDate) {
        Logger::Instance().Log(LogLevelError, "Unhandled media service request, type: %d", kind);
        return false;
    }
    if (!ValidMediaId(mediaId)) return false;
    // For id "42" and the name at index 3 the command is "42/play_date".
    return SendServiceRequest("Media", "POST", mediaId + "/" + kNames[kind], &params, nullptr);
}

bool SendMediaUpdateRequest(int kind, int mediaId, const JsonObject& params) {
    // The id is checked here only for a valid kind, so that an unknown kind is still reported as
    // such by the string overload.
    if (kind >= kUpdatePoster && kind <= kUpdatePlayDate && !ValidMediaId(mediaId)) return false;
    return SendMediaUpdateRequest(kind, std::to_string(mediaId), params);
}

bool UpdatePlayDate(const std::string& mediaId) {
    JsonObject params;
    // The time is read when this runs, so for a posted update it is the moment the request is
    // carried out, not the moment it was posted.
    params.SetString("data", NowUtcIsoString());
    return SendMediaUpdateRequest(kUpdatePlayDate, mediaId, params);
}

bool UpdatePlayDate(int mediaId) { return ValidMediaId(mediaId) && UpdatePlayDate(std::to_string(mediaId)); }

bool PostUpdatePlayDate(int mediaId) {
    // Checking before posting gives the caller false for a bad id right away, rather than a
    // failure that shows only in the log.
    if (!ValidMediaId(mediaId)) return false;
    return ZServiceApiManager::Instance().Post([mediaId] { UpdatePlayDate(mediaId); });
}

bool SendDeleteMediaObjectRequest(const std::string& mediaId) {
    Logger::Instance().Log(LogLevelLog, "Trying to delete object '%s'", mediaId.c_str());
    if (!ValidMediaId(mediaId)) return false;
    return SendServiceRequest("Media", "DELETE", mediaId, nullptr, nullptr);
}

bool SendDeleteMediaObjectRequest(int mediaId) {
    // Numbers below 1 must stop here: 0 would become "0", which the digit check of the string
    // overload accepts.
    if (mediaId < 1) {
        Logger::Instance().Log(LogLevelLog, "Trying to delete object '%d'", mediaId);
        return ValidMediaId(mediaId);
    }
    return SendDeleteMediaObjectRequest(std::to_string(mediaId));
}

// Splits a typed command at its first slash and first question mark. "Media/42?a=1&b=2" gives
// service "Media", command "42" and the query "a=1&b=2", which is then parsed into parameters.
bool ConsoleServiceRequest(const std::string& method, const std::string& command) {
    Logger& log = Logger::Instance();
    if (method.empty() || command.empty()) {
        log.Log(LogLevelError, "Invalid request: method = '%s', command = '%s'", method.c_str(), command.c_str());
        return false;
    }
    const size_t slash = command.find('/');
    if (slash == std::string::npos || slash + 1 == command.size()) {
        log.Log(LogLevelError, "Invalid request, cannot identify service: command = '%s'", command.c_str());
        return false;
    }
    const std::string service = command.substr(0, slash);
    std::string rest = command.substr(slash + 1);
    JsonObject params;
    bool hasParams = false;
    const size_t question = rest.find('?');
    // Without a question mark no parameters are sent at all, whereas a question mark with nothing
    // after it is refused.
    if (question != std::string::npos) {
        const std::string query = rest.substr(question + 1);
        if (query.empty()) {
            log.Log(LogLevelError, "Invalid request, cannot extract parameters: command = '%s'", command.c_str());
            return false;
        }
        std::vector<std::pair<std::string, std::string>> pairs;
        if (!ParseKeyValueList(query, pairs, '&')) {
            log.Log(LogLevelError, "Invalid request, cannot extract key-values: command = '%s'", command.c_str());
            return false;
        }
        // Values go out as JSON strings, even those that look like numbers.
        for (const auto& pair : pairs) params.SetString(pair.first, pair.second);
        hasParams = true;
        // The query has to be taken out before this cut, since both come from `rest`.
        rest = rest.substr(0, question);
    }
    JsonValue result;
    if (!SendServiceRequest(service, method, rest, hasParams ? &params : nullptr, &result)) {
        log.Log(LogLevelError, "SendServiceRequest returned ERROR.");
        return false;
    }
    log.Log(LogLevelLog, "SendServiceRequest returned:\n-------------------\n%s\n-------------------",
            result.ToStyledString().c_str());
    return true;
}

}  // namespace ZORVA
