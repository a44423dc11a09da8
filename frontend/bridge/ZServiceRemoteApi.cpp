/*
 * Sends service requests over HTTP and turns the replies into ServiceResponse objects.
 * CallService, ListServices and Connect all end in Call, which checks the request, works out the
 * time limits, builds the URL and runs the transfer on its own HttpClient. The base URL, host,
 * limits, abort flag and set of running clients are shared under stateMutex. That lock is not held
 * during a transfer, so Abort can reach the clients from another thread. ShortLimit adds a
 * deadline for the calls its thread makes while it lives.
 */
#include "frontend/bridge/ZServiceRemoteApi.h"

#include <json-c/json.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "JsonValue.h"
#include "Logger.h"
#include "services/api/ServerEndpoint.h"
#include "services/api/ServiceResult.h"

namespace ZORVA {

namespace {

// Replies of the local server are JSON envelopes; anything deeper is not one.
constexpr int kMaxReplyDepth = 64;
constexpr uint64_t kMaxReplyBytes = 64u * 1024 * 1024;

using Clock = std::chrono::steady_clock;

// When the requests of this thread must have ended (ShortLimit); none when
// it is the clock's largest value.
thread_local Clock::time_point tlDeadline = Clock::time_point::max();

// The JSON text of a POST body without blanks or escaped slashes: {} for an
// empty object.
std::string CompactJson(const JsonObject& data) {
    // The text belongs to the json-c object, so it is copied into the returned string.
    const char* text =
        json_object_to_json_string_ext(data.Handle(), JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
    return text != nullptr ? text : "{}";
}

}  // namespace

ZServiceRemoteApi::ZServiceRemoteApi() : ZServiceRemoteApi(ServerEndpoint::BaseUrl()) {}

ZServiceRemoteApi::ZServiceRemoteApi(const std::string& url) {
    // A refused address falls back to the endpoint's own one.
    if (!SetBaseUrl(url)) SetBaseUrl(ServerEndpoint::BaseUrl());
}

ZServiceRemoteApi::~ZServiceRemoteApi() = default;

// Adds the closing slash that BuildUrl relies on. The check comes before the lock and the write,
// so a refused URL leaves the previous one in force.
bool ZServiceRemoteApi::SetBaseUrl(const std::string& url) {
    std::string candidate = url;
    if (candidate.empty() || candidate.back() != '/') candidate += '/';
    if (!IsHttpsOrLoopbackUrl(candidate)) {
        Logger::Instance().Log(LogLevelError,
                               "[ZServiceRemoteApi] Refused base URL %s: the server is reached over http on this "
                               "machine or over https only",
                               HttpClient::UrlForLog(candidate).c_str());
        return false;
    }
    std::lock_guard<std::mutex> lock(stateMutex);
    baseUrl = std::move(candidate);
    return true;
}

bool ZServiceRemoteApi::SetHost(const std::string& newHost) {
    // SetBaseUrl locks stateMutex itself and the mutex is not recursive, so the lock here has to
    // come after it. A refused host leaves both values unchanged.
    if (!SetBaseUrl(ServerEndpoint::BaseUrlForHost(newHost))) return false;
    std::lock_guard<std::mutex> lock(stateMutex);
    host = newHost;
    return true;
}

std::string ZServiceRemoteApi::GetBaseUrl() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return baseUrl;
}

std::string ZServiceRemoteApi::GetHost() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return host;
}

void ZServiceRemoteApi::SetTimeLimits(long connectMs, long requestMs) {
    std::lock_guard<std::mutex> lock(stateMutex);
    connectLimitMs = connectMs > 0 ? connectMs : kConnectLimitMs;
    requestLimitMs = requestMs > 0 ? requestMs : kRequestLimitMs;
}

// Service "Status" with command "GetMediaStatus" gives the base URL followed by
// Status/GetMediaStatus. Only GET carries its data here, as a query; a POST sends it as the body.
std::string ZServiceRemoteApi::BuildUrl(const ServiceRequest& request) {
    std::string url = GetBaseUrl() + request.service + "/";
    if (!request.command.empty()) url += request.command;
    if (request.method == "GET") {
        const std::string form = JsonToFormData(request.data);
        if (!form.empty()) url += "?" + form;
    }
    return url;
}

int ZServiceRemoteApi::NotImplemented(const ServiceRequest&, ServiceResponse&) { return kServiceNotAvailable; }

int ZServiceRemoteApi::CallService(const ServiceRequest& request, ServiceResponse& response) {
    return Call(request, response, 0);
}

