/*
 * Implements the commands the movie can call and registers them by name with an ASCommandManager.
 * Most either build an event for the installed handler or pass their arguments to the player, the
 * playlist manager, the metadata manager or the watch folders. The bool that Execute returns is
 * separate from the value the movie receives, which goes through ReturnBool or ReturnNumber.
 * Services are looked up from FrontEndContext on each call and may be absent. The commands index
 * args without looking at the count, so the caller must pass as many arguments as each one reads.
 */
#include "frontend/bridge/UICommands.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "FileSystem.h"
#include "Logger.h"
#include "Utils.h"
#include "frontend/bridge/ASCommand.h"
#include "frontend/bridge/Events.h"
#include "frontend/bridge/MetadataManagerSF.h"
#include "frontend/bridge/MovieInterface.h"
#include "frontend/bridge/MovieScriptInterface.h"
#include "frontend/bridge/PlaylistManager.h"
#include "frontend/bridge/ScaleformUtils.h"
#include "frontend/bridge/ServiceRequests.h"
#include "frontend/bridge/UiNumbers.h"
#include "frontend/bridge/WatchFolders.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/common/MediaPlayerUI.h"
#include "frontend/common/UIScriptInterface.h"
#include "frontend/common/UserData.h"
#include "frontend/common/UserInterface.h"
#include "services/api/AccountServiceApi.h"
#include "services/api/UserProfile.h"
#include "services/api/ZServiceApi.h"

