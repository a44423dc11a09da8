#include "services/HttpServer.h"

#include <civetweb.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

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

void SendNotFound(mg_connection* connection)
{
    static const char reply[] =
        "HTTP/1.1 404 Not Found\r\n"
        "Content-Type: text/plain\r\n"
        "Content-Length: 10\r\n"
        "Connection: close\r\n"
        "\r\n"
        "Not Found\n";
    mg_write(connection, reply, sizeof reply - 1);
}

void SendUriTooLong(mg_connection* connection)
{
    static const char reply[] =
        "HTTP/1.1 414 URI Too Long\r\n"
        "Content-Type: text/plain\r\n"
        "Content-Length: 13\r\n"
        "Connection: close\r\n"
        "\r\n"
        "URI Too Long\n";
    mg_write(connection, reply, sizeof reply - 1);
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

    context_ = mg_start(&callbacks, this, options.data());
    if (context_ == nullptr) {
        Logger::Instance().Log(LogLevelFatal, "FATAL: cannot start http server!");
        return false;
    }
    mg_server_port ports[4];
    const int count = mg_get_server_ports(context_, 4, ports);
    boundPort_ = count > 0 ? ports[0].port : port_;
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
        char error[64];
        mg_connection* poke = mg_connect_client(host.c_str(), port, 0, error, sizeof error);
        if (poke != nullptr)
            mg_close_connection(poke);
        if (!stopped.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stopper.join();
    context_ = nullptr;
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
    // Exceptions must not unwind into the web server's C code.
    try {
        static_cast<HttpServer*>(request->user_data)->Dispatch(connection);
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
        SendUriTooLong(connection);
        return;
    }
    if (gate_ != nullptr && !gate_(connection, request, gateUser_))
        return;
    if (path != nullptr) {
        for (const auto& route : routes_) {
            if (route->pattern.Match(path)) {
                route->handler(connection, request, route->user);
                return;
            }
        }
    }
    SendNotFound(connection);
}

}  // namespace ZORVA
