/*
 * Carries the front end's results into the running movie: it makes values on the attached view,
 * fills in their members and invokes functions on the model, on the invoker or on the callback
 * that came with a request. The view must be attached and the movie must have handed over its
 * model and invoker before those calls can land. A movie call that is still running can also be
 * answered directly, through its return value. Deleting a profile is the one operation here that
 * outlives its call: the callback is parked under a ticket, the request worker talks to the
 * server, and the UI thread finishes the job on a later frame.
 */
#include "frontend/bridge/ActionScriptInterface.h"

#include <algorithm>
#include <chrono>

#include "Logger.h"
#include "Profiler.h"
#include "database/WatchFolderInfo.h"
#include "frontend/bridge/Events.h"
#include "frontend/bridge/ScriptCalls.h"
#include "frontend/bridge/ServerStatusWorker.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/bridge/ZServiceRemoteApi.h"
#include "frontend/bridge/UiNumbers.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/common/UserInterface.h"
#include "frontend/kit/Movie.h"
#include "services/api/AccountServiceApi.h"
#include "services/api/FacebookPost.h"
#include "services/api/UserProfile.h"
#include "services/api/ZServiceApi.h"

namespace ZORVA {

using script_calls::CallbackOf;
using script_calls::InvokeOn;
using script_calls::OperationTimer;

// Virtual dispatch in a destructor stops at the class being destroyed, so this runs the
// ReleaseMovie below even for an object of a derived class.
ActionScriptInterface::~ActionScriptInterface() { ReleaseMovie(); }

// Replaces the pointer only; callbacks already parked in waiting_ stay until ReleaseMovie or their
// answer removes them.
void ActionScriptInterface::SetMovie(MovieView* movie) { movie_ = movie; }

void ActionScriptInterface::ReleaseMovie() {
    // The null pointer is what the other methods test: from here on NewString makes plain strings,
    // NewObject and SetUserProfiles fail, and SetReturn just logs.
    movie_ = nullptr;
    // Their objects go with the movie.
    waiting_.clear();
}

// With a view the text is created through the view, without one it becomes a plain kit string.
// Callers can therefore build their arguments without checking for a movie first.
UiValue ActionScriptInterface::NewString(const std::string& text) {
    UiValue value;
    if (movie_) {
        movie_->CreateString(&value, text);
    } else {
        value = UiValue::String(text);
    }
    return value;
}

// The output is reset first, so without a view the caller gets an empty value and not what the
// variable held before. Many callers ignore the result and notice a failure at their next
// IsObject, IsArray or SetMember check.
bool ActionScriptInterface::NewObject(UiValue* out, const std::string& className) {
    *out = UiValue();
    return movie_ && movie_->CreateObject(out, className);
}

// Shared end of the three public setters. A return value has a place to go only while a movie call
// runs, so a command must set it before its Execute returns; a later one is logged and dropped.
void ActionScriptInterface::SetReturn(const UiValue& value) {
    if (!movie_ || !movie_->SetExternalReturn(value)) {
        Logger::Instance().Log(LogLevelWarn, "A return value was set while no movie call runs; it is ignored");
    }
}

void ActionScriptInterface::SetReturnNumber(double value) { SetReturn(UiValue::Number(value)); }
void ActionScriptInterface::SetReturnString(const std::string& value) { SetReturn(NewString(value)); }
void ActionScriptInterface::SetReturnBool(bool value) { SetReturn(UiValue::Bool(value)); }

// Works in two hops: the model is asked for the screen now showing, then that screen itself is
// told. The result is that of the second call, so false can also mean that the screen did not take
// the notice.
bool ActionScriptInterface::NotifyUIReady() {
    UiValue screen;
    if (!InvokeOn(model_, "getCurrentScreen", nullptr, 0, &screen)) {
        Logger::Instance().Log(LogLevelError, "Cannot get current screen from ActionScript");
        return false;
    }
    return InvokeOn(screen, "onZorvaReady");
}

void ActionScriptInterface::NotifySignedIn(bool signedIn) {
    Logger::Instance().Log(LogLevelLog, "Notifying UI about successful signin.");
    // This sets a property of the model and invokes nothing, so the movie sees the new state when
    // it next reads the member. The end of a sign-in attempt, with its refusal flag, travels
    // separately through NotifySignInFinished.
    model_.SetMember("isSignedIn", UiValue::Bool(signedIn));
}

void ActionScriptInterface::NotifySignInFinished(bool signedIn, bool refused) {
    const UiValue args[2] = {UiValue::Bool(signedIn), UiValue::Bool(refused)};
    if (!InvokeOn(invoker_, "SignInFinished", args, 2)) {
        Logger::Instance().Log(LogLevelError, "Unable to invoke 'SignInFinished'");
    }
}

// The whole list is built before the model sees any of it. When a name or id cannot be set, the
// method leaves without calling setProfiles and the movie keeps the list it had. An empty vector
// is still sent, as an empty array.
bool ActionScriptInterface::SetUserProfiles(const std::vector<UserProfile>& profiles) {
    OperationTimer timer("SetUserProfiles");
    if (!movie_) return false;
    UiValue list;
    movie_->CreateArray(&list);
    for (const UserProfile& profile : profiles) {
        UiValue item;
        NewObject(&item, "com.zorva.model.Profile");
        if (!item.SetMember("name", NewString(profile.name))) {
            Logger::Instance().Log(LogLevelError, "Cannot set name on UserProfile variable in ActionScript!");
            return false;
        }
        // The id crosses as decimal text, so profile 12 goes out as "12". DeleteProfile expects
        // the same form back and turns it into an int again.
        if (!item.SetMember("id", NewString(std::to_string(profile.id)))) {
            Logger::Instance().Log(LogLevelError, "Cannot set id on UserProfile variable in ActionScript!");
            return false;
        }
        // A missing picture costs only a warning, and the profile stays in the list; the name and
        // the id are required.
        if (!item.SetMember("image", NewString(profile.facebook.image))) {
            Logger::Instance().Log(LogLevelWarn, "Cannot set user profile picture on ActionScript profile variable");
        }
        // The movie offers the social actions only for a linked profile (the
        // token itself stays on this side).
        item.SetMember("facebookConnected", UiValue::Bool(!profile.facebook.accessToken.empty()));
        list.PushBack(item);
    }
    // The result of this call is not looked at: true from this method means that the list was
    // built.
    InvokeOn(model_, "setProfiles", &list, 1);
    timer.Done();
    return true;
}

bool ActionScriptInterface::AddProfilesFromService(UserData* callback) {
    return InvokeOn(CallbackOf(callback), "addProfilesFromZService");
}

// Picks the single button from the exit flag, "Exit" with id 1 or "Close" with id 0, and leaves
// the rest to DisplayErrorScreen.
bool ActionScriptInterface::DisplayError(const std::string& message, bool markShown, bool exit) {
    const ErrorScreenButton button = exit ? ErrorScreenButton{"Exit", 1} : ErrorScreenButton{"Close", 0};
    return DisplayErrorScreen(message, markShown, {button}, false);
}

bool ActionScriptInterface::DisplayErrorScreen(const std::string& message, bool markShown,
                                               const std::vector<ErrorScreenButton>& buttons, bool flag) {
    UiValue labels, ids;
    if (movie_) {
        movie_->CreateArray(&labels);
        movie_->CreateArray(&ids);
    }
    // Labels and ids travel as two parallel arrays, where entry i of both describes the same
    // button. Both pushes must stay together: one "Close" button with id 0 gives ["Close"] and
    // [0].
    for (const ErrorScreenButton& button : buttons) {
        labels.PushBack(NewString(button.label));
        ids.PushBack(UiValue::Number(button.id));
    }
    // The movie function receives these by position, so the order and the count of five are part
    // of its contract.
    const UiValue args[5] = {NewString(message), UiValue::Bool(markShown), labels, ids, UiValue::Bool(flag)};
    InvokeOn(invoker_, "DisplayErrorScreen", args, 5);
    // The context keeps its own record that an error screen was shown; with markShown false that
    // record is left alone.
    if (markShown) {
        if (FrontEndContext* context = FrontEndContext::Instance()) context->SetErrorScreenShown();
    }
    return true;
}

bool ActionScriptInterface::IsErrorScreenVisible() {
    // Without a model there is no screen to ask, so this answers a quiet false and avoids the
    // error logged below.
    if (!model_.IsObject()) return false;
    UiValue visible;
    if (!InvokeOn(model_, "isErrorScreenVisible", nullptr, 0, &visible)) {
        Logger::Instance().Log(LogLevelError, "Unable to determine if error screen is visible");
        return false;
    }
    // The kind is tested before the value is read; a reply that is not a boolean counts as not
    // visible.
    return visible.IsBool() && visible.GetBool();
}

// Like the next two methods, this does nothing until the movie has handed over its invoker, and it
// returns true either way. The result does not tell whether the movie heard it.
bool ActionScriptInterface::SetFullScreenBtnVisible() {
    if (invoker_.IsObject()) InvokeOn(invoker_, "SetFullScreenBtnVisible");
    return true;
}

bool ActionScriptInterface::SetRestoreScreenBtnVisible() {
    if (invoker_.IsObject()) InvokeOn(invoker_, "SetRestoreScreenBtnVisible");
    return true;
}

bool ActionScriptInterface::BackToPreviousPage() {
    if (invoker_.IsObject()) InvokeOn(invoker_, "BackToPreviousPage");
    return true;
}

// Here a missing invoker does give false, so the caller can tell that no notice went out. The
// outcome of the invocation itself is not part of the result.
bool ActionScriptInterface::ConfirmConnectedForEditProfilePage(bool connected) {
    if (!invoker_.IsObject()) return false;
    const UiValue arg = UiValue::Bool(connected);
    InvokeOn(invoker_, "ConfirmConnectedForEditProfilePage", &arg, 1);
    return true;
}

bool ActionScriptInterface::SetMediaPlaying(bool playing) {
    const UiValue arg = UiValue::Bool(playing);
    if (!InvokeOn(model_, "SetMediaPlaying", &arg, 1)) {
        Logger::Instance().Log(LogLevelError, "Cannot set playing status in UI");
        return false;
    }
    return true;
}

bool ActionScriptInterface::ShowMessage(UserData* callback, const std::string& text) {
    const UiValue arg = NewString(text);
    if (!InvokeOn(CallbackOf(callback), "onShowMessage", &arg, 1)) {
        Logger::Instance().Log(LogLevelError, "Unable to invoke 'onShowMessage'");
        return false;
    }
    return true;
}

// First half of a deletion, run inside the movie's call. It reads the id and parks the callback;
// the worker then deletes and reads the list, and hands plain values to FinishDeleteProfile on the
// UI thread.
void ActionScriptInterface::DeleteProfile(UserData* callback, UserData* profileIdHolder) {
    const UiValue idValue = CallbackOf(profileIdHolder);
    const int id = DecimalToInt(idValue.IsString() ? idValue.GetString() : std::string());
    FrontEndContext* context = FrontEndContext::Instance();
    // Taken now because the current profile may have changed by the time the answer arrives; the
    // success callback reports the state at the moment of the request.
    const bool wasCurrent = context && id == context->GetCurrentProfileId();
    // The holder dies with the movie's call and the answer comes frames
    // later: the callback waits here, on this thread (the worker carries
    // only its number; a kit value is never copied nor let go elsewhere).
    const uint64_t ticket = ++lastTicket_;
    // Parked before the post, so the entry is in place whenever the answer comes, and also when
    // the post is refused and FinishDeleteProfile runs at once.
    waiting_[ticket] = CallbackOf(callback);
    // The lambda captures no pointer to this object, which may be gone before the worker gets to
    // it. The ticket is enough to find the callback again.
    const bool queued = ZServiceApiManager::Instance().Post([ticket, id, wasCurrent] {
        ZServiceApiManager& requests = ZServiceApiManager::Instance();
        // The shared pointer is held to the end of the lambda, so the api object stays alive while
        // the raw account pointer obtained from it is in use.
        std::shared_ptr<ZServiceApi> api = requests.GetApi();
        AccountServiceApi* account = api ? api->GetAccountServiceApi() : nullptr;
        bool deleteSent = false, listed = false;
        std::vector<UserProfile> profiles;
        if (account) {
            // No longer than the screen waited for it when it was asked on the UI thread.
            ZServiceRemoteApi::ShortLimit limit(ServerStatusWorker::kRoundLimitMs);
            // The deletion has to come before the list is read: a list read first would still hold
            // the profile, and FinishDeleteProfile would report a failure. The list is read even
            // when the deletion could not be sent.
            deleteSent = account->DeleteProfile(id);
            // Only a negative result counts as unread. Zero passes as a valid, empty list.
            listed = account->GetAllProfiles(profiles) >= 0;
        }
        requests.PostToUi([ticket, id, wasCurrent, deleteSent, listed, profiles] {
            FrontEndContext* context = FrontEndContext::Instance();
            UserInterface* ui = context ? context->GetUI() : nullptr;
            // The interface is looked up afresh on the UI thread. If the context, the UI or a
            // script interface of this class is absent by then, the answer is dropped.
            auto* script = ui ? dynamic_cast<ActionScriptInterface*>(ui->GetScriptInterface()) : nullptr;
            if (script) script->FinishDeleteProfile(ticket, id, wasCurrent, deleteSent, listed, profiles);
        });
    });
    // No worker will answer a refused post, so the second half runs right here with nothing sent
    // and nothing listed. That removes the ticket and shows the error.
    if (!queued) FinishDeleteProfile(ticket, id, wasCurrent, false, false, {});
}

void ActionScriptInterface::FinishDeleteProfile(uint64_t ticket, int id, bool wasCurrent, bool deleteSent,
                                                bool listed, const std::vector<UserProfile>& profiles) {
    UiValue target;
    // The entry leaves the map before the movie is invoked, so a ticket is answered at most once.
    // If ReleaseMovie has emptied the map meanwhile, the target stays an empty value.
    auto waiting = waiting_.find(ticket);
    if (waiting != waiting_.end()) {
        target = waiting->second;
        waiting_.erase(waiting);
    }
    OperationTimer timer("DeleteProfile");
    // An unread list is not sent: the movie would show no profiles at all.
    if (listed) SetUserProfiles(profiles);
    // The server may answer the deletion with an error envelope that still
    // counts as sent, so only the refreshed list tells whether it is gone.
    const bool gone = listed && std::none_of(profiles.begin(), profiles.end(),
                                             [id](const UserProfile& profile) { return profile.id == id; });
    // Both signs are needed. After a request to delete 7, a list of 3 and 7 is a failure even
    // though the request was sent, a list holding just 3 is a success, and an unread list is a
    // failure.
    if (!deleteSent || !gone) {
        Logger::Instance().Log(LogLevelError, "Unable to delete profile %d", id);
        DisplayError(kProfileNotDeleted, false, false);
        // The screen stops waiting.
        if (target.IsObject() && !InvokeOn(target, "OnDeleteProfileFailed", nullptr, 0)) {
            Logger::Instance().Log(LogLevelWarn, "Unable to invoke 'OnDeleteProfileFailed'");
        }
        return;
    }
    const UiValue arg = UiValue::Bool(wasCurrent);
    if (!InvokeOn(target, "OnDeleteProfileSuccess", &arg, 1)) {
        Logger::Instance().Log(LogLevelError, "Unable to invoke 'OnDeleteProfileSuccess'");
    }
    timer.Done();
}

void ActionScriptInterface::SetSystemSettings(UserData* callback, const SystemSettings& settings) {
    UiValue object;
    NewObject(&object, "com.zorva.model.SystemSettings");
    const std::pair<const char*, bool> members[] = {{"startOnLogin", settings.startOnLogin},
                                                    {"startFullScreen", settings.startFullScreen},
                                                    {"showBackgroundVideo", settings.showBackgroundVideo}};
    // A member that cannot be set is logged and the others are still sent, whereas
    // SetProfileSettings gives up at the first failure.
    for (const auto& member : members) {
        if (!object.SetMember(member.first, UiValue::Bool(member.second))) {
            Logger::Instance().Log(LogLevelError, "Cannot set '%s' member of SystemSettings", member.first);
        }
    }
    if (!InvokeOn(CallbackOf(callback), "onGetSystemSettings", &object, 1)) {
        Logger::Instance().Log(LogLevelError, "Unable to invoke 'onGetSystemSettings'");
    }
}

bool ActionScriptInterface::SetWatchFolders(UserData* callback, const std::vector<WatchFolderInfo>& folders) {
    OperationTimer timer("SetWatchFolders");
    UiValue collection;
    NewObject(&collection, "com.zorva.model.Collection");
    // The folders are pushed as elements, so the collection has to behave as an array. Without a
    // view NewObject leaves an empty value, and the method ends here.
    if (!collection.IsArray()) return false;
    for (const WatchFolderInfo& folder : folders) {
        UiValue item;
        NewObject(&item, "com.zorva.model.WatchFolder");
        if (!item.IsObject()) continue;
        // The movie knows one kind of watch folder.
        const std::pair<const char*, UiValue> members[] = {{"id", UiValue::Number(folder.id)},
                                                           {"path", NewString(folder.path)},
                                                           {"type", UiValue::Number(1)},
                                                           {"status", NewString(folder.status)}};
        // A folder goes in with all four members or not at all. One that fails is left out, and
        // the remaining folders are still sent.
        bool complete = true;
        for (const auto& member : members) {
            if (!item.SetMember(member.first, member.second)) {
                Logger::Instance().Log(LogLevelError, "Cannot set %s on WatchFolder variable in ActionScript!",
                                       member.first);
                complete = false;
                break;
            }
        }
        if (complete) collection.PushBack(item);
    }
    if (!InvokeOn(CallbackOf(callback), "onRequestWatchFoldersSuccess", &collection, 1)) {
        Logger::Instance().Log(LogLevelError, "Cannot invoke 'onRequestWatchFoldersSuccess'");
        return false;
    }
    timer.Done();
    return true;
}

bool ActionScriptInterface::NotifyWatchFolderAdded(UserData* callback, const std::string& text) {
    const UiValue arg = NewString(text);
    if (!InvokeOn(CallbackOf(callback), "onAddWatchFolder", &arg, 1)) {
        Logger::Instance().Log(LogLevelError, "Cannot invoke 'onAddWatchFolder'");
    }
    return true;
}

bool ActionScriptInterface::SetMediaStatus(int recognised, int pending, int unrecognised, int downloads) {
    const std::pair<const char*, int> members[] = {{"mediaFileRecognised", recognised},
                                                   {"mediaFilePending", pending},
                                                   {"mediaFileUnknown", unrecognised},
                                                   {"mediaFileDownloads", downloads}};
    // The counts are set one after another on the model, so a failure stops there and leaves the
    // earlier members with their new values.
    for (const auto& member : members) {
        if (!model_.SetMember(member.first, UiValue::Number(member.second))) {
            Logger::Instance().Log(LogLevelError, "Unable to set media status, failed to set model members.");
            return false;
        }
    }
    return true;
}

bool ActionScriptInterface::SetProfileSettings(UserData* callback, int profileId) {
    OperationTimer timer("SetProfileSettings");
    FrontEndContext* context = FrontEndContext::Instance();
    UserProfile profile;
    // The id must first lead to a known profile, because the configuration keeps the settings
    // under the profile's name.
    if (!context || !context->FindProfile(profileId, profile)) {
        Logger::Instance().Log(LogLevelError, "Failed to GetProfile");
        return false;
    }
    // These defaults stand in when nothing is stored. RatingSharing starts from the same three
    // values; change them together, or the settings screen would show a choice that ratings do not
    // follow.
    ProfileSettings settings;
    settings.UpdateOnRate = true;
    settings.AutoCheckIn = false;
    settings.AlertWhileWatching = true;
    ProfileSettings stored;
    // The stored settings are read into a separate object, so a failed read cannot leave the
    // defaults partly overwritten.
    if (context->GetConfig().GetProfileSettings(profile.name, stored)) {
        settings = stored;
    } else {
        Logger::Instance().Log(LogLevelWarn, "Failed to GetCurrentAccountProfileSettings, using defaults");
    }
    UiValue object;
    NewObject(&object, "com.zorva.model.ProfileSettings");
    if (!object.IsObject()) {
        Logger::Instance().Log(LogLevelError, "Failed to create com.zorva.model.ProfileSettings");
        return false;
    }
    const std::pair<const char*, bool> members[] = {{"updateOnRate", settings.UpdateOnRate},
                                                    {"autoCheckIn", settings.AutoCheckIn},
                                                    {"alertWhileWatching", settings.AlertWhileWatching}};
    for (const auto& member : members) {
        if (!object.SetMember(member.first, UiValue::Bool(member.second))) {
            Logger::Instance().Log(LogLevelError, "Cannot set '%s' member of ProfileSettings", member.first);
            return false;
        }
    }
    if (!InvokeOn(CallbackOf(callback), "onGetProfileSettingsSuccess", &object, 1)) {
        Logger::Instance().Log(LogLevelError, "Unable to invoke 'onGetProfileSettingsSuccess'");
        return false;
    }
    timer.Done();
    return true;
}

// The outputs are written only after all three members have been read as numbers, so on false the
// caller's variables are unchanged.
bool ActionScriptInterface::GetUIVersion(int& major, int& minor, int& build) {
    UiValue values[3];
    const char* names[3] = {"versionMajor", "versionMinor", "buildNumber"};
    for (int i = 0; i < 3; ++i) {
        if (!model_.GetMember(names[i], &values[i]) || !values[i].IsNumber()) return false;
    }
    // Movie numbers are doubles and are converted here: 2.0, 1.0 and 345.0 are logged as "UI
    // Version: 2.1 build 345".
    major = TruncateToInt(values[0].GetNumber());
    minor = TruncateToInt(values[1].GetNumber());
    build = TruncateToInt(values[2].GetNumber());
    Logger::Instance().Log(LogLevelLog, "UI Version: %d.%d build %d", major, minor, build);
    return true;
}

}  // namespace ZORVA
