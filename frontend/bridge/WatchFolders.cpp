/*
 * Answers the movie's questions about watch folders and media counts from what the status worker
 * keeps, and sends adds and removals to the server directly. A query reads the kept value, asks
 * the worker for a refresh and, while nothing is known yet, notes what is owed: list callbacks in
 * a queue, the counts as a flag. StatusArrived settles these debts once the worker has an answer,
 * and DropPending forgets them. GetWatchFolderList and ReadMediaStatus make the actual read
 * requests and touch none of this pending state, as the worker runs them too.
 */
#include "frontend/bridge/WatchFolders.h"

#include <algorithm>
#include <climits>

#include "FileSystem.h"
#include "JsonValue.h"
#include "Logger.h"
#include "database/WatchFolderInfo.h"
#include "frontend/bridge/Events.h"
#include "frontend/bridge/ServerStatusWorker.h"
#include "frontend/bridge/ServiceRequests.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/common/UIScriptInterface.h"
#include "frontend/common/UserInterface.h"
#include "frontend/common/WindowInterface.h"

namespace ZORVA {

namespace {

// Each link from the context to the script interface may be null. The result is then null and
// logged, so callers test it and skip their answer.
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

// Asked for before the worker's first answer (UI thread only).
std::vector<UiValue>& PendingListCallbacks() {
    static std::vector<UiValue> callbacks;
    return callbacks;
}
// Set when GetMediaStatus finds nothing known yet. It is a flag and not a count, so several early
// calls are settled by one later SetMediaStatus.
bool statusOwed = false;

ServerStatusWorker* StatusWorker() { return ZServiceApiManager::Instance().Status(); }

// A missing worker or a failed read is only logged: the callback is still answered, so the movie
// is not left waiting.
void AnswerFolders(UserData* callback, ServerStatusWorker* worker) {
    std::vector<WatchFolderInfo> folders;
    if (!worker || !worker->Folders(folders)) {
        Logger::Instance().Log(LogLevelWarn, "Unable to retrieve watch folders! None there?");
    }
    if (UIScriptInterface* script = Script()) script->SetWatchFolders(callback, folders);
}

// Counts of the server added without overflowing.
int Sum(int a, int b) {
    // Added in 64 bits because int overflow is undefined: 2147483647 + 1 gives 2147483647.
    const long long sum = static_cast<long long>(a) + b;
    return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, sum)));
}

}  // namespace

// The texts are literals, so the returned pointer needs no owner. A kind not named here is refused
// by the default case.
const char* WatchFolders::LocationRefusal(int locationKind) {
    switch (locationKind) {
        case kLocationRemovable:
        case kLocationFixed:
        case kLocationNetwork: return nullptr;
        case kLocationOptical: return "Oops! ZORVA can't import disks yet.";
        default: return "Oops! ZORVA can't watch this folder.";
    }
}

// Appends to `folders` without clearing it. Entries lacking a path or a status are skipped, so a
// true result may come with fewer folders than the reply listed.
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

void WatchFolders::GetAllWatchFolders(const UiValue& callback) {
    ServerStatusWorker* worker = StatusWorker();
    // Starts true so that without a worker the callback is answered at once; queued, it would wait
    // for a round that never comes.
    bool known = true;
    if (worker) {
        std::vector<WatchFolderInfo> unused;
        worker->Folders(unused, &known);
        worker->Refresh(ServerStatusWorker::kFolders);
    }
    if (!known) {
        // The value itself is stored, not a holder: StatusArrived builds a holder around it when
        // the answer is delivered.
        PendingListCallbacks().push_back(callback);
        return;
    }
    UiValue copy = callback;
    SimpleRefDataHolder<UiValue> holder(copy);
    AnswerFolders(&holder, worker);
}

// Answers at once from the kept list, so it is also false while no list has been read. The refresh
// serves later calls, not this one.
bool WatchFolders::HasWatchFolders() {
    ServerStatusWorker* worker = StatusWorker();
    if (!worker) return false;
    std::vector<WatchFolderInfo> folders;
    const bool listed = worker->Folders(folders);
    worker->Refresh(ServerStatusWorker::kFolders);
    return listed && !folders.empty();
}

