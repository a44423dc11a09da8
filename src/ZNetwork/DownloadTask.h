#pragma once
// One file to fetch, carried through the download manager, the HTTP client and
// the task files.
#include <map>
#include <string>

#include "ZNetwork/RemoteFileInfo.h"

namespace ZORVA {

enum DownloadStatus {
    kDownloadNew = 100,          // not handed to the manager yet
    kDownloadCompleted = 101,    // the target file exists
    kDownloadFailed = 102,
    kDownloadQueued = 105,       // waiting in the manager's queue
    kDownloadRunning = 106,      // being downloaded
};

extern const char* const kDefaultUserAgent;

class DownloadTask {
public:
    DownloadTask();

    std::string iUrl;
    std::string iFileName;        // inside iFolder; the manager derives one when empty
    std::string iFolder;          // "" or "." is the current working folder
    std::string iUserAgent;
    std::string iReferer;
    std::string iUserName;        // sent over https only
    std::string iPassword;        // memory only, never written to the task files
    int iConnectTimeout;          // seconds; 0 keeps the client's default
    int iTimeout;                 // whole transfer, seconds; 0 or less means none
    // Queued without looking at earlier tasks and without a probe; the transfer
    // replaces a target that already exists.
    bool iForceDownload;
    bool iPrepareOnly;            // AddTask only resolves folder, file name and paths
    bool iReuseExisting;          // AddTask answers a known URL with the earlier task
    int iPriority;                // carried and stored; the queue does not order by it
    int iTaskId;                  // 0 until queued
    int iStatus;                  // DownloadStatus
    std::string iTempName;        // ".zv_tmp_" + file name
    std::string iLocalPath;       // the file the task produces
    std::string iTargetPath;      // folder joined with the file name
    RemoteFileInfo iRemoteInfo;   // result of the last probe of the URL
    std::map<std::string, std::string> iPostFields;  // non-empty: POST these, form-encoded
};

}  // namespace ZORVA
