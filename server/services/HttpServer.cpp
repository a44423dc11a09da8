#include "services/HttpServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <strings.h>
#include <sys/socket.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "Logger.h"
#include "PatternMachine.h"
#include "services/LogText.h"

namespace ZORVA {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

struct HttpServer::Route {
    PatternMachine::Pattern pattern;
    Handler handler;
    void* user;
};

namespace {

// How long the replies of handlers that were running when the server was
// told to stop may take to go out.
constexpr auto kStopWriteGrace = std::chrono::milliseconds(500);
// A client that does not take its reply in this time is cut off.
constexpr auto kWriteTimeout = std::chrono::seconds(30);
// After a refusal the rest of what the client sends is read and dropped for a
// moment, so that closing with unread data does not reset the connection
// (and lose the refusal) before the client has read it. The client sees the
// end of the reply at once.
constexpr auto kLingerTime = std::chrono::seconds(1);
constexpr size_t kLingerBytes = 2 * 1024 * 1024;

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %XX escapes decoded (a malformed one is kept as it is); false for an
// escaped NUL, which no path may hold.
bool DecodePath(const std::string& raw, std::string& path)
{
    path.clear();
    path.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size()) {
            const int high = HexValue(raw[i + 1]);
            const int low = HexValue(raw[i + 2]);
            if (high >= 0 && low >= 0) {
                const char byte = static_cast<char>(high * 16 + low);
                if (byte == '\0')
                    return false;
                path += byte;
                i += 2;
                continue;
            }
        }
        path += raw[i];
    }
    return true;
}

// Resolves "." and ".." segments the way a URI reference is resolved, so
// that no path climbs out of the prefix a handler's pattern names.
std::string RemoveDotSegments(const std::string& input)
{
    std::string output;
    output.reserve(input.size());
    const auto dropLastSegment = [&output] {
        const size_t slash = output.rfind('/');
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    size_t i = 0;
    const size_t n = input.size();
    const auto at = [&](const char* text) { return input.compare(i, std::strlen(text), text) == 0; };
    const auto rest = [&](const char* text) { return input.compare(i, std::string::npos, text) == 0; };
    std::string pending;  // a leading "/" that stands for the rest of the input
    while (i < n) {
        if (at("../")) {
            i += 3;
        } else if (at("./")) {
            i += 2;
        } else if (at("/./")) {
            i += 2;  // leaves "/..."
        } else if (rest("/.")) {
            output += '/';
            i = n;
        } else if (at("/../")) {
            i += 3;  // leaves "/..."
            dropLastSegment();
        } else if (rest("/..")) {
            dropLastSegment();
            output += '/';
            i = n;
        } else if (rest(".") || rest("..")) {
            i = n;
        } else {
            const size_t start = i;
            const size_t next = input.find('/', input[i] == '/' ? i + 1 : i);
            i = next == std::string::npos ? n : next;
            output.append(input, start, i - start);
        }
    }
    return output;
}

std::string ReplyForStatus(int status, const char* text)
{
    const beast::string_view reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)));
    const std::string body = text != nullptr ? text : "";
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason.data(), reason.size()) +
                        "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    reply += body;
    return reply;
}

}  // namespace

const char* HttpRequest::Header(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (const auto& header : headers) {
        if (strcasecmp(header.first.c_str(), name) == 0)
            return header.second.c_str();
    }
    return nullptr;
}

// One connection from its accept to its close. Everything but the handler
// runs on the connection's strand; the handler runs on a handler thread while
// the strand leaves the request alone (stage Handling), and hands back by
// posting to the strand.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    HttpConnection(HttpServer::Engine& engine, tcp::socket socket);
    ~HttpConnection();

    void Begin();
    // On the strand: drop the connection at once unless its reply is going out
    // (`evenWriting`: that too).
    void StopNow(bool evenWriting);
    // On a handler thread.
    void RunHandler();
    // On the strand, for a request the handler threads will never run.
    void Close();

    enum class Stage { Head, Body, Handling, Writing, Closing, Closed };

    HttpServer::Engine& engine_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Clock::time_point start_;
    Stage stage_ = Stage::Head;
    bool counted_ = false;  // counted among the replies on their way (from the handler on)

    // Owned by the handler while the stage is Handling.
    HttpRequest request_;
    std::shared_ptr<HttpServer::Route> route_;
    HttpServer::BodyResult bodyResult_ = HttpServer::BodyResult::Complete;
    std::string body_;
    std::string reply_;
    bool refused_ = false;
    bool headLate_ = false;  // the head's deadline came while its read was pending