// Goes from the picker through the location check and a duplicate check to the add request. A
// false from the picker ends it silently; a failure of either request, or a reply without a path,
// falls through to the message at the end.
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
    // The duplicate check uses a list fetched from the server now, not the worker's kept one. If
    // it cannot be read, no add is attempted. Paths are compared as exact text.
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
                if (ServerStatusWorker* worker = StatusWorker()) {
                    WatchFolderInfo folder;
                    folder.path = added;
                    JsonObject::FromValue(reply).GetString("status", folder.status);
                    // The worker gets the list fetched before the add together with the new entry,
                    // whose path is the one in the server's reply, not the one picked.
                    worker->FolderAdded(folders, folder);
                }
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
    // Told only after the server has accepted the removal, so a failed request leaves the worker's
    // list as it was.
    if (ServerStatusWorker* worker = StatusWorker()) worker->FolderRemoved(path);
    ReturnBool(true);
    Logger::Instance().Log(LogLevelLog, "Successfully deleted watch folder '%s'", path.c_str());
}

// The caller's counts are written only after all six numbers have been read, so a false result
// leaves them untouched. Five numbers sit in the nested "counts" object; "downloading" stands
// beside it at the top level.
bool WatchFolders::ReadMediaStatus(MediaCounts& result) {
    JsonValue reply;
    if (!SendServiceRequest("Status", "GET", "GetMediaStatus", nullptr, &reply)) {
        Logger::Instance().Log(LogLevelError, "Service request 'GetMediaStatus' failed.");
        return false;
    }
    const JsonObject data = JsonObject::FromValue(reply);
    JsonObject counts;
    if (!reply.IsObject() || !data.GetObject("counts", counts)) {
        Logger::Instance().Log(LogLevelError, "Failed to get counts from media status");
        return false;
    }
    int imported = 0, searching = 0, unknown = 0, invalid = 0, ready = 0, downloading = 0;
    if (!counts.GetInt("imported", imported) || !counts.GetInt("searching", searching) ||
        !counts.GetInt("unknown", unknown) || !counts.GetInt("invalid", invalid) || !counts.GetInt("ready", ready) ||
        !data.GetInt("downloading", downloading)) {
        Logger::Instance().Log(LogLevelWarn, "Failed to get number of items from media status");
        return false;
    }
    result.recognised = ready;
    // With 3 searching and 2 imported, pending is 5; with 4 unknown and 1 invalid, unknown is 5.
    result.pending = Sum(searching, imported);
    result.unknown = Sum(unknown, invalid);
    result.downloads = downloading;
    return true;
}

void WatchFolders::GetMediaStatus() {
    ServerStatusWorker* worker = StatusWorker();
    if (!worker) {
        Logger::Instance().Log(LogLevelError, "Service request 'GetMediaStatus' failed.");
        ReturnBool(false);
        return;
    }
    MediaCounts counts;
    bool known = false;
    const bool read = worker->MediaStatus(counts, &known);
    // The next answer is the one this asks for.
    worker->Refresh(ServerStatusWorker::kStatus);
    if (!read) {
        // A failure that is already known is the answer, so nothing is owed for it. Only a call
        // made before anything is known gets its counts later, through StatusArrived.
        if (!known) statusOwed = true;
        ReturnBool(false);
        return;
    }
    if (UIScriptInterface* script = Script()) {
        script->SetMediaStatus(counts.recognised, counts.pending, counts.unknown, counts.downloads);
        script->SetReturnBool(true);
    }
}

// Reaches the UI thread as a task posted after each worker round. The counts and the folder list
// are settled separately, since one may be known before the other.
void WatchFolders::StatusArrived() {
    ServerStatusWorker* worker = StatusWorker();
    if (!worker) {
        DropPending();
        return;
    }
    MediaCounts counts;
    bool known = false;
    const bool read = worker->MediaStatus(counts, &known);
    if (statusOwed && known) {
        // Cleared even when the read failed: GetMediaStatus has already returned false to the
        // movie, so no further answer is due.
        statusOwed = false;
        if (read) {
            if (UIScriptInterface* script = Script()) {
                script->SetMediaStatus(counts.recognised, counts.pending, counts.unknown, counts.downloads);
            }
        }
    }
    std::vector<WatchFolderInfo> unused;
    worker->Folders(unused, &known);
    if (!known || PendingListCallbacks().empty()) return;
    std::vector<UiValue> callbacks;
    // Emptied before any answer goes out, so each callback is answered once and a request queued
    // meanwhile cannot change the vector being walked.
    callbacks.swap(PendingListCallbacks());
    // The callbacks' holders are valid for this delivery only.
    UiCallScope scope;
    for (UiValue& callback : callbacks) {
        SimpleRefDataHolder<UiValue> holder(callback);
        AnswerFolders(&holder, worker);
    }
}

// Shutdown calls this as well, because the queue and the flag are static and would otherwise carry
// over into the next Init.
void WatchFolders::DropPending() {
    PendingListCallbacks().clear();
    statusOwed = false;
}

}  // namespace ZORVA
