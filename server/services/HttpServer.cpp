#include "services/HttpServer.h"

#include <arpa/inet.h>
#include <civetweb.h>
#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Logger.h"
#include "PatternMachine.h"
#include "services/LogText.h"

namespace ZORVA {

struct HttpServer::Route {
    PatternMachine::Pattern pattern;
    Handler handler;
    void* user;
};

namespace {

void InitWebServerLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mg_init_library(0); });
}

// What the handler of the current request has done, for the thread that
// handles it (CivetWeb runs one request per thread from start to end).
struct RequestState {
    std::chrono::steady_clock::time_point start;
    bool bodyRead = false;
    bool refused = false;
};
thread_local RequestState tlRequest;

// The most a body may hold when the handler did not ask for it.
constexpr size_t kMaxDrainedBody = 1024 * 1024;

// Reads ask for at most this much at a time.
constexpr size_t kMaxReadPiece = 65536;

bool SamePort(const sockaddr_storage& address, int port)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port) == port;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port) == port;
    return false;
}

// The first of the process's sockets for which `matches(fd, own address)`
// holds; -1 when none does. CivetWeb hands out none of its sockets.
template <typename Matches>
int FindSocket(const Matches& matches, int skip = -1)
{
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return -1;
    int found = -1;
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd < 0 || fd == ::dirfd(folder) || fd == skip)
            continue;
        struct stat info {};
        if (::fstat(static_cast<int>(fd), &info) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        sockaddr_storage own {};
        socklen_t ownLength = sizeof own;
        if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&own), &ownLength) == 0 &&
            matches(static_cast<int>(fd), own)) {
            found = static_cast<int>(fd);
            break;
        }
    }
    ::closedir(folder);
    return found;
}

// The socket of the request's connection: the one whose own port is the
// server's and whose peer's port is the client's. The listening socket, which
// CivetWeb closes when it stops, is not looked at.
int FindRequestSocket(const mg_request_info* request, int listener)
{
    return FindSocket([request](int fd, const sockaddr_storage& own) {
        if (!SamePort(own, request->server_port))
            return false;
        sockaddr_storage peer {};
        socklen_t peerLength = sizeof peer;
        return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
               SamePort(peer, request->remote_port);
    }, listener);
}

int FindListeningSocket(int port)
{
    return FindSocket([port](int fd, const sockaddr_storage& own) {
        int listening = 0;
        socklen_t length = sizeof listening;
        return SamePort(own, port) &&
               ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening != 0;
    });
}

// Connects to the listener and sends a byte, which wakes its poll (a
// connection without data does not, as accepting waits for data).
void WakeListener(const std::string& host, int port)
{
    addrinfo hints {};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr)
        return;
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        if (::connect(fd, found->ai_addr, found->ai_addrlen) == 0)
            (void)::send(fd, "\r\n", 2, MSG_NOSIGNAL);
        ::close(fd);
    }
    ::freeaddrinfo(found);
}

bool DeclaresBody(mg_connection* connection, const mg_request_info* request)
{
    return request->content_length > 0 || mg_get_header(connection, "Transfer-Encoding") != nullptr;
}

}  // namespace

HttpServer::HttpServer() : HttpServer("127.0.0.1", 8080) {}

HttpServer::HttpServer(const std::string& address, int port) : address_(address), port_(port)
{
    // Replies end when the connection closes; one request per connection.
    options_["enable_keep_alive"] = "no";
    options_["enable_directory_listing"] = "no";
    options_["num_threads"] = std::to_string(kConnectionThreads);
    options_["request_timeout_ms"] = std::to_string(kRequestTimeoutMs);
    UpdateListeningPorts();
}

HttpServer::~HttpServer()
{
    Stop();
}