private:
    void ArmDeadline(Clock::time_point when);
    void OnDeadline();
    void OnHead(const error_code& error);
    void ReadBody();
    void OnBody(const error_code& error);
    void Handle();
    void SendReply();
    void OnWritten(const error_code& error);
    void Linger();
    void LingerRead();
    void SetReplyPending(bool pending);

    std::array<char, 16384> scratch_;
    size_t lingered_ = 0;
};

class HttpServer::Engine {
public:
    explicit Engine(HttpServer& owner) : owner_(owner), io_(kIoThreads), acceptor_(asio::make_strand(io_)) {}

    bool Listen(const std::string& address, int port);
    void Run();
    void Stop();

    void Register(const std::shared_ptr<HttpConnection>& connection)
    {
        std::lock_guard<std::mutex> lock(liveMutex_);
        live_[connection.get()] = connection;
    }
    void Unregister(HttpConnection* connection)
    {
        std::lock_guard<std::mutex> lock(liveMutex_);
        live_.erase(connection);
    }
    void CountWriting(int change)
    {
        {
            std::lock_guard<std::mutex> lock(liveMutex_);
            writing_ += change;
        }
        writingChanged_.notify_all();
    }
    // False once the server stops (the caller then closes the connection).
    bool Enqueue(std::shared_ptr<HttpConnection> connection)
    {
        {
            std::lock_guard<std::mutex> lock(jobsMutex_);
            if (stopping_)
                return false;
            jobs_.push_back(std::move(connection));
        }
        jobsReady_.notify_one();
        return true;
    }
    bool Stopping() const { return stopping_flag_.load(); }

    HttpServer& owner_;
    int boundPort_ = 0;

private:
    void Accept();
    void HandlerLoop();
    std::vector<std::shared_ptr<HttpConnection>> LiveConnections();

    // Declared before the I/O context: connections that its pending handlers
    // still hold unregister themselves when it goes.
    std::mutex liveMutex_;
    std::condition_variable writingChanged_;
    std::map<HttpConnection*, std::weak_ptr<HttpConnection>> live_;
    int writing_ = 0;

    std::mutex jobsMutex_;
    std::condition_variable jobsReady_;
    std::deque<std::shared_ptr<HttpConnection>> jobs_;
    bool stopping_ = false;  // guarded by jobsMutex_
    std::atomic<bool> stopping_flag_{false};

    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    tcp::acceptor acceptor_;
    asio::steady_timer acceptPause_{acceptor_.get_executor()};
    std::vector<std::thread> ioThreads_;
    std::vector<std::thread> handlerThreads_;
};

// ---------------------------------------------------------------------------

HttpConnection::HttpConnection(HttpServer::Engine& engine, tcp::socket socket)
    : engine_(engine), socket_(std::move(socket)), timer_(socket_.get_executor())
{
}

HttpConnection::~HttpConnection()
{
    if (counted_)
        engine_.CountWriting(-1);
    engine_.Unregister(this);
}

void HttpConnection::Begin()
{
    asio::dispatch(socket_.get_executor(), [self = shared_from_this()] {
        self->start_ = Clock::now();
        self->parser_.emplace();
        self->parser_->header_limit(static_cast<std::uint32_t>(HttpServer::kMaxHeadBytes));
        // The declared length is judged after the gate; the limit is set
        // before the body is read.
        self->parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        self->ArmDeadline(self->start_ + std::chrono::milliseconds(HttpServer::kRequestTimeoutMs));
        http::async_read_header(self->socket_, self->buffer_, *self->parser_,
                                [self](const error_code& error, size_t) { self->OnHead(error); });
    });
}

void HttpConnection::ArmDeadline(Clock::time_point when)
{
    timer_.expires_at(when);
    timer_.async_wait([self = shared_from_this()](const error_code& error) {
        if (!error)
            self->OnDeadline();
    });
}

