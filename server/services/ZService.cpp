/*
 * Turns HTTP requests from local programs into calls on named service delegates and writes back
 * their results. A request passes AdmitRequest, is split into service, command and data by
 * ParseRequest, takes a call turn, runs in the delegate and leaves through SendResponse. Init
 * starts the services before the listener; Stop turns new requests away, lets the counted ones
 * finish and then takes down the listener and the services. The service table has a reader-writer
 * lock of its own, while callsMutex_ and one condition variable cover the stop flag, the requests
 * in flight and the running calls.
 */
#include "services/ZService.h"

#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "Logger.h"
#include "Utils.h"
#include "platform/SocketPeer.h"
#include "services/HttpServer.h"
#include "services/LogText.h"
#include "services/RequestGuard.h"
#include "services/ServiceBrowser.h"
#include "services/ServiceDelegate.h"
#include "services/api/ServiceRequest.h"
#include "services/api/ServiceResponse.h"

namespace ZORVA {

namespace {

// Service requests are JSON texts of a few hundred bytes; a larger declared
// body is refused before anything is read or allocated for it.
const long long kMaxRequestBody = 1024LL * 1024;
// Deeper request data is refused (the parser would otherwise recurse on it).
const int kMaxBodyDepth = 64;
// Service calls that run at once; further requests wait for a turn.
const int kMaxConcurrentCalls = 5;

const char kPathPrefix[] = "/zorva/";

// Gives the table key of a service name: outer white space is cut and ASCII capitals are lowered,
// so " Media\n" becomes "media". Adding and finding both go through here, which makes names
// case-insensitive. Blank input gives an empty string, which AddService refuses as a key.
std::string NormalizeName(const std::string& name)
{
    const size_t first = name.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos)
        return std::string();
    const size_t last = name.find_last_not_of(" \t\r\n\f\v");
    std::string result = name.substr(first, last - first + 1);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

bool IsFormBody(const char* contentType)
{
    static const char kForm[] = "application/x-www-form-urlencoded";
    // The prefix is compared without regard to case, and the character after it must end the type:
    // "application/x-www-form-urlencoded; charset=utf-8" passes, a longer type name that merely
    // begins the same way does not. Reading that character stays within the string, because the
    // comparison has already matched everything before it.
    return contentType != nullptr && strncasecmp(contentType, kForm, sizeof kForm - 1) == 0 &&
           (contentType[sizeof kForm - 1] == '\0' || contentType[sizeof kForm - 1] == ';' ||
            contentType[sizeof kForm - 1] == ' ');
}

bool WriteAll(HttpConnection* connection, const std::string& bytes)
{
    return bytes.empty() || HttpServer::Write(connection, bytes.data(), bytes.size());
}

}  // namespace

ZService::ZService() = default;

ZService::~ZService()
{
    // Any one of these may be left by an Init that failed halfway, so initialized_ alone would not
    // be enough. After an explicit Stop all of them are clear and nothing runs twice.
    if (initialized_ || listening_ || servicesStarted_ || http_ || browser_)
        Stop();
}

bool ZService::Init(const std::string& address, int port)
{
    if (initialized_) {
        Logger::Instance().Log(LogLevelError, "ZService already initialized!");
        return false;
    }
    // Only local programs may reach the services; there is no authentication.
    if (address != "127.0.0.1") {
        Logger::Instance().Log(LogLevelError, "[ZService] Refusing to listen on %s: the services listen on 127.0.0.1 only",
                               LogText(address).c_str());
        return false;
    }
    // Port 0 is let through; StartHttpServer later replaces it with the port the listener reports.
    if (port < 0 || port > 65535) {
        Logger::Instance().Log(LogLevelError, "[ZService] Invalid port %d", port);
        return false;
    }

    // The table entry is replaced before an earlier Browser goes away.
    auto browser = std::make_unique<ServiceBrowser>(this);
    AddService("Browser", browser.get());
    browser_ = std::move(browser);

    Logger::Instance().Log(LogLevelLog, "Starting http server ...");
    address_ = address;
    port_ = port;
    http_ = std::make_unique<HttpServer>(address, port);

    // Services start before the listener opens, so no request can reach a service that has not had
    // its Start call.
    StartServices();
    if (!StartHttpServer()) {
        Logger::Instance().Log(LogLevelError, "[ZService] Cannot start zservice http server!\n");
        // Whoever started the server reads the reason from its error output.
        std::fprintf(stderr, "Cannot listen on %s:%d (is the port taken by another program?)\n", address.c_str(),
                     port);
        // The services are already running at this point although initialized_ stays false;
        // servicesStarted_ is what lets Stop or the destructor still take them down.
        return false;
    }
    Logger::Instance().Log(LogLevelLog, "[ZService] Service started ...\n");
    initialized_ = true;
    return true;
}

bool ZService::InitDefault()
{
    return Init("127.0.0.1", 8898);
}

bool ZService::AddService(const std::string& name, ServiceDelegate* delegate)
{
    const std::string key = NormalizeName(name);
    if (key.empty() || delegate == nullptr) {
        Logger::Instance().Log(LogLevelError, "[ZService] Invalid ServiceName or ServiceDelegate!");
        return false;
    }
    // While the server listens, requests look services up on other threads, so no delegate may be
    // swapped under them.
    if (listening_) {
        Logger::Instance().Log(LogLevelError, "[ZService] Service %s must be added before the server starts",
                               LogText(key).c_str());
        return false;
    }
    std::unique_lock<std::shared_mutex> lock(servicesMutex_);
    auto found = services_.find(key);
    if (found != services_.end()) {
        Logger::Instance().Log(LogLevelWarn, "[ZService] Service %s already added, replacing with new one", LogText(key).c_str());
        // Replacing only changes the pointer. The table owns no delegate, so the earlier one is
        // neither stopped nor deleted here.
        found->second = delegate;
    } else {
        services_.emplace(key, delegate);
    }
    return true;
}

// The lock covers the lookup only, not the use of the returned pointer. A request may still use it
// afterwards because Stop waits for the requests in flight before it stops any service.
ServiceDelegate* ZService::FindService(const std::string& name) const
{
    const std::string key = NormalizeName(name);
    std::shared_lock<std::shared_mutex> lock(servicesMutex_);
    const auto found = services_.find(key);
    return found == services_.end() ? nullptr : found->second;
}

// Replaces the contents of the list with the normalized names, in the sorted order of the map, and
// returns how many there are.
int ZService::ListServices(std::vector<std::string>& list) const
{
    list.clear();
    std::shared_lock<std::shared_mutex> lock(servicesMutex_);
    for (const auto& entry : services_)
        list.push_back(entry.first);
    return static_cast<int>(list.size());
}

bool ZService::StartHttpServer()
{
    if (listening_)
        return true;
    if (!http_) {
        Logger::Instance().Log(LogLevelError, "[ZService] Failed to create http server!");
        return false;
    }
    // The gate and the handler belong to one HttpServer object, so they are installed once for it
    // and before it starts; Stop clears the flag together with that object.
    if (!handlerAdded_) {
        http_->SetGate(&ZService::HttpGate, this);
        handlerAdded_ = http_->AddHandler("^/zorva/.*", &ZService::HttpHandler, this);
    }
    if (!http_->Start())
        return false;
    // Read back after the start, since a requested port of 0 leaves the choice to the system.
    // AdmitRequest needs the real number to judge the request headers.
    port_ = http_->GetPort();
    Logger::Instance().Log(LogLevelLog, "[ZService] Http server is running at http://%s:%d/zorva/",
                           address_.c_str(), port_.load());
    listening_ = true;
    return true;
}

void ZService::StopHttpServer()
{
    if (!listening_)
        return;
    Logger::Instance().Log(LogLevelLog, "[ZService] Stopping HTTP server ... ");
    http_->Stop();
    listening_ = false;
}

// Must not be called from inside a service call: that request counts as in flight, so the wait
// below would be waiting for its own caller.
void ZService::Stop()
{
    // Requests in progress end without waiting for outside servers; then the
    // listener goes and waits for them, so that every caller gets its reply
    // and no request reaches a service that has already stopped.
    {
        std::lock_guard<std::mutex> lock(callsMutex_);
        stopping_ = true;
    }
    AbortOutsideCalls();
    // The web server stops writing once it is told to stop, so the replies of
    // the requests in progress go out first.
    {
        std::unique_lock<std::mutex> lock(callsMutex_);
        // From here on the count can only fall. HandleHttpRequest tests stopping_ and raises the
        // count under this same mutex, so a request was either counted before the flag was set or
        // is answered with 503.
        callsFree_.wait(lock, [this] { return requestsInFlight_ == 0; });
    }
    StopHttpServer();
    StopServices();
    http_.reset();
    handlerAdded_ = false;
    if (browser_) {
        {
            std::unique_lock<std::shared_mutex> lock(servicesMutex_);
            auto found = services_.find("browser");
            // The entry is removed only while it still points at this host's own Browser; a
            // delegate that someone else registered under the name stays. Removal comes before the
            // reset so that the table never holds a pointer to a destroyed object.
            if (found != services_.end() && found->second == browser_.get())
                services_.erase(found);
        }
        browser_.reset();
    }
    Logger::Instance().Log(LogLevelLog, "[ZService] Service is stopped ...\n");
    {
        // Cleared again so that a later Init on the same object can accept requests.
        std::lock_guard<std::mutex> lock(callsMutex_);
        stopping_ = false;
    }
    initialized_ = false;
}

// Returns a copy, so that the loops below call into delegates without holding servicesMutex_. A
// delegate may then look up or list services itself while it starts or stops.
std::map<std::string, ServiceDelegate*> ZService::Services() const
{
    std::shared_lock<std::shared_mutex> lock(servicesMutex_);
    return services_;
}

void ZService::StartServices()
{
    const std::map<std::string, ServiceDelegate*> services = Services();
    for (const auto& entry : services) {
        Logger::Instance().Log(LogLevelLog, "Initialize Service '%s' ...", entry.first.c_str());
        // A service that fails to start is logged and stays in the table, and the others still
        // start.
        if (!entry.second->Start())
            Logger::Instance().Log(LogLevelError, "Cannot initialize service '%s'!", entry.first.c_str());
    }
    servicesStarted_ = true;
}

// Stop calls this before it waits for the requests in flight, so that calls to outside servers do
// not hold up the wait.
void ZService::AbortOutsideCalls()
{
    if (!servicesStarted_)
        return;
    const std::map<std::string, ServiceDelegate*> services = Services();
    for (const auto& entry : services)
        entry.second->AbortOutsideCalls();
}

void ZService::StopServices()
{
    if (!servicesStarted_)
        return;
    // Covers the whole table, including services whose Start returned false, because
    // servicesStarted_ does not tell them apart.
    const std::map<std::string, ServiceDelegate*> services = Services();
    for (const auto& entry : services) {
        Logger::Instance().Log(LogLevelLog, "Stopping Service '%s' ...", entry.first.c_str());
        entry.second->Stop();
    }
    servicesStarted_ = false;
}

// The web server takes plain function pointers, so the host travels as the user argument given to
// AddHandler and is cast back here.
void ZService::HttpHandler(HttpConnection* connection, const HttpRequest* info, void* user)
{
    if (connection == nullptr || info == nullptr || user == nullptr)
        return;
    static_cast<ZService*>(user)->HandleHttpRequest(connection, info);
}

bool ZService::HttpGate(HttpConnection* connection, const HttpRequest* info, void* user)
{
    // Missing arguments count as a refusal, the same result AdmitRequest gives for a client it
    // turns away.
    if (connection == nullptr || info == nullptr || user == nullptr)
        return false;
    return static_cast<ZService*>(user)->AdmitRequest(connection, info);
}

bool ZService::AdmitRequest(HttpConnection* connection, const HttpRequest* info)
{
    // The services have no login: only programs of the server's own user may
    // use them, whatever they send.
    unsigned uid = 0;
    const bool found = FindSocketPeerUid(info->remoteAddress, info->remotePort, address_, info->serverPort, uid);
    // The uid means something only when the socket was found, so an unlisted socket is refused in
    // the same way as one of another user.
    if (!found || uid != static_cast<unsigned>(::geteuid())) {
        Logger::Instance().Log(LogLevelWarn, "[ZService] Refused request for %s from %s:%d: %s",
                               LogText(info->path, 256).c_str(), info->remoteAddress.c_str(), info->remotePort,
                               found ? ("the client runs as user " + std::to_string(uid)).c_str()
                                     : "the client's socket is not listed");
        HttpServer::Refuse(connection, 403, "Forbidden");
        return false;
    }
    const char* host = info->Header("Host");
    const char* origin = info->Header("Origin");
    const char* fetchSite = info->Header("Sec-Fetch-Site");
    // A web browser run by the same user passes the check above whatever page it shows, so the
    // headers that tell where a request comes from have to be acceptable too.
    if (!RequestGuard::IsAllowed(host, origin, fetchSite, port_.load())) {
        Logger::Instance().Log(LogLevelWarn,
                               "[ZService] Refused request for %s (Host: %s, Origin: %s, Sec-Fetch-Site: %s)",
                               LogText(info->path, 256).c_str(), LogText(host, 256).c_str(),
                               LogText(origin, 256).c_str(), LogText(fetchSite, 256).c_str());
        HttpServer::Refuse(connection, 403, "Forbidden");
        return false;
    }
    return true;
}

// Blocks until fewer than kMaxConcurrentCalls calls are running and then takes one place. The
// result tells whether all places were taken on arrival: with five calls running, the sixth waits
// and gets true. Each successful return needs one ReleaseCallTurn.
bool ZService::AcquireCallTurn()
{
    std::unique_lock<std::mutex> lock(callsMutex_);
    const bool waits = runningCalls_ >= kMaxConcurrentCalls;
    callsFree_.wait(lock, [this] { return runningCalls_ < kMaxConcurrentCalls; });
    ++runningCalls_;
    return waits;
}

// Wakes every waiter because two kinds share the condition: calls waiting for a turn and a Stop
// waiting for an empty house. A single wake-up could go to the one whose condition is not yet met
// and be lost for the other.
void ZService::ReleaseCallTurn()
{
    {
        std::lock_guard<std::mutex> lock(callsMutex_);
        --runningCalls_;
    }
    // The stop waits on the same condition.
    callsFree_.notify_all();
}

void ZService::HandleHttpRequest(HttpConnection* connection, const HttpRequest* info)
{
    Logger::Instance().Log(LogLevelDebug, "[ZService] HttpHandler entered, request->uri: %s\n",
                           LogText(info->path).c_str());
    ServiceRequest request;
    if (!ParseRequest(connection, info, request))
        return;  // no service call (and no reply unless ParseRequest sent one)
    // Set after ParseRequest, which assigns a whole new ServiceRequest and would wipe an earlier
    // value.
    request.clientGone = HttpServer::ClientGoneCheck(connection);
    {
        std::lock_guard<std::mutex> lock(callsMutex_);
        if (stopping_) {
            HttpServer::Refuse(connection, 503, "Service Unavailable");
            return;
        }
        ++requestsInFlight_;
    }
    // Lowers the count on each way out of the function, early return and exception included. It is
    // declared ahead of the reply, so the request stays counted until SendResponse has returned
    // and Stop cannot close the server in between.
    struct InFlight {
        ZService* host;
        ~InFlight()
        {
            {
                std::lock_guard<std::mutex> lock(host->callsMutex_);
                --host->requestsInFlight_;
            }
            host->callsFree_.notify_all();
        }
    } inFlight{this};

    ServiceResponse response;
    ServiceDelegate* service = FindService(request.service);
    if (service == nullptr) {
        Logger::Instance().Log(LogLevelError, "[ZService] Error service '%s' not found!\n",
                               LogText(request.service).c_str());
        response.SetError("Service not found!");
    } else {
        int result = kServiceOk;
        // The turn is taken only for a service that exists, and it ends with this block, before
        // the reply is written. A client that reads slowly therefore holds no turn.
        const bool waited = AcquireCallTurn();
        struct TurnGuard {
            ZService* host;
            ~TurnGuard() { host->ReleaseCallTurn(); }
        } turn{this};
        // A client that gave up while the call waited for its turn (a
        // retry follows, as a rule) costs no work.
        if (waited && request.Abandoned()) {
            Logger::Instance().Log(LogLevelLog, "[ZService] %s/%s dropped: its client has gone",
                                   LogText(request.service).c_str(), LogText(request.command).c_str());
            return;
        }
        try {
            result = service->HandleRequest(request, response);
        } catch (const std::exception& error) {
            Logger::Instance().Log(LogLevelError, "[ZService] %s/%s failed: %s", LogText(request.service).c_str(),
                                   LogText(request.command).c_str(), LogText(error.what()).c_str());
            // An exception ends as the general "Internal error!" reply below; its text goes to the
            // log and not to the client.
            result = kServiceInvalidData;
        }
        if (result == kServiceCommandNotFound)
            response.SetError("Command not found!");
        else if (result != kServiceOk)
            response.SetError("Internal error!");
    }
    SendResponse(connection, request, response, service == nullptr || service->AllowsJsonp());
}

// Fills the request from the path and from the body or query, depending on the method. False means
// that no service is to be called; of those cases, only a body that could not be read has been
// answered here.
bool ZService::ParseRequest(HttpConnection* connection, const HttpRequest* info, ServiceRequest& request) const
{
    const std::string& path = info->path;
    const std::string& method = info->method;

    std::string serviceName;
    std::string command;
    const size_t prefix = path.find(kPathPrefix);
    if (prefix != std::string::npos) {
        // For "/zorva/Media/GetList/" the prefix is found at 0, start is 7 and the next slash is
        // at 12, giving service "Media" and command "GetList" once the one trailing slash is
        // dropped.
        const size_t start = prefix + sizeof kPathPrefix - 1;
        const size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            serviceName = path.substr(start);
            // With nothing after the service name, the command is the full path: "/zorva/Media"
            // gives service "Media" and command "/zorva/Media".
            command = path;
        } else {
            serviceName = path.substr(start, slash - start);
            command = path.substr(slash + 1);
            if (!command.empty() && command.back() == '/')
                command.pop_back();
        }
    }

