/*
 * Turns the commands that stop the server, report its state, manage watch folders and pause
 * background work into calls on the application, the watch folder importer and the media manager.
 * RegisterCommands ties each command name to its method, which reads its input from the request
 * and fills the response. The return code tells only whether the request's data was usable: a
 * refusal by the importer or the media manager still returns kServiceOk and is reported in the
 * response instead.
 */
#include "services/ControllerService.h"

#include <string>
#include <vector>

#include "FileSystem.h"
#include "Logger.h"
#include "database/WatchFolderInfo.h"
#include "library/manager/MediaManager.h"
#include "library/import/WatchFolderImporter.h"
#include "platform/LocationType.h"
#include "services/LogText.h"
#include "services/ZMediaServerApp.h"

namespace ZORVA {

ControllerService::ControllerService(ZMediaServerApp* app) : app_(app) {}

ControllerService::~ControllerService() = default;

void ControllerService::RegisterCommands()
{
    RegisterHandler("StopMediaServer", &ControllerService::StopMediaServer);
    RegisterHandler("GetMediaServerStatus", &ControllerService::GetMediaServerStatus);
    RegisterHandler("AddWatchFolder", &ControllerService::AddWatchFolder);
    RegisterHandler("GetWatchFolderList", &ControllerService::GetWatchFolderList);
    RegisterHandler("RemoveWatchFolder", &ControllerService::RemoveWatchFolder);
    RegisterHandler("PauseBackgroundTasks", &ControllerService::PauseBackgroundTasks);
    RegisterHandler("ResumeBackgroundTasks", &ControllerService::ResumeBackgroundTasks);
}

int ControllerService::StopMediaServer(const ServiceRequest&, ServiceResponse& response)
{
    // Without an application there is nothing to stop, and the reply is still "success".
    if (app_ != nullptr)
        app_->Stop();
    response.SetStatus("success");
    return kServiceOk;
}

int ControllerService::GetMediaServerStatus(const ServiceRequest&, ServiceResponse& response)
{
    JsonObject body;
    // The null test comes first, so a service without an application reports false.
    body.SetBool("running", app_ != nullptr && app_->IsRunning());
    response.body = body;
    return kServiceOk;
}

int ControllerService::AddWatchFolder(const ServiceRequest& request, ServiceResponse& response)
{
    std::string path;
    // Only a missing "path" ends here; an empty one goes on to the checks below and gets "Invalid
    // path!".
    if (!request.data.GetString("path", path))
        return kServiceInvalidData;
    // Only absolute paths (a relative one would name a folder of the server's
    // own), never the whole machine, never a kernel pseudo file system.
    if (path.empty() || path[0] != '/' || !IsValidDirectory(path) ||
        WatchFolderImporter::NormalizeFolderPath(path) == "/" || LocationType::IsOnPseudoFileSystem(path)) {
        response.SetError("Invalid path!");
        return kServiceOk;
    }
    WatchFolderImporter& importer = WatchFolderImporter::GetInstance();
    if (!importer.AddWatchFolder(path)) {
        response.SetStatus("error");
        return kServiceOk;
    }
    // The record is read back from the importer, so the reply shows what it holds. If the folder
    // is gone again by then, the reply is "error" although the add succeeded.
    WatchFolderInfo info;
    if (!importer.GetWatchFolder(path, info)) {
        response.SetStatus("error");
        return kServiceOk;
    }
    response.SetData(info.ToJsonObject());
    response.SetStatus("success");
    return kServiceOk;
}

int ControllerService::GetWatchFolderList(const ServiceRequest&, ServiceResponse& response)
{
    std::vector<WatchFolderInfo> folders;
    WatchFolderImporter::GetInstance().GetWatchFolders(folders);
    JsonArray list;
    for (const WatchFolderInfo& folder : folders) {
        // With three folders, one of them marked deleted, the reply lists two; with none left it
        // is an empty array and still "success".
        if (folder.status != WatchFolderImporter::kDeleted)
            list.Append(folder.ToJsonObject());
    }
    response.SetStatus("success");
    response.SetDataArray(list);
    return kServiceOk;
}

int ControllerService::RemoveWatchFolder(const ServiceRequest& request, ServiceResponse& response)
{
    std::string path;
    if (!request.data.GetString("path", path) || path.empty())
        return kServiceInvalidData;
    // The path is not checked against the disk here, so a folder that has since vanished still
    // reaches the importer.
    if (!WatchFolderImporter::GetInstance().RemoveWatchFolder(path)) {
        response.SetError("Cannot remove watch folder!");
        return kServiceOk;
    }
    Logger::Instance().Log(LogLevelLog, " ... Watchfolder %s is removed!", LogText(path).c_str());
    response.SetStatus("success");
    return kServiceOk;
}

int ControllerService::PauseBackgroundTasks(const ServiceRequest&, ServiceResponse& response)
{
    if (!MediaManager::GetInstance().PauseBackgroundTasks())
        response.SetError("Cannot pause background tasks!");
    else
        response.SetStatus("success");
    return kServiceOk;
}

int ControllerService::ResumeBackgroundTasks(const ServiceRequest&, ServiceResponse& response)
{
    // Nothing about the caller is passed on, so one client's resume can offset another client's
    // pause.
    if (!MediaManager::GetInstance().ResumeBackgroundTasks())
        response.SetError("Cannot resume background tasks!");
    else
        response.SetStatus("success");
    return kServiceOk;
}

}  // namespace ZORVA
