/*
 * Answers two status commands by asking the process-wide managers for their figures at the moment
 * of the call. Both handlers fill JSON objects, hand them to the response and report success;
 * DownloadCount supplies the download figure to both.
 */
#include "services/StatusService.h"

#include "ZNetwork/DownloadManager.h"
#include "library/manager/MediaManager.h"
#include "library/readers/ThumbnailGenerator.h"

namespace ZORVA {

namespace {

int DownloadCount()
{
    DownloadManager* downloads = DownloadManager::GetInstance();
    // Without a download manager the count is 0, so the reply still carries the field.
    return downloads == nullptr ? 0 : downloads->GetTaskCount();
}

}  // namespace

StatusService::StatusService() = default;

StatusService::~StatusService() = default;

StatusService& StatusService::GetInstance()
{
    static StatusService instance;
    return instance;
}

void StatusService::RegisterCommands()
{
    RegisterHandler("GetMediaStatus", &StatusService::GetMediaStatus);
    RegisterHandler("GetAllStatus", &StatusService::GetAllStatus);
}

int StatusService::GetMediaStatus(const ServiceRequest&, ServiceResponse& response)
{
    JsonObject status;
    MediaManager::GetInstance().GetStatus(status);
    status.SetInt("downloading", DownloadCount());
    response.SetData(status);
    response.SetStatus("success");
    return kServiceOk;
}

int StatusService::GetAllStatus(const ServiceRequest&, ServiceResponse& response)
{
    JsonObject media;
    MediaManager::GetInstance().GetStatus(media);
    JsonObject downloads;
    downloads.SetInt("downloading", DownloadCount());
    JsonObject thumbnails;
    ThumbnailGenerator::GetInstance().GetStatus(thumbnails);

    // Each part fills an object of its own before they are joined, so equal key names in two parts
    // cannot overwrite each other.
    JsonObject data;
    data.SetObject("ZMediaManager", media);
    data.SetObject("ZDownloadManager", downloads);
    data.SetObject("ThumbnailGenerator", thumbnails);
    response.SetData(data);
    response.SetStatus("success");
    return kServiceOk;
}

}  // namespace ZORVA
