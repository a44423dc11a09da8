/*
 * Runs a real HTTP or HTTPS peer on loopback for tests. CivetWeb's worker threads enter through
 * OnRequest into Dispatch, which reads and logs the request, picks the handler with the longest
 * matching prefix and runs it without holding the server's lock; the handler answers through a
 * StandInExchange. Given a certificate, StandInTlsFront takes the client connections and relays
 * their decrypted bytes to CivetWeb's port. One mutex guards the handlers, log and counters, and
 * one condition variable tells waiting threads about request starts and ends, releases and
 * shutdown. Stop wakes stalled handlers before it calls mg_stop, which waits for the workers.
 */
#include "StandInServer.h"

#include <arpa/inet.h>
#include <civetweb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "TestSupport.h"

namespace ZORVA {
namespace test {

namespace {

// An unlisted status still gets a non-empty phrase, so a test may answer with an unusual code and
// the status line keeps its usual three parts.
const char* ReasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 416: return "Range Not Satisfiable";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// Several servers may be built in one process, even at once; call_once makes later callers wait
// until the first initialisation has finished.
void InitCivetWebOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mg_init_library(0); });
}

// "bytes=N-" or "bytes=N-M"; false for anything else (multiple ranges, suffix ranges).
bool ParseRange(const std::string& value, uint64_t& first, uint64_t& last, bool& open) {
    const std::string unit = "bytes=";
    if (value.compare(0, unit.size(), unit) != 0) return false;
    std::string ranges = value.substr(unit.size());
    size_t dash = ranges.find('-');
    // A dash at position 0 is a suffix range such as "bytes=-5". Returning false makes SendContent
    // ignore the header and send the whole body with 200.
    if (dash == std::string::npos || dash == 0 || ranges.find(',') != std::string::npos) return false;
    // stoull throws when there is no leading number or it exceeds 64 bits, and both count as "not
    // a range". "bytes=500-" gives first 500 and open true, with last 0 as a mere filler;
    // "bytes=0-99" gives 0 and 99 with open false.
    try {
        first = std::stoull(ranges.substr(0, dash));
        std::string tail = ranges.substr(dash + 1);
        open = tail.empty();
        last = open ? 0 : std::stoull(tail);
    } catch (const std::exception&) {
        return false;
    }
    return open || last >= first;
}

}  // namespace


// ---------------------------------------------------------------- StandInTlsFront

// Accepts TLS on a loopback port and relays the plain bytes to the CivetWeb port.
class StandInTlsFront {
public:
    // Failure is reported through port_: each early return leaves it at 0 with no thread started,
    // and StandInServer checks Port() for that. The PEM file is read twice because it holds both
    // the certificate and the key.
    StandInTlsFront(const std::string& pem, int backendPort) : backendPort_(backendPort) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, pem.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, pem.c_str(), SSL_FILETYPE_PEM) != 1) {
            return;
        }
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, so getsockname has to read back the real one
        // after bind.
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listenFd_, 64) != 0 ||
            ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            return;
        }
        port_ = ntohs(addr.sin_port);
        // Started last, since the loop uses listenFd_ and ctx_ as soon as it runs.
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }

    ~StandInTlsFront() { Stop(); }

    int Port() const { return port_; }

    // Ends the threads before freeing what they use. The lock is dropped before the joins because
    // AcceptLoop and Relay both take mutex_ on their way out and would otherwise deadlock with
    // this thread. A second call returns at once, so an explicit Stop followed by the destructor
    // is fine.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
            // Shutting the sockets down makes a blocked poll, read or write in Relay return.
            // Closing is left to Relay, which owns the descriptors.
            for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
        }
        // Wakes the blocked accept4. stopping_ is already set by then, so AcceptLoop sees the
        // failed accept as its signal to leave.
        if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
        if (acceptor_.joinable()) acceptor_.join();
        // Read without the lock: once the acceptor has been joined, nothing appends to
        // connections_ any more.
        for (auto& t : connections_) t.join();
        if (listenFd_ >= 0) ::close(listenFd_);
        if (ctx_) SSL_CTX_free(ctx_);
    }