void HttpConnection::OnDeadline()
{
    switch (stage_) {
    case Stage::Head: {
        // The pending read ends (aborted) unless it has already completed
        // and only waits for this thread; OnHead judges what had arrived.
        headLate_ = true;
        error_code ignored;
        socket_.cancel(ignored);
        return;
    }
    case Stage::Body: {
        // The pending read ends (aborted) and the handler learns why.
        error_code ignored;
        socket_.cancel(ignored);
        return;
    }
    case Stage::Writing:
    case Stage::Closing:
        Close();
        return;
    case Stage::Handling:
    case Stage::Closed:
        return;
    }
}

void HttpConnection::OnHead(const error_code& error)
{
    if (stage_ != Stage::Head)
        return;
    error_code result = error;
    if (result == asio::error::operation_aborted && headLate_) {
        // On a busy machine the deadline can be served before a read that
        // finished in time: take what the client has sent, without waiting,
        // and drop the connection only if its head is still not whole.
        socket_.non_blocking(true, result);
        if (!result)
            http::read_header(socket_, buffer_, *parser_, result);
        if (result) {
            Close();
            return;
        }
    }
    if (result) {
        // A head the parser cannot take is answered; a client that went away
        // or ran out of time is not.
        if (result.category() == http::make_error_code(http::error::bad_target).category() &&
            result != http::error::end_of_stream && result != http::error::partial_message) {
            Logger::Instance().Log(LogLevelWarn, "[HttpServer] Refused a request head: %s",
                                   LogText(result.message()).c_str());
            HttpServer::Refuse(this, 400, "Bad Request");
            SendReply();
        } else {
            Close();
        }
        return;
    }

    const auto& message = parser_->get();
    request_.method = std::string(message.method_string());
    const beast::string_view target = message.target();
    const size_t question = target.find('?');
    const std::string rawPath(target.substr(0, question));
    if (question != beast::string_view::npos) {
        request_.hasQuery = true;
        request_.query = std::string(target.substr(question + 1));
    }
    if (parser_->content_length()) {
        const std::uint64_t length = *parser_->content_length();
        request_.contentLength = length > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())
                                     ? std::numeric_limits<long long>::max()
                                     : static_cast<long long>(length);
    }
    request_.chunked = parser_->chunked();
    for (const auto& field : message)
        request_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    error_code ignored;
    const tcp::endpoint remote = socket_.remote_endpoint(ignored);
    request_.remoteAddress = remote.address().to_string(ignored);
    request_.remotePort = remote.port();
    request_.serverPort = socket_.local_endpoint(ignored).port();

    std::string decoded;
    if (!DecodePath(rawPath, decoded)) {
        Logger::Instance().Log(LogLevelWarn, "[HttpServer] Refused a request path with a NUL byte: %s",
                               LogText(rawPath, 80).c_str());
        HttpServer::Refuse(this, 400, "Bad Request");
        SendReply();
        return;
    }
    request_.path = RemoveDotSegments(decoded);
    if (request_.path.size() > HttpServer::kMaxPathLength) {
        Logger::Instance().Log(LogLevelWarn, "[HttpServer] Refused a request path of %zu bytes: %s",
                               request_.path.size(), LogText(request_.path, 80).c_str());
        HttpServer::Refuse(this, 414, "URI Too Long");
        SendReply();
        return;
    }

    HttpServer& server = engine_.owner_;
    bool admitted = true;
    if (server.gate_ != nullptr) {
        // Exceptions must not unwind into the I/O loop.
        try {
            admitted = server.gate_(this, &request_, server.gateUser_);
        } catch (const std::exception& failure) {
            Logger::Instance().Log(LogLevelError, "[HttpServer] Request gate failed: %s",
                                   LogText(failure.what()).c_str());
            admitted = false;
        } catch (...) {
            Logger::Instance().Log(LogLevelError, "[HttpServer] Request gate failed");
            admitted = false;
        }
    }
    if (!admitted) {
        SendReply();  // the refusal, or nothing
        return;
    }
    for (const auto& route : server.routes_) {
        if (route->pattern.Match(request_.path)) {
            route_ = route;
            break;
        }
    }
    if (!route_) {
        HttpServer::Refuse(this, 404, "Not Found");
        SendReply();
        return;
    }

    if (!request_.DeclaresBody()) {
        Handle();
    } else if (request_.contentLength > static_cast<long long>(HttpServer::kMaxBodyBytes)) {
        // Refused from its declared length alone: nothing of it is read.
        bodyResult_ = HttpServer::BodyResult::TooLarge;
        Handle();
    } else {
        ReadBody();
    }
}

