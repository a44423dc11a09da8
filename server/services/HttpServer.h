#pragma once
// The embedded web server behind the service host (Boost.Beast over Asio).
// Every request goes to the first handler whose pattern matches the whole
// request path; a request no handler takes is answered 404. The server never
// serves files and never lists folders.
//
// Connections are read by events on a couple of I/O threads: no client, idle
// or trickling, holds a thread while its head or body comes. A handler runs
// on one of a small fixed pool of threads only once its request has arrived
// whole (head and body), so a handler never waits for a client.
//
// Before any pattern is tried, a path longer than kMaxPathLength is answered
// 414, a head that cannot be read (malformed, or longer than kMaxHeadBytes)
// 400, and the gate (when set) may refuse the request; the patterns are
// Boost.Regex expressions, whose matcher needs no stack per character.
//
// Reading a request is bounded in time: the listener hands over a connection
// only once its first bytes have come (TCP_DEFER_ACCEPT), and its head must be
// whole within kRequestTimeoutMs of that, else the connection is dropped
// without a reply. A body (with its length or chunked) may pause, but must be
// whole within kBodyTimeoutMs of the request's start, else the handler sees
// Incomplete. A body is read up to kMaxBodyBytes; a longer one is not read
// (TooLarge), and a declared length beyond it is refused from the head alone.
// Every refusal closes the connection at once, unread body and all.
// One request per connection: the reply ends when the connection closes.
// Add handlers before Start.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ZORVA {

// One request's connection, as handlers see it (opaque).
class HttpConnection;

// A request's head, read whole before the gate and the handler see it.
struct HttpRequest {
    std::string method;         // as sent ("GET", "POST", ...)
    std::string path;           // decoded, "." and ".." segments resolved
    std::string query;          // as sent, without the "?"
    bool hasQuery = false;      // the target held a "?"
    long long contentLength = -1;  // -1 when no length was declared
    bool chunked = false;       // the body comes in chunks
    std::string remoteAddress;  // the client's address (dotted IPv4 or IPv6 text)
    int remotePort = 0;
    int serverPort = 0;         // our own end's port
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name (case ignored); null when absent.
    const char* Header(const char* name) const;
    // A body was announced (a positive length or chunks).
    bool DeclaresBody() const { return contentLength > 0 || chunked; }
};

class HttpServer {
public:
    // Writes the whole reply itself (or nothing: the connection then closes
    // without a reply).
    typedef void (*Handler)(HttpConnection* connection, const HttpRequest* request, void* user);
    // Sees every request once its head has come, before any handler is looked
    // up or any body read, on an I/O thread: it must not block. False: the
    // gate has answered (refused) the request itself and no handler runs.
    typedef bool (*Gate)(HttpConnection* connection, const HttpRequest* request, void* user);

    // Longest decoded request path; no path of this system comes near it.
    static constexpr size_t kMaxPathLength = 4096;
    // The most a request head (request line and header lines) may take.
    static constexpr size_t kMaxHeadBytes = 16 * 1024;
    // The most a request body may hold.
    static constexpr size_t kMaxBodyBytes = 1024 * 1024;
    // A head must be whole this long after its connection was handed over.
    static constexpr int kRequestTimeoutMs = 200;
    // A whole request body must arrive within this time after the request began.
    static constexpr int kBodyTimeoutMs = 10000;
    // Threads that read and write connections, and threads that run handlers.
    static constexpr int kIoThreads = 2;
    static constexpr int kHandlerThreads = 8;

    enum class BodyResult {
        Complete,
        TooLarge,    // more than the most the caller (or the server) takes
        Incomplete,  // cut off, or not all there in time
    };

    // Address "127.0.0.1", port 8080.
    HttpServer();
    // Port 0 lets the system choose a free port (GetPort tells which).
    HttpServer(const std::string& address, int port);
    virtual ~HttpServer();

    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // True when the server listens (also when it already did).
    virtual bool Start();
    // Stops listening, drops the connections still being read, lets the
    // running handlers end and their replies go out (briefly), then closes
    // every connection.
    virtual void Stop();
    virtual bool Restart();
    // `pattern` is a regular expression (Perl syntax) matched against the whole
    // decoded path. False for a pattern that does not compile or while the
    // server runs.
    virtual bool AddHandler(const std::string& pattern, Handler handler, void* user);
    // Set before Start; null removes the gate.
    void SetGate(Gate gate, void* user);

    // Used by the next Start.
    void SetListeningPorts(int port);
    void SetAddress(const std::string& address);

    // The current request's body (by Content-Length or chunked), which has
    // already been read; `body` may be null. After anything but Complete the
    // caller refuses the request (RefuseBody).
    static BodyResult ReadBody(HttpConnection* connection, size_t maxBytes, std::string* body);
    // Adds bytes to the reply; false once the connection is refused or gone.
    static bool Write(HttpConnection* connection, const char* data, size_t size);
    // Answers `status` with `text` (in place of anything written so far) and
    // closes the connection without reading further.
    static void Refuse(HttpConnection* connection, int status, const char* text);
    // Refuse with the status that fits a ReadBody result other than Complete.
    static void RefuseBody(HttpConnection* connection, BodyResult result);

    // For the handler of the current request, called on its thread only: a
    // test that turns true once the client has closed its connection (given
    // up waiting), so that long work for nobody can stop. A client that only
    // shuts down its sending side looks the same; no client of ours does.
    static std::function<bool()> ClientGoneCheck(HttpConnection* connection);

    bool IsRunning() const { return running_; }
    // The port the server listens on (the chosen one for port 0); 0 when stopped.
    int GetPort() const { return boundPort_.load(); }

private:
    friend class HttpConnection;
    struct Route;
    class Engine;

    std::string address_;
    int port_;
    bool running_ = false;
    std::atomic<int> boundPort_{0};
    std::vector<std::shared_ptr<Route>> routes_;
    Gate gate_ = nullptr;
    void* gateUser_ = nullptr;
    std::unique_ptr<Engine> engine_;
};

}  // namespace ZORVA