bool HttpServer::Start()
{
    if (context_ != nullptr)
        return true;
    InitWebServerLibrary();

    std::vector<const char*> options;
    for (const auto& option : options_) {
        options.push_back(option.first.c_str());
        options.push_back(option.second.c_str());
    }
    options.push_back(nullptr);

    mg_callbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    // Every request passes through here, before CivetWeb would look for a file.
    callbacks.begin_request = &HttpServer::OnBeginRequest;
    callbacks.log_message = &HttpServer::OnLogMessage;

    const int threads = std::atoi(GetOption("num_threads").c_str());
    maxSlowBodies_ = std::max(1, threads / 4);

    context_ = mg_start(&callbacks, this, options.data());
    if (context_ == nullptr) {
        Logger::Instance().Log(LogLevelFatal, "FATAL: cannot start http server!");
        return false;
    }
    mg_server_port ports[4];
    const int count = mg_get_server_ports(context_, 4, ports);
    boundPort_ = count > 0 ? ports[0].port : port_;
    // A connection reaches a thread only once its first bytes have come: the
    // head of a client that sends it at once is then whole when it is read,
    // and one that connects and sends nothing holds no thread.
    for (int i = 0; i < count; ++i) {
        const int listener = FindListeningSocket(ports[i].port);
        if (i == 0)
            listener_ = listener;
        const int seconds = 1;
        if (listener < 0 || ::setsockopt(listener, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds) != 0)
            Logger::Instance().Log(LogLevelWarn, "[HttpServer] Connections are taken before their data comes (port %d)",
                                   ports[i].port);
    }
    return true;
}