void HttpConnection::ReadBody()
{
    stage_ = Stage::Body;
    parser_->body_limit(static_cast<std::uint64_t>(HttpServer::kMaxBodyBytes));
    ArmDeadline(start_ + std::chrono::milliseconds(HttpServer::kBodyTimeoutMs));
    const auto read = [self = shared_from_this()] {
        http::async_read(self->socket_, self->buffer_, *self->parser_,
                         [self](const error_code& error, size_t) { self->OnBody(error); });
    };
    // A client that asks first (libcurl does for bodies of more than a
    // kilobyte) would otherwise wait a second before it sends the body.
    const char* expect = request_.Header("Expect");
    if (expect != nullptr && strcasecmp(expect, "100-continue") == 0 && parser_->get().version() >= 11) {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        asio::async_write(socket_, asio::buffer(kContinue, sizeof kContinue - 1),
                          [self = shared_from_this(), read](const error_code& error, size_t) {
                              if (self->stage_ != Stage::Body)
                                  return;
                              if (error)
                                  self->Close();
                              else
                                  read();
                          });
        return;
    }
    read();
}

void HttpConnection::OnBody(const error_code& error)
{
    if (stage_ != Stage::Body)
        return;
    timer_.cancel();
    if (engine_.Stopping()) {
        Close();
        return;
    }
    if (!error)
        bodyResult_ = HttpServer::BodyResult::Complete;
    else if (error == http::error::body_limit)
        bodyResult_ = HttpServer::BodyResult::TooLarge;
    else
        bodyResult_ = HttpServer::BodyResult::Incomplete;
    // What came, also of a body cut off (the handler may tell how much).
    body_ = std::move(parser_->get().body());
    Handle();
}

void HttpConnection::Handle()
{
    // Only a POST handler takes a body; a body of any other request that did
    // not arrive whole is refused before the handler sees the request.
    if (request_.method != "POST" && bodyResult_ != HttpServer::BodyResult::Complete) {
        HttpServer::RefuseBody(this, bodyResult_);
        SendReply();
        return;
    }
    stage_ = Stage::Handling;
    timer_.cancel();
    // The stop waits a moment for this reply from here on.
    SetReplyPending(true);
    if (!engine_.Enqueue(shared_from_this()))
        Close();
}

void HttpConnection::RunHandler()
{
    // Exceptions must not unwind into the handler threads.
    try {
        route_->handler(this, &request_, route_->user);
    } catch (const std::exception& failure) {
        Logger::Instance().Log(LogLevelError, "[HttpServer] Request failed: %s", LogText(failure.what()).c_str());
    } catch (...) {
        Logger::Instance().Log(LogLevelError, "[HttpServer] Request failed");
    }
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->SendReply(); });
}

void HttpConnection::SendReply()
{
    if (stage_ == Stage::Closed)
        return;
    if (reply_.empty()) {
        // No reply: the connection simply ends.
        if (refused_)
            Linger();
        else
            Close();
        return;
    }
    stage_ = Stage::Writing;
    ArmDeadline(Clock::now() + kWriteTimeout);
    asio::async_write(socket_, asio::buffer(reply_),
                      [self = shared_from_this()](const error_code& error, size_t) { self->OnWritten(error); });
}

void HttpConnection::OnWritten(const error_code& error)
{
    if (stage_ != Stage::Writing)
        return;
    SetReplyPending(false);
    if (error) {
        Close();
        return;
    }
    // A refused request may leave the rest of its body unread.
    if (refused_ || bodyResult_ != HttpServer::BodyResult::Complete)
        Linger();
    else
        Close();
}

void HttpConnection::Linger()
{
    stage_ = Stage::Closing;
    SetReplyPending(false);
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    if (engine_.Stopping()) {
        Close();
        return;
    }
    ArmDeadline(Clock::now() + kLingerTime);
    LingerRead();
}

void HttpConnection::LingerRead()
{
    socket_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](const error_code& error, size_t count) {
        if (self->stage_ != Stage::Closing)
            return;
        self->lingered_ += count;
        if (error || self->lingered_ > kLingerBytes)
            self->Close();
        else
            self->LingerRead();
    });
}

void HttpConnection::SetReplyPending(bool pending)
{
    if (pending != counted_) {
        counted_ = pending;
        engine_.CountWriting(pending ? 1 : -1);
    }
}