namespace ZORVA {

namespace {

using UiHolder = SimpleRefDataHolder<UiValue>;

// Can be null as far as the callers here are concerned; each of them tests it before use.
FrontEndContext* Context() { return FrontEndContext::Instance(); }

// The UI host's script interface: the return value of the running call and
// every call into the movie go through it.
UIScriptInterface* Script() {
    FrontEndContext* context = Context();
    UserInterface* ui = context ? context->GetUI() : nullptr;
    return ui ? ui->GetScriptInterface() : nullptr;
}

// Without a script interface the value is dropped and the command carries on, so its own result
// does not show whether the movie got an answer.
void ReturnBool(bool value) {
    if (UIScriptInterface* script = Script()) script->SetReturnBool(value);
}

void ReturnNumber(double value) {
    if (UIScriptInterface* script = Script()) script->SetReturnNumber(value);
}

// How an argument of the movie goes into an event's payload.
using HolderSlot = std::optional<UiHolder>;
// The policies share one signature, so EventCommand can expand them side by side; the slot is used
// by HolderArg alone.
struct IntArg {
    static int Take(UiValue& value, HolderSlot&) { return TruncateToInt(value.GetNumber()); }
};
struct BoolArg {
    static bool Take(UiValue& value, HolderSlot&) { return value.GetBool(); }
};
struct StringArg {
    static std::string Take(UiValue& value, HolderSlot&) { return value.GetString(); }
};
// Objects (and the two profile ids of the profile screens) travel as a
// holder of the command's own copy, valid while the event is dispatched.
struct HolderArg {
    // The pointer leads into the holders array of EventCommand::Send and dies when Send returns. A
    // handler that needs the object later must take it over during OnEvent.
    static UserData* Take(UiValue& value, HolderSlot& slot) {
        slot.emplace(value);
        return &*slot;
    }
};

// An event built from the arguments (one payload policy each, in order) and
// handed to the installed handler; the handler's answer is the command's.
template <typename EventT, typename... Args>
class EventCommand : public ASCommand {
public:
    using ASCommand::ASCommand;
    // The index sequence pairs the policies with the arguments by position: two StringArg policies
    // read args[0] and args[1].
    bool Execute(const UiValue* args, unsigned) override { return Send(args, std::index_sequence_for<Args...>()); }

private:
    template <size_t... I>
    bool Send([[maybe_unused]] const UiValue* args, std::index_sequence<I...>) {
        // Checked first, so that without a handler no argument is copied or converted.
        EventHandler* handler = Handler();
        if (!handler) return false;
        // Take needs a value it may change, while args is const. The extra element keeps the array
        // legal for commands without arguments, as C++ has no arrays of length zero.
        UiValue copies[sizeof...(Args) + 1] = {args[I]...};
        // Declared before the event, so the holders outlive it and its pointers stay valid until
        // it is gone. Slots of plain payloads stay empty.
        HolderSlot holders[sizeof...(Args) + 1];
        // Braces evaluate the policies from left to right and refuse narrowing, so the order and
        // types in the command table must fit the members or constructor of the event.
        EventT event{Args::Take(copies[I], holders[I])...};
        return handler->OnEvent(event);
    }
};

// Declares the class only; its Execute is defined right after each use. The uses stand outside the
// unnamed namespace, so a class name must be unique within the whole of ZORVA.
#define ZORVA_UI_COMMAND(Class)                                         \
    class Class : public ASCommand {                                    \
    public:                                                             \
        using ASCommand::ASCommand;                                     \
        bool Execute(const UiValue* args, unsigned argCount) override;  \
    };

}  // namespace

// The uniform event commands: class, event, payload of each argument.
#define ZORVA_UI_EVENT_COMMANDS(X)                                                        \
    X(CMD_OnEnterScreen, Event_OnScreenChanged, IntArg)                                   \
    X(CMD_OnErrorDismissed, Event_OnErrorDismissed)                                       \
    X(CMD_OnFullScreen, Event_OnFullScreen)                                               \
    X(CMD_OnRestoreScreen, Event_OnRestoreScreen)                                         \
    X(CMD_OnCloseApp, Event_OnCloseApp)                                                   \
    X(CMD_OnErrorScreenButtonPressed, Event_OnErrorScreenButtonPressed, IntArg)           \
    X(CMD_OnGetSystemSettings, Event_OnGetSystemSettings, HolderArg)                      \
    X(CMD_OnSendOnlineRequest, Event_OnOnlineRequest, StringArg)                          \
    X(CMD_OnRequestShowMouse, Event_OnShowMouse, BoolArg)                                 \
    X(CMD_OnRequestSignIn, Event_OnRequestSignIn, StringArg, StringArg)                   \
    X(CMD_OnCheckAdminPassword, Event_OnCheckAdminPassword, StringArg)                    \
    X(CMD_OnChooseProfile, Event_OnChooseProfile, StringArg, StringArg)                   \
    X(CMD_OnRequestProfiles, Event_OnGetProfiles, HolderArg)                              \
    X(CMD_OnCreateProfile, Event_OnCreateProfile, StringArg)                              \
    X(CMD_OnChangeProfileName, Event_OnChangeProfileName, StringArg)                      \
    X(CMD_OnConnectToFacebook, Event_OnConnectToFacebook, StringArg)                      \
    X(CMD_OnDisconnectFromFacebook, Event_OnDisconnectFromFacebook, StringArg)            \
    X(CMD_OnEditAccountDetails, Event_OnEditAccountDetails)                               \
    X(CMD_OnEditBillingDetails, Event_OnEditBillingDetails)                               \
    X(CMD_OnEditPorfileScreenInit, Event_OnEditPorfileScreenInit, HolderArg, HolderArg)   \
    X(CMD_OnDeleteProfile, Event_OnDeleteProfile, HolderArg, HolderArg)                   \
    X(CMD_OnRequestFacebookStatus, Event_OnRequestFacebookStatus, HolderArg)              \
    X(CMD_OnGetSocialFeed, Event_OnGetSocialFeed, HolderArg)                              \
    X(CMD_OnUpdateFacebookStatus, Event_OnUpdateFacebookStatus, StringArg)                \
    X(CMD_OnPostComment, Event_OnPostComment, StringArg, StringArg)                       \
    X(CMD_OnFacebookCheckinClicked, Event_OnFacebookCheckinClicked, HolderArg)            \
    X(CMD_OnFacebookLikeClicked, Event_OnFacebookLikeClicked, HolderArg)                  \
    X(CMD_OnFacebookShareClicked, Event_OnFacebookShareClicked, HolderArg)                \
    X(CMD_OnRatingStarClicked, Event_OnRatingStarClicked, HolderArg)                      \
    X(CMD_OnGetRecentPostedMedia, Event_OnGetRecentPostedMedia, HolderArg)                \
    X(CMD_OnSocialAlertComplete, Event_OnSocialAlertComplete, HolderArg)                  \
    X(CMD_OnSetAllPostRead, Event_OnSetAllPostRead, HolderArg)                            \
    X(CMD_OnAutoCheckInTest, Event_OnAutoCheckInTest)

// Variadic because an entry may have any number of payload policies. The event comes first in the
// list, so an entry without arguments still names its event, as in EventCommand<Event_OnCloseApp>.
#define ZORVA_DEFINE_EVENT_COMMAND(Class, ...)             \
    class Class : public EventCommand<__VA_ARGS__> {       \
    public:                                                \
        using EventCommand::EventCommand;                  \
    };
// Makes one class per table entry. A new entry also needs an Add line in RegisterUICommands before
// the movie can reach it.
ZORVA_UI_EVENT_COMMANDS(ZORVA_DEFINE_EVENT_COMMAND)
#undef ZORVA_DEFINE_EVENT_COMMAND

// ----------------------------------------------------------------- system

ZORVA_UI_COMMAND(CMD_IsZORVAMain)
bool CMD_IsZORVAMain::Execute(const UiValue*, unsigned) {
    // A missing context is answered with false rather than left without an answer.
    FrontEndContext* context = Context();
    ReturnBool(context && context->IsMainProgram());
    return true;
}

// Walks from the context to the service API and on to the account API; a gap at any step counts as
// not logged in.
ZORVA_UI_COMMAND(CMD_IsLoggedIn)
bool CMD_IsLoggedIn::Execute(const UiValue*, unsigned) {
    FrontEndContext* context = Context();
    ZServiceApi* api = context ? context->GetServiceApi() : nullptr;
    AccountServiceApi* account = api ? api->GetAccountServiceApi() : nullptr;
    ReturnBool(account && account->IsLoggedIn());
    return true;
}

// "Continue without signing in" holds until someone signs in: the welcome
// screen is not shown again at every start.
ZORVA_UI_COMMAND(CMD_OnContinueWithoutSignIn)
bool CMD_OnContinueWithoutSignIn::Execute(const UiValue*, unsigned) {
    FrontEndContext* context = Context();
    if (!context) return false;
    ApplicationConfig& config = context->GetConfig();
    // The configuration is saved only when the flag really changes; a repeated call skips that and
    // still answers true.
    if (!config.SignInSkipped) {
        config.SignInSkipped = true;
        config.Save("");
    }
    ReturnBool(true);
    return true;
}

// Reads the flag that CMD_OnContinueWithoutSignIn sets; without a context the answer is false.
ZORVA_UI_COMMAND(CMD_IsSignInSkipped)
bool CMD_IsSignInSkipped::Execute(const UiValue*, unsigned) {
    FrontEndContext* context = Context();
    ReturnBool(context && context->GetConfig().SignInSkipped);
    return true;
}

ZORVA_UI_COMMAND(CMD_SetExternalInvoker)
bool CMD_SetExternalInvoker::Execute(const UiValue* args, unsigned) {
    // The cast gives null when there is no script interface or it is of another type. The command
    // then does nothing and still returns true.
    if (auto* script = dynamic_cast<MovieScriptInterface*>(Script())) script->SetExternalInvoker(args[0]);
    return true;
}

// Follows the same pattern as CMD_SetExternalInvoker: the argument is handed over only if the
// script interface is a MovieScriptInterface.
ZORVA_UI_COMMAND(CMD_SetZorvaModel)
bool CMD_SetZorvaModel::Execute(const UiValue* args, unsigned) {
    if (auto* script = dynamic_cast<MovieScriptInterface*>(Script())) script->SetModel(args[0]);
    return true;
}

// Not in the event table because its payload is a converted SystemSettings, and the conversion can
// fail. In that case the handler is never asked.
ZORVA_UI_COMMAND(CMD_OnSystemSettingsChanged)
bool CMD_OnSystemSettingsChanged::Execute(const UiValue* args, unsigned) {
    SystemSettings settings;
    if (!ScaleformUtils::GetSystemSettingsFromGFxValue(args[0], settings)) {
        Logger::Instance().Log(LogLevelError, "Cannot convert GFxValue parameter to SystemSettings");
        return false;
    }
    EventHandler* handler = Handler();
    if (!handler) return false;
    // The event is built from the local settings, which stay alive until OnEvent has returned.
    Event_OnSystemSettingsChanged event(settings);
    return handler->OnEvent(event);
}

ZORVA_UI_COMMAND(CMD_OnPrintToScreen)
bool CMD_OnPrintToScreen::Execute(const UiValue* args, unsigned) {
    if (FrontEndContext* context = Context()) context->PrintMessageToScreen(args[0].GetString());
    return true;
}

ZORVA_UI_COMMAND(CMD_OnCheckFileExists)
bool CMD_OnCheckFileExists::Execute(const UiValue* args, unsigned) {
    // The answer to the movie is the result of the check; the command itself succeeds either way.
    ReturnBool(Exists(args[0].GetString()));
    return true;
}

// ----------------------------------------------------------------- sign-in and profiles

ZORVA_UI_COMMAND(CMD_OnCreateAccount)
bool CMD_OnCreateAccount::Execute(const UiValue*, unsigned) {
    FrontEndContext* context = Context();
    // GetSignupPageUrl is static and does not use the service API object; its presence is only the
    // condition for opening the page. The command returns true even when nothing is opened.
    if (context && context->GetServiceApi()) ShellOpen(AccountServiceApi::GetSignupPageUrl());
    return true;
}

// ----------------------------------------------------------------- media player

namespace {

// The one place that reports a missing player, so callers just return false on null without
// logging again.
MediaPlayerUI* Player() {
    FrontEndContext* context = Context();
    MediaPlayerUI* player = context ? context->GetMediaPlayer() : nullptr;
    if (!player) Logger::Instance().Log(LogLevelWarn, "No media player for the UI's player command");
    return player;
}

// The common end of the button commands: false means that there was no player, not that the player
// refused the button.
bool Click(Event_OnMediaPlayerSimpleButtonClick event) {
    MediaPlayerUI* player = Player();
    if (!player) return false;
    player->OnSimpleButtonClick(event);
    return true;
}

// How a button command's argument becomes the button event.
struct NoValue {
    // Only the button number is given; the other members keep what the event type sets for them.
    static Event_OnMediaPlayerSimpleButtonClick Make(int button, const UiValue*) { return {button}; }
};
// The argument travels in the flag member, and the number member is set to 0.
struct FlagValue {
    static Event_OnMediaPlayerSimpleButtonClick Make(int button, const UiValue* args) {
        return {button, args[0].GetBool(), 0};
    }
};
struct VolumeValue {
    static Event_OnMediaPlayerSimpleButtonClick Make(int button, const UiValue* args) {
        // Limits the volume to 0..100 before the player sees it: 130 becomes 100 and -5 becomes 0.
        // The flag member is unused by this kind and set to false.
        return {button, false, std::clamp(TruncateToInt(args[0].GetNumber()), 0, 100)};
    }
};
struct PositionValue {
    static Event_OnMediaPlayerSimpleButtonClick Make(int button, const UiValue* args) {
        // Only the lower end is limited here, so -3 becomes 0; a position past the end of the
        // media is passed on as it is.
        return {button, false, std::max(0, TruncateToInt(args[0].GetNumber()))};
    }
};

// Button number and argument kind are fixed at compile time. CMD_OnVolumeChanged is
// ButtonCommand<4, VolumeValue>, so an argument of 130 reaches the player as {4, false, 100}.
template <int Button, typename Value>
class ButtonCommand : public ASCommand {
public:
    using ASCommand::ASCommand;
    bool Execute(const UiValue* args, unsigned) override { return Click(Value::Make(Button, args)); }
};

}  // namespace

// The player's button commands: class, button, argument.
#define ZORVA_UI_BUTTON_COMMANDS(X)                        \
    X(CMD_OnMediaPlayBtnClick, 0, NoValue)                 \
    X(CMD_OnMediaPauseBtnClick, 1, NoValue)                \
    X(CMD_OnMediaStopBtnClick, 2, NoValue)                 \
    X(CMD_OnMuteButtonClicked, 3, FlagValue)               \
    X(CMD_OnVolumeChanged, 4, VolumeValue)                 \
    X(CMD_OnMediaPlayNextItem, 5, NoValue)                 \
    X(CMD_OnMediaPlayPrevItem, 6, NoValue)                 \
    X(CMD_OnMediaShuffle, 7, FlagValue)                    \
    X(CMD_OnMediaLoop, 8, FlagValue)                       \
    X(CMD_OnMediaSeek, 9, PositionValue)                   \
    X(CMD_OnZoom, 10, FlagValue)

// The button numbers in the table are what the player receives, so they must agree with the ones
// it handles; reordering the rows is harmless, renumbering them is not.
#define ZORVA_DEFINE_BUTTON_COMMAND(Class, button, Value)   \
    class Class : public ButtonCommand<button, Value> {     \
    public:                                                 \
        using ButtonCommand::ButtonCommand;                 \
    };
// As with the event commands, each class made here becomes callable only through its Add line
// further down.
ZORVA_UI_BUTTON_COMMANDS(ZORVA_DEFINE_BUTTON_COMMAND)
#undef ZORVA_DEFINE_BUTTON_COMMAND

ZORVA_UI_COMMAND(CMD_OnMediaPlayerInit)
bool CMD_OnMediaPlayerInit::Execute(const UiValue* args, unsigned) {
    MediaPlayerUI* player = Player();
    if (!player) return false;
    // The holder lives only until this command returns, so SetUIObject has to take over the object
    // itself and not keep the pointer.
    SimpleDataHolder<UiValue> object(args[0]);
    player->SetUIObject(&object);
    return true;
}

ZORVA_UI_COMMAND(CMD_PlayMedia)
bool CMD_PlayMedia::Execute(const UiValue* args, unsigned) {
    std::vector<int> ids;
    // Converted before the player is looked up, so a bad list ends the command without a warning
    // about a missing player.
    if (!ScaleformUtils::GetIntArrayFromGFxValue(args[0], ids)) return false;
    MediaPlayerUI* player = Player();
    if (!player) return false;
    // The second argument arrives as text, unlike the list, and is turned into a number here.
    player->PlayList(ids, DecimalToInt(args[1].GetString()));
    return true;
}

// ----------------------------------------------------------------- media and playlists

namespace {

// Always returns true. Among the playlist commands, only CMD_OnPlaylistAdd can therefore return
// false, when its id list cannot be converted.
bool ChangePlaylist(Event_OnMediaPlayerPlaylistEvent event) {
    PlaylistManager::Instance().OnEvent(event);
    return true;
}

}  // namespace

ZORVA_UI_COMMAND(CMD_OnPlaylistAdd)
bool CMD_OnPlaylistAdd::Execute(const UiValue* args, unsigned) {
    std::vector<int> ids;
    if (!ScaleformUtils::GetIntArrayFromGFxValue(args[1], ids)) return false;
    // Events are filled by position: operation, playlist, two numbers, a text, a list of ids.
    // Operation 0 adds; the -1 values and the empty text fill the members that adding has no
    // argument for, so that the ids land in the last one.
    return ChangePlaylist({0, DecimalToInt(args[0].GetString()), -1, -1, "", ids});
}

// Operation 1. Both arguments arrive as text, and the members after the third keep the defaults of
// the event.
ZORVA_UI_COMMAND(CMD_OnPlaylistDelete)
bool CMD_OnPlaylistDelete::Execute(const UiValue* args, unsigned) {
    return ChangePlaylist({1, DecimalToInt(args[0].GetString()), DecimalToInt(args[1].GetString())});
}

ZORVA_UI_COMMAND(CMD_OnPlaylistSwap)
bool CMD_OnPlaylistSwap::Execute(const UiValue* args, unsigned) {
    // Operation 2. The playlist arrives as text but the two values to swap as numbers, hence the
    // different conversions.
    return ChangePlaylist({2, DecimalToInt(args[0].GetString()), TruncateToInt(args[1].GetNumber()),
                           TruncateToInt(args[2].GetNumber())});
}

ZORVA_UI_COMMAND(CMD_OnPlaylistSave)
bool CMD_OnPlaylistSave::Execute(const UiValue* args, unsigned) {
    // Operation 3. The two -1 values hold the places of the numbers, so that the text becomes the
    // fifth member.
    return ChangePlaylist({3, DecimalToInt(args[0].GetString()), -1, -1, args[1].GetString()});
}

// Operation 4 needs nothing beyond the playlist, in contrast to operation 1, which also names what
// to delete from it.
ZORVA_UI_COMMAND(CMD_OnPlaylistDeleteWhole)
bool CMD_OnPlaylistDeleteWhole::Execute(const UiValue* args, unsigned) {
    return ChangePlaylist({4, DecimalToInt(args[0].GetString())});
}

namespace {

MetadataManagerSF* Metadata() {
    FrontEndContext* context = Context();
    // The cast is not checked at run time, so the context's metadata manager must really be a
    // MetadataManagerSF. A null pointer stays null and is reported below.
    auto* manager = context ? static_cast<MetadataManagerSF*>(context->GetMetadataManager()) : nullptr;
    if (!manager) Logger::Instance().Log(LogLevelWarn, "No metadata manager for the UI's library command");
    return manager;
}

}  // namespace

// The request is converted before the manager is looked up, and a failure returns false with no
// answer to the movie. Once the manager has been asked, the command succeeds and the movie learns
// the outcome from the return value.
ZORVA_UI_COMMAND(CMD_GetMedia)
bool CMD_GetMedia::Execute(const UiValue* args, unsigned) {
    FetchMediaEvent request;
    if (!ScaleformUtils::GetFetchMediaEventFromGFxValue(args[1], request)) return false;
    MetadataManagerSF* manager = Metadata();
    if (!manager) return false;
    ReturnBool(manager->RequestMedia(args[0], request));
    return true;
}

// Gives the movie no return value; the manager gets the movie's argument to work with.
ZORVA_UI_COMMAND(CMD_GetPlaylists)
bool CMD_GetPlaylists::Execute(const UiValue* args, unsigned) {
    MetadataManagerSF* manager = Metadata();
    if (!manager) return false;
    manager->addPlaylistsFromZService(args[0]);
    return true;
}

ZORVA_UI_COMMAND(CMD_GetPlaylist)
bool CMD_GetPlaylist::Execute(const UiValue* args, unsigned) {
    MetadataManagerSF* manager = Metadata();
    if (!manager) return false;
    // The first argument is handed on untouched, and the playlist number is read from text as in
    // the playlist commands.
    manager->addPlaylistDetailsFromZService(args[0], DecimalToInt(args[1].GetString()));
    return true;
}

ZORVA_UI_COMMAND(CMD_OnGetArtwork)
bool CMD_OnGetArtwork::Execute(const UiValue* args, unsigned) {
    MetadataManagerSF* manager = Metadata();
    if (!manager) return false;
    // The arguments are const, so a local value is passed for the manager to work on.
    UiValue result = args[1];
    manager->GetArtworkAlternatives(args[0], result);
    return true;
}

// The manager works on a local value here as well, because args cannot be changed.
ZORVA_UI_COMMAND(CMD_OnMediaChanged)
bool CMD_OnMediaChanged::Execute(const UiValue* args, unsigned) {
    MetadataManagerSF* manager = Metadata();
    if (!manager) return false;
    UiValue item = args[0];
    // The movie says "changed" only on the program's real answer.
    ReturnBool(manager->SetArtworkChoice(item));
    return true;
}

ZORVA_UI_COMMAND(CMD_OnMediaItemRated)
bool CMD_OnMediaItemRated::Execute(const UiValue* args, unsigned) {
    // Both of the rating's requests go on the server request worker: the
    // movie does not wait for them, and hears of a rating that was not saved.
    if (UIScriptInterface* script = Script()) {
        UiValue item = args[0];
        // The holder and the item end with this block, while the requests run later on the worker.
        // SetMediaRatingLater must take what it needs before it returns.
        UiHolder holder(item);
        script->SetMediaRatingLater(&holder, true);
    }
    // True even without a script interface, in which case no rating is sent.
    return true;
}

ZORVA_UI_COMMAND(CMD_OnChooseMediaMeta)
bool CMD_OnChooseMediaMeta::Execute(const UiValue* args, unsigned) {
    const std::string& text = args[0].GetString();
    int objectId = 0;
    // A bad id ends the command before the manager is asked, and the movie gets no return value.
    // That differs from a choice the manager turns down, which is answered with false.
    if (!ParseDecimalId(text, objectId)) {
        Logger::Instance().Log(LogLevelError, "Invalid media id '%s'", text.c_str());
        return false;
    }
    MetadataManagerSF* manager = Metadata();
    if (!manager) return false;
    UiValue item = args[1];
    ReturnBool(manager->OnChooseMediaMetaData(objectId, item));
    return true;
}

// Both arguments go to the manager as they came; its answer becomes the return value for the
// movie.
ZORVA_UI_COMMAND(CMD_OnGetTVEpisodes)
bool CMD_OnGetTVEpisodes::Execute(const UiValue* args, unsigned) {
    MetadataManagerSF* manager = Metadata();
    if (!manager) return false;
    ReturnBool(manager->RequestTvEpisodes(args[0], args[1]));
    return true;
}


ZORVA_UI_COMMAND(CMD_OnMediaItemDeleted)
bool CMD_OnMediaItemDeleted::Execute(const UiValue* args, unsigned) {
    const std::string& text = args[0].GetString();
    int id = 0;
    // Checked here so that the log shows the text the movie sent; the numeric overload is then
    // used for the request.
    if (!ParseDecimalId(text, id)) {
        Logger::Instance().Log(LogLevelError, "Invalid media id '%s'", text.c_str());
        return false;
    }
    // Waits for the server, since the movie's return value is the real outcome of the deletion. A
    // failed deletion is answered with false, yet the command itself still returns true.
    ReturnBool(SendDeleteMediaObjectRequest(id));
    return true;
}

ZORVA_UI_COMMAND(CMD_CheckMediaFileLocation)
bool CMD_CheckMediaFileLocation::Execute(const UiValue* args, unsigned) {
    // The location type reaches the movie as a plain number, so the movie depends on the values
    // GetLocationType gives.
    ReturnNumber(GetLocationType(args[0].GetString()));
    return true;
}

// ----------------------------------------------------------------- account and profile settings

ZORVA_UI_COMMAND(CMD_OnGetProfileSetting)
bool CMD_OnGetProfileSetting::Execute(const UiValue* args, unsigned) {
    UIScriptInterface* script = Script();
    if (!script) return false;
    UiValue callback = args[0];
    // Wraps the movie's callback for the script interface. It is a local, so the pointer is good
    // only during the call below.
    UiHolder holder(callback);
    // Despite its name, the call serves the reading side: it gets the callback and the profile
    // number, and its result becomes the command's.
    return script->SetProfileSettings(&holder, TruncateToInt(args[1].GetNumber()));
}

// The arguments are in the opposite order to CMD_OnGetProfileSetting: the profile number comes
// first, then the object with the settings.
ZORVA_UI_COMMAND(CMD_OnSetProfileSetting)
bool CMD_OnSetProfileSetting::Execute(const UiValue* args, unsigned) {
    const UiValue& object = args[1];
    // A member that is missing or not a bool counts as false. The settings are thus replaced as a
    // whole: an object with only updateOnRate set to true switches the other two off.
    auto flag = [&object](const char* name) {
        UiValue member;
        return object.GetMember(name, &member) && member.IsBool() && member.GetBool();
    };
    ProfileSettings settings;
    settings.UpdateOnRate = flag("updateOnRate");
    settings.AutoCheckIn = flag("autoCheckIn");
    settings.AlertWhileWatching = flag("alertWhileWatching");
    FrontEndContext* context = Context();
    UserProfile profile;
    // The lookup turns the number into a profile, whose name is the key for the settings below.
    // Nothing is stored or saved when it fails.
    if (!context || !context->FindProfile(TruncateToInt(args[0].GetNumber()), profile)) {
        Logger::Instance().Log(LogLevelError, "GetProfile failed");
        return false;
    }
    ApplicationConfig& config = context->GetConfig();
    config.SetProfileSettings(profile.name, settings);
    // Saved right after the change, so that the new settings do not depend on a later save.
    config.Save(ApplicationConfig::DefaultPath());
    return true;
}

// ----------------------------------------------------------------- watch folders and media status

ZORVA_UI_COMMAND(CMD_OnGetAllWatchFolders)
bool CMD_OnGetAllWatchFolders::Execute(const UiValue* args, unsigned) {
    WatchFolders::GetAllWatchFolders(args[0]);
    return true;
}

// The movie passes only a callback, not a folder. The holder around it is a local and ends with
// the command, so the pointer must not be kept.
ZORVA_UI_COMMAND(CMD_OnAddWatchFolder)
bool CMD_OnAddWatchFolder::Execute(const UiValue* args, unsigned) {
    UiValue callback = args[0];
    UiHolder holder(callback);
    WatchFolders::OnAddWatchfolder(&holder);
    return true;
}

// Takes the folder as text and returns true whatever comes of the deletion; the movie gets no
// return value.
ZORVA_UI_COMMAND(CMD_OnDeleteWatchFolder)
bool CMD_OnDeleteWatchFolder::Execute(const UiValue* args, unsigned) {
    WatchFolders::OnDeleteWatchfolder(args[0].GetString());
    return true;
}

ZORVA_UI_COMMAND(CMD_OnHasWatchFolders)
bool CMD_OnHasWatchFolders::Execute(const UiValue*, unsigned) {
    ReturnBool(WatchFolders::HasWatchFolders());
    return true;
}

// Only starts the query: neither the command's result nor a return value carries the status.
ZORVA_UI_COMMAND(CMD_OnGetMediaStatus)
bool CMD_OnGetMediaStatus::Execute(const UiValue*, unsigned) {
    WatchFolders::GetMediaStatus();
    return true;
}

// ----------------------------------------------------------------- registration

namespace {

// Kinds come from the movie interface's table, the one list of what the
// movie may call.
template <typename T>
void Add(ASCommandManager& manager, const char* name) {
    // A name missing from the table costs only that one command: it is logged and skipped, and the
    // registration goes on with the next.
    const UiCommandSpec* spec = MovieInterface::FindCommand(name);
    if (!spec) {
        Logger::Instance().Log(LogLevelError, "UI command '%s' is not part of the movie interface", name);
        return;
    }
    // The argument kinds are taken from the table and not from the class, so a change to the
    // arguments an Execute reads must be made in the table as well.
    manager.AddCommand<T>(name, spec->kinds);
}

}  // namespace

// Binds each command class to the name the movie calls. The name, not the class, is looked up in
// the movie interface, and the two can differ, so a renamed class needs no change in the movie
// while a changed string does.
void RegisterUICommands(ASCommandManager& manager) {
    // System.
    Add<CMD_IsZORVAMain>(manager, "IsZORVAMain");
    Add<CMD_IsLoggedIn>(manager, "IsLoggedIn");
    Add<CMD_OnEnterScreen>(manager, "OnEnterScreen");
    Add<CMD_OnErrorDismissed>(manager, "OnErrorDismissed");
    Add<CMD_OnFullScreen>(manager, "OnFullScreen");
    Add<CMD_OnRestoreScreen>(manager, "OnRestoreScreen");
    Add<CMD_OnCloseApp>(manager, "OnCloseApp");
    Add<CMD_SetExternalInvoker>(manager, "SetExternalInvoker");
    Add<CMD_SetZorvaModel>(manager, "SetZorvaModel");
    Add<CMD_OnErrorScreenButtonPressed>(manager, "OnErrorScreenButtonPressed");
    Add<CMD_OnSystemSettingsChanged>(manager, "OnSystemSettingsChanged");
    // Registered without the "On" of the class name; the string must stay as the movie interface
    // lists it.
    Add<CMD_OnGetSystemSettings>(manager, "GetSystemSettings");
    Add<CMD_OnSendOnlineRequest>(manager, "SendOnlineRequest");
    Add<CMD_OnRequestShowMouse>(manager, "MouseShow");
    Add<CMD_OnPrintToScreen>(manager, "PrintToScreen");
    Add<CMD_OnCheckFileExists>(manager, "CheckFileExists");
    // Sign-in and profiles.
    Add<CMD_OnRequestSignIn>(manager, "OnRequestSignIn");
    Add<CMD_OnCheckAdminPassword>(manager, "CheckAdminPassword");
    Add<CMD_OnChooseProfile>(manager, "OnChooseProfile");
    Add<CMD_OnRequestProfiles>(manager, "OnRequestProfiles");
    Add<CMD_OnCreateProfile>(manager, "OnCreateProfile");
    Add<CMD_OnChangeProfileName>(manager, "OnChangeProfileName");
    Add<CMD_OnCreateAccount>(manager, "OnCreateAccount");
    Add<CMD_OnContinueWithoutSignIn>(manager, "OnContinueWithoutSignIn");
    Add<CMD_IsSignInSkipped>(manager, "IsSignInSkipped");
    // Media player.
    Add<CMD_OnMediaPlayerInit>(manager, "OnMediaPlayerInit");
    Add<CMD_PlayMedia>(manager, "PlayMedia");
    Add<CMD_OnMediaPlayBtnClick>(manager, "OnMediaPlayBtnClick");
    Add<CMD_OnMediaPauseBtnClick>(manager, "OnMediaPauseBtnClick");
    Add<CMD_OnMediaStopBtnClick>(manager, "OnMediaStopBtnClick");
    Add<CMD_OnMuteButtonClicked>(manager, "OnMuteButtonClicked");
    Add<CMD_OnVolumeChanged>(manager, "OnVolumeChanged");
    Add<CMD_OnMediaPlayNextItem>(manager, "OnMediaPlayNextItem");
    Add<CMD_OnMediaPlayPrevItem>(manager, "OnMediaPlayPrevItem");
    Add<CMD_OnMediaShuffle>(manager, "OnMediaShuffle");
    Add<CMD_OnMediaLoop>(manager, "OnMediaLoop");
    // The class is one of the button commands, but the movie knows it by this shorter name.
    Add<CMD_OnMediaSeek>(manager, "OnSeek");
    Add<CMD_OnZoom>(manager, "OnZoom");
    // Media and playlists.
    Add<CMD_GetMedia>(manager, "GetMedia");
    Add<CMD_GetPlaylists>(manager, "GetPlaylists");
    Add<CMD_GetPlaylist>(manager, "GetPlaylist");
    // The playlist names are written with a capital L in "PlayList", unlike the classes; the
    // spelling has to match the table.
    Add<CMD_OnPlaylistAdd>(manager, "OnPlayListAdd");
    Add<CMD_OnPlaylistDelete>(manager, "OnPlayListDelete");
    Add<CMD_OnPlaylistSwap>(manager, "OnPlayListSwap");
    Add<CMD_OnPlaylistSave>(manager, "OnPlayListSave");
    Add<CMD_OnPlaylistDeleteWhole>(manager, "OnPlayListDeleteWhole");
    Add<CMD_OnGetArtwork>(manager, "OnGetArtwork");
    Add<CMD_OnMediaChanged>(manager, "OnMediaChanged");
    Add<CMD_OnMediaItemDeleted>(manager, "OnMediaItemDeleted");
    // Here too the name differs from the class, so searching for one will not find the other.
    Add<CMD_OnMediaItemRated>(manager, "OnItemRated");
    Add<CMD_CheckMediaFileLocation>(manager, "CheckMediaFileLocation");
    Add<CMD_OnChooseMediaMeta>(manager, "OnChooseMediaMeta");
    Add<CMD_OnGetTVEpisodes>(manager, "OnGetTVEpisodes");
    // Account and profile settings.
    Add<CMD_OnConnectToFacebook>(manager, "OnConnectToFacebook");
    Add<CMD_OnDisconnectFromFacebook>(manager, "OnDisconnectFromFacebook");
    Add<CMD_OnEditAccountDetails>(manager, "OnEditAccountDetails");
    Add<CMD_OnEditBillingDetails>(manager, "OnEditBillingDetails");
    // Class and event share an odd spelling that the registered name does not have; only the
    // string has to match the table.
    Add<CMD_OnEditPorfileScreenInit>(manager, "OnEditProfileScreenInit");
    Add<CMD_OnGetProfileSetting>(manager, "OnGetProfileSetting");
    Add<CMD_OnSetProfileSetting>(manager, "OnSetProfileSetting");
    Add<CMD_OnDeleteProfile>(manager, "OnDeleteProfile");
    // Social.
    Add<CMD_OnRequestFacebookStatus>(manager, "OnRequestFacebookStatus");
    Add<CMD_OnGetSocialFeed>(manager, "OnGetSocialFeed");
    Add<CMD_OnUpdateFacebookStatus>(manager, "OnUpdateFacebookStatus");
    Add<CMD_OnPostComment>(manager, "OnPostComment");
    Add<CMD_OnFacebookCheckinClicked>(manager, "OnFacebookCheckinClicked");
    Add<CMD_OnFacebookLikeClicked>(manager, "OnFacebookLikeClicked");
    Add<CMD_OnFacebookShareClicked>(manager, "OnFacebookShareClicked");
    Add<CMD_OnRatingStarClicked>(manager, "OnRatingStarClicked");
    Add<CMD_OnGetRecentPostedMedia>(manager, "OnGetRecentPostedMedia");
    Add<CMD_OnSocialAlertComplete>(manager, "OnSocialAlertComplete");
    Add<CMD_OnSetAllPostRead>(manager, "OnSetAllPostRead");
    Add<CMD_OnAutoCheckInTest>(manager, "OnAutoCheckInTest");
    // Watch folders and media status.
    Add<CMD_OnGetAllWatchFolders>(manager, "OnGetAllWatchFolders");
    Add<CMD_OnAddWatchFolder>(manager, "OnAddWatchFolder");
    Add<CMD_OnDeleteWatchFolder>(manager, "OnDeleteWatchFolder");
    // The name has no "On", unlike its neighbours in this group.
    Add<CMD_OnHasWatchFolders>(manager, "HasWatchFolders");
    Add<CMD_OnGetMediaStatus>(manager, "OnGetMediaStatus");
}

}  // namespace ZORVA