void HttpServer::Stop()
{
    if (context_ == nullptr)
        return;
    mg_context* context = context_;
    const int port = boundPort_.load();
    const std::string host = address_.empty() || address_ == "0.0.0.0" ? std::string("127.0.0.1") : address_;
    // CivetWeb's listener looks at its stop flag only when its poll wakes, which
    // without traffic takes up to two seconds; a connection wakes it at once.
    std::atomic<bool> stopped{false};
    std::thread stopper([context, &stopped] {
        mg_stop(context);
        stopped = true;
    });
    while (!stopped.load()) {
        WakeListener(host, port);
        if (!stopped.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stopper.join();
    context_ = nullptr;
    listener_ = -1;
    boundPort_ = 0;
}

bool HttpServer::Restart()
{
    Stop();
    return Start();
}

bool HttpServer::AddHandler(const std::string& pattern, Handler handler, void* user)
{
    if (context_ != nullptr) {
        Logger::Instance().Log(LogLevelError, "[HttpServer] Handlers are added before the server starts");
        return false;
    }
    if (handler == nullptr)
        return false;
    auto route = std::make_shared<Route>();
    if (!route->pattern.SetPattern(pattern)) {
        Logger::Instance().Log(LogLevelError, "[HttpServer] Invalid handler pattern %s", LogText(pattern).c_str());
        return false;
    }
    route->handler = handler;
    route->user = user;
    routes_.push_back(std::move(route));
    return true;
}

void HttpServer::SetGate(Gate gate, void* user)
{
    gate_ = gate;
    gateUser_ = user;
}

void HttpServer::SetOption(const std::string& name, const std::string& value)
{
    options_[name] = value;
}

std::string HttpServer::GetOption(const std::string& name) const
{
    const auto found = options_.find(name);
    return found == options_.end() ? std::string() : found->second;
}

void HttpServer::SetListeningPorts(int port)
{
    port_ = port;
    UpdateListeningPorts();
}

void HttpServer::SetAddress(const std::string& address)
{
    address_ = address;
    UpdateListeningPorts();
}

void HttpServer::UpdateListeningPorts()
{
    const std::string port = std::to_string(port_);
    options_["listening_ports"] = address_.empty() ? port : address_ + ":" + port;
}

int HttpServer::OnBeginRequest(mg_connection* connection)
{
    const mg_request_info* request = mg_get_request_info(connection);
    if (request == nullptr || request->user_data == nullptr)
        return 0;
    tlRequest = RequestState();
    tlRequest.start = std::chrono::steady_clock::now();
    // Exceptions must not unwind into the web server's C code.
    try {
        HttpServer* server = static_cast<HttpServer*>(request->user_data);
        server->Dispatch(connection);
        // CivetWeb would otherwise read what is left for as long as it trickles.
        if (!tlRequest.refused && !tlRequest.bodyRead)
            server->DrainBody(connection);
    } catch (const std::exception& error) {
        Logger::Instance().Log(LogLevelError, "[HttpServer] Request failed: %s", LogText(error.what()).c_str());
    } catch (...) {
        Logger::Instance().Log(LogLevelError, "[HttpServer] Request failed");
    }
    // Handled, whatever happened: CivetWeb itself never answers a request.
    return 200;
}

int HttpServer::OnLogMessage(const mg_connection*, const char* message)
{
    Logger::Instance().Log(LogLevelError, "[HttpServer] %s", LogText(message).c_str());
    return 1;
}

void HttpServer::Dispatch(mg_connection* connection)
{
    const mg_request_info* request = mg_get_request_info(connection);
    const char* path = request->local_uri;
    if (path != nullptr && std::strlen(path) > kMaxPathLength) {
        Logger::Instance().Log(LogLevelWarn, "[HttpServer] Refused a request path of %zu bytes: %s",
                               std::strlen(path), LogText(path, 80).c_str());
        Refuse(connection, 414, "URI Too Long");
        return;
    }
    if (gate_ != nullptr && !gate_(connection, request, gateUser_))
        return;
    // Only a POST handler reads a body; any other is dropped before the
    // handler answers, so that nothing is left to read after the reply.
    if (request->request_method == nullptr || std::strcmp(request->request_method, "POST") != 0) {
        if (!DrainBody(connection))
            return;
    }
    if (path != nullptr) {
        for (const auto& route : routes_) {
            if (route->pattern.Match(path)) {
                route->handler(connection, request, route->user);
                return;
            }
        }
    }
    Refuse(connection, 404, "Not Found");
}

bool HttpServer::DrainBody(mg_connection* connection)
{
    const mg_request_info* request = mg_get_request_info(connection);
    if (request == nullptr || !DeclaresBody(connection, request)) {
        tlRequest.bodyRead = true;
        return true;
    }
    const BodyResult result = ReadBody(connection, kMaxDrainedBody, nullptr);
    if (result == BodyResult::Complete)
        return true;
    RefuseBody(connection, result);
    return false;
}

std::function<bool()> HttpServer::ClientGoneCheck(mg_connection* connection)
{
    const mg_request_info* request = mg_get_request_info(connection);
    if (request == nullptr)
        return nullptr;
    const HttpServer* server = static_cast<const HttpServer*>(request->user_data);
    struct State {
        bool looked = false;
        int socket = -1;
        bool gone = false;
    };
    auto state = std::make_shared<State>();
    const int listener = server != nullptr ? server->listener_.load() : -1;
    // The socket stays open (and so its number ours) until the handler ends.
    return [state, request, listener]() {
        if (state->gone)
            return true;
        if (!state->looked) {
            state->looked = true;
            state->socket = FindRequestSocket(request, listener);
        }
        if (state->socket < 0)
            return false;
        // The request has been read: anything further is a closed
        // connection (0) or a reset one, or a next request (still there).
        char next = 0;
        const ssize_t peeked = ::recv(state->socket, &next, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            state->gone = true;
        return state->gone;
    };
}

HttpServer::BodyResult HttpServer::ReadBody(mg_connection* connection, size_t maxBytes, std::string* body)
{
    tlRequest.bodyRead = true;
    const mg_request_info* request = mg_get_request_info(connection);
    if (request == nullptr)
        return BodyResult::Incomplete;
    HttpServer* server = static_cast<HttpServer*>(request->user_data);
    const long long declared = request->content_length;
    if (declared == 0 || (declared < 0 && !DeclaresBody(connection, request)))
        return BodyResult::Complete;
    if (declared > 0 && static_cast<unsigned long long>(declared) > maxBytes)
        return BodyResult::TooLarge;
    if (body != nullptr && declared > 0)
        body->reserve(static_cast<size_t>(declared));

    // CivetWeb's read returns only when it has all the bytes asked for (or the
    // client has been silent for the request time-out), so it is never asked
    // for more than has arrived: what the connection's socket holds, or one
    // byte (from CivetWeb's buffer, or the next to come). The clock is looked
    // at after each read. A body that is there at once costs nothing; one that
    // is still coming after a moment holds its thread while it waits, and only
    // a few threads may wait so. The deadline cuts off a client that keeps
    // sending a byte now and then.
    const auto deadline = tlRequest.start + std::chrono::milliseconds(kBodyTimeoutMs);
    const auto freeUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFreeBodyReadMs);
    struct Turn {
        HttpServer* server = nullptr;
        ~Turn()
        {
            if (server != nullptr)
                server->ReturnSlowBodyTurn();
        }
    } turn;
    // Complete while the body may still be waited for; otherwise why not.
    const auto waitOn = [&](std::chrono::steady_clock::time_point now) {
        if (now >= deadline)
            return BodyResult::Incomplete;
        if (turn.server == nullptr) {
            if (server == nullptr || !server->TakeSlowBodyTurn())
                return BodyResult::Busy;
            turn.server = server;
        }
        return BodyResult::Complete;
    };
    const int socket = FindRequestSocket(request, server != nullptr ? server->listener_.load() : -1);
    std::vector<char> buffer(kMaxReadPiece);
    size_t total = 0;
    while (declared < 0 || total < static_cast<size_t>(declared)) {
        size_t wanted = 1;
        int arrived = 0;
        // Chunked bodies carry chunk heads besides the data: a byte at a time.
        if (declared > 0 && socket >= 0 && ::ioctl(socket, FIONREAD, &arrived) == 0 && arrived > 1)
            wanted = std::min(static_cast<size_t>(arrived), buffer.size());
        if (declared > 0)
            wanted = std::min(wanted, static_cast<size_t>(declared) - total);
        const auto asked = std::chrono::steady_clock::now();
        const int count = mg_read(connection, buffer.data(), wanted);
        if (count < 0)
            return BodyResult::Incomplete;
        if (count == 0) {
            // Nothing came: at once when the body has ended (chunked) or the
            // client has gone; after CivetWeb's request time-out when the next
            // byte is late, which only the deadline and the slow turns judge.
            // A wait cut short by the scheduler is told apart by the next
            // read, which then returns at once.
            const auto now = std::chrono::steady_clock::now();
            if (now - asked < std::chrono::milliseconds(kRequestTimeoutMs / 2))
                return declared > 0 ? BodyResult::Incomplete : BodyResult::Complete;
            if (const BodyResult refusal = waitOn(now); refusal != BodyResult::Complete)
                return refusal;
            continue;
        }
        total += static_cast<size_t>(count);
        if (total > maxBytes)
            return BodyResult::TooLarge;
        if (body != nullptr)
            body->append(buffer.data(), static_cast<size_t>(count));
        const auto now = std::chrono::steady_clock::now();
        if (now < freeUntil || (declared > 0 && total == static_cast<size_t>(declared)))
            continue;
        if (const BodyResult refusal = waitOn(now); refusal != BodyResult::Complete)
            return refusal;
    }
    return BodyResult::Complete;
}

void HttpServer::RefuseBody(mg_connection* connection, BodyResult result)
{
    switch (result) {
    case BodyResult::Complete:
        return;
    case BodyResult::TooLarge:
        Refuse(connection, 413, "Payload Too Large");
        return;
    case BodyResult::Incomplete:
        Refuse(connection, 408, "Request body incomplete");
        return;
    case BodyResult::Busy:
        Refuse(connection, 503, "Service Unavailable");
        return;
    }
}

void HttpServer::Refuse(mg_connection* connection, int status, const char* text)
{
    tlRequest.refused = true;
    // CivetWeb's own error reply marks the connection to be closed, so that it
    // does not read (and wait for) the rest of the request.
    mg_send_http_error(connection, status, "%s", text);
}

bool HttpServer::TakeSlowBodyTurn()
{
    int current = slowBodies_.load();
    while (current < maxSlowBodies_) {
        if (slowBodies_.compare_exchange_weak(current, current + 1))
            return true;
    }
    return false;
}

void HttpServer::ReturnSlowBodyTurn()
{
    --slowBodies_;
}

}  // namespace ZORVA
