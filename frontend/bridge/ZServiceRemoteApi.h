#pragma once
// The service API of the front-end: each call is one HTTP request to the media
// server's service interface. One mutex is held for the whole transfer, so the
// threads that share the object send one request at a time.
//
// Base URLs go to http on a loopback host or to https only (sign-in passwords
// travel through here); anything else is refused and the previous URL kept.
// Every request has a connect and a whole-request time limit, so a hung server
// never holds a caller for long.
#include <mutex>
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

private:
    int Call(const ServiceRequest& request, ServiceResponse& response, long requestLimitMs);
    int List(std::vector<std::string>& list, long requestLimitMs);

    std::mutex callMutex;  // held for a whole call
    std::mutex urlMutex;   // guards host and baseUrl (never held during a transfer)
    std::string host;
    std::string baseUrl;
    HttpClient client;
    long connectLimitMs = kConnectLimitMs;
    long requestLimitMs = kRequestLimitMs;
};

}  // namespace ZORVA