void HttpConnection::Close()
{
    if (stage_ == Stage::Closed)
        return;
    SetReplyPending(false);
    stage_ = Stage::Closed;
    timer_.cancel();
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

void HttpConnection::StopNow(bool evenWriting)
{
    if (stage_ == Stage::Handling)
        return;  // the handler thread hands it back
    if (stage_ == Stage::Writing && !evenWriting)
        return;
    Close();
}

// ---------------------------------------------------------------------------

bool HttpServer::Engine::Listen(const std::string& address, int port)
{
    error_code error;
    const asio::ip::address ip =
        address.empty() ? asio::ip::address(asio::ip::address_v4::any()) : asio::ip::make_address(address, error);
    if (error) {
        Logger::Instance().Log(LogLevelError, "[HttpServer] Invalid address %s", LogText(address).c_str());
        return false;
    }
    const tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    acceptor_.open(endpoint.protocol(), error);
    if (!error)
        acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error)
        acceptor_.bind(endpoint, error);
    if (!error)
        acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        Logger::Instance().Log(LogLevelError, "[HttpServer] Cannot listen on %s:%d: %s", LogText(address).c_str(),
                               port, error.message().c_str());
        return false;
    }
    boundPort_ = acceptor_.local_endpoint(error).port();
    // A connection is handed over only once its first bytes have come: the
    // head of a client that sends it at once is then whole when it is read,
    // and one that connects and sends nothing costs nothing.
    const int seconds = 1;
    if (::setsockopt(acceptor_.native_handle(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds) != 0)
        Logger::Instance().Log(LogLevelWarn, "[HttpServer] Connections are taken before their data comes (port %d)",
                               boundPort_);
    return true;
}

void HttpServer::Engine::Run()
{
    work_.emplace(io_.get_executor());
    asio::dispatch(acceptor_.get_executor(), [this] { Accept(); });
    // Named, so that a look at the process tells the web server's threads.
    for (int i = 0; i < kIoThreads; ++i) {
        ioThreads_.emplace_back([this] {
            ::pthread_setname_np(::pthread_self(), "http-io");
            io_.run();
        });
    }
    for (int i = 0; i < kHandlerThreads; ++i) {
        handlerThreads_.emplace_back([this] {
            ::pthread_setname_np(::pthread_self(), "http-request");
            HandlerLoop();
        });
    }
}

void HttpServer::Engine::Accept()
{
    acceptor_.async_accept(asio::make_strand(io_), [this](const error_code& error, tcp::socket socket) {
        if (error == asio::error::operation_aborted || !acceptor_.is_open())
            return;
        if (error) {
            // Out of descriptors, most likely: try again in a moment rather
            // than at once and forever.
            Logger::Instance().Log(LogLevelWarn, "[HttpServer] Cannot accept a connection: %s",
                                   error.message().c_str());
            acceptPause_.expires_after(std::chrono::milliseconds(50));
            acceptPause_.async_wait([this](const error_code& waited) {
                if (!waited && acceptor_.is_open())
                    Accept();
            });
            return;
        }
        auto connection = std::make_shared<HttpConnection>(*this, std::move(socket));
        Register(connection);
        connection->Begin();
        Accept();
    });
}

void HttpServer::Engine::HandlerLoop()
{
    for (;;) {
        std::shared_ptr<HttpConnection> connection;
        {
            std::unique_lock<std::mutex> lock(jobsMutex_);
            jobsReady_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            connection = std::move(jobs_.front());
            jobs_.pop_front();
        }
        connection->RunHandler();
    }
}

std::vector<std::shared_ptr<HttpConnection>> HttpServer::Engine::LiveConnections()
{
    std::vector<std::shared_ptr<HttpConnection>> connections;
    std::lock_guard<std::mutex> lock(liveMutex_);
    for (const auto& entry : live_) {
        if (auto connection = entry.second.lock())
            connections.push_back(std::move(connection));
    }
    return connections;
}

