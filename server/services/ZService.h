#pragma once
// The service host: a table of named services and the HTTP listener that serves
// them as JSON under http://127.0.0.1:<port>/zorva/<Service>/<Command>.
//
//   ZService host;
//   host.AddService("Status", &statusService);   // before Init, in any order
//   if (!host.Init("127.0.0.1", port)) ...        // starts every service, then listens
//   ...
//   host.Stop();                                  // stops listening, then the services
//
// The host adds the "Browser" service itself. Services are not owned (except
// Browser) and must outlive the host's Stop.
//
// Wire format: GET parameters come from the query string (all values strings),
// a POST body is a JSON object (at most 1 MiB, else 413; one that does not
// arrive whole within the time limit gets 408), DELETE carries no data;
// other methods and a POST without a positive Content-Length get no reply.
// At most five service calls run at once. The reply is always HTTP 200
// with "Content-Type: text/javascript" and the reply body's JSON text, ended by
// closing the connection; "jsoncallback" wraps it for JSONP. Requests that a
// browser sends on behalf of a web page, or with a Host other than the loopback
// address and this port, get 403 and reach no service.
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace ZORVA {

class HttpConnection;
class HttpServer;
struct HttpRequest;
class ServiceBrowser;
class ServiceDelegate;
class ServiceRequest;
class ServiceResponse;

class ZService {
public:
    ZService();
    virtual ~ZService();

    ZService(const ZService&) = delete;
    ZService& operator=(const ZService&) = delete;

    // Adds Browser, starts every service (name order) and then the listener on
    // address:port. Only the loopback address "127.0.0.1" is accepted. Port 0
    // lets the system choose (GetPort tells which). False when already
    // initialised or the listener cannot start.
    bool Init(const std::string& address, int port);
    // Init("127.0.0.1", 8898).
    bool InitDefault();

    // Registers a service under its name, trimmed and lower-cased; an existing
    // entry is replaced. False for an empty name, a null delegate, or once the
    // listener runs (a service added then would never be started).
    bool AddService(const std::string& name, ServiceDelegate* delegate);
    // The service of that name (trimmed, case ignored), or null.
    ServiceDelegate* FindService(const std::string& name) const;
    // The service names, lower case, sorted; returns their number.
    int ListServices(std::vector<std::string>& list) const;

    bool StartHttpServer();
    void StopHttpServer();
    // Stops the listener (waiting for running requests), then every service.
    void Stop();

    bool IsInitialized() const { return initialized_.load(); }
    bool IsListening() const { return listening_.load(); }
    const std::string& GetAddress() const { return address_; }
    // The listening port (the chosen one after Init with port 0).
    int GetPort() const { return port_.load(); }

private:
    static bool HttpGate(HttpConnection* connection, const HttpRequest* info, void* user);
    static void HttpHandler(HttpConnection* connection, const HttpRequest* info, void* user);
    // The request may reach a service; otherwise it has been answered 403.
    bool AdmitRequest(HttpConnection* connection, const HttpRequest* info);
    // True when the call had to wait for its turn.
    bool AcquireCallTurn();
    void ReleaseCallTurn();
    void HandleHttpRequest(HttpConnection* connection, const HttpRequest* info);
    bool ParseRequest(HttpConnection* connection, const HttpRequest* info, ServiceRequest& request) const;
    // `allowJsonp` false: plain JSON whatever "jsoncallback" asks.
    static void SendResponse(HttpConnection* connection, const ServiceRequest& request,
                             const ServiceResponse& response, bool allowJsonp = true);
    void StartServices();
    // A copy of the service table, to call the services without the lock.
    std::map<std::string, ServiceDelegate*> Services() const;
    void AbortOutsideCalls();
    void StopServices();

    std::atomic<bool> initialized_{false};
    std::atomic<bool> listening_{false};
    bool servicesStarted_ = false;
    bool handlerAdded_ = false;

    mutable std::shared_mutex servicesMutex_;
    std::map<std::string, ServiceDelegate*> services_;

    std::unique_ptr<HttpServer> http_;
    std::string address_;
    std::atomic<int> port_{8898};
    std::unique_ptr<ServiceBrowser> browser_;

    std::mutex callsMutex_;
    std::condition_variable callsFree_;
    int runningCalls_ = 0;  // guarded by callsMutex_
    // Requests between their parse and their reply, and whether the host is
    // stopping (new requests are then refused); guarded by callsMutex_.
    int requestsInFlight_ = 0;
    bool stopping_ = false;
};

}  // namespace ZORVA
