// The social, rating and activity operations of ActionScriptInterface: feed
// items for the social screens, alerts, check-in posts, profile pictures and
// the rating of a library item with its optional Facebook post.
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Logger.h"
#include "frontend/bridge/ActionScriptInterface.h"
#include "frontend/bridge/Events.h"
#include "frontend/bridge/MetadataManagerSF.h"
#include "frontend/bridge/ScriptCalls.h"
#include "frontend/bridge/ServerStatusWorker.h"
#include "frontend/bridge/ServiceRequests.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/bridge/ZServiceRemoteApi.h"
#include "frontend/bridge/UiNumbers.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/common/UserInterface.h"
#include "frontend/kit/Movie.h"
#include "services/api/AccountServiceApi.h"
#include "services/api/FacebookPost.h"
#include "services/api/ServiceRequest.h"
#include "services/api/ServiceResponse.h"
#include "services/api/SocialServiceApi.h"
#include "services/api/UserProfile.h"
#include "services/api/ZServiceApi.h"

namespace ZORVA {

using script_calls::CallbackOf;
using script_calls::InvokeOn;
using script_calls::OperationTimer;

namespace {

// One movie class serves posts, comments and likes alike. Where feedType is set, 0 marks a post
// and 1 a line belonging to a post.
constexpr const char* kFeedItemClass = "com.zorva.model.SocialFeedItem";

// Null when there is no context or it has no api, so callers must test the result. The worker
// lambdas below do not use this; they take a shared pointer from ZServiceApiManager.
ZServiceApi* ServiceApi() {
    FrontEndContext* context = FrontEndContext::Instance();
    return context ? context->GetServiceApi() : nullptr;
}

SocialServiceApi* SocialApi() {
    ZServiceApi* api = ServiceApi();
    return api ? api->GetSocialServiceApi() : nullptr;
}

// Without a social service the picture is empty text, and the feed item is still made.
std::string PictureOf(const std::string& userId) {
    SocialServiceApi* social = SocialApi();
    return social ? social->GetProfilePicture(userId) : std::string();
}

// The profile whose id the UI passed as decimal text in a holder.
bool FindProfileOf(UserData* profileIdHolder, UserProfile& profile) {
    const UiValue id = CallbackOf(profileIdHolder);
    FrontEndContext* context = FrontEndContext::Instance();
    return context && context->FindProfile(DecimalToInt(id.IsString() ? id.GetString() : std::string()), profile);
}

// The front-end's current profile, when one is chosen and still known.
bool CurrentProfile(UserProfile& profile) {
    FrontEndContext* context = FrontEndContext::Instance();
    if (!context) return false;
    const int id = context->GetCurrentProfileId();
    // An id of zero or less means that no profile is chosen and is not looked up. On false the
    // caller's profile must not be taken as the current one.
    return id > 0 && context->FindProfile(id, profile);
}

// A member list set in order; the name of the first that failed, or null.
using Members = std::vector<std::pair<const char*, UiValue>>;
// Members after the first refusal are not set. The returned pointer is the name held in the list,
// a string literal at the calls here, so it stays valid after the temporary list is gone.
const char* SetMembers(UiValue& item, const Members& members) {
    for (const auto& member : members) {
        if (!item.SetMember(member.first, member.second)) return member.first;
    }
    return nullptr;
}

// The product's web site as the account pages use it, without a trailing "/".
std::string WebSite() {
    // Trailing slashes are removed, so "site//" becomes "site" and appending "/images/..." gives
    // exactly one. The empty test keeps back() from being called on an empty string.
    std::string base = AccountServiceApi::GetWebSiteBase();
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

// A member that is absent and one that is not a string both come back as empty text; callers
// cannot tell the two apart.
std::string StringMember(const UiValue& object, const char* name) {
    UiValue value;
    return object.GetMember(name, &value) && value.IsString() ? value.GetString() : std::string();
}

// A text member of a library item; the converter's "Unknown" for a value the
// server did not send counts as none, so no post reads "by Unknown".
std::string KnownText(const UiValue& item, const char* name) {
    // Used for the artist and the parent title. The title itself is read with StringMember, so an
    // item really called "Unknown" keeps its name in a post.
    const std::string text = StringMember(item, name);
    return text == "Unknown" ? std::string() : text;
}

// The library item the metadata manager builds for an id.
bool MediaFileOf(int mediaId, UiValue& item) {
    FrontEndContext* context = FrontEndContext::Instance();
    // A dynamic_cast of a null pointer gives null, so a missing context, a missing manager and a
    // manager of another class all end in the same false.
    auto* metadata = dynamic_cast<MetadataManagerSF*>(context ? context->GetMetadataManager() : nullptr);
    return metadata && metadata->GetMediaFileFromID(mediaId, item);
}

}  // namespace

UiValue ActionScriptInterface::NewDate() {
    UiValue date;
    NewObject(&date, "Date");
    return date;
}

// Flattens the posts into one list. A post with two comments and one liker gives four entries in a
// row, with feedType 0, 1, 1 and 1, before the next post begins; keep the two inner loops inside
// the outer one to preserve that order.
bool ActionScriptInterface::CreateASSocialFeed(const std::vector<FacebookPost>& posts, UiValue* collection) {
    OperationTimer timer("CreateASSocialFeed");
    Logger::Instance().Log(LogLevelLog, "Updating social feed with %d messages", static_cast<int>(posts.size()));
    // Created before the test for an empty feed, because both callers ignore the result and send
    // the collection even when it holds nothing.
    NewObject(collection, "com.zorva.model.Collection");
    if (posts.empty()) {
        Logger::Instance().Log(LogLevelWarn, "Social feed is empty - no notification sent to AS");
        return false;
    }
    for (const FacebookPost& post : posts) {
        UiValue item;
        NewObject(&item, kFeedItemClass);
        // In the feed, id is the author's id, while parent_id carries the id of the post itself.
        // The picture is looked up once for each post and once for each comment.
        const char* failed = SetMembers(item, {{"comment", NewString(post.message)},
                                               {"image", NewString(PictureOf(post.from.id))},
                                               {"date", NewDate()},
                                               {"name", NewString(post.from.name)},
                                               {"parent_id", NewString(post.id)},
                                               {"id", NewString(post.from.id)},
                                               {"feedType", UiValue::Number(0)}});
        if (failed) {
            // The post's comments and likers make no sense without it.
            Logger::Instance().Log(LogLevelError, "Cannot set '%s' on SocialFeedItem variable in ActionScript!",
                                   failed);
            // Leaves this post and its lines out and goes on with the next one, so one bad item
            // does not cost the whole feed.
            continue;
        }
        item.SetMember("canReply", UiValue::Bool(true));
        if (!collection->PushBack(item)) {
            Logger::Instance().Log(LogLevelError, "Cannot add SocialFeedItem to collection");
        }

        for (const FacebookComment& comment : post.comments) {
            UiValue line;
            NewObject(&line, kFeedItemClass);
            failed = SetMembers(line, {{"comment", NewString(comment.message)},
                                       {"date", NewDate()},
                                       {"name", NewString(comment.from.name)},
                                       {"feedType", UiValue::Number(1)},
                                       {"canReply", UiValue::Bool(true)},
                                       {"parent_id", NewString(comment.id)},
                                       {"id", NewString(comment.from.id)},
                                       {"image", NewString(PictureOf(comment.from.id))}});
            if (failed) {
                // Copied into a string so that the comparisons below compare text; with two char
                // pointers == would compare addresses. The kind only words the log message.
                const std::string name = failed;
                const char* kind = name == "comment" || name == "date" ? "socialFeedComment" : "SocialFeedItem";
                Logger::Instance().Log(LogLevelError, "Cannot set '%s' on %s variable in ActionScript!", failed,
                                       kind);
                continue;
            }
            if (!collection->PushBack(line)) {
                Logger::Instance().Log(LogLevelError, "Cannot add SocialFeedItem to collection");
            }
        }

        // Likes are shown as lines of the same class with a fixed text. They take no reply, and
        // neither an author id nor a picture is set on them.
        for (const FacebookUser& liker : post.likers) {
            UiValue line;
            NewObject(&line, kFeedItemClass);
            failed = SetMembers(line, {{"comment", NewString("likes this")},
                                       {"date", NewDate()},
                                       {"name", NewString(liker.name)},
                                       {"feedType", UiValue::Number(1)},
                                       {"canReply", UiValue::Bool(false)},
                                       {"parent_id", NewString(liker.id)}});
            if (failed) {
                const std::string name = failed;
                const char* kind = name == "comment" || name == "date" ? "gfxLikerComment" : "SocialFeedItem";
                Logger::Instance().Log(LogLevelError, "Cannot set '%s' on %s variable in ActionScript!", failed,
                                       kind);
                continue;
            }
            if (!collection->PushBack(line)) {
                Logger::Instance().Log(LogLevelError, "Cannot add gfxLikerComment to collection");
            }
        }
    }
    timer.Done();
    return true;
}

// Answers a screen that asked, through its callback. UpdateSocialFeedOnScreen sends the same
// collection to the model instead, with no request behind it.
void ActionScriptInterface::UpdateSocialFeed(UserData* callback, const std::vector<FacebookPost>& posts) {
    OperationTimer timer("UpdateSocialFeed");
    UiValue collection;
    CreateASSocialFeed(posts, &collection);  // an empty feed is sent too
    if (!InvokeOn(CallbackOf(callback), "OnUpdateSocialFeed", &collection, 1)) {
        Logger::Instance().Log(LogLevelError, "Unable to invoke 'OnUpdateSocialFeed'");
        return;
    }
    timer.Done();
}

void ActionScriptInterface::UpdateSocialFeedOnScreen(const std::vector<FacebookPost>& posts) {
    OperationTimer timer("UpdateSocialFeedOnScreen");
    UiValue collection;
    CreateASSocialFeed(posts, &collection);
    if (!InvokeOn(model_, "setSocialFeeds", &collection, 1)) {
        Logger::Instance().Log(LogLevelError, "Unable to invoke 'setSocialFeeds'");
        return;
    }
    timer.Done();
}

void ActionScriptInterface::SetFacebookStatus(UserData* callback, const std::string& comment,
                                              const std::string& image) {
    OperationTimer timer("SetFacebookStatus");
    UiValue item;
    NewObject(&item, kFeedItemClass);
    // The comment is what the item is for, so without it nothing is sent. A picture that cannot be
    // set is logged, and the item still goes out.
    if (!item.SetMember("comment", NewString(comment))) {
        Logger::Instance().Log(LogLevelError, "Unable to set 'comment' member on SocialFeedItem to '%s'",
                               comment.c_str());
        return;
    }
    if (!item.SetMember("image", NewString(image))) {
        Logger::Instance().Log(LogLevelError, "Unable to set profile pic on SocialFeedItem");
    }
    if (!InvokeOn(CallbackOf(callback), "OnGetFacebookStatus", &item, 1)) {
        Logger::Instance().Log(LogLevelError, "Unable to invoke 'OnGetFacebookStatus'");
        return;
    }
    timer.Done();
}

void ActionScriptInterface::NotifyConnectedToFacebook(UserData* callback, UserData* profileId) {
    OperationTimer timer("NotifyConnectedToFacebook");
    UserProfile profile;
    // Linked means a non-empty access token, the same test SetUserProfiles applies for
    // facebookConnected. An unknown profile is reported as not connected, so the callback still
    // gets an answer.
    const bool connected = FindProfileOf(profileId, profile) && !profile.facebook.accessToken.empty();
    const UiValue arg = UiValue::Bool(connected);
    if (!InvokeOn(CallbackOf(callback), "OnNotifyFacebookConnected", &arg, 1)) {
        Logger::Instance().Log(LogLevelError, "Unable to invoke 'OnNotifyFacebookConnected'");
        return;
    }
    timer.Done();
}

void ActionScriptInterface::SetAllSocialPostsRead(UserData* ids) {
    OperationTimer timer("SetAllSocialPostsRead");
    const UiValue list = CallbackOf(ids);
    // A value that is not an array counts as an empty one, so both end in the error below.
    const unsigned count = list.IsArray() ? list.GetArraySize() : 0;
    if (count == 0) {
        Logger::Instance().Log(LogLevelError, "SetAllSocialPostsRead received empty array");
        return;
    }
    SocialServiceApi* social = SocialApi();
    for (unsigned i = 0; i < count; ++i) {
        UiValue element;
        // An unreadable element ends the loop; posts marked before it stay marked. Elements that
        // are not strings are passed over.
        if (!list.GetElement(i, &element)) {
            Logger::Instance().Log(LogLevelError, "SetAllSocialPostsRead unable to retrieve play item infos");
            return;
        }
        if (element.IsString() && social) social->SetPostRead(element.GetString());
    }
    timer.Done();
}

void ActionScriptInterface::UpdateSocialNotifications(unsigned count) {
    OperationTimer timer("UpdateSocialNotifications");
    // Without a model there is no bubble to update, so this leaves without logging an error.
    if (!model_.IsObject()) return;
    const UiValue arg = UiValue::Number(count);
    if (!InvokeOn(model_, "setSocialNotificationBubble", &arg, 1)) {
        Logger::Instance().Log(LogLevelError, "Unable to invoke 'setSocialNotificationBubble'");
        return;
    }
    timer.Done();
}

// The item stands for the post being commented on: id and parent_id are both the post's id, where
// the feed puts the author's id in id. The image is the post's icon and not the author's picture.
bool ActionScriptInterface::SetCheckInPostForComment(UserData* callback, const FacebookPost& post) {
    OperationTimer timer("SetCheckInPostForComment");
    UiValue item;
    NewObject(&item, kFeedItemClass);
    // Members are set in this order up to the first failure; an incomplete item is not sent, and
    // the callback is not invoked.
    const char* failed = SetMembers(item, {{"comment", NewString(post.message)},
                                           {"image", NewString(post.icon)},
                                           {"date", NewDate()},
                                           {"name", NewString(post.from.name)},
                                           {"parent_id", NewString(post.id)},
                                           {"id", NewString(post.id)}});
    if (failed) {
        Logger::Instance().Log(LogLevelError, "Cannot set '%s' on SocialFeedItem variable in ActionScript!", failed);
        return false;
    }
    if (!InvokeOn(CallbackOf(callback), "onCommentClickSuccess", &item, 1)) {
        Logger::Instance().Log(LogLevelError, "Cannot invoke 'onCommentClickSuccess'");
        return false;
    }
    timer.Done();
    return true;
}

bool ActionScriptInterface::SendFacebookProfilePicture(UserData* callback, UserData* profileId) {
    OperationTimer timer("SendFacebookProfilePicture");
    UserProfile profile;
    if (!FindProfileOf(profileId, profile)) return true;  // nothing to send for an unknown profile
    // A profile without a Facebook id is not looked up. The callback then receives empty text, so
    // it still hears an answer.
    const std::string picture = profile.facebook.id.empty() ? std::string() : PictureOf(profile.facebook.id);
    const UiValue arg = NewString(picture);
    if (!InvokeOn(CallbackOf(callback), "onReceiveFacebookProfilePicture", &arg, 1)) {
        Logger::Instance().Log(LogLevelError, "Cannot invoke 'onReceiveFacebookProfilePicture'");
        return false;
    }
    timer.Done();
    return true;
}

void ActionScriptInterface::ShowSocialAlert(const std::string& alertId) {
    OperationTimer timer("ShowSocialAlert");
    SocialServiceApi* social = SocialApi();
    if (!social) return;
    Members members;
    FacebookPost post;
    FacebookComment comment;
    // The alert id does not say what it belongs to, so it is tried as a post first and as a
    // comment second. The branch taken decides feedType, 0 or 1.
    if (social->GetFacebookPost(alertId, post)) {
        members = {{"name", NewString(post.from.name)},
                   {"comment", NewString(post.message)},
                   {"image", NewString(social->GetProfilePicture(post.from.id))},
                   {"parent_id", NewString(alertId)},
                   {"id", NewString(alertId)},
                   {"feedType", UiValue::Number(0)}};
    } else if (social->GetFacebookComment(alertId, comment)) {
        // For a comment the two ids differ: parent_id is the post's id, derived from the comment's
        // own, so that a reply can be tied to the post.
        members = {{"name", NewString(comment.from.name)},
                   {"comment", NewString(comment.message)},
                   {"image", NewString(social->GetProfilePicture(comment.from.id))},
                   {"parent_id", NewString(SocialServiceApi::CommentIdToPostId(comment.id))},
                   {"id", NewString(comment.id)},
                   {"feedType", UiValue::Number(1)}};
    } else {
        return;  // neither a post nor a comment: nothing to show
    }
    // Both kinds of alert share these two members, so they are added once, after the branches.
    members.emplace_back("date", NewDate());
    members.emplace_back("canReply", UiValue::Bool(true));
    UiValue item;
    NewObject(&item, kFeedItemClass);
    // Unlike the feed, this does not check the single members: an alert lacking one is still
    // shown.
    for (const auto& member : members) item.SetMember(member.first, member.second);
    if (!InvokeOn(model_, "showSocialAlert", &item, 1)) {
        Logger::Instance().Log(LogLevelError, "Unable to invoke 'showSocialAle5rt'");
        return;
    }
    timer.Done();
}

// Shared by the immediate and the deferred rating. The rating is written before the id is parsed,
// so the outputs may be used only when the result is true.
bool ActionScriptInterface::ReadRating(UserData* itemHolder, int& mediaId, double& rating) {
    const UiValue item = CallbackOf(itemHolder);
    UiValue ratingValue, idValue;
    if (!item.GetMember("rating", &ratingValue) || !ratingValue.IsNumber()) {
        Logger::Instance().Log(LogLevelError, "Cannot get item rating from MediaObject");
        return false;
    }
    if (!item.GetMember("id", &idValue) || !idValue.IsString()) {
        Logger::Instance().Log(LogLevelError, "Cannot get ID for media file");
        return false;
    }
    rating = ratingValue.GetNumber();
    // The parse reports failure, so a text that is no id is refused here and no request goes out
    // for some other item.
    if (!ParseDecimalId(idValue.GetString(), mediaId)) {
        Logger::Instance().Log(LogLevelError, "SetMediaRating: invalid media id '%s'", idValue.GetString().c_str());
        return false;
    }
    // json-c would write NaN or an infinity as it is, which is not JSON.
    if (!std::isfinite(rating)) {
        Logger::Instance().Log(LogLevelError, "SetMediaRating: invalid rating for media %d", mediaId);
        return false;
    }
    return true;
}

// Rating item 42 with 4 posts the value 4 as "data" to "42/rating" of the "media" service. The api
// is a parameter because both threads come here: SetMediaRating passes the UI's, the worker its
// own.
bool ActionScriptInterface::StoreRating(ZServiceApi* api, int mediaId, double rating) {
    if (!api) return false;
    JsonObject data;
    data.SetDouble("data", rating);
    ServiceResponse response;
    std::string status;
    // Two things must hold: the call itself went through, and the body's status reads "success". A
    // reply that arrives with another status, or with none, counts as not stored.
    return api->CallService(ServiceRequest("media", std::to_string(mediaId) + "/rating", data, "POST"), response) ==
               kServiceOk &&
           response.body.GetString("status", status) && status == "success";
}

// Starts from the defaults that SetProfileSettings shows, so a profile with nothing stored behaves
// as its settings screen says. With no current profile, share comes out true and linked false.
void ActionScriptInterface::RatingSharing(bool& share, bool& linked) {
    ProfileSettings settings;
    settings.UpdateOnRate = true;
    settings.AutoCheckIn = false;
    settings.AlertWhileWatching = true;
    UserProfile profile;
    FrontEndContext* context = FrontEndContext::Instance();
    const bool current = CurrentProfile(profile);
    ProfileSettings read;
    // Settings are stored by profile name, so they are read only once the current profile is
    // known. The separate object keeps the defaults whole if the read fails.
    if (context && current && context->GetConfig().GetProfileSettings(profile.name, read)) settings = read;
    share = settings.UpdateOnRate;
    linked = current && !profile.facebook.accessToken.empty();
}

// Does everything within the caller's call on the UI thread; FinishRating is the counterpart that
// leaves the posting to the worker. False covers sharing switched off, no activity message and a
// post that was not made.
bool ActionScriptInterface::ShareRating(int mediaId, double rating) {
    bool share = false, linked = false;
    RatingSharing(share, linked);
    if (!share) return false;
    ActivityMessage activity;
    if (!CreateActivityMessage(mediaId, activity)) return false;
    char text[64];
    // The leading space separates the number from the title, as in "Gave Alien 4 stars" for a
    // rating of 4.0. Even the longest int fits well within the 64 bytes.
    std::snprintf(text, sizeof text, " %d stars", TruncateToInt(rating));
    activity.message = "Gave " + activity.name + text;
    ZServiceApi* api = ServiceApi();
    SocialServiceApi* social = api ? api->GetSocialServiceApi() : nullptr;
    // The service answers with text, and an empty one counts as not posted.
    return social && !social->PostMediaActivity(activity, SocialServiceApi::kActivityPlain).empty();
}

bool ActionScriptInterface::SetMediaRating(UserData* itemHolder) {
    OperationTimer timer("SetMediaRating");
    int mediaId = 0;
    double rating = 0;
    if (!ReadRating(itemHolder, mediaId, rating)) return false;
    // Sharing comes after storing, so no post goes out for a rating the server did not take.
    if (!StoreRating(ServiceApi(), mediaId, rating)) return false;
    // This becomes the result, so false from SetMediaRating may also mean that the rating was
    // stored but not posted.
    const bool posted = ShareRating(mediaId, rating);
    timer.Done();
    return posted;
}

namespace {

// The script interface of the UI as it is now (the movie may have gone
// since a worker's request began).
ActionScriptInterface* CurrentScript() {
    FrontEndContext* context = FrontEndContext::Instance();
    UserInterface* ui = context ? context->GetUI() : nullptr;
    return ui ? dynamic_cast<ActionScriptInterface*>(ui->GetScriptInterface()) : nullptr;
}

}  // namespace

// Moves between threads in steps: the UI thread reads the item and the profile's choice, the
// worker stores the rating and fetches what a post needs, and FinishRating reports on the UI
// thread and may hand the post back to the worker. The result tells only whether the work was
// queued.
bool ActionScriptInterface::SetMediaRatingLater(UserData* itemHolder, bool asMediaUpdate) {
    int mediaId = 0;
    double rating = 0;
    if (!ReadRating(itemHolder, mediaId, rating)) return false;
    // The profile's choice as it is when the stars are given.
    bool share = false, linked = false;
    // Runs here because it reads the context, the profile and the configuration on the UI thread.
    // The lambda receives the two answers as plain booleans.
    RatingSharing(share, linked);
    ZServiceApiManager& manager = ZServiceApiManager::Instance();
    const bool queued = manager.Post([mediaId, rating, asMediaUpdate, share, linked] {
        ZServiceApiManager& requests = ZServiceApiManager::Instance();
        // This extra update goes out before the rating is stored, and its failure is only logged.
        // What the user is told depends on StoreRating alone.
        if (asMediaUpdate) {
            JsonObject data;
            data.SetDouble("data", rating);
            if (SendMediaUpdateRequest(kUpdateRating, mediaId, data)) {
                Logger::Instance().Log(LogLevelLog, "Item %d successfully rated with %.1f", mediaId, rating);
            } else {
                Logger::Instance().Log(LogLevelError, "Unable to send rating info to ZMS");
            }
        }
        // The temporary shared pointer lives until the end of this full expression, so the raw
        // pointer taken from it stays valid for the whole call.
        const bool stored = StoreRating(requests.GetApi().get(), mediaId, rating);
        // The item the activity names is read here too, within the bound a
        // movie command's requests have. It crosses to the UI thread as
        // text: a JSON value is not shared between threads.
        std::string itemText, picture;
        // The item is fetched only for a rating that was stored and is to be shared. In the other
        // cases both texts stay empty, and FinishRating returns before it looks at them.
        if (stored && share) {
            ZServiceRemoteApi::ShortLimit limit(ServerStatusWorker::kRoundLimitMs);
            JsonValue item;
            if (MetadataManagerSF::FetchMediaFile(mediaId, item)) {
                itemText = item.AsString();
                // The result is ignored because the picture is optional: an empty one makes
                // BuildActivityMessage fall back to a default image.
                MetadataManagerSF::FetchImageUrl(mediaId, picture);
            }
        }
        // Everything crosses by value, and the interface is looked up again on the UI thread. If
        // it is gone by then, the outcome is dropped.
        requests.PostToUi([mediaId, rating, stored, share, linked, itemText, picture] {
            if (ActionScriptInterface* script = CurrentScript()) {
                script->FinishRating(mediaId, rating, stored, share, linked, itemText, picture);
            }
        });
    });
    // With no worker to report back, FinishRating will not run, so the message it would show for
    // an unstored rating is shown here.
    if (!queued) {
        Logger::Instance().Log(LogLevelError, "The rating of item %d was not sent: no server connection", mediaId);
        DisplayError(kRatingNotSaved, false, false);
    }
    return queued;
}

void ActionScriptInterface::FinishRating(int mediaId, double rating, bool stored, bool share, bool linked,
                                         const std::string& itemText, const std::string& picture) {
    // An unstored rating is said on screen whether or not it was to be shared; this test therefore
    // comes before the one on share.
    if (!stored) {
        Logger::Instance().Log(LogLevelError, "The rating of item %d was not stored", mediaId);
        DisplayError(kRatingNotSaved, false, false);
        return;
    }
    // Must stay ahead of the test for empty text: the worker fetches nothing for an unshared
    // rating, so each of those would otherwise be announced as not shared.
    if (!share) return;
    OperationTimer timer("SetMediaRating");
    FrontEndContext* context = FrontEndContext::Instance();
    auto* metadata = dynamic_cast<MetadataManagerSF*>(context ? context->GetMetadataManager() : nullptr);
    // The rating was to be shared, so empty text here means that the worker could not read the
    // item. The user hears that the rating itself was saved.
    if (itemText.empty()) {
        Logger::Instance().Log(LogLevelError, "The rating of item %d was not shared: the item could not be read",
                               mediaId);
        DisplayError(kRatingNotShared, false, false);
        return;
    }
    // An item the server knows no kind of (not recognised yet) makes no
    // activity message: nothing is posted, as before any server trouble.
    UiValue item;
    ActivityMessage activity;
    // The order of the conditions matters: MediaFileFromReply fills the item that
    // BuildActivityMessage then reads. The text is parsed only now, so the JSON value belongs to
    // this thread alone.
    if (!metadata || !metadata->MediaFileFromReply(JsonValue::Parse(itemText), item) ||
        !BuildActivityMessage(mediaId, item, picture, activity)) {
        Logger::Instance().Log(LogLevelWarn, "The rating of item %d was not shared: no activity message for it",
                               mediaId);
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, " %d stars", TruncateToInt(rating));
    // Replaces the "Just checked into" text that BuildActivityMessage put there. ShareRating words
    // it the same way; keep the two in step, so that both ways of rating post the same sentence.
    activity.message = "Gave " + activity.name + text;
    // The post goes online through the server: the request worker waits for it.
    ZServiceApiManager::Instance().Post([activity, linked] {
        // Held for the whole lambda, so the social pointer obtained through it stays valid while
        // the post is being sent.
        std::shared_ptr<ZServiceApi> api = ZServiceApiManager::Instance().GetApi();
        SocialServiceApi* social = api ? api->GetSocialServiceApi() : nullptr;
        // A post that was made ends the work here; the lines below deal only with failure, which
        // includes having no social service.
        if (social && !social->PostMediaActivity(activity, SocialServiceApi::kActivityPlain).empty()) return;
        Logger::Instance().Log(LogLevelWarn, "The rating of item %s was not posted", activity.media_id.c_str());
        // A profile without Facebook has nowhere to post: nothing to say.
        if (!linked) return;
        // The message goes through the movie, which only the UI thread may touch, so the worker
        // sends it back as another step.
        ZServiceApiManager::Instance().PostToUi([] {
            if (ActionScriptInterface* script = CurrentScript()) script->DisplayError(kRatingNotShared, false, false);
        });
    });
    // Reached once the post is queued, so the timer does not include the time the worker spends
    // sending it.
    timer.Done();
}

bool ActionScriptInterface::SetRecentPostedMedia(UserData* callback, const std::string& mediaId) {
    OperationTimer timer("SetRecentPostedMedia");
    UiValue item;
    // When the item cannot be built, the callback is not invoked, and false is the only sign of
    // it.
    if (!MediaFileOf(DecimalToInt(mediaId), item)) return false;
    if (!InvokeOn(CallbackOf(callback), "onGetRecentPlayMedia", &item, 1)) {
        Logger::Instance().Log(LogLevelError, "Unable to invoke 'onGetRecentPlayMedia'");
        return false;
    }
    timer.Done();
    return true;
}

// The direct way to a message: item and picture come from the metadata manager within this call.
// FinishRating skips this and gives BuildActivityMessage what the worker has already fetched.
bool ActionScriptInterface::CreateActivityMessage(int mediaId, ActivityMessage& message) {
    UiValue item;
    if (!MediaFileOf(mediaId, item)) return false;
    FrontEndContext* context = FrontEndContext::Instance();
    MetadataManager* metadata = context ? context->GetMetadataManager() : nullptr;
    std::string picture;
    // Cleared on failure because the lookup may have written to the string, and an empty picture
    // is what selects the default image.
    if (!metadata || !metadata->FindImageUrlForMediaItem(mediaId, picture)) picture.clear();
    return BuildActivityMessage(mediaId, item, picture, message);
}

// Works only on what it is handed, apart from the web site and the current profile, so it serves
// both the direct and the deferred path. The type member chooses the sentence and the default
// picture.
bool ActionScriptInterface::BuildActivityMessage(int mediaId, const UiValue& item, const std::string& found,
                                                 ActivityMessage& message) {
    OperationTimer timer("CreateActivityMessage");
    const std::string title = StringMember(item, "title");
    const std::string type = StringMember(item, "type");
    const std::string artist = KnownText(item, "artist");
    UiValue metaData;
    // The synopsis sits one level down, in the item's metaData object; without that object it is
    // empty and the stock caption is used.
    const std::string synopsis = item.GetMember("metaData", &metaData) ? StringMember(metaData, "synopsis") : "";

    bool music = false;
    std::string text;
    if (type == "Music") {
        music = true;
        // A song gives "Just checked into Song by Band on ZORVA." Without a known artist the text
        // stays empty and the general sentence further down takes over.
        if (!artist.empty()) text = "Just checked into " + title + " by " + artist + " on ZORVA.";
    } else if (type == "TV Shows") {
        const std::string parentTitle = KnownText(item, "parentTitle");
        UiValue season;
        // A season that is absent or not a number is written as "0". With parent title "Show",
        // title "Pilot" and season 2 the text reads "Just checked into Show, Pilot Season 2 on
        // ZORVA."
        const std::string seasonText =
            item.GetMember("numSeason", &season) && season.IsNumber() ? IntegerPartText(season.GetNumber()) : "0";
        text = parentTitle.empty()
                   ? "Just checked into " + title + " by " + artist + " on ZORVA."
                   : "Just checked into " + parentTitle + ", " + title + " Season " + seasonText + " on ZORVA.";
    }
    // Catches each case that left the text empty: a type other than the two above, or music
    // without a known artist.
    if (text.empty()) text = "Just checked into " + title + " on ZORVA.";

    // The item's own picture wins. Otherwise the music flag picks between two images on the web
    // site, whose base comes without a trailing slash, so the path must begin with one.
    const std::string picture =
        !found.empty() ? found : WebSite() + (music ? "/images/fb_music_thumb.png" : "/images/fb_video_thumb.png");
    UserProfile profile;
    CurrentProfile(profile);
    const std::string tabs(9, '\t');
    message.message = text;
    message.picture = picture;
    message.link = WebSite() + "/";
    message.name = title;
    // The synopsis is preferred as the caption; the stock text, which names the title and the
    // profile's Facebook name, is used only when there is none.
    message.caption = !synopsis.empty()
                          ? synopsis
                          : "Thousands of people watch, talk about and enjoy " + title + " in their ZORVA library. " +
                                tabs + "Join " + profile.facebook.name +
                                " today and have ZORVA build a gorgeous library from your media files, " + tabs +
                                "have them streamed around the home and talked about with your friends.";
    message.description = " ";
    message.media_id = std::to_string(mediaId);
    timer.Done();
    return true;
}

void ActionScriptInterface::HandleSocialAlertCompleted(UserData* alert) {
    OperationTimer timer("HandleSocialAlertCompleted");
    UiValue id;
    const bool hasId = CallbackOf(alert).GetMember("id", &id) && id.IsString();
    // The event is sent even when the alert carries no usable id, with empty text in its place, so
    // the handler still learns that the alert has gone. Handlers must accept an empty id.
    Event_OnSocialAlertDisappear event(hasId ? id.GetString() : std::string());
    if (FrontEndContext* context = FrontEndContext::Instance()) context->OnEvent(event);
    timer.Done();
}

}  // namespace ZORVA
