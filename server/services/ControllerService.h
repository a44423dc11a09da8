#pragma once
// The "Controller" service: stops the server and manages the watch folders and
// the pause of the media library's background work. The tray controller and
// the front-end use it. It keeps no state of its own; the importer and the
// media manager protect themselves.
#include "services/ServiceDelegate.h"

namespace ZORVA {

class ZMediaServerApp;

class ControllerService : public ServiceDelegate {
public:
    // `app` is stopped by StopMediaServer; not owned, may be null.
    explicit ControllerService(ZMediaServerApp* app);
    ~ControllerService() override;

protected:
    void RegisterCommands() override;

    // Asks the application to stop; the reply goes out first, the process ends
    // after the main loop has noticed.
    int StopMediaServer(const ServiceRequest& request, ServiceResponse& response);
    // The whole body is {"running": whether the application's main loop runs}.
    int GetMediaServerStatus(const ServiceRequest& request, ServiceResponse& response);
    // "path": an existing folder. kServiceInvalidData without "path";
    // "Invalid path!" for anything but a folder; "status": "error" when the
    // importer refuses it; else the folder's record.
    int AddWatchFolder(const ServiceRequest& request, ServiceResponse& response);
    // The folders not marked "DELETED", as records, in the importer's order.
    int GetWatchFolderList(const ServiceRequest& request, ServiceResponse& response);
    // "path": a watch folder. kServiceInvalidData without a non-empty "path".
    int RemoveWatchFolder(const ServiceRequest& request, ServiceResponse& response);
    // Counted: the work resumes after as many resumes as pauses.
    int PauseBackgroundTasks(const ServiceRequest& request, ServiceResponse& response);
    int ResumeBackgroundTasks(const ServiceRequest& request, ServiceResponse& response);

private:
    ZMediaServerApp* app_;
};

}  // namespace ZORVA
