#pragma once
// The movie side of UIScriptInterface: builds objects of the movie's model
// classes, fills their members and invokes movie functions on the model, the
// invoker or a callback object. UI thread only: the kit values held here are
// not shared with other threads.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontend/bridge/MovieScriptInterface.h"
#include "frontend/kit/UiValue.h"

namespace ZORVA {

class MovieView;
class ZServiceApi;
struct UserProfile;

class ActionScriptInterface : public MovieScriptInterface {
public:
    ActionScriptInterface() = default;
    ~ActionScriptInterface() override;

    // The view the values are made on; the interface does not own it.
    void SetMovie(MovieView* movie) override;
    void ReleaseMovie() override;
    // Copies of the values the movie passed with "SetExternalInvoker" and
    // "SetZorvaModel".
    void SetExternalInvoker(const UiValue& invoker) override { invoker_ = invoker; }
    void SetModel(const UiValue& model) override { model_ = model; }

    void SetReturnNumber(double value) override;
    void SetReturnString(const std::string& value) override;
    void SetReturnBool(bool value) override;

    bool NotifyUIReady() override;
    void NotifySignedIn(bool signedIn) override;
    // The invoker's "SignInFinished" (signed in, refused).
    void NotifySignInFinished(bool signedIn, bool refused) override;
    bool SetUserProfiles(const std::vector<UserProfile>& profiles) override;
    bool AddProfilesFromService(UserData* callback) override;
    bool DisplayError(const std::string& message, bool markShown, bool exit) override;
    bool DisplayErrorScreen(const std::string& message, bool markShown, const std::vector<ErrorScreenButton>& buttons,
                            bool flag) override;
    bool IsErrorScreenVisible() override;
    bool SetFullScreenBtnVisible() override;
    bool SetRestoreScreenBtnVisible() override;
    bool BackToPreviousPage() override;
    bool SetMediaPlaying(bool playing) override;
    bool SetRecentPostedMedia(UserData* callback, const std::string& mediaId) override;
    bool ShowMessage(UserData* callback, const std::string& text) override;
    void SetFacebookStatus(UserData* callback, const std::string& comment, const std::string& image) override;
    void NotifyConnectedToFacebook(UserData* callback, UserData* profileId) override;
    // The deletion and the new profile list are asked for on the server
    // request worker; on a later frame the list goes to the movie when it
    // was read, and the callback hears "OnDeleteProfileSuccess" (was
    // current) when the profile is gone from it, else kProfileNotDeleted is
    // said and the callback hears "OnDeleteProfileFailed".
    void DeleteProfile(UserData* callback, UserData* profileId) override;
    static constexpr const char* kProfileNotDeleted = "Unable to delete the profile.";
    void UpdateSocialFeed(UserData* callback, const std::vector<FacebookPost>& posts) override;
    void UpdateSocialFeedOnScreen(const std::vector<FacebookPost>& posts) override;
    void SetAllSocialPostsRead(UserData* ids) override;
    void UpdateSocialNotifications(unsigned count) override;
    bool SetCheckInPostForComment(UserData* callback, const FacebookPost& post) override;
    bool ConfirmConnectedForEditProfilePage(bool connected) override;
    bool SendFacebookProfilePicture(UserData* callback, UserData* profileId) override;
    bool CreateActivityMessage(int mediaId, ActivityMessage& message) override;
    void SetSystemSettings(UserData* callback, const SystemSettings& settings) override;
    void ShowSocialAlert(const std::string& alertId) override;
    bool SetMediaRating(UserData* item) override;
    // The item's rating goes to the server on the server request worker
    // (first as the item's media update when `asMediaUpdate`); on a later
    // frame a rating the server did not store is said on screen
    // (kRatingNotSaved), a stored one goes on to the social side as
    // SetMediaRating does. False, with nothing sent, for an item that cannot
    // be rated.
    bool SetMediaRatingLater(UserData* item, bool asMediaUpdate) override;
    static constexpr const char* kRatingNotSaved = "Could not save the rating.";
    // A stored rating whose activity post could not be made (the server did
    // not give the item), or not sent for a profile linked to Facebook.
    static constexpr const char* kRatingNotShared = "The rating was saved, but it could not be shared.";
    void HandleSocialAlertCompleted(UserData* alert) override;
    bool SetWatchFolders(UserData* callback, const std::vector<WatchFolderInfo>& folders) override;
    bool NotifyWatchFolderAdded(UserData* callback, const std::string& text) override;
    bool SetMediaStatus(int recognised, int pending, int unrecognised, int downloads) override;
    bool SetProfileSettings(UserData* callback, int profileId) override;
    bool GetUIVersion(int& major, int& minor, int& build) override;

    // The collection UpdateSocialFeed and UpdateSocialFeedOnScreen send: each
    // post's item, then its comments, then its likers. False (the collection
    // empty) when there are no posts.
    bool CreateASSocialFeed(const std::vector<FacebookPost>& posts, UiValue* collection);

private:
    // The item's id and rating; false (logged) when either is unusable.
    static bool ReadRating(UserData* itemHolder, int& mediaId, double& rating);
    // Any thread: the rating stored on the server.
    static bool StoreRating(ZServiceApi* api, int mediaId, double rating);
    // UI thread: the activity post for a stored rating, when the profile
    // wants it.
    bool ShareRating(int mediaId, double rating);
    // UI thread: whether the current profile posts its ratings, and whether
    // it is linked to Facebook.
    static void RatingSharing(bool& share, bool& linked);
    // UI thread, on the frame after the worker: the rating's outcome said,
    // the activity of a stored, shared one made from the item the worker
    // read (`itemText`, empty when it could not) and handed back to the
    // worker to post.
    void FinishRating(int mediaId, double rating, bool stored, bool share, bool linked, const std::string& itemText,
                      const std::string& picture);
    // UI thread, on the frame after the worker: the deletion's outcome.
    void FinishDeleteProfile(uint64_t ticket, int id, bool wasCurrent, bool deleteSent, bool listed,
                             const std::vector<UserProfile>& profiles);
    // The activity message of a media item as the movie knows it; `picture`
    // empty for the default share picture.
    bool BuildActivityMessage(int mediaId, const UiValue& item, const std::string& picture,
                              ActivityMessage& message);
    void SetReturn(const UiValue& value);
    UiValue NewString(const std::string& text);
    bool NewObject(UiValue* out, const std::string& className);
    // A "Date" of the movie, made with no arguments (the current time).
    UiValue NewDate();

    MovieView* movie_ = nullptr;
    UiValue invoker_;
    UiValue model_;
    // Callbacks of requests the workers have not answered yet, by ticket.
    std::map<uint64_t, UiValue> waiting_;
    uint64_t lastTicket_ = 0;
};

}  // namespace ZORVA