private:
    void AcceptLoop() {
        for (;;) {
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            std::lock_guard<std::mutex> lock(mutex_);
            // The lock is taken after accept4 returns, so a connection accepted while Stop was
            // running is closed here instead of starting a thread that Stop would not join.
            if (fd < 0 || stopping_) {
                if (fd >= 0) ::close(fd);
                if (stopping_) return;
                continue;
            }
            openFds_.push_back(fd);
            connections_.emplace_back([this, fd] { Relay(fd); });
        }
    }

    // Opens one plain connection to CivetWeb per TLS client. Returns -1 on failure with nothing
    // left open; on success the caller owns the descriptor.
    int ConnectBackend() {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(backendPort_));
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
        if (fd >= 0) ::close(fd);
        return -1;
    }

    // Runs on its own thread for one client: TLS handshake, backend connection, then copying in
    // both directions until either side ends or fails. If the handshake or the connection fails,
    // it goes straight to the cleanup.
    void Relay(int clientFd) {
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, clientFd);
        int backFd = -1;
        if (SSL_accept(ssl) == 1 && (backFd = ConnectBackend()) >= 0) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                openFds_.push_back(backFd);
                // Stop may have walked openFds_ before backFd was added. Shutting it down here
                // makes the loop below end in that case too, so Stop's join cannot hang on it.
                if (stopping_) ::shutdown(backFd, SHUT_RDWR);
            }
            char buffer[16384];
            for (;;) {
                pollfd fds[2] = {{clientFd, POLLIN, 0}, {backFd, POLLIN, 0}};
                // OpenSSL may already hold decrypted bytes that poll cannot see on the socket, so
                // poll is skipped while some are pending. revents then stays 0 for both sides and
                // this round serves just the client's data.
                if (SSL_pending(ssl) == 0 && ::poll(fds, 2, 1000) < 0) break;
                if (SSL_pending(ssl) > 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                    int n = SSL_read(ssl, buffer, sizeof buffer);
                    if (n <= 0) break;
                    // Without MSG_NOSIGNAL, a backend that has closed its end would raise SIGPIPE
                    // and by default kill the test process.
                    if (::send(backFd, buffer, n, MSG_NOSIGNAL) != n) break;
                }
                if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                    ssize_t n = ::recv(backFd, buffer, sizeof buffer, 0);
                    if (n <= 0 || SSL_write(ssl, buffer, static_cast<int>(n)) <= 0) break;
                }
            }
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        std::lock_guard<std::mutex> lock(mutex_);
        // Removing and closing happen under one lock, so Stop cannot shut down a number that the
        // system has already given to another socket. backFd is still -1 when no backend
        // connection was made.
        for (int fd : {clientFd, backFd}) {
            if (fd < 0) continue;
            openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
            ::close(fd);
        }
    }

    int backendPort_;
    SSL_CTX* ctx_ = nullptr;
    int listenFd_ = -1;
    // Stays 0 unless the listener came up.
    int port_ = 0;
    std::thread acceptor_;
    // Guards stopping_, openFds_ and, while the acceptor runs, connections_.
    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<int> openFds_;
    // Finished threads stay here until Stop joins them.
    std::vector<std::thread> connections_;
};

// ---------------------------------------------------------------- StandInRequest

std::string StandInRequest::Header(const std::string& name) const {
    for (const auto& h : headers) {
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
    }
    return "";
}

// Tells an absent header from one sent with an empty value, which Header() cannot do.
bool StandInRequest::HasHeader(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) {
        return strcasecmp(h.first.c_str(), name.c_str()) == 0;
    });
}

// ---------------------------------------------------------------- StandInContent

