#pragma once
// One way for the front-end to send a request to the media server and judge
// its answer, with typed shortcuts for the Controller and Media services. The
// calls block until the server answers (or its time limit ends the request).
#include <string>

#include "JsonValue.h"

namespace ZORVA {

// Sends `method` `service`/`command` with `params` (none: empty data) through
// ZServiceApiManager's API. A GET is tried up to three times, POST and DELETE
// once (a repeated change could apply twice). True when the reply's "status"
// is "success"; then `result` (when given) receives its "data" and `body`
// (when given) the whole reply ("total" and the like of a folder page).
bool SendServiceRequest(const std::string& service, const std::string& method, const std::string& command,
                        const JsonObject* params, JsonValue* result, JsonObject* body = nullptr);

enum ControllerRequest { kAddWatchFolder = 0, kRemoveWatchFolder = 1, kGetWatchFolderList = 2 };
bool SendControllerRequest(int kind, const JsonObject* params, JsonValue* result);
// Pauses (true) or resumes the server's background work.
bool PauseBackgroundTasks(bool pause);
// The same without waiting: the request goes to the server request worker
// (ZServiceApiManager::Post), so the UI thread never waits on the server.
// False when it could not be queued.
bool PostPauseBackgroundTasks(bool pause);

enum MediaUpdateRequest { kUpdatePoster = 0, kUpdateBackdrop = 1, kUpdateRating = 2, kUpdatePlayDate = 3 };
// POST Media/<id>/<kind>. The id goes into the command path, so only decimal
// digits are taken (an id below 1 as a number); anything else is refused
// with an ERROR line before any request.
bool SendMediaUpdateRequest(int kind, const std::string& mediaId, const JsonObject& params);
bool SendMediaUpdateRequest(int kind, int mediaId, const JsonObject& params);
bool UpdatePlayDate(const std::string& mediaId);
bool UpdatePlayDate(int mediaId);
// UpdatePlayDate on the server request worker; false when it could not be queued.
bool PostUpdatePlayDate(int mediaId);
// DELETE Media/<id>.
bool SendDeleteMediaObjectRequest(const std::string& mediaId);
bool SendDeleteMediaObjectRequest(int mediaId);

// The console command "ServiceRequest": `method` and "Service/command" with
// an optional "?key=value&key=value" that becomes the string members of the
// request data. The reply's data is logged.
bool ConsoleServiceRequest(const std::string& method, const std::string& command);

}  // namespace ZORVA
