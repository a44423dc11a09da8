#pragma once
// The "Browser" service: which services the host offers and which commands a
// service knows. The host creates and owns it. The server's single-instance probe
// looks for "\"success\": true" in the BrowseServices reply.
#include "services/ServiceDelegate.h"

namespace ZORVA {

class ServiceBrowser : public ServiceDelegate {
public:
    explicit ServiceBrowser(ZService* host);
    ~ServiceBrowser() override;

protected:
    void RegisterCommands() override;

    // The whole body becomes {"success": true, "data": [service names]}.
    int BrowseServices(const ServiceRequest& request, ServiceResponse& response);
    // "serviceName": the body becomes {"success": true, "data": [command names]};
    // "Service not found" (0) for an unknown service; "Invalid request" (-1)
    // without a name.
    int BrowseCommands(const ServiceRequest& request, ServiceResponse& response);
};

}  // namespace ZORVA
