/*
 * Sends GET and POST calls to the online JSON API and turns the replies into a ServiceResponse. A
 * call passes the address rule first, then gets its own CallClient, which enters its HttpClient in
 * the shared Flights registry so that another thread can abort the transfer. Replies then go
 * through DataHandler, except in PostForm, which hands back the raw text. A GET with useCache
 * looks in the shared reply cache before it makes a client. After AbortAll new transfers fail
 * until ResumeAll clears the flag.
 */
#include "services/OnlineApiHelper.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <json-c/json.h>
#include <netinet/in.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>

#include "Cache.h"
#include "ConfigManager.h"
#include "JsonValue.h"
#include "LogTexts.h"
#include "Logger.h"
#include "Profiler.h"
#include "services/api/ServiceResponse.h"
#include "services/api/ServiceResult.h"
#include "services/ServerSettings.h"

namespace ZORVA {

namespace {

using Clock = std::chrono::steady_clock;

// Guards the string of BaseUrlValue. Being a local static, it is built on first use, so the order
// in which source files are initialised does not matter.
std::mutex& BaseUrlMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Hands out a reference to shared state: hold BaseUrlMutex for as long as the reference is used,
// and copy the string before letting go.
std::string& BaseUrlValue()
{
    // Until the application sets the configured address: the default, which never
    // resolves, so nothing leaves the machine by accident.
    static std::string url = ServerSettings::kDefaultOnlineBaseUrl;
    return url;
}

Cache<std::string, std::string>& ReplyCache()
{
    // Allocated once and never deleted, so a call still running during process exit finds a live
    // cache. The initialiser sets the limit before any caller sees the object. An entry costs its
    // address plus its reply: 100 bytes of address and 5000 of reply count as 5100.
    static Cache<std::string, std::string>* cache = [] {
        auto* made = new Cache<std::string, std::string>();
        made->SetCostLimit(OnlineApiHelper::kCacheMaxBytes,
                           [](const std::string& url, const std::string& reply) { return url.size() + reply.size(); });
        return made;
    }();
    return *cache;
}

// The HTTP clients of the calls in flight, so that AbortAll reaches each of them.
class Flights {
public:
    static Flights& Instance()
    {
        // Never deleted, so a client that unregisters during process exit still finds the mutex
        // and the set alive.
        static Flights* flights = new Flights();
        return *flights;
    }

    // False when calls are being aborted: the call is not started.
    bool Add(HttpClient* client)
    {
        // The flag test and the insertion share one lock. A client is therefore either in the set
        // when AbortAll walks it, or sees the flag and does not start; none slips in between.
        std::lock_guard<std::mutex> lock(mutex_);
        if (aborting_)
            return false;
        clients_.insert(client);
        return true;
    }

    void Remove(HttpClient* client)
    {
        // Waits while AbortAll walks the set, so a client is not destroyed while its
        // AbortTransfers is being called.
        std::lock_guard<std::mutex> lock(mutex_);
        clients_.erase(client);
    }

    void AbortAll()
    {
        // Held over the whole loop: the pointers stay valid because a CallClient must get through
        // Remove before its client_ goes away.
        std::lock_guard<std::mutex> lock(mutex_);
        aborting_ = true;
        for (HttpClient* client : clients_)
            client->AbortTransfers();
    }

    // Only lets later calls start; transfers that were aborted are not taken up again.
    void ResumeAll()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        aborting_ = false;
    }

private:
    std::mutex mutex_;
    std::set<HttpClient*> clients_;
    bool aborting_ = false;
};

// One HTTP client per call, with the online limits, known to AbortAll while it lives.
class CallClient {
public:
    CallClient() : started_(Flights::Instance().Add(&client_)) { client_.SetLimits(OnlineApiHelper::RequestLimits()); }
    ~CallClient()
    {
        if (started_)
            Flights::Instance().Remove(&client_);
    }
    // The registry knows the client by its address. A copy would hold a client that AbortAll
    // cannot reach, with started_ still claiming that it is registered.
    CallClient(const CallClient&) = delete;
    CallClient& operator=(const CallClient&) = delete;

