/*
 * Handles the events of the media players, the media pages and the two social screens, and passes
 * them on to the player, the UI script or the Facebook functions. Collaborators are looked up
 * again through the main object at each use and tested for null. The players and media pages share
 * one alert routine, which holds one alert id at a time in the screen. A check-in is remembered
 * outside the screens, so that leaving a player and coming back does not post the same item twice.
 * An event handler returns true when it has dealt with the event.
 */
#include "frontend/screens/MediaScreens.h"

#include <vector>

#include "Logger.h"
#include "frontend/common/MediaPlayerUI.h"
#include "frontend/common/WindowInterface.h"
#include "frontend/screens/ScreenAccess.h"
#include "frontend/social/SocialUtils.h"
#include "services/api/FacebookPost.h"
#include "services/api/UserProfile.h"

namespace ZORVA {

using namespace screens;

namespace {

constexpr const char* kNotConnected = "Your profile is not connected to Facebook";
// The error screen's button that leaves the social feed.
constexpr int kCancelButton = 2;

// One check-in per media item for the whole process, across screens.
struct CheckInMemory {
    // 0 stands for no item and never matches a remembered check-in.
    int mediaId = 0;
    std::string postId;
};
// Built at the first call and then shared by every player screen. There is no lock, so calls have
// to stay on the UI thread.
CheckInMemory& LastCheckIn() {
    static CheckInMemory memory;
    return memory;
}

SocialUtils* Relay() {
    FrontEndContext* context = FrontEndContext::Instance();
    return context ? context->GetSocialUtils() : nullptr;
}

MediaPlayerUI* Player() {
    FrontEndContext* context = FrontEndContext::Instance();
    return context ? context->GetMediaPlayer() : nullptr;
}

// False when there is no context, no profile id above 0, or no profile found for that id. Callers
// that ignore the result go on with the profile as they constructed it.
bool CurrentProfile(UserProfile& profile) {
    FrontEndContext* context = FrontEndContext::Instance();
    return context && context->GetCurrentProfileId() > 0 && context->FindProfile(context->GetCurrentProfileId(), profile);
}

// True also proves that Social() is not null, which the event handlers below rely on when they use
// their own pointer untested.
bool Connected() {
    SocialServiceApi* social = Social();
    return social && social->HasFacebookAccount();
}

// The next pending alert into `alertId`, shown by the relay; false when none.
bool TakeNextAlert(std::string& alertId) {
    SocialUtils* relay = Relay();
    return relay && relay->NextAlert(alertId);
}

// Shared by the media pages and the player screens.
bool OnAlertEvent(Event& event, std::string& alertId) {
    // Returns true for both alert event types, even if no alert was taken, and false for all
    // others so that the caller goes on with its own. With alerts A and B pending, the first
    // receive event takes A; a second one changes nothing because the id is set; when A
    // disappears, B is taken at once.
    const int type = event.GetType();
    if (type == Event_OnReceiveSocialAlert::TypeId) {
        // An id still set means an alert is on show, so the new one stays with the relay until the
        // disappear event fetches it.
        if (alertId.empty()) TakeNextAlert(alertId);
        return true;
    }
    if (type == Event_OnSocialAlertDisappear::TypeId) {
        // The id must be emptied when nothing follows, or the next receive event would take the
        // screen for busy and leave its alert waiting.
        if (!TakeNextAlert(alertId)) alertId.clear();
        return true;
    }
    return false;
}

}  // namespace

// ---- media player screens ------------------------------------------------------

void Screen_MediaPlayer::ForgetCheckIn() { LastCheckIn() = CheckInMemory(); }

// Entering succeeds without a player too; the screen then just has nothing to show.
bool Screen_MediaPlayer::OnEnter() {
    if (MediaPlayerUI* player = Player()) player->OnShow();
    return true;
}

void Screen_MediaPlayer::OnExit() {
    if (MediaPlayerUI* player = Player()) player->OnHide();
    FrontEndContext* context = FrontEndContext::Instance();
    // The cursor is switched on whatever the last show-mouse event asked for, so that the next
    // screen does not inherit a hidden one.
    if (WindowInterface* window = context ? context->GetWindow() : nullptr) window->ShowCursor(true);
}

// Only the latest item is remembered. If item 7 gave a post, asking again for 7 returns that post
// without a new one; item 8 replaces it, and going back to 7 posts afresh.
std::string Screen_MediaPlayer::CheckIn() {
    MediaPlayerUI* player = Player();
    const int mediaId = player ? player->GetCurrentMediaId() : 0;
    CheckInMemory& last = LastCheckIn();
    if (mediaId == last.mediaId && mediaId != 0 && !last.postId.empty()) return last.postId;
    // Another item: the previous item's post must not answer for it.
    last.mediaId = mediaId;
    // Cleared before the early return below, so a message that cannot be built leaves an empty id
    // and not the old post.
    last.postId.clear();
    UIScriptInterface* script = Script();
    SocialServiceApi* social = Social();
    ActivityMessage message;
    if (!script || !social || !script->CreateActivityMessage(mediaId, message)) return std::string();
    // An empty id from a failed post is stored as well, but the test at the top does not accept
    // it, so the next call tries again.
    last.postId = social->PostMediaActivity(message, SocialServiceApi::kActivityStatus);
    return last.postId;
}

bool Screen_MediaPlayer::OnEvent(Event& event) {
    // Alerts come first; only events that are not about alerts reach the player's own handling.
    if (OnAlertEvent(event, alertId_)) return true;
    const int type = event.GetType();
    if (type == Event_OnShowMouse::TypeId) {
        if (MediaPlayerUI* player = Player()) player->ShowMouse(static_cast<Event_OnShowMouse&>(event).show);
        return true;
    }
    if (type == Event_OnAutoCheckInTest::TypeId) {
        // Without stored settings a profile does not check in by itself, as
        // its settings screen shows it.
        ProfileSettings settings;
        settings.UpdateOnRate = true;
        settings.AutoCheckIn = false;
        settings.AlertWhileWatching = true;
        UserProfile profile;
        ProfileSettings stored;
        // The lookup fills a separate object, so a failed one cannot disturb the defaults set
        // above.
        if (Config() && CurrentProfile(profile) && Config()->GetProfileSettings(profile.name, stored)) {
            settings = stored;
        }
        if (settings.AutoCheckIn) CheckIn();
        return false;
    }

    // The UI object that sent the click; the answer, a message or a post, goes back to it.
    UserData* callback = nullptr;
    if (type == Event_OnFacebookCheckinClicked::TypeId) {
        callback = static_cast<Event_OnFacebookCheckinClicked&>(event).uiObject;
    } else if (type == Event_OnFacebookLikeClicked::TypeId) {
        callback = static_cast<Event_OnFacebookLikeClicked&>(event).uiObject;
    } else if (type == Event_OnFacebookShareClicked::TypeId) {
        callback = static_cast<Event_OnFacebookShareClicked&>(event).uiObject;
    } else {
        return false;
    }
    UIScriptInterface* script = Script();
    SocialServiceApi* social = Social();
    std::string text;
    // Past this test the social client is known to exist, so the branches below use it without a
    // check.
    if (!Connected()) {
        text = "You are not connected to facebook";
    } else {
        // Like and share need a post to act on, so each click makes the check-in first or reuses
        // the one remembered for this item.
        const std::string postId = CheckIn();
        if (postId.empty()) {
            text = "Check in limit reached";
        } else if (type == Event_OnFacebookCheckinClicked::TypeId) {
            text = "You Checked In";
        } else if (type == Event_OnFacebookLikeClicked::TypeId) {
            text = social->LikeFacebookPost(postId) ? "You Liked This" : "Failed to like the movie";
        } else {
            FacebookPost post;
            social->GetFacebookPost(postId, post);
            // Share leaves the text empty: the post itself is the answer, and no message follows
            // it.
            if (script) script->SetCheckInPostForComment(callback, post);
        }
    }
    if (!text.empty() && script) script->ShowMessage(callback, text);
    return true;
}

// ---- media pages ---------------------------------------------------------------

bool Screen_MediaPage::OnEnter() {
    SocialUtils* relay = Relay();
    if (!relay) return false;  // the second start stage has not run
    std::string oldest;
    // Only a look: the alert stays pending, so that the event handler can take it through
    // NextAlert, which also shows it. Taking it here would leave the handler nothing to fetch.
    if (relay->PeekAlert(oldest)) {
        // This screen is already current: the event comes back here.
        Event_OnReceiveSocialAlert event(oldest);
        if (FrontEndContext* context = FrontEndContext::Instance()) context->OnEvent(event);
    }
    return true;
}

bool Screen_MediaPage::OnEvent(Event& event) {
    if (!Relay()) return false;
    return OnAlertEvent(event, alertId_);
}

// ---- social feed ---------------------------------------------------------------

bool Screen_SocialFeed::OnEvent(Event& event) {
    // Marking posts read and the error screen's buttons are handled before the connection is
    // tested, so both work without a Facebook account. The feed, status and recent-media requests
    // need one; otherwise they fall through to the notice at the end.
    SocialServiceApi* social = Social();
    if (!social) {
        Logger::Instance().Log(LogLevelError, "SocialFeed::OnEvent: Unable to get ServiceApi");
        return false;
    }
    SocialFeedCache cache;
    // The feed, the status message and the recent item are all answered from this cached copy.
    social->GetCachedSocialFeed(cache);
    UIScriptInterface* script = Script();
    const int type = event.GetType();

    if (type == Event_OnSetAllPostRead::TypeId) {
        if (script) script->SetAllSocialPostsRead(static_cast<Event_OnSetAllPostRead&>(event).postIds);
        return true;
    }
    if (type == Event_OnErrorScreenButtonPressed::TypeId) {
        // Any button closes the notice, so the next event without a connection may raise it again.
        noticeShown_ = false;
        // The movie may answer with a screen change at once, which retires
        // this screen: nothing of it is touched afterwards.
        if (static_cast<Event_OnErrorScreenButtonPressed&>(event).buttonId == kCancelButton && script) {
            script->BackToPreviousPage();
        }
        return true;
    }

    const bool connected = Connected();
    if (connected && type == Event_OnGetSocialFeed::TypeId) {
        if (script) script->UpdateSocialFeed(static_cast<Event_OnGetSocialFeed&>(event).uiObject, cache.feed);
        return true;
    }
    if (connected && type == Event_OnRequestFacebookStatus::TypeId) {
        UserProfile profile;
        CurrentProfile(profile);
        const std::string picture = social->GetProfilePicture(profile.facebook.id);
        if (script) {
            script->SetFacebookStatus(static_cast<Event_OnRequestFacebookStatus&>(event).uiObject,
                                      cache.status.message, picture);
        }
        return true;
    }
    if (connected && type == Event_OnGetRecentPostedMedia::TypeId) {
        // With no recent item the UI is not called, yet the event still counts as handled.
        if (!cache.recent.media_id.empty() && script) {
            script->SetRecentPostedMedia(static_cast<Event_OnGetRecentPostedMedia&>(event).uiObject,
                                         cache.recent.media_id);
        }
        return true;
    }
    // Shown once until a button is pressed: three requests in a row without a connection give one
    // error screen, not three.
    if (!noticeShown_ && !connected) {
        Logger::Instance().Log(LogLevelError, "%s", kNotConnected);
        if (script) script->DisplayErrorScreen(kNotConnected, false, {{"Cancel", kCancelButton}}, false);
        noticeShown_ = true;
    }
    return false;
}

// ---- social comment ------------------------------------------------------------

bool Screen_SocialComment::OnEvent(Event& event) {
    UIScriptInterface* script = Script();
    SocialServiceApi* social = Social();
    // Every event type is stopped here without a connection. The test also covers the social
    // client, which is used unchecked below.
    if (!Connected()) {
        Logger::Instance().Log(LogLevelError, "%s", kNotConnected);
        if (script) script->DisplayError(kNotConnected, false, false);
        return false;
    }
    const int type = event.GetType();
    if (type == Event_OnUpdateFacebookStatus::TypeId) {
        const std::string& text = static_cast<Event_OnUpdateFacebookStatus&>(event).status;
        Logger::Instance().Log(LogLevelLog, "Received new fb-status from UI: '%s'", text.c_str());
        // An empty return value means that the update failed; success brings no message here.
        if (social->UpdateFacebookStatus(text).empty() && script) {
            script->DisplayError("Failed to update facebook status", false, false);
        }
        return true;
    }
    if (type == Event_OnPostComment::TypeId) {
        const auto& post = static_cast<Event_OnPostComment&>(event);
        Logger::Instance().Log(LogLevelLog, "Received new fb-comment to post id %s: '%s'", post.postId.c_str(),
                               post.comment.c_str());
        if (social->PostFacebookComment(post.postId, post.comment).empty() && script) {
            script->DisplayError("The post is already deleted or doesn't exist", false, false);
        }
        return true;
    }
    if (type == Event_OnRequestFacebookStatus::TypeId) {
        UserProfile profile;
        CurrentProfile(profile);
        const std::string picture = social->GetProfilePicture(profile.facebook.id);
        FacebookPost status;
        // The picture is sent only together with a cached status message; without one the UI gets
        // no answer, though the event is handled.
        if (social->GetCachedStatusMessage(profile.facebook.id, status) && script) {
            script->SetFacebookStatus(static_cast<Event_OnRequestFacebookStatus&>(event).uiObject, status.message,
                                      picture);
        }
        return true;
    }
    return false;
}

// The names are the keys by which screens are created, so several may share a class: both players
// use one and the four media pages another.
void RegisterMediaScreenClasses() {
    SetScreenClass("MediaVideoplayer", &CreateState<Screen_MediaPlayer>);
    SetScreenClass("MediaAudioPlayer", &CreateState<Screen_MediaPlayer>);
    SetScreenClass("MediaMovies", &CreateState<Screen_MediaPage>);
    SetScreenClass("MediaTv", &CreateState<Screen_MediaPage>);
    SetScreenClass("MediaPhotos", &CreateState<Screen_MediaPage>);
    SetScreenClass("MediaMusic", &CreateState<Screen_MediaPage>);
    SetScreenClass("SocialFeed", &CreateState<Screen_SocialFeed>);
    SetScreenClass("SocialResponse", &CreateState<Screen_SocialComment>);
}

}  // namespace ZORVA
