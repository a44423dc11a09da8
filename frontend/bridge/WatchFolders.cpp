#include "frontend/bridge/WatchFolders.h"

#include <algorithm>
#include <climits>

#include "FileSystem.h"
#include "JsonValue.h"
#include "Logger.h"
#include "database/WatchFolderInfo.h"
#include "frontend/bridge/ServiceRequests.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/common/UIScriptInterface.h"
#include "frontend/common/UserInterface.h"
#include "frontend/common/WindowInterface.h"

namespace ZORVA {

namespace {

UIScriptInterface* Script() {
    FrontEndContext* context = FrontEndContext::Instance();
    UserInterface* ui = context ? context->GetUI() : nullptr;
    UIScriptInterface* script = ui ? ui->GetScriptInterface() : nullptr;
    if (!script) Logger::Instance().Log(LogLevelError, "No script interface to answer the UI with");
    return script;
}

void ShowError(const std::string& text) {
    if (UIScriptInterface* script = Script()) script->DisplayError(text, true, false);
}

void ReturnBool(bool value) {
    if (UIScriptInterface* script = Script()) script->SetReturnBool(value);
}

// Counts of the server added without overflowing.
int Sum(int a, int b) {
    const long long sum = static_cast<long long>(a) + b;
    return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, sum)));
}

}  // namespace

const char* WatchFolders::LocationRefusal(int locationKind) {
    switch (locationKind) {
        case kLocationRemovable:
        case kLocationFixed:
        case kLocationNetwork: return nullptr;
        case kLocationOptical: return "Oops! ZORVA can't import disks yet.";
        default: return "Oops! ZORVA can't watch this folder.";
    }
}

bool WatchFolders::GetWatchFolderList(std::vector<WatchFolderInfo>& folders) {
    JsonValue reply;
    if (!SendControllerRequest(kGetWatchFolderList, nullptr, &reply) || !reply.IsArray()) return false;
    const JsonArray list = JsonArray::FromValue(reply);
    for (size_t i = 0; i < list.Size(); ++i) {
        JsonObject entry;
        WatchFolderInfo folder;
        if (!list.GetObject(i, entry) || !entry.GetString("path", folder.path) ||
            !entry.GetString("status", folder.status)) {
            continue;
        }
        Logger::Instance().Log(LogLevelLog, "Added watchfolder '%s (%s)'", folder.path.c_str(), folder.status.c_str());
        folders.push_back(folder);
    }
    return true;
}

void WatchFolders::GetAllWatchFolders(UserData* callback) {
    std::vector<WatchFolderInfo> folders;
    if (!GetWatchFolderList(folders)) {
        Logger::Instance().Log(LogLevelWarn, "Unable to retrieve watch folders! None there?");
    }
    if (UIScriptInterface* script = Script()) script->SetWatchFolders(callback, folders);
}

bool WatchFolders::HasWatchFolders() {
    std::vector<WatchFolderInfo> folders;
    return GetWatchFolderList(folders) && !folders.empty();
}

void WatchFolders::OnAddWatchfolder(UserData* callback) {
    FrontEndContext* context = FrontEndContext::Instance();
    WindowInterface* window = context ? context->GetWindow() : nullptr;
    std::string path;
    if (!window) {
        Logger::Instance().Log(LogLevelError, "No main window to ask for a watch folder");
        return;
    }
    if (!window->BrowseForFolder(path)) return;
    Logger::Instance().Log(LogLevelLog, "WatchFolders::OnAddWatchfolder(%s)", path.c_str());

    if (const char* refusal = LocationRefusal(GetLocationType(path))) {
        Logger::Instance().Log(LogLevelLog, "%s", refusal);
        ShowError(refusal);
        return;
    }
    std::vector<WatchFolderInfo> folders;
    if (GetWatchFolderList(folders)) {
        for (const WatchFolderInfo& folder : folders) {
            if (folder.path == path) {
                ShowError("This folder is already watched by ZORVA.");
                return;
            }
        }
        JsonObject params;
        params.SetString("path", path);
        JsonValue reply;
        if (SendControllerRequest(kAddWatchFolder, &params, &reply) && reply.IsObject()) {
            std::string added;
            if (JsonObject::FromValue(reply).GetString("path", added)) {
                if (UIScriptInterface* script = Script()) script->NotifyWatchFolderAdded(callback, added);
                return;
            }
        }
    }
    ShowError("Failed to add watch folder.");
}

void WatchFolders::OnDeleteWatchfolder(const std::string& path) {
    Logger::Instance().Log(LogLevelLog, "WatchFolders::OnDeleteWatchfolder('%s')", path.c_str());
    JsonObject params;
    params.SetString("path", path);
    if (!SendControllerRequest(kRemoveWatchFolder, &params, nullptr)) {
        ReturnBool(false);
        ShowError("Failed to delete watch folder.");
        return;
    }
    ReturnBool(true);
    Logger::Instance().Log(LogLevelLog, "Successfully deleted watch folder '%s'", path.c_str());
}

void WatchFolders::GetMediaStatus() {
    JsonValue reply;
    if (!SendServiceRequest("Status", "GET", "GetMediaStatus", nullptr, &reply)) {
        Logger::Instance().Log(LogLevelError, "Service request 'GetMediaStatus' failed.");
        ReturnBool(false);
        return;
    }
    const JsonObject data = JsonObject::FromValue(reply);
    JsonObject counts;
    if (!reply.IsObject() || !data.GetObject("counts", counts)) {
        Logger::Instance().Log(LogLevelError, "Failed to get counts from media status");
        ReturnBool(false);
        return;
    }
    int imported = 0, searching = 0, unknown = 0, invalid = 0, ready = 0, downloading = 0;
    if (!counts.GetInt("imported", imported) || !counts.GetInt("searching", searching) ||
        !counts.GetInt("unknown", unknown) || !counts.GetInt("invalid", invalid) || !counts.GetInt("ready", ready) ||
        !data.GetInt("downloading", downloading)) {
        Logger::Instance().Log(LogLevelWarn, "Failed to get number of items from media status");
        ReturnBool(false);
        return;
    }
    if (UIScriptInterface* script = Script()) {
        script->SetMediaStatus(ready, Sum(searching, imported), Sum(unknown, invalid), downloading);
        script->SetReturnBool(true);
    }
}

}  // namespace ZORVA