    if (method == "POST") {
        const long long length = info->contentLength;
        if (length <= 0)
            return false;
        // This only logs the declared size. The refusal comes from ReadBody, which is given the
        // same limit, and from RefuseBody below.
        if (length > kMaxRequestBody)
            Logger::Instance().Log(LogLevelWarn, "[ZService] Request body of %lld bytes refused", length);
        std::string body;
        const HttpServer::BodyResult read = HttpServer::ReadBody(connection, kMaxRequestBody, &body);
        if (read != HttpServer::BodyResult::Complete) {
            if (read != HttpServer::BodyResult::TooLarge)
                Logger::Instance().Log(LogLevelWarn, "[ZService] Request body incomplete: %zu of %lld bytes arrived",
                                       body.size(), length);
            // Also closes the connection at once (a client that has gone
            // away simply misses the reply).
            HttpServer::RefuseBody(connection, read);
            return false;
        }
        std::string error;
        JsonValue data = JsonValue::ParseUntrusted(body, kMaxBodyDepth, &error);
        // JSON is tried first whatever the content type says, and the form reading applies only
        // when that yields null. A body that is neither still goes to the service, with null data.
        if (data.IsNull() && IsFormBody(info->Header("Content-Type"))) {
            // Fields of an HTML form, read as a query string is.
            request = ServiceRequest(serviceName, command, body, method);
        } else {
            // The text itself is never logged: it may hold a password.
            if (data.IsNull())
                Logger::Instance().Log(LogLevelWarn, "[ZService] Malformed request body of %zu bytes (%s)",
                                       body.size(), error.c_str());
            request = ServiceRequest(serviceName, command, data, method);
        }
    } else if (method == "GET") {
        request = ServiceRequest(serviceName, command,
                                 info->query, method);
    } else if (method == "DELETE") {
        request = ServiceRequest(serviceName, command, JsonObject(), method);
    } else {
        Logger::Instance().Log(LogLevelWarn, "Unsupported http request method: %s", LogText(method).c_str());
        return false;
    }
    // Set after the branches because each of them assigns a complete new request.
    request.uri = path;
    return true;
}

