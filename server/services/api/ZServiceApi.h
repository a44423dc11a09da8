#pragma once
// How a caller reaches the services: list them, or call one with a request and
// get the reply back. The server implements it in process (ZServiceNativeApi),
// the front-end over HTTP on the loopback address.
//
// The typed clients of the Account, Meta and Social services are held by this
// base and call back through it; they join it together with those services.
#include <memory>
#include <string>
#include <vector>

#include "services/api/ServiceRequest.h"
#include "services/api/ServiceResponse.h"
#include "services/api/ServiceResult.h"

namespace ZORVA {

class AccountServiceApi;
class MetaServiceApi;
class SocialServiceApi;

class ZServiceApi {
public:
    // Creates the typed clients, bound to this API.
    ZServiceApi();
    virtual ~ZServiceApi();

    ZServiceApi(const ZServiceApi&) = delete;
    ZServiceApi& operator=(const ZServiceApi&) = delete;

    // Fills `list` with the service names (lower case, sorted); the count, or a
    // negative code.
    virtual int ListServices(std::vector<std::string>& list) = 0;
    // Placeholder of the interface; every implementation answers kServiceNotAvailable.
    virtual int NotImplemented(const ServiceRequest& request, ServiceResponse& response) = 0;
    // 0 when the named service answered; `response` then holds its reply body.
    // Any other value is a failure code of the implementation.
    virtual int CallService(const ServiceRequest& request, ServiceResponse& response) = 0;
    // Makes the API usable (finds the server); true when it is.
    virtual bool Connect(int timeoutMs) = 0;

    // The typed clients; owned by this API, valid while it lives.
    AccountServiceApi* GetAccountServiceApi() const { return account_.get(); }
    MetaServiceApi* GetMetaServiceApi() const { return meta_.get(); }
    SocialServiceApi* GetSocialServiceApi() const { return social_.get(); }

protected:
    // Stops the typed clients' workers and waits for them. Every derived API
    // calls it first in its destructor: a worker still calling CallService
    // must not reach a half-destroyed API.
    void StopClients();

private:
    std::shared_ptr<AccountServiceApi> account_;
    std::shared_ptr<MetaServiceApi> meta_;
    std::shared_ptr<SocialServiceApi> social_;
};

}  // namespace ZORVA