StandInContent StandInContent::FromBytes(std::string bytes, int64_t lastModified) {
    // The bytes sit behind a shared pointer that fill captures, so copies of the content, such as
    // the one ServeContent keeps in its handler, share one buffer. fill does no bounds check: the
    // caller must keep offset + len within size.
    auto data = std::make_shared<const std::string>(std::move(bytes));
    StandInContent content;
    content.size = data->size();
    content.lastModified = lastModified;
    content.fill = [data](uint64_t offset, char* out, size_t len) {
        std::memcpy(out, data->data() + offset, len);
    };
    return content;
}

StandInContent StandInContent::Generated(uint64_t size, uint32_t seed, int64_t lastModified) {
    StandInContent content;
    content.size = size;
    content.lastModified = lastModified;
    content.fill = [seed](uint64_t offset, char* out, size_t len) {
        // Every 8-byte word is a mix of its index and the seed, so any range can be made alone.
        for (size_t i = 0; i < len;) {
            uint64_t pos = offset + i;
            uint64_t word = pos / 8;
            uint64_t x = (word + seed) * 0x9E3779B97F4A7C15ull;
            x ^= x >> 29;
            x *= 0xBF58476D1CE4E5B9ull;
            x ^= x >> 32;
            size_t inWord = pos % 8;
            size_t take = std::min<size_t>(8 - inWord, len - i);
            std::memcpy(out + i, reinterpret_cast<const char*>(&x) + inWord, take);
            i += take;
        }
    };
    return content;
}

std::string StandInContent::Bytes() const {
    std::string out(size, '\0');
    // A default-made content has size 0 and an empty fill, and calling an empty std::function
    // throws.
    if (size > 0) fill(0, &out[0], size);
    return out;
}

// ---------------------------------------------------------------- StandInExchange

void StandInExchange::Send(int status, const std::string& body,
                           const std::vector<std::pair<std::string, std::string>>& headers,
                           const std::string& contentType) {
    auto all = headers;
    all.emplace_back("Content-Type", contentType);
    SendHeaders(status, static_cast<int64_t>(body.size()), all);
    // A HEAD answer still announces the body's length but carries no body.
    if (request_.method != "HEAD") Write(body);
}

void StandInExchange::SendHeaders(int status, int64_t contentLength,
                                  const std::vector<std::pair<std::string, std::string>>& headers) {
    // A non-zero status_ is how Dispatch knows that an answer was begun, so it is set before
    // anything is written.
    status_ = status;
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
    for (const auto& h : headers) head += h.first + ": " + h.second + "\r\n";
    if (contentLength >= 0) head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
    // Matches enable_keep_alive "no" in the server's options. It also lets a response without
    // Content-Length end when the connection closes.
    head += "Connection: close\r\n\r\n";
    mg_write(conn_, head.data(), head.size());
}