void HttpServer::Engine::Stop()
{
    stopping_flag_ = true;
    asio::post(acceptor_.get_executor(), [this] {
        error_code ignored;
        acceptor_.close(ignored);
        acceptPause_.cancel();
    });
    // Requests not yet taken by a handler thread are dropped; the running
    // handlers end and hand their replies to the I/O threads.
    std::deque<std::shared_ptr<HttpConnection>> dropped;
    {
        std::lock_guard<std::mutex> lock(jobsMutex_);
        stopping_ = true;
        dropped.swap(jobs_);
    }
    jobsReady_.notify_all();
    for (auto& connection : dropped)
        asio::post(connection->socket_.get_executor(), [connection] { connection->Close(); });
    dropped.clear();
    // Connections still being read go at once.
    for (auto& connection : LiveConnections())
        asio::post(connection->socket_.get_executor(), [connection] { connection->StopNow(false); });
    for (auto& thread : handlerThreads_)
        thread.join();
    handlerThreads_.clear();
    // Replies in progress get a moment; then everything goes.
    {
        std::unique_lock<std::mutex> lock(liveMutex_);
        writingChanged_.wait_for(lock, kStopWriteGrace, [this] { return writing_ == 0; });
    }
    for (auto& connection : LiveConnections())
        asio::post(connection->socket_.get_executor(), [connection] { connection->StopNow(true); });
    work_.reset();
    // Closed connections end their pending operations, so the I/O threads
    // run out of work; stop them regardless once that has had its chance.
    io_.stop();
    for (auto& thread : ioThreads_)
        thread.join();
    ioThreads_.clear();
}

// ---------------------------------------------------------------------------

HttpServer::HttpServer() : HttpServer("127.0.0.1", 8080) {}

HttpServer::HttpServer(const std::string& address, int port) : address_(address), port_(port) {}

HttpServer::~HttpServer()
{
    Stop();
}

bool HttpServer::Start()
{
    if (running_)
        return true;
    auto engine = std::make_unique<Engine>(*this);
    if (!engine->Listen(address_, port_)) {
        Logger::Instance().Log(LogLevelFatal, "FATAL: cannot start http server!");
        return false;
    }
    boundPort_ = engine->boundPort_;
    engine->Run();
    engine_ = std::move(engine);
    running_ = true;
    return true;
}

void HttpServer::Stop()
{
    if (!running_)
        return;
    engine_->Stop();
    engine_.reset();
    running_ = false;
    boundPort_ = 0;
}

bool HttpServer::Restart()
{
    Stop();
    return Start();
}

bool HttpServer::AddHandler(const std::string& pattern, Handler handler, void* user)
{
    if (running_) {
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

void HttpServer::SetListeningPorts(int port)
{
    port_ = port;
}

void HttpServer::SetAddress(const std::string& address)
{
    address_ = address;
}

HttpServer::BodyResult HttpServer::ReadBody(HttpConnection* connection, size_t maxBytes, std::string* body)
{
    if (connection == nullptr)
        return BodyResult::Incomplete;
    BodyResult result = connection->bodyResult_;
    const long long declared = connection->request_.contentLength;
    if (result == BodyResult::Complete &&
        (connection->body_.size() > maxBytes || (declared > 0 && static_cast<unsigned long long>(declared) > maxBytes)))
        result = BodyResult::TooLarge;
    if (body != nullptr)
        *body = std::move(connection->body_);
    connection->body_.clear();
    return result;
}

bool HttpServer::Write(HttpConnection* connection, const char* data, size_t size)
{
    if (connection == nullptr || connection->refused_)
        return false;
    connection->reply_.append(data, size);
    return true;
}

void HttpServer::RefuseBody(HttpConnection* connection, BodyResult result)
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
    }
}

void HttpServer::Refuse(HttpConnection* connection, int status, const char* text)
{
    if (connection == nullptr)
        return;
    connection->refused_ = true;
    connection->reply_ = ReplyForStatus(status, text);
}

std::function<bool()> HttpServer::ClientGoneCheck(HttpConnection* connection)
{
    if (connection == nullptr)
        return nullptr;
    // While its handler runs the connection's socket is left alone by the I/O
    // threads and stays open, so its descriptor is ours to look at.
    const int socket = connection->socket_.native_handle();
    auto gone = std::make_shared<bool>(false);
    return [socket, gone]() {
        if (*gone)
            return true;
        // The request has been read whole: anything further is a closed
        // connection (0), a reset one, or bytes the client sent after it.
        char next = 0;
        const ssize_t peeked = ::recv(socket, &next, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            *gone = true;
        return *gone;
    };
}

}  // namespace ZORVA
