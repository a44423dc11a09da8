/*
 * Forwards service calls to the host's table on the caller's thread, so a call returns only after
 * the service's handler has returned.
 */
#include "services/ZServiceNativeApi.h"

#include "Logger.h"
#include "services/ServiceDelegate.h"
#include "services/ZService.h"

namespace ZORVA {

ZServiceNativeApi::ZServiceNativeApi(ZService* host) : host_(host) {}

ZServiceNativeApi::~ZServiceNativeApi()
{
    // Virtual calls still reach this class's overrides here; in the base destructor they no longer
    // would.
    StopClients();
}

int ZServiceNativeApi::ListServices(std::vector<std::string>& list)
{
    if (host_ == nullptr)
        return kServiceNotAvailable;
    return host_->ListServices(list);
}

int ZServiceNativeApi::NotImplemented(const ServiceRequest&, ServiceResponse&)
{
    // The same code for whatever request, without consulting the host.
    return kServiceNotAvailable;
}

int ZServiceNativeApi::CallService(const ServiceRequest& request, ServiceResponse& response)
{
    if (host_ == nullptr)
        return kServiceNotAvailable;
    ServiceDelegate* service = host_->FindService(request.service);
    if (service == nullptr) {
        Logger::Instance().Log(LogLevelError, "[ZServiceNativeApi] Service not found\n");
        return kServiceNotFound;
    }
    return service->HandleRequest(request, response);
}

bool ZServiceNativeApi::Connect(int)
{
    return true;
}

}  // namespace ZORVA