    // False when the client was made during an abort. Callers must test it before sending, and
    // report kRequestFailed instead.
    bool Started() const { return started_; }
    HttpClient& Client() { return client_; }

private:
    // Must stay declared before started_: members are initialised in this order, and the client
    // has to exist before its address goes to Flights.
    HttpClient client_;
    bool started_;
};

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Refuses, with one ERROR line, an address the rule does not allow.
int CheckAddress(const std::string& url)
{
    if (url.empty()) {
        Logger::Instance().Log(LogLevelError, "[OnlineApiHelper] No online API address to send to");
        return kServiceEmptyOnlineAddress;
    }
    if (!OnlineApiHelper::IsAllowedUrl(url)) {
        Logger::Instance().Log(LogLevelError,
                               "[OnlineApiHelper] Refused to send to %s: online calls go to https, or to http "
                               "on this machine only",
                               HttpClient::UrlForLog(url).c_str());
        return kServiceEmptyOnlineAddress;
    }
    return kServiceOk;
}

bool IsSuccessEnvelope(const ServiceResponse& response)
{
    std::string status;
    return response.body.GetString("status", status) && status == "success";
}

// Shared by both body overloads of SendRequest. The result is the address check's code, the
// client's code or DataHandler's, whichever step fails first; the response is filled only once a
// reply has arrived.
int Post(const std::string& url, const char* body, int length, ServiceResponse& response)
{
    const Clock::time_point start = Clock::now();
    const int checked = CheckAddress(url);
    if (checked != kServiceOk)
        return checked;
    Logger& log = Logger::Instance();
    CallClient call;
    std::string reply;
    // A call that was not started looks like a failed transfer, so callers need no separate case
    // for an abort.
    const int sent = call.Started() ? call.Client().Post(url, body, length, &reply) : HttpClient::kRequestFailed;
    if (sent != HttpClient::kOk) {
        log.Log(LogLevelError, "[OnlineApiHelper::SendRequest] Error to send request to online api!");
        return sent;
    }
    const int result = OnlineApiHelper::DataHandler(&reply, &response);
    const double elapsed = MillisecondsSince(start);
    log.Log(LogLevelDebug, " ... request online api %s [%.1fms]", HttpClient::UrlForLog(url).c_str(), elapsed);
    // Reached only after a completed transfer, even if the reply was invalid. The sample is in
    // seconds: 250 ms is added as 0.25.
    Profiler::Instance().AddSample("SendRequest_POST", elapsed / 1000.0);
    return result;
}

}  // namespace

// Addresses already built by MakeUrl keep the former base. Cached replies are keyed by the whole
// address, so those of one base do not answer for another.
void OnlineApiHelper::SetBaseUrl(const std::string& url)
{
    std::lock_guard<std::mutex> lock(BaseUrlMutex());
    BaseUrlValue() = url;
}

std::string OnlineApiHelper::GetBaseUrl()
{
    std::lock_guard<std::mutex> lock(BaseUrlMutex());
    return BaseUrlValue();
}

std::string OnlineApiHelper::MakeUrl(const std::string& method)
{
    return JoinUrl(GetBaseUrl(), method);
}

// Runs for each new CallClient, so a changed time limit applies from the next call on. A setting
// of 0 or less becomes 30 seconds.
HttpClient::Limits OnlineApiHelper::RequestLimits()
{
    HttpClient::Limits limits;
    int seconds = ConfigManager::Instance().GetInt(kTimeoutKey, kDefaultTimeoutSeconds);
    if (seconds <= 0)
        seconds = kDefaultTimeoutSeconds;  // an online call always ends
    limits.totalTimeout = seconds;
    // Only ever lowers the connect limit: with a total of 5 seconds, connecting may take at most 5
    // as well.
    limits.connectTimeout = std::min<long>(limits.connectTimeout, seconds);
    limits.maxReplyBytes = kMaxReplyBytes;
    return limits;
}

bool OnlineApiHelper::IsAllowedUrl(const std::string& url)
{
    return IsHttpsOrLoopbackUrl(url);
}