// mg_write may take fewer bytes than offered, so the loop goes on with the rest. Zero length
// succeeds without writing.
bool StandInExchange::Write(const void* data, size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        int n = mg_write(conn_, p, length);
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Picks one of three answers: 200 with the whole body when there is no usable range, 416 when the
// range starts at or past the end, otherwise 206. The body is then made chunk by chunk through
// fill, so a very large content needs just one buffer.
void StandInExchange::SendContent(const StandInContent& content, const StandInServeOptions& options) {
    std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", content.contentType}, {"Accept-Ranges", "bytes"}};
    std::string lastModified;
    if (content.lastModified >= 0) {
        lastModified = StandInServer::HttpDate(content.lastModified);
        headers.emplace_back("Last-Modified", lastModified);
    }

    uint64_t first = 0;
    uint64_t end = content.size;  // one past the last byte sent
    int status = 200;
    uint64_t rangeFirst = 0, rangeLast = 0;
    bool open = false;
    const std::string range = request_.Header("Range");
    bool useRange = options.honourRange && !range.empty() && ParseRange(range, rangeFirst, rangeLast, open);
    if (useRange && request_.HasHeader("If-Range")) {
        // Only an exact match of the validator allows a partial answer.
        useRange = !lastModified.empty() && request_.Header("If-Range") == lastModified;
    }
    if (useRange) {
        // Empty content lands here for every usable range, since even first 0 is not below size 0.
        if (rangeFirst >= content.size) {
            headers.emplace_back("Content-Range", "bytes */" + std::to_string(content.size));
            SendHeaders(416, 0, headers);
            return;
        }
        first = rangeFirst;
        // rangeLast is inclusive while end is not, and a range running past the content is cut
        // short. For size 1000 and "bytes=900-1999", end is 1000, giving "bytes 900-999/1000" and
        // a Content-Length of 100.
        end = open ? content.size : std::min(rangeLast + 1, content.size);
        status = 206;
        headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                  std::to_string(end - 1) + "/" +
                                                  std::to_string(content.size));
    }
    SendHeaders(status, static_cast<int64_t>(end - first), headers);
    if (request_.method == "HEAD") return;

    std::vector<char> buffer(256 * 1024);
    uint64_t sent = 0;
    for (uint64_t pos = first; pos < end;) {
        // Reached only while body bytes remain, so a stallAfter at or above the length sent has no
        // effect, and 0 stalls right after the headers. On return the client has received less
        // than Content-Length promised, which looks like a broken transfer.
        if (sent >= options.stallAfter) {
            if (options.stallFor.count() > 0) Stall(options.stallFor);
            return;
        }
        size_t len = static_cast<size_t>(std::min<uint64_t>(buffer.size(), end - pos));
        // Cuts the chunk so that the stall falls on the exact byte. With stallAfter 300000 the
        // chunks are 262144 and 37856 bytes.
        len = static_cast<size_t>(std::min<uint64_t>(len, options.stallAfter - sent));
        content.fill(pos, buffer.data(), len);
        if (!Write(buffer.data(), len)) return;
        pos += len;
        sent += len;
    }
}

// Passes the release count taken on arrival, not the current one, so a release made before this
// call still counts.
bool StandInExchange::Stall(std::chrono::milliseconds maxWait) {
    return server_.StallWait(maxWait, arrivedAtRelease_);
}

// ---------------------------------------------------------------- StandInServer

StandInServer::StandInServer() : StandInServer(Options{}) {}

// Does not throw when CivetWeb or the TLS front fails to start; callers check IsRunning(). On a
// failed mg_start, port_ stays 0.
StandInServer::StandInServer(const Options& options) {
    InitCivetWebOnce();
    const bool tls = !options.tlsCertificatePem.empty();
    scheme_ = tls ? "https" : "http";
    // A named string, because opts stores its c_str() pointer and needs it alive until mg_start
    // has read the list.
    const std::string threads = std::to_string(options.threads);
    std::vector<const char*> opts = {"listening_ports", "127.0.0.1:0",
                                     "num_threads", threads.c_str(),
                                     "enable_keep_alive", "no",
                                     "request_timeout_ms", "60000"};
    // mg_start reads name and value pairs up to this null.
    opts.push_back(nullptr);

    mg_callbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    ctx_ = mg_start(&callbacks, this, opts.data());
    if (!ctx_) return;
    // Registered at the root so that requests reach Dispatch, which does its own prefix matching;
    // handlers can thus be added or replaced while the server runs.
    mg_set_request_handler(ctx_, "/", &StandInServer::OnRequest, this);
    mg_server_port ports[4];
    int n = mg_get_server_ports(ctx_, 4, ports);
    if (n > 0) port_ = ports[0].port;
    // Saved before port_ may be replaced by the TLS front's port. Stop needs CivetWeb's own port
    // to wake its listener.
    backendPort_ = port_;
    if (tls) {
        tls_ = std::make_unique<StandInTlsFront>(options.tlsCertificatePem, port_);
        port_ = tls_->Port();
        // Without a working front an https server would have no reachable port, so CivetWeb is
        // stopped too and IsRunning() reports false.
        if (port_ == 0) Stop();
    }
}

StandInServer::~StandInServer() { Stop(); }

