#pragma once
// A small HTTP (or HTTPS) server on 127.0.0.1 for tests that need a real peer:
// it plays online services, file hosts and misbehaving servers. Built on CivetWeb.
//
//   StandInServer server;                       // listens on a free loopback port
//   server.ServeBytes("/a.jpg", "JPEGDATA", 1700000000);
//   server.Handle("/api/", [](StandInExchange& ex) {
//       ex.Send(404, "no such item");
//   });
//   std::string url = server.Url("/a.jpg");     // "http://127.0.0.1:PORT/a.jpg"
//   ... server.RequestCount("/a.jpg") ...
//
// Handlers run on CivetWeb's worker threads, several at once.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct mg_context;
struct mg_connection;

namespace ZORVA {
namespace test {

// One received request as the handler (and later the test) sees it.
struct StandInRequest {
    std::string method;                              // "GET", "HEAD", "POST", ...
    std::string path;                                // decoded path, no query
    std::string query;                               // raw query string, "" when none
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;                                // request body (read before the handler runs)
    int responseStatus = 0;                          // what the handler answered (0 while running)

    // Value of the first header of that name (case-insensitive), "" when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

// A body the server can serve in ranges without holding it in memory:
// `fill` writes `len` bytes starting at `offset` into `out`.
struct StandInContent {
    uint64_t size = 0;
    std::function<void(uint64_t offset, char* out, size_t len)> fill;
    std::string contentType = "application/octet-stream";
    int64_t lastModified = -1;  // seconds since 1970; -1 sends no Last-Modified

    static StandInContent FromBytes(std::string bytes, int64_t lastModified = -1);
    // Deterministic pseudo-random bytes, byte i depends only on (seed, i).
    static StandInContent Generated(uint64_t size, uint32_t seed = 1, int64_t lastModified = -1);
    // The whole body as a string (for small contents, to compare with downloads).
    std::string Bytes() const;
};

struct StandInServeOptions {
    bool honourRange = true;                  // false: answer a Range request with the whole body (200)
    uint64_t stallAfter = UINT64_MAX;         // stop sending after this many body bytes and stall,
    std::chrono::milliseconds stallFor{30000};  // then close the connection after this long
};

class StandInServer;
class StandInTlsFront;

// The request plus the means to answer it. Answer once: Send, or SendHeaders then Write.
class StandInExchange {
public:
    const StandInRequest& Request() const { return request_; }

    // A whole response with Content-Length and Connection: close.
    void Send(int status, const std::string& body,
              const std::vector<std::pair<std::string, std::string>>& headers = {},
              const std::string& contentType = "text/plain");
    // Status line and headers; contentLength < 0 sends none (the body then ends when the
    // connection closes).
    void SendHeaders(int status, int64_t contentLength,
                     const std::vector<std::pair<std::string, std::string>>& headers = {});
    // Body bytes after SendHeaders; false when the client has gone.
    bool Write(const void* data, size_t length);
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }

    // Serves the content honouring HEAD, Range ("bytes=N-" and "bytes=N-M"), If-Range
    // (exact Last-Modified date) and Last-Modified, as a file server does.
    void SendContent(const StandInContent& content, const StandInServeOptions& options = {});

    // Blocks until the server stops, StandInServer::ReleaseStalled has been called since
    // the request arrived (a release while the handler is still on its way here counts),
    // or the time runs out. Returns true when released (not timed out).
    bool Stall(std::chrono::milliseconds maxWait = std::chrono::seconds(30));

    int Status() const { return status_; }

private:
    friend class StandInServer;
class StandInTlsFront;
    StandInExchange(StandInServer& server, mg_connection* conn) : server_(server), conn_(conn) {}

    StandInServer& server_;
    mg_connection* conn_;
    uint64_t arrivedAtRelease_ = 0;  // the server's release count when the request arrived
    StandInRequest request_;
    int status_ = 0;
};

class StandInServer {
public:
    using Handler = std::function<void(StandInExchange&)>;

    struct Options {
        // HTTPS with this PEM file holding the certificate and its private key. (TLS is
        // terminated in front of CivetWeb: Debian's CivetWeb cannot use OpenSSL 3.)
        std::string tlsCertificatePem;
        int threads = 32;
    };

    StandInServer();  // plain HTTP, started at once
    explicit StandInServer(const Options& options);
    ~StandInServer();
    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    // False when CivetWeb could not start (the constructor already tried).
    bool IsRunning() const { return ctx_ != nullptr; }
    // Stops listening, releases stalled handlers and waits for every handler to end.
    void Stop();

    int Port() const { return port_; }
    // "http://127.0.0.1:PORT" (or https).
    std::string BaseUrl() const;
    // BaseUrl() + path; path starts with "/".
    std::string Url(const std::string& path) const;

    // The handler for every path that starts with `prefix`; the longest prefix wins.
    // Paths without a handler get 404.
    void Handle(const std::string& prefix, Handler handler);
    // Exact-path helpers built on Handle.
    void ServeContent(const std::string& path, StandInContent content, StandInServeOptions options = {});
    void ServeBytes(const std::string& path, std::string bytes, int64_t lastModified = -1);
    void ServeStatus(const std::string& path, int status, std::string body);

    // Requests received so far (recorded before the handler runs).
    int RequestCount(const std::string& path) const;
    int RequestCount(const std::string& path, const std::string& method) const;
    std::vector<StandInRequest> Requests(const std::string& path) const;
    int TotalRequests() const;

    // Handlers running now, and the most that ran at once since the last reset.
    int InFlight() const;
    int MaxInFlight() const;
    void ResetMaxInFlight();

    // Wakes every handler blocked in StandInExchange::Stall.
    void ReleaseStalled();
    // Waits until `condition` holds (checked whenever a request starts or ends, and every
    // 10 ms); false on time-out.
    bool WaitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds maxWait = std::chrono::seconds(10)) const;

    // Formats seconds since 1970 as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT").
    static std::string HttpDate(int64_t seconds);

private:
    friend class StandInExchange;
    static int OnRequest(mg_connection* conn, void* self);
    int Dispatch(mg_connection* conn);
    bool StallWait(std::chrono::milliseconds maxWait, uint64_t arrivedAtRelease);

    std::string scheme_ = "http";
    std::unique_ptr<StandInTlsFront> tls_;
    mg_context* ctx_ = nullptr;
    int port_ = 0;
    int backendPort_ = 0;  // CivetWeb's own port (the TLS front relays to it)

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, std::shared_ptr<Handler>> handlers_;
    std::vector<StandInRequest> log_;
    int inFlight_ = 0;
    int maxInFlight_ = 0;
    uint64_t releaseGeneration_ = 0;
    bool stopping_ = false;
};

// Writes a self-signed certificate for "localhost"/127.0.0.1 and its key into one PEM file
// at `pemPath` with the openssl tool. False when the tool failed.
bool MakeSelfSignedPem(const std::string& pemPath);

}  // namespace test
}  // namespace ZORVA
