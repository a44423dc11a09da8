#pragma once
// The "Status" service: progress figures of the media library, the download
// manager and the thumbnail generator, which the front-end polls. It keeps no
// state; each part it reads protects itself.
#include "services/ServiceDelegate.h"

namespace ZORVA {

class StatusService : public ServiceDelegate {
public:
    StatusService();
    ~StatusService() override;

    // The process-wide service registered by the server application.
    static StatusService& GetInstance();

protected:
    void RegisterCommands() override;

    // "data": the media manager's status with the int "downloading" (waiting and
    // running downloads) added; then "status": "success".
    int GetMediaStatus(const ServiceRequest& request, ServiceResponse& response);
    // "data": {"ZMediaManager": status, "ZDownloadManager": {"downloading": n},
    // "ThumbnailGenerator": {"num_threads", "num_tasks"}}; then "status": "success".
    int GetAllStatus(const ServiceRequest& request, ServiceResponse& response);
};

}  // namespace ZORVA
