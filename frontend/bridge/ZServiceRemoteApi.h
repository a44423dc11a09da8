#pragma once
// The service API of the front-end: each call is one HTTP request to the media
// server's service interface, on a transfer of its own. The threads that share
// the object (the UI thread, the metadata and request workers, the social
// client) never wait for one another: a status asked for on the UI thread is
// not held up behind a long listing of the metadata worker.
//
// Base URLs go to http on a loopback host or to https only (sign-in passwords
// travel through here); anything else is refused and the previous URL kept.
// Every request has a connect and a whole-request time limit, so a hung server
// never holds a caller for long; a thread may shorten the limit of its own
// requests (ShortLimit: the UI thread, whose frames wait).
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ZNetwork/HttpClient.h"
#include "services/api/ZServiceApi.h"

namespace ZORVA {

class ZServiceRemoteApi : public ZServiceApi {
public:
    static constexpr long kConnectLimitMs = 2000;
    static constexpr long kRequestLimitMs = 10000;
    // Codes besides HttpClient's -100 (failed transfer) and -101 (GET status not 200).
    static constexpr int kInvalidRequest = -1;
    static constexpr int kBrowserRefused = -202;

    // The server of this data home on the loopback address (ServerEndpoint).
    ZServiceRemoteApi();
    explicit ZServiceRemoteApi(const std::string& baseUrl);
    ~ZServiceRemoteApi() override;

    // Takes the URL (a "/" appended when missing) when it is allowed; false
    // with an ERROR otherwise.
    bool SetBaseUrl(const std::string& url);
    // The server's configured port on that host.
    bool SetHost(const std::string& host);
    std::string GetBaseUrl();
    std::string GetHost();

    // Time limits of the requests to come.
    void SetTimeLimits(long connectMs, long requestMs);

    // base URL + service + "/" + command; for GET the data as form text after "?".
    std::string BuildUrl(const ServiceRequest& request);

    // The number of services found, or a negative code.
    int ListServices(std::vector<std::string>& list) override;
    int NotImplemented(const ServiceRequest& request, ServiceResponse& response) override;
    int CallService(const ServiceRequest& request, ServiceResponse& response) override;
    // Looks for the server on 127.0.0.1; `timeoutMs` > 0 limits the probe.
    bool Connect(int timeoutMs) override;

    // Ends the transfers running now and fails those that follow, until Resume
    // (for a quick shutdown).
    void Abort();
    void Resume();
    // Transfers running now, of any thread.
    size_t TransfersInProgress();

    // While one lives, the requests its thread makes (of any API object) have
    // ended within `limitMs` of its making, all of them together: one that
    // would start later fails at once (-100). An enclosing shorter limit
    // stays. For a thread whose frames wait on its requests.
    class ShortLimit {
    public:
        explicit ShortLimit(long limitMs);
        ~ShortLimit();
        ShortLimit(const ShortLimit&) = delete;
        ShortLimit& operator=(const ShortLimit&) = delete;

    private:
        std::chrono::steady_clock::time_point saved;
    };

private:
    int Call(const ServiceRequest& request, ServiceResponse& response, long requestLimitMs);
    int List(std::vector<std::string>& list, long requestLimitMs);

    std::mutex stateMutex;  // guards the fields below (never held during a transfer)
    std::string host;
    std::string baseUrl;
    long connectLimitMs = kConnectLimitMs;
    long requestLimitMs = kRequestLimitMs;
    bool aborting = false;
    std::set<HttpClient*> running;  // the transfers in progress, for Abort
};

}  // namespace ZORVA
