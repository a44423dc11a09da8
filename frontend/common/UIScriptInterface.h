#pragma once
// Everything the program tells the UI movie goes through this interface, so
// that screens, commands and managers never touch the kit's values. Callback
// arguments are UI objects the movie handed to a command, wrapped in a
// UserData holder; holders are valid only during the call they come with.
//
// The base answers every operation as a failure (false, nothing done), so
// stand-ins that play only a few calls stay small; the bridge's
// ActionScriptInterface implements them all over the kit.
#include <string>
#include <vector>

#include "services/api/ActivityMessage.h"

namespace ZORVA {

class UserData;
struct UserProfile;
struct WatchFolderInfo;
struct FacebookPost;
struct SystemSettings;

struct ErrorScreenButton {
    std::string label;
    int id = 0;
};

class UIScriptInterface {
public:
    virtual ~UIScriptInterface() = default;

    // The return value of the movie call now running.
    virtual void SetReturnNumber(double) {}
    virtual void SetReturnString(const std::string&) {}
    virtual void SetReturnBool(bool) {}

    virtual bool NotifyUIReady() { return false; }
    virtual void NotifySignedIn(bool) {}
    // The end of a sign-in the movie asked for: signed in, or not, and then
    // whether the name and password were refused (else no answer came).
    virtual void NotifySignInFinished(bool, bool) {}
    virtual bool SetUserProfiles(const std::vector<UserProfile>&) { return false; }
    virtual bool AddProfilesFromService(UserData*) { return false; }
    // One button: "Exit" (id 1) when `exit`, else "Close" (id 0).
    virtual bool DisplayError(const std::string&, bool, bool) { return false; }
    // `flag` goes to the movie unchanged (the media player's playback errors).
    virtual bool DisplayErrorScreen(const std::string&, bool, const std::vector<ErrorScreenButton>&, bool) {
        return false;
    }
    virtual bool IsErrorScreenVisible() { return false; }
    virtual bool SetFullScreenBtnVisible() = 0;
    virtual bool SetRestoreScreenBtnVisible() = 0;
    virtual bool BackToPreviousPage() { return false; }
    virtual bool SetMediaPlaying(bool) { return false; }
    virtual bool SetRecentPostedMedia(UserData*, const std::string&) { return false; }
    virtual bool ShowMessage(UserData*, const std::string&) { return false; }
    virtual void SetFacebookStatus(UserData*, const std::string&, const std::string&) {}
    virtual void NotifyConnectedToFacebook(UserData*, UserData*) {}
    // Returns at once: the deletion goes to the server on a worker and the
    // callback hears of its end on a later frame.
    virtual void DeleteProfile(UserData*, UserData*) {}
    virtual void UpdateSocialFeed(UserData*, const std::vector<FacebookPost>&) {}
    virtual void UpdateSocialFeedOnScreen(const std::vector<FacebookPost>&) {}
    virtual void SetAllSocialPostsRead(UserData*) {}
    virtual void UpdateSocialNotifications(unsigned) {}
    virtual bool SetCheckInPostForComment(UserData*, const FacebookPost&) { return false; }
    virtual bool ConfirmConnectedForEditProfilePage(bool) { return false; }
    virtual bool SendFacebookProfilePicture(UserData*, UserData*) { return false; }
    virtual bool CreateActivityMessage(int, ActivityMessage&) { return false; }
    virtual void SetSystemSettings(UserData*, const SystemSettings&) {}
    virtual void ShowSocialAlert(const std::string&) {}
    virtual bool SetMediaRating(UserData*) { return false; }
    // The same rating without waiting for the server: sent by a worker, the
    // rest done on a later frame; false when the item cannot be rated.
    virtual bool SetMediaRatingLater(UserData* item, bool asMediaUpdate) {
        (void)asMediaUpdate;
        return SetMediaRating(item);
    }
    virtual void HandleSocialAlertCompleted(UserData*) {}
    virtual bool SetWatchFolders(UserData*, const std::vector<WatchFolderInfo>&) { return false; }
    virtual bool NotifyWatchFolderAdded(UserData*, const std::string&) { return false; }
    virtual bool SetMediaStatus(int, int, int, int) { return false; }
    virtual bool SetProfileSettings(UserData*, int) { return false; }
    virtual bool GetUIVersion(int&, int&, int&) { return false; }
};

}  // namespace ZORVA