int OnlineApiHelper::SendRequest(const std::string& url, ServiceResponse& response, bool useCache)
{
    const Clock::time_point start = Clock::now();
    const int checked = CheckAddress(url);
    if (checked != kServiceOk)
        return checked;
    Logger& log = Logger::Instance();
    const std::string shownUrl = HttpClient::UrlForLog(url);

    std::string reply;
    // Comes after the address check, so a refused address gets no cached reply either. A hit needs
    // no client: it answers even while calls are being aborted, and adds no profiler sample. The
    // cache holds raw text, which is parsed again for each caller.
    if (useCache && ReplyCache().TryGet(url, reply)) {
        const int result = DataHandler(&reply, &response);
        log.Log(LogLevelDebug, " ... request online api %s [cached %.1fms]", shownUrl.c_str(),
                MillisecondsSince(start));
        return result;
    }

    CallClient call;
    const int sent = call.Started() ? call.Client().Get(url, &reply) : HttpClient::kRequestFailed;
    if (sent != HttpClient::kOk) {
        log.Log(LogLevelError, "[OnlineApiHelper::SendRequest] Error to send request to online api!");
        return sent;
    }
    const int result = DataHandler(&reply, &response);
    // Only the service's answers are worth an hour: "false", error envelopes and
    // broken replies are asked again next time.
    if (result == kServiceOk && useCache && IsSuccessEnvelope(response))
        ReplyCache().Put(url, reply, kCacheSeconds);
    const double elapsed = MillisecondsSince(start);
    log.Log(LogLevelDebug, " ... request online api %s [%.1fms]", shownUrl.c_str(), elapsed);
    Profiler::Instance().AddSample("SendRequest", elapsed / 1000.0);
    return result;
}

int OnlineApiHelper::SendRequest(const std::string& url, const std::string& body, ServiceResponse& response)
{
    return Post(url, body.data(), static_cast<int>(body.size()), response);
}

int OnlineApiHelper::SendRequest(const std::string& url, const char* body, int length, ServiceResponse& response)
{
    return Post(url, body, length, response);
}

// kOk says only that the transfer worked; the caller must judge the reply itself. Unlike the other
// calls, a failed transfer is also timed and sampled here.
int OnlineApiHelper::PostForm(const std::string& url, const std::map<std::string, std::string>& fields,
                              std::string& reply)
{
    const Clock::time_point start = Clock::now();
    const int checked = CheckAddress(url);
    if (checked != kServiceOk)
        return checked;
    CallClient call;
    const int sent = call.Started() ? call.Client().PostForm(url, fields, &reply) : HttpClient::kRequestFailed;
    const double elapsed = MillisecondsSince(start);
    Logger::Instance().Log(LogLevelDebug, " ... request online api %s [%.1fms]", HttpClient::UrlForLog(url).c_str(),
                           elapsed);
    Profiler::Instance().AddSample("SendRequest_POST", elapsed / 1000.0);
    return sent;
}

int OnlineApiHelper::DataHandler(const std::string* text, ServiceResponse* response)
{
    if (text == nullptr || response == nullptr)
        return kServiceInvalidData;
    // The result is kServiceOk although the response holds an error, so callers must look at the
    // response too.
    if (*text == "false") {
        response->SetError("online api return false");
        return kServiceOk;
    }
    // A cheap test before parsing. Only blanks and tabs may precede the bracket, and a refusal
    // here leaves the response untouched.
    const size_t first = text->find_first_not_of(" \t");
    if (first == std::string::npos || ((*text)[first] != '{' && (*text)[first] != '['))
        return kServiceInvalidData;

    JsonValue parsed = ParseReply(*text);
    // An array such as "[1]" passes the bracket test but ends here, with the raw text kept in the
    // response.
    if (!parsed.IsObject()) {
        Logger::Instance().Log(LogLevelWarn, "[OnlineApiHelper::DataHandler] Invalid data received! %s:",
                               ReplyForLog(*text).c_str());
        response->SetError("Invalid data received!");
        response->SetData(*text);
        return kServiceInvalidData;
    }
    *response = ServiceResponse(JsonObject::FromValue(parsed), 200);
    return kServiceOk;
}

JsonValue OnlineApiHelper::ParseReply(const std::string& text)
{
    if (text.empty())
        return JsonValue();
    json_tokener_error error = json_tokener_success;
    json_object* parsed = json_tokener_parse_verbose(text.c_str(), &error);
    // The error code decides, not the pointer: json-c returns a null pointer for the valid text
    // "null" as well.
    if (error != json_tokener_success) {
        if (parsed != nullptr)
            json_object_put(parsed);
        return JsonValue();
    }
    return JsonValue::Adopt(parsed);
}

void OnlineApiHelper::AbortAll()
{
    Flights::Instance().AbortAll();
}

void OnlineApiHelper::ResumeAll()
{
    Flights::Instance().ResumeAll();
}

void OnlineApiHelper::ClearCache()
{
    ReplyCache().Clear();
}

}  // namespace ZORVA
