/*
 * Lists, as fixed tables of strings, the names that the native code and the UI movie share: the
 * commands with their argument types, and the functions, members and classes known by name. Every
 * table is a static local that is built on the first call and returned by const reference, so it
 * does not depend on the start-up order of other files and lives until the program ends.
 * FindCommand is the one function with logic of its own: it searches the command table by name.
 * The strings are matched as text, so a changed spelling has to be changed in the same way
 * wherever the name is used.
 */
#include "frontend/bridge/MovieInterface.h"

#include "frontend/kit/UiValue.h"

namespace ZORVA {

// A row holds the name that FindCommand looks up, a second name starting with "CMD_", and the
// argument types in call order; empty braces mean no arguments. Neither name can be worked out
// from the other: "OnSeek" goes with "CMD_OnMediaSeek", and "MouseShow" with
// "CMD_OnRequestShowMouse". Both therefore have to be written out in a new row. The order of the
// rows matters only if a name were listed twice, as the first row would then be found.
const std::vector<UiCommandSpec>& MovieInterface::Commands() {
    static const std::vector<UiCommandSpec> commands = {
    {"IsZORVAMain", "CMD_IsZORVAMain", {}},
    {"IsLoggedIn", "CMD_IsLoggedIn", {}},
    {"OnEnterScreen", "CMD_OnEnterScreen", {UiNumber}},
    {"OnErrorDismissed", "CMD_OnErrorDismissed", {}},
    {"OnFullScreen", "CMD_OnFullScreen", {}},
    {"OnRestoreScreen", "CMD_OnRestoreScreen", {}},
    {"OnCloseApp", "CMD_OnCloseApp", {}},
    {"SetExternalInvoker", "CMD_SetExternalInvoker", {UiDisplayObject}},
    {"SetZorvaModel", "CMD_SetZorvaModel", {UiObject}},
    {"OnErrorScreenButtonPressed", "CMD_OnErrorScreenButtonPressed", {UiNumber}},
    {"OnSystemSettingsChanged", "CMD_OnSystemSettingsChanged", {UiObject}},
    {"GetSystemSettings", "CMD_OnGetSystemSettings", {UiDisplayObject}},
    {"SendOnlineRequest", "CMD_OnSendOnlineRequest", {UiString}},
    {"MouseShow", "CMD_OnRequestShowMouse", {UiBool}},
    {"PrintToScreen", "CMD_OnPrintToScreen", {UiString}},
    {"CheckFileExists", "CMD_OnCheckFileExists", {UiString}},
    {"OnRequestSignIn", "CMD_OnRequestSignIn", {UiString, UiString}},
    {"CheckAdminPassword", "CMD_OnCheckAdminPassword", {UiString}},
    {"OnChooseProfile", "CMD_OnChooseProfile", {UiString, UiString}},
    {"OnRequestProfiles", "CMD_OnRequestProfiles", {UiObject}},
    {"OnCreateProfile", "CMD_OnCreateProfile", {UiString}},
    {"OnChangeProfileName", "CMD_OnChangeProfileName", {UiString}},
    {"OnCreateAccount", "CMD_OnCreateAccount", {}},
    {"OnContinueWithoutSignIn", "CMD_OnContinueWithoutSignIn", {}},
    {"IsSignInSkipped", "CMD_IsSignInSkipped", {}},
    {"OnMediaPlayerInit", "CMD_OnMediaPlayerInit", {UiDisplayObject}},
    {"PlayMedia", "CMD_PlayMedia", {UiArray, UiString}},
    {"OnMediaPlayBtnClick", "CMD_OnMediaPlayBtnClick", {}},
    {"OnMediaPauseBtnClick", "CMD_OnMediaPauseBtnClick", {}},
    {"OnMediaStopBtnClick", "CMD_OnMediaStopBtnClick", {}},
    {"OnMuteButtonClicked", "CMD_OnMuteButtonClicked", {UiBool}},
    {"OnVolumeChanged", "CMD_OnVolumeChanged", {UiNumber}},
    {"OnMediaPlayNextItem", "CMD_OnMediaPlayNextItem", {}},
    {"OnMediaPlayPrevItem", "CMD_OnMediaPlayPrevItem", {}},
    {"OnMediaShuffle", "CMD_OnMediaShuffle", {UiBool}},
    {"OnMediaLoop", "CMD_OnMediaLoop", {UiBool}},
    {"OnSeek", "CMD_OnMediaSeek", {UiNumber}},
    {"OnZoom", "CMD_OnZoom", {UiBool}},
    {"GetMedia", "CMD_GetMedia", {UiObject, UiObject}},
    {"GetPlaylists", "CMD_GetPlaylists", {UiObject}},
    {"GetPlaylist", "CMD_GetPlaylist", {UiObject, UiString}},
    {"OnPlayListAdd", "CMD_OnPlaylistAdd", {UiString, UiArray}},
    {"OnPlayListDelete", "CMD_OnPlaylistDelete", {UiString, UiString}},
    {"OnPlayListSwap", "CMD_OnPlaylistSwap", {UiString, UiNumber, UiNumber}},
    {"OnPlayListSave", "CMD_OnPlaylistSave", {UiString, UiString}},
    {"OnPlayListDeleteWhole", "CMD_OnPlaylistDeleteWhole", {UiString}},
    {"OnGetArtwork", "CMD_OnGetArtwork", {UiObject, UiObject}},
    {"OnMediaChanged", "CMD_OnMediaChanged", {UiObject}},
    {"OnMediaItemDeleted", "CMD_OnMediaItemDeleted", {UiString}},
    {"OnItemRated", "CMD_OnMediaItemRated", {UiObject}},
    {"CheckMediaFileLocation", "CMD_CheckMediaFileLocation", {UiString}},
    {"OnChooseMediaMeta", "CMD_OnChooseMediaMeta", {UiString, UiObject}},
    {"OnGetTVEpisodes", "CMD_OnGetTVEpisodes", {UiDisplayObject, UiObject}},
    {"OnConnectToFacebook", "CMD_OnConnectToFacebook", {UiString}},
    {"OnDisconnectFromFacebook", "CMD_OnDisconnectFromFacebook", {UiString}},
    {"OnEditAccountDetails", "CMD_OnEditAccountDetails", {}},
    {"OnEditBillingDetails", "CMD_OnEditBillingDetails", {}},
    {"OnEditProfileScreenInit", "CMD_OnEditPorfileScreenInit", {UiDisplayObject, UiString}},
    {"OnGetProfileSetting", "CMD_OnGetProfileSetting", {UiDisplayObject, UiNumber}},
    {"OnSetProfileSetting", "CMD_OnSetProfileSetting", {UiNumber, UiObject}},
    {"OnDeleteProfile", "CMD_OnDeleteProfile", {UiDisplayObject, UiString}},
    {"OnRequestFacebookStatus", "CMD_OnRequestFacebookStatus", {UiObject}},
    {"OnGetSocialFeed", "CMD_OnGetSocialFeed", {UiObject}},
    {"OnUpdateFacebookStatus", "CMD_OnUpdateFacebookStatus", {UiString}},
    {"OnPostComment", "CMD_OnPostComment", {UiString, UiString}},
    {"OnFacebookCheckinClicked", "CMD_OnFacebookCheckinClicked", {UiDisplayObject}},
    {"OnFacebookLikeClicked", "CMD_OnFacebookLikeClicked", {UiDisplayObject}},
    {"OnFacebookShareClicked", "CMD_OnFacebookShareClicked", {UiDisplayObject}},
    {"OnRatingStarClicked", "CMD_OnRatingStarClicked", {UiObject}},
    {"OnGetRecentPostedMedia", "CMD_OnGetRecentPostedMedia", {UiObject}},
    {"OnSocialAlertComplete", "CMD_OnSocialAlertComplete", {UiObject}},
    {"OnSetAllPostRead", "CMD_OnSetAllPostRead", {UiArray}},
    {"OnAutoCheckInTest", "CMD_OnAutoCheckInTest", {}},
    {"OnGetAllWatchFolders", "CMD_OnGetAllWatchFolders", {UiObject}},
    {"OnAddWatchFolder", "CMD_OnAddWatchFolder", {UiDisplayObject}},
    {"OnDeleteWatchFolder", "CMD_OnDeleteWatchFolder", {UiString}},
    {"HasWatchFolders", "CMD_OnHasWatchFolders", {}},
    {"OnGetMediaStatus", "CMD_OnGetMediaStatus", {}},
    };
    return commands;
}

// The names begin with small and capital letters alike, as in "getCurrentScreen" and
// "SetMediaPlaying". They have to stay that way, because a text comparison tells the two apart.
const std::vector<std::string>& MovieInterface::ModelFunctions() {
    static const std::vector<std::string> names = {"getCurrentScreen", "isErrorScreenVisible", "SetMediaPlaying",
                                                   "setProfiles", "setSocialFeeds", "setSocialNotificationBubble",
                                                   "showSocialAlert"};
    return names;
}

// No name stands both here and in ModelMembersRead. A new member belongs in just one of the two if
// they are to stay separate.
const std::vector<std::string>& MovieInterface::ModelMembersSet() {
    static const std::vector<std::string> names = {"isSignedIn", "mediaFileRecognised", "mediaFilePending",
                                                   "mediaFileUnknown", "mediaFileDownloads"};
    return names;
}

const std::vector<std::string>& MovieInterface::ModelMembersRead() {
    static const std::vector<std::string> names = {"versionMajor", "versionMinor", "buildNumber"};
    return names;
}

// Holds a single name, but keeps the vector form so that callers can walk it like the other lists.
const std::vector<std::string>& MovieInterface::ScreenFunctions() {
    static const std::vector<std::string> names = {"onZorvaReady"};
    return names;
}

const std::vector<std::string>& MovieInterface::InvokerFunctions() {
    static const std::vector<std::string> names = {"DisplayErrorScreen", "SetFullScreenBtnVisible",
                                                   "SetRestoreScreenBtnVisible", "BackToPreviousPage",
                                                   "ConfirmConnectedForEditProfilePage", "SignInFinished"};
    return names;
}

// Functions looked up on callback objects, among them the two that MetadataManagerSF uses to
// deliver playlists. The first letter varies from name to name, so "onGetSystemSettings" and
// "OnGetFacebookStatus" must be copied exactly and not adapted to one style.
const std::vector<std::string>& MovieInterface::CallbackFunctions() {
    static const std::vector<std::string> names = {
        "addMediaFromZService",   "addPlaylistsFromZService",       "addPlaylistDetailsFromZService",
        "addProfilesFromZService", "onShowMessage",                 "onGetRecentPlayMedia",
        "OnGetFacebookStatus",    "OnNotifyFacebookConnected",      "OnDeleteProfileSuccess",
        "OnUpdateSocialFeed",     "onCommentClickSuccess",          "onReceiveFacebookProfilePicture",
        "onGetSystemSettings",    "onRequestWatchFoldersSuccess",   "onAddWatchFolder",
        "onGetProfileSettingsSuccess", "OnDeleteProfileFailed"};
    return names;
}

const std::vector<std::string>& MovieInterface::MediaPlayerFunctions() {
    static const std::vector<std::string> names = {"changeMedia", "setButton",   "enableButton", "disableButton",
                                                   "setVolume",   "updatePlayHead", "showSpinner", "hideSpinner",
                                                   "stopVideo",   "goBackScreen",   "showSubtitle", "hideSubtitle"};
    return names;
}

// Class names are complete, with their package; "Date" is the only one without. MetadataManagerSF
// passes several of these same strings to CreateObject, such as the ones for MediaFile and
// ImageHolder, so a class renamed here has to be renamed there as well.
const std::vector<std::string>& MovieInterface::Classes() {
    static const std::vector<std::string> names = {
        "com.zorva.model.Collection",   "com.zorva.model.MediaCollection",   "com.zorva.model.MediaPlaylist",
        "com.zorva.model.MediaFile",    "com.zorva.model.MediaFileMetadata", "com.zorva.model.ImageHolder",
        "com.zorva.model.Profile",      "com.zorva.model.ProfileSettings",   "com.zorva.model.SocialFeedItem",
        "com.zorva.model.SystemSettings", "com.zorva.model.WatchFolder",     "com.zorva.utils.ZVDate",
        "Date"};
    return names;
}

// A subset of Classes: each of the three names stands in both lists, and a new array class has to
// be added to both. Being an array matters to the code that fills such objects:
// FillImageCollectionFromStrings refuses a Collection that does not report itself as one.
const std::vector<std::string>& MovieInterface::ArrayClasses() {
    static const std::vector<std::string> names = {"com.zorva.model.Collection", "com.zorva.model.MediaCollection",
                                                   "com.zorva.model.MediaPlaylist"};
    return names;
}

// Compares whole names, including case: "OnSeek" finds the row with one number argument, while
// "onSeek" finds nothing. An unknown name gives null, which the caller has to test for before
// using the result. The pointer leads into the static table, so it stays valid until the program
// ends and must not be deleted.
const UiCommandSpec* MovieInterface::FindCommand(const std::string& name) {
    for (const UiCommandSpec& command : Commands()) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

}  // namespace ZORVA