// A limitMs of 0 or less means the configured request limit. Refused requests and failed transfers
// return their code before the response is touched.
int ZServiceRemoteApi::Call(const ServiceRequest& request, ServiceResponse& response, long limitMs) {
    if (request.service.empty() || request.command.empty()) return kInvalidRequest;
    if (request.method != "GET" && request.method != "POST" && request.method != "DELETE") {
        Logger::Instance().Log(LogLevelWarn, "unsupported request method: %s", request.method.c_str());
        return kInvalidRequest;
    }
    // A client of its own per call: no caller waits for another's transfer.
    HttpClient client;
    HttpClient::Limits limits = client.GetLimits();
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        limits.connectTimeoutMs = connectLimitMs;
        limits.totalTimeoutMs = limitMs > 0 ? limitMs : requestLimitMs;
        // A ShortLimit on this thread can only shorten the limits: with 2000 ms left, a total of
        // 30000 ms becomes 2000. With nothing left the request fails without being sent.
        if (tlDeadline != Clock::time_point::max()) {
            const long left = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(tlDeadline - Clock::now()).count());
            if (left <= 0) {
                Logger::Instance().Log(LogLevelError, "No time left to request %s/%s", request.service.c_str(),
                                       request.command.c_str());
                return HttpClient::kRequestFailed;
            }
            limits.connectTimeoutMs = std::min(limits.connectTimeoutMs, left);
            limits.totalTimeoutMs = std::min(limits.totalTimeoutMs, left);
        }
        // Registering and reading the abort flag happen under one lock, so an Abort from another
        // thread either finds this client in the set or has already set the flag.
        running.insert(&client);
        if (aborting) client.AbortTransfers();
    }
    // Takes the client out of the set on every way out. Declared after the client, it is destroyed
    // first, so Abort cannot meet a client that is already gone.
    struct Registered {
        ZServiceRemoteApi* api;
        HttpClient* client;
        ~Registered() {
            std::lock_guard<std::mutex> lock(api->stateMutex);
            api->running.erase(client);
        }
    } registered{this, &client};
    limits.maxReplyBytes = kMaxReplyBytes;
    client.SetLimits(limits);

    const std::string url = BuildUrl(request);
    std::string reply;
    int result;
    if (request.method == "POST") {
        result = client.PostString(url, CompactJson(request.data), &reply);
    } else if (request.method == "GET") {
        result = client.Get(url, &reply);
    } else {
        result = client.Delete(url, &reply);
    }
    if (result != HttpClient::kOk) {
        // The query may carry tokens: the URL is logged without it.
        Logger::Instance().Log(LogLevelError, "Error to request zservice at %s!", HttpClient::UrlForLog(url).c_str());
        return result;
    }
    response.code = 200;
    const JsonValue parsed = JsonValue::ParseUntrusted(reply, kMaxReplyDepth);
    // A completed transfer counts as success even without a JSON object: the code is 200 and the
    // body stays as the caller passed it.
    if (!parsed.IsObject()) {
        Logger::Instance().Log(LogLevelWarn, "Expecting JSON response data!");
        return kServiceOk;
    }
    response = ServiceResponse(JsonObject::FromValue(parsed));
    return kServiceOk;
}

int ZServiceRemoteApi::ListServices(std::vector<std::string>& list) { return List(list, 0); }

// On success returns the size of the list, including names it held before the call. A successful
// reply without a "data" array adds nothing and is no error.
int ZServiceRemoteApi::List(std::vector<std::string>& list, long limitMs) {
    const ServiceRequest request("Browser", "BrowseServices", JsonValue(), "GET");
    ServiceResponse response;
    const int result = Call(request, response, limitMs);
    if (result != kServiceOk) return result;
    bool success = false;
    if (response.code == 200 && response.body.GetBool("success", success) && success) {
        JsonArray names;
        if (response.body.GetArray("data", names)) {
            for (size_t i = 0; i < names.Size(); ++i) {
                std::string name;
                if (names.GetString(i, name)) list.push_back(name);
            }
        }
        return static_cast<int>(list.size());
    }
    std::string error;
    if (response.body.GetString("error", error)) {
        Logger::Instance().Log(LogLevelError, "Error returned from service browser: %s", error.c_str());
    }
    return kBrowserRefused;
}

bool ZServiceRemoteApi::Connect(int timeoutMs) {
    Logger::Instance().Log(LogLevelLog, "Looking for ZService in localhost first ...");
    if (!SetHost("127.0.0.1")) return false;
    std::vector<std::string> services;
    if (List(services, timeoutMs > 0 ? timeoutMs : 0) < 0) return false;
    Logger::Instance().Log(LogLevelLog, "ZService found at %s", GetHost().c_str());
    return true;
}

// The flag stays set until Resume, so calls started later are aborted as well. Holding the lock
// keeps each client alive here, since it must leave the set under the same lock before it is
// destroyed.
void ZServiceRemoteApi::Abort() {
    std::lock_guard<std::mutex> lock(stateMutex);
    aborting = true;
    for (HttpClient* client : running) client->AbortTransfers();
}

size_t ZServiceRemoteApi::TransfersInProgress() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return running.size();
}

void ZServiceRemoteApi::Resume() {
    std::lock_guard<std::mutex> lock(stateMutex);
    aborting = false;
}

// Nested limits only tighten: inside one of 5000 ms, a limit of 8000 changes nothing, while 2000
// applies until its object ends.
ZServiceRemoteApi::ShortLimit::ShortLimit(long limitMs) : saved(tlDeadline) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    if (deadline < tlDeadline) tlDeadline = deadline;
}

// Restores the value saved on construction, so these objects must end on the thread that made
// them, innermost first.
ZServiceRemoteApi::ShortLimit::~ShortLimit() { tlDeadline = saved; }

}  // namespace ZORVA