// May be called repeatedly: the front ignores a second stop and ctx_ is null after the first.
// stopping_ stays set, so later stalls return at once.
void StandInServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    // Must come before mg_stop, which waits for the workers; a handler blocked in Stall would
    // otherwise hold it up until its own time limit.
    changed_.notify_all();
    if (tls_) tls_->Stop();
    if (ctx_) {
        // CivetWeb's listener notices the stop request only when its poll wakes (every two
        // seconds); connecting to it wakes it at once.
        std::atomic<bool> stopped{false};
        mg_context* ctx = ctx_;
        // mg_stop blocks, so it runs on a helper thread while this one keeps connecting. The
        // helper writes to the local stopped by reference, so it has to be joined before this
        // scope ends.
        std::thread stopper([ctx, &stopped] {
            mg_stop(ctx);
            stopped = true;
        });
        while (!stopped.load()) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<uint16_t>(backendPort_));
            if (fd >= 0) {
                ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        stopper.join();
        ctx_ = nullptr;
    }
}

std::string StandInServer::BaseUrl() const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_);
}

std::string StandInServer::Url(const std::string& path) const { return BaseUrl() + path; }

// A second call with the same prefix replaces the handler. The shared pointer lets a request
// already running the old one finish with it.
void StandInServer::Handle(const std::string& prefix, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[prefix] = std::make_shared<Handler>(std::move(handler));
}

void StandInServer::ServeContent(const std::string& path, StandInContent content,
                                 StandInServeOptions options) {
    Handle(path, [path, content, options](StandInExchange& ex) {
        // Handle matches by prefix, so a handler for "/a.jpg" would also receive "/a.jpg.bak";
        // this turns such paths into 404.
        if (ex.Request().path != path) {
            ex.Send(404, "not found");
            return;
        }
        ex.SendContent(content, options);
    });
}

void StandInServer::ServeBytes(const std::string& path, std::string bytes, int64_t lastModified) {
    ServeContent(path, StandInContent::FromBytes(std::move(bytes), lastModified));
}

void StandInServer::ServeStatus(const std::string& path, int status, std::string body) {
    Handle(path, [status, body](StandInExchange& ex) { ex.Send(status, body); });
}

// Compares the decoded path without its query, so "/a?x=1" and "/a?x=2" both count for "/a".
int StandInServer::RequestCount(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count_if(log_.begin(), log_.end(),
                                          [&](const StandInRequest& r) { return r.path == path; }));
}

int StandInServer::RequestCount(const std::string& path, const std::string& method) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count_if(log_.begin(), log_.end(), [&](const StandInRequest& r) {
        return r.path == path && r.method == method;
    }));
}

// Returns copies, so the result does not change when later requests arrive. An entry whose handler
// was still running keeps responseStatus 0.
std::vector<StandInRequest> StandInServer::Requests(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<StandInRequest> out;
    for (const auto& r : log_) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

int StandInServer::TotalRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(log_.size());
}

int StandInServer::InFlight() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inFlight_;
}

int StandInServer::MaxInFlight() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return maxInFlight_;
}

// Restarts from the current load, not from 0: with three handlers still running, the new maximum
// is already 3.
void StandInServer::ResetMaxInFlight() {
    std::lock_guard<std::mutex> lock(mutex_);
    maxInFlight_ = inFlight_;
}

void StandInServer::ReleaseStalled() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A counter rather than a flag: requests that arrived before see a changed number and
        // wake, while later ones record the new number and stall again with no reset.
        ++releaseGeneration_;
    }
    changed_.notify_all();
}

bool StandInServer::WaitFor(const std::function<bool()>& condition,
                            std::chrono::milliseconds maxWait) const {
    const auto deadline = std::chrono::steady_clock::now() + maxWait;
    // The condition runs without mutex_ held, because it will often call RequestCount or InFlight,
    // which lock that same non-recursive mutex. It is checked before the deadline, so it is tried
    // at least once even with a zero wait.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::unique_lock<std::mutex> lock(mutex_);
        // The short limit covers a notification that arrives between the check and the wait, as
        // well as conditions that do not depend on this server.
        changed_.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
}

