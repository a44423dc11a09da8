#pragma once
// The embedded web server (CivetWeb) behind the service host. Every request goes
// to the first handler whose pattern matches the whole request path; a request no
// handler takes is answered 404. The server never serves files and never lists
// folders, whatever the options say.
//
// Before any pattern is tried, a path longer than kMaxPathLength is answered
// 414 and the gate (when set) may refuse the request; the patterns themselves
// are Boost.Regex expressions, whose matcher needs no stack per character.
//
// Reading a request is bounded in time: the head by CivetWeb
// ("request_timeout_ms"), a body by ReadBody, which also lets only a quarter of
// the connection threads wait for bodies that do not arrive in one piece, so
// that trickling clients cannot hold every thread while a real client waits.
// The listener hands over a connection only once its first bytes have come
// (TCP_DEFER_ACCEPT), so a client that sends its head at once has all of it
// there when a thread takes it; a head that is still incomplete after the
// short head time is dropped, and a few threads serve many idle clients.
// A body sent with its length may pause; a chunked one may not pause longer
// than the head time (CivetWeb ends it while it reads a chunk's size).
// A body a handler leaves unread is drained under the same rules before the
// connection closes, and every refusal closes the connection at once, unread
// body and all. How many requests a handler serves at once is its own affair.
// Add handlers before Start.
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct mg_context;
struct mg_connection;
struct mg_request_info;

namespace ZORVA {

class HttpServer {
public:
    // Writes the whole reply itself (or nothing: the connection then closes
    // without a reply).
    typedef void (*Handler)(mg_connection* connection, const mg_request_info* request, void* user);
    // Sees every request before any handler is looked up. False: the gate has
    // answered (refused) the request itself and no handler runs.
    typedef bool (*Gate)(mg_connection* connection, const mg_request_info* request, void* user);

    // Longest decoded request path; no path of this system comes near it.
    static constexpr size_t kMaxPathLength = 4096;
    static constexpr int kConnectionThreads = 16;
    // CivetWeb's wait for the rest of a head, and for each read of a body
    // that finds nothing there (ReadBody waits on past it, up to its deadline).
    static constexpr int kRequestTimeoutMs = 200;
    // A whole request body must arrive within this time after its head; one
    // still arriving this long after its first read needs a slow body turn.
    static constexpr int kBodyTimeoutMs = 10000;
    static constexpr int kFreeBodyReadMs = 200;

    enum class BodyResult {
        Complete,
        TooLarge,    // more than the most the caller takes
        Incomplete,  // cut off, or not all there in time
        Busy,        // it trickles while as many slow bodies as allowed are read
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
    // Stops listening and waits for the running handlers to end.
    virtual void Stop();
    virtual bool Restart();
    // `pattern` is a regular expression (Perl syntax) matched against the whole
    // decoded path. False for a pattern that does not compile or while the
    // server runs.
    virtual bool AddHandler(const std::string& pattern, Handler handler, void* user);
    // Set before Start; null removes the gate.
    void SetGate(Gate gate, void* user);

    // CivetWeb options, used by the next Start. "listening_ports" follows
    // SetAddress and SetListeningPorts.
    void SetOption(const std::string& name, const std::string& value);
    std::string GetOption(const std::string& name) const;
    void SetListeningPorts(int port);
    void SetAddress(const std::string& address);

    // Reads the rest of the current request's body (by Content-Length or
    // chunked) on the thread that handles the request; `body` may be null to
    // drop it. Whatever the result, the body counts as read: after anything
    // but Complete the caller refuses the request (Refuse, which closes the
    // connection).
    static BodyResult ReadBody(mg_connection* connection, size_t maxBytes, std::string* body);
    // Answers `status` with `text` and closes the connection without reading
    // further.
    static void Refuse(mg_connection* connection, int status, const char* text);
    // Refuse with the status that fits a ReadBody result other than Complete.
    static void RefuseBody(mg_connection* connection, BodyResult result);

    // For the handler of the current request: a test that turns true once
    // the client has closed its connection (given up waiting), so that long
    // work for nobody can stop. Cheap after its first call. A client that
    // only shuts down its sending side after the request looks the same (no
    // program of this system does; curl and browsers do not).
    static std::function<bool()> ClientGoneCheck(mg_connection* connection);

    bool IsRunning() const { return context_ != nullptr; }
    // The port the server listens on (the chosen one for port 0); 0 when stopped.
    int GetPort() const { return boundPort_.load(); }

private:
    struct Route;

    static int OnBeginRequest(mg_connection* connection);
    static int OnLogMessage(const mg_connection* connection, const char* message);
    void Dispatch(mg_connection* connection);
    // Drops a body the handler did not read; false when it was refused.
    bool DrainBody(mg_connection* connection);
    bool TakeSlowBodyTurn();
    void ReturnSlowBodyTurn();
    void UpdateListeningPorts();

    std::string address_;
    int port_;
    mg_context* context_ = nullptr;
    std::atomic<int> boundPort_{0};
    std::atomic<int> listener_{-1};  // CivetWeb's listening socket, when found
    std::map<std::string, std::string> options_;
    std::vector<std::shared_ptr<Route>> routes_;
    std::atomic<int> slowBodies_{0};
    int maxSlowBodies_ = 1;
    Gate gate_ = nullptr;
    void* gateUser_ = nullptr;
};

}  // namespace ZORVA
