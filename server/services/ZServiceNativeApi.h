#pragma once
// The service API inside the server: calls go straight to the services of the
// host, on the caller's thread, without HTTP. The caller gets the handler's own
// envelope and result code (the HTTP host's replacement of error texts does not
// happen here). The host must outlive the API.
#include <string>
#include <vector>

#include "services/api/ZServiceApi.h"

namespace ZORVA {

class ZService;

class ZServiceNativeApi : public ZServiceApi {
public:
    // `host` may be null: every call then gives kServiceNotAvailable.
    explicit ZServiceNativeApi(ZService* host);
    ~ZServiceNativeApi() override;

    // kServiceNotAvailable without a host, else the number of services.
    int ListServices(std::vector<std::string>& list) override;
    int NotImplemented(const ServiceRequest& request, ServiceResponse& response) override;
    // kServiceNotAvailable without a host; kServiceNotFound (response untouched)
    // for an unknown service; otherwise the service's HandleRequest result.
    int CallService(const ServiceRequest& request, ServiceResponse& response) override;
    // Nothing to connect: true.
    bool Connect(int timeoutMs) override;

    ZService* GetHost() const { return host_; }

private:
    ZService* host_;
};

}  // namespace ZORVA
