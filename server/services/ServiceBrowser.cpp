/*
 * Answers which services the host has and which commands one of them accepts. Both handlers
 * collect names into a vector, from the host's service list or from the service found there, and
 * SuccessBody wraps them in the reply. RegisterCommands binds the handlers for the dispatch in
 * ServiceDelegate.
 */
#include "services/ServiceBrowser.h"

#include <string>
#include <vector>

#include "services/ZService.h"

namespace ZORVA {

namespace {

JsonObject SuccessBody(const std::vector<std::string>& names)
{
    JsonArray data;
    for (const auto& name : names)
        data.AppendString(name);
    JsonObject body;
    body.SetBool("success", true);
    body.SetArray("data", data);
    return body;
}

}  // namespace

ServiceBrowser::ServiceBrowser(ZService* host) : ServiceDelegate(host) {}

ServiceBrowser::~ServiceBrowser() = default;

void ServiceBrowser::RegisterCommands()
{
    RegisterHandler("BrowseServices", &ServiceBrowser::BrowseServices);
    RegisterHandler("BrowseCommands", &ServiceBrowser::BrowseCommands);
}

int ServiceBrowser::BrowseServices(const ServiceRequest&, ServiceResponse& response)
{
    if (GetHost() == nullptr)
        return kServiceNotAvailable;
    std::vector<std::string> names;
    GetHost()->ListServices(names);
    response.body = SuccessBody(names);
    return kServiceOk;
}

int ServiceBrowser::BrowseCommands(const ServiceRequest& request, ServiceResponse& response)
{
    std::string name;
    // The name is read before the host is looked at, so a request without one gets
    // kServiceInvalidCallback even when there is no host.
    if (!request.data.GetString("serviceName", name)) {
        response.SetError("Invalid request");
        return kServiceInvalidCallback;
    }
    if (GetHost() == nullptr)
        return kServiceNotAvailable;
    ServiceDelegate* service = GetHost()->FindService(name);
    if (service == nullptr) {
        response.SetError("Service not found");
        return kServiceOk;
    }
    std::vector<std::string> commands;
    // ServiceDelegate's ListCommands gives the lower-cased table keys, so BrowseServices appears
    // as "browseservices".
    service->ListCommands(commands);
    response.body = SuccessBody(commands);
    return kServiceOk;
}

}  // namespace ZORVA