// Builds the whole reply as one string and writes it once. The status line is 200 even for a
// failed call; errors set by HandleHttpRequest travel in the body.
void ZService::SendResponse(HttpConnection* connection, const ServiceRequest& request, const ServiceResponse& response,
                            bool allowJsonp)
{
    std::string reply = "HTTP/1.1 200 OK\r\nCache: no-cache\r\nContent-Type: ";
    reply += response.GetContentTypeText();
    reply += "\r\n\r\n";

    // A stored text that is not UTF-8 must not make the whole reply invalid
    // for a strict client. A listing's reply runs to megabytes: it is checked
    // where it lies, copied only to mend it, and the reply is sized once.
    std::string body = response.body.AsString();
    if (!IsValidUtf8(body))
        body = MakeValidUtf8(body);
    std::string callback;
    // Room for a JSONP callback name (at most 64) and its parentheses too.
    reply.reserve(reply.size() + body.size() + 66);
    if (allowJsonp && request.data.GetString("jsoncallback", callback)) {
        // An empty name or "?" gives the body in bare parentheses, "cb1" gives cb1(body), and a
        // name that fails the check gives the plain body. The check matters because the name comes
        // from the request and is placed in front of the reply as script text.
        if (callback.empty() || callback == "?") {
            reply += '(';
            reply += body;
            reply += ')';
        } else if (RequestGuard::IsValidCallbackName(callback)) {
            reply += callback;
            reply += '(';
            reply += body;
            reply += ')';
        } else {
            Logger::Instance().Log(LogLevelDebug, "[ZService] JSONP callback ignored: %s", LogText(callback, 80).c_str());
            reply += body;
        }
    } else {
        reply += body;
    }
    WriteAll(connection, reply);
}

}  // namespace ZORVA