bool StandInServer::StallWait(std::chrono::milliseconds maxWait, uint64_t arrivedAtRelease) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before sleeping, so a release or stop that has already happened
    // returns true at once. False means the time ran out.
    return changed_.wait_for(lock, maxWait,
                             [&] { return stopping_ || releaseGeneration_ != arrivedAtRelease; });
}

std::string StandInServer::HttpDate(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // gmtime_r fills a local struct, which matters because handlers on several threads may format
    // dates at once.
    gmtime_r(&t, &tm);
    // HTTP dates need English names, and fixed tables give them whatever the process locale is.
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday],
                  tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

int StandInServer::OnRequest(mg_connection* conn, void* self) {
    return static_cast<StandInServer*>(self)->Dispatch(conn);
}

// Serves one request from start to end on a worker thread. The lock is held for bookkeeping before
// and after the handler but not while it runs, so handlers can overlap, stall and call the
// server's own methods.
int StandInServer::Dispatch(mg_connection* conn) {
    const mg_request_info* info = mg_get_request_info(conn);
    StandInExchange exchange(*this, conn);
    StandInRequest& request = exchange.request_;
    request.method = info->request_method ? info->request_method : "";
    request.path = info->local_uri ? info->local_uri : "";
    request.query = info->query_string ? info->query_string : "";
    for (int i = 0; i < info->num_headers; ++i) {
        request.headers.emplace_back(info->http_headers[i].name ? info->http_headers[i].name : "",
                                     info->http_headers[i].value ? info->http_headers[i].value : "");
    }
    char buffer[8192];
    int n;
    while ((n = mg_read(conn, buffer, sizeof buffer)) > 0) request.body.append(buffer, n);

    std::shared_ptr<Handler> handler;
    size_t logIndex;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The entry is found again by index because other requests may grow log_ meanwhile and
        // move its elements. Entries are not removed, so the index stays valid.
        logIndex = log_.size();
        log_.push_back(request);
        // Counted in flight and released from here on, under one lock: a test
        // that sees it in flight and releases it cannot be too early.
        exchange.arrivedAtRelease_ = releaseGeneration_;
        ++inFlight_;
        maxInFlight_ = std::max(maxInFlight_, inFlight_);
        size_t best = 0;
        for (const auto& entry : handlers_) {
            const std::string& prefix = entry.first;
            // With "/" and "/api/" registered, "/api/x" matches both and the lengths 1 and 5
            // decide for "/api/". Using >= lets an empty prefix match while best is still 0, which
            // makes it a catch-all.
            if (request.path.compare(0, prefix.size(), prefix) == 0 && prefix.size() >= best) {
                best = prefix.size();
                handler = entry.second;
            }
        }
    }
    changed_.notify_all();

    try {
        if (handler) {
            (*handler)(exchange);
        }
        // Covers both a path with no handler and a handler that returned without answering.
        if (exchange.status_ == 0) exchange.Send(404, "not found");
    } catch (const std::exception& e) {
        // Once headers have gone out, a second response would end up inside the first one's body,
        // so a late exception just ends the answer where it stands.
        if (exchange.status_ == 0) exchange.Send(500, e.what());
    }

    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The client may hold the complete answer before this runs, so a test that reads
        // responseStatus or InFlight() right after a download should go through WaitFor.
        log_[logIndex].responseStatus = exchange.status_;
        --inFlight_;
    }
    changed_.notify_all();
    // Non-zero by now, which tells CivetWeb that the request was handled and needs no default
    // processing.
    return exchange.status_;
}

bool MakeSelfSignedPem(const std::string& pemPath) {
    const std::string key = pemPath + ".key";
    const std::string cert = pemPath + ".crt";
    CommandResult r = RunCommand({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                  "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out",
                                  cert, "-days", "2", "-subj", "/CN=localhost", "-addext",
                                  "subjectAltName=DNS:localhost,IP:127.0.0.1"});
    if (r.exitCode != 0) return false;
    std::string pem = ReadFile(key) + ReadFile(cert);
    return !pem.empty() && WriteFile(pemPath, pem);
}

}  // namespace test
}  // namespace ZORVA
