/*
 * Turns client calls into commands of the "Social" service and keeps a local copy of the feed.
 * Requests go through Send, and calls that test profileSet return early until SetCurrentProfile
 * has succeeded. RefreshSocialFeed fills feedCache, which the post and comment look-ups try before
 * asking the server. The recursive lock guards the profile, own status, feed copy and callback,
 * because methods holding it call others that take it again. alertLock guards the worker's threads
 * and is taken before lock when both are needed.
 */
#include "services/api/SocialServiceApi.h"

#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "FileSystem.h"
#include "Logger.h"
#include "ThreadGroup.h"
#include "Utils.h"
#include "ZNetwork/DownloadManager.h"
#include "ZNetwork/HttpClient.h"
#include "services/api/AccountServiceApi.h"
#include "services/api/ServiceRequest.h"
#include "services/api/ServiceResponse.h"
#include "services/api/SocialAlertWorker.h"
#include "services/api/ZServiceApi.h"

namespace ZORVA {
namespace {

constexpr const char* kService = "Social";
constexpr const char* kOwnAttribution = "ZORVA";

std::mutex& PictureBaseMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& PictureBase() {
    static std::string base = SocialServiceApi::kDefaultPictureBase;
    return base;
}

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    // The size test must come first: for a shorter text the subtraction would wrap round and
    // compare would throw.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The Social service's rule for ids that go into a Graph address: one path
// segment of [A-Za-z0-9_.-], not "." or "..".
bool IsValidGraphId(const std::string& id) {
    if (id.empty() || id == "." || id == "..") return false;
    for (char c : id) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '_' || c == '.' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

// Leading decimal digits, as a C conversion reads them.
int Number(const std::string& text) { return std::atoi(text.c_str()); }

}  // namespace

SocialServiceApi::SocialServiceApi(ZServiceApi* api) : api(api) {}

SocialServiceApi::~SocialServiceApi() {
    // The worker keeps a plain pointer to this object, so it has to be stopped before the members
    // go away.
    StopSocialAlert();
}

// ---- Calls ---------------------------------------------------------------------

bool SocialServiceApi::Send(const std::string& command, const JsonObject& data, ServiceResponse& response) {
    if (api == nullptr) return false;
    // The request shares the data object, so callers hand over one built for this call. A failed
    // call and a refused one look the same to them: false.
    if (api->CallService(ServiceRequest(kService, command, data, "POST"), response) != kServiceOk) return false;
    // Over HTTP a refused command arrives as an answered call with an error
    // envelope; the service's own replies carry no "status".
    std::string status;
    return !(response.body.GetString("status", status) && status == "error");
}

std::string SocialServiceApi::CurrentToken() const {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return currentProfile.facebook.accessToken;
}

// Appends to out without clearing it and skips elements that are not objects: ["x", {"id": "7"}]
// adds one record. An empty array is a success; false means that "data" is missing or not an
// array.
template <typename Record>
bool SocialServiceApi::ReadDataList(const ServiceResponse& response, std::vector<Record>& out) {
    JsonArray data;
    if (!response.body.GetArray("data", data)) return false;
    for (size_t i = 0; i < data.Size(); ++i) {
        JsonObject element;
        if (data.GetObject(i, element)) out.emplace_back(element);
    }
    return true;
}

bool SocialServiceApi::SetCurrentProfile(const UserProfile& profile) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (profile.id > 0 && profile.id == currentProfile.id) return true;
    // Both flags speak for the previous profile. profileSet becomes true again only once the
    // server has accepted the new one; until then the calls that test it give up without sending
    // anything.
    hasFacebookAccount = false;
    profileSet = false;
    currentProfile = profile;
    if (api == nullptr) return false;
    ServiceResponse response;
    if (Send("SetCurrentProfile", profile.ToJsonObject(), response)) profileSet = true;
    return profileSet.load();
}

bool SocialServiceApi::GetFacebookStatusMessage(const std::string& userId, JsonObject& out) {
    if (!profileSet.load()) return false;
    JsonObject data;
    data.SetString("access_token", CurrentToken());
    data.SetString("id", userId);
    ServiceResponse response;
    if (!Send("GetFacebookStatusMessage", data, response)) return false;
    out = response.body;
    return true;
}

bool SocialServiceApi::GetCachedStatusMessage(const std::string& userId, FacebookPost& out) {
    {
        // A status posted by UpdateFacebookStatus answers at once for the current user. The block
        // gives up this hold on the lock before the request below.
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (userId == currentProfile.facebook.id && !ownStatus.id.empty()) {
            out = ownStatus;
            return true;
        }
    }
    if (!profileSet.load()) return false;
    JsonObject reply;
    JsonArray data;
    if (!GetFacebookStatusMessage(userId, reply) || !reply.GetArray("data", data)) return false;
    JsonObject first;
    // Only the first entry counts. When it is not an object, out becomes an empty post and the
    // result is still true, so a caller who needs a status has to look at the id.
    out = data.GetObject(0, first) ? FacebookPost(first) : FacebookPost();
    return true;
}

bool SocialServiceApi::LikeFacebookPost(const std::string& postId) {
    if (!profileSet.load()) return false;
    JsonObject data;
    data.SetString("access_token", CurrentToken());
    data.SetString("message_id", postId);
    ServiceResponse response;
    return Send("LikeFacebookPost", data, response);
}

std::string SocialServiceApi::PostFacebookComment(const std::string& postId, const std::string& message) {
    if (!profileSet.load()) return std::string();
    JsonObject data;
    data.SetString("access_token", CurrentToken());
    data.SetString("message", message);
    data.SetString("message_id", postId);
    ServiceResponse response;
    std::string id;
    if (Send("PostFacebookComment", data, response)) response.body.GetString("id", id);
    return id;
}

std::string SocialServiceApi::PostFacebookStatusMessage(const ActivityMessage& message) {
    if (!profileSet.load()) return std::string();
    JsonObject data;
    data.SetString("access_token", CurrentToken());
    data.SetString("message", message.message);
    data.SetString("link", message.link);
    data.SetString("picture", message.picture);
    data.SetString("name", message.name);
    data.SetString("caption", message.caption);
    data.SetString("description", message.description);
    data.SetString("media_id", message.media_id);
    ServiceResponse response;
    std::string id;
    if (Send("PostFacebookStatusMessage", data, response)) response.body.GetString("id", id);
    return id;
}

// Wraps the message for check-ins and comments: "Up" with kActivityCheckIn becomes "Just checked
// into Up on ZORVA." IsActivityPost finds posts by these same words, so a change here has to be
// made there too. An unknown kind posts nothing and gives an empty id.
std::string SocialServiceApi::PostMediaActivity(const ActivityMessage& message, int kind) {
    ActivityMessage post = message;
    switch (kind) {
        case kActivityStatus:
        case kActivityPlain:
            break;
        case kActivityCheckIn:
            post.message = "Just checked into " + message.message + " on ZORVA.";
            break;
        case kActivityComment:
            post.message = "Commented on " + message.message + " on ZORVA.";
            break;
        default:
            return std::string();
    }
    return PostFacebookStatusMessage(post);
}

std::string SocialServiceApi::UpdateFacebookStatus(const std::string& text) {
    ActivityMessage message;
    message.message = text;
    const std::string id = PostFacebookStatusMessage(message);
    if (!id.empty()) {
        // Kept only after the server gave an id. The stored status has just id and text, and from
        // now on GetCachedStatusMessage answers with it for the current user instead of asking the
        // server.
        std::lock_guard<std::recursive_mutex> guard(lock);
        ownStatus = FacebookPost();
        ownStatus.id = id;
        ownStatus.message = text;
        feedCache.status = ownStatus;
    }
    return id;
}

int SocialServiceApi::GetFacebookSocialPostCount() {
    if (!profileSet.load()) return 0;
    JsonObject data;
    data.SetString("access_token", CurrentToken());
    ServiceResponse response;
    // 0 stands for no profile set, -1 for a failed call or a reply without a usable count.
    int count = -1;
    if (!Send("GetFacebookSocialPostCount", data, response) || !response.body.GetInt("new_posts", count)) return -1;
    return count;
}

int SocialServiceApi::GetFacebookSocialAlert(std::vector<SocialAlert>& alerts) {
    if (!profileSet.load()) return 0;
    alerts.clear();
    JsonObject data;
    data.SetString("access_token", CurrentToken());
    ServiceResponse response;
    if (Send("GetFacebookSocialAlert", data, response)) ReadDataList(response, alerts);
    return static_cast<int>(alerts.size());
}

bool SocialServiceApi::GetFacebookLikers(const std::string& postId, std::vector<FacebookUser>& likers) {
    if (!profileSet.load()) return false;
    JsonObject data;
    data.SetString("id", postId);
    ServiceResponse response;
    return Send("GetFacebookLikers", data, response) && ReadDataList(response, likers);
}

bool SocialServiceApi::GetFacebookFriends(const std::string& userId, std::vector<FacebookUser>& friends) {
    if (!profileSet.load()) return false;
    JsonObject data;
    data.SetString("id", userId);
    data.SetString("access_token", CurrentToken());
    ServiceResponse response;
    return Send("GetFacebookFriends", data, response) && ReadDataList(response, friends);
}

bool SocialServiceApi::GetFacebookComments(const std::string& postId, std::vector<FacebookComment>& comments) {
    if (!profileSet.load()) return false;
    JsonObject data;
    data.SetString("id", postId);
    ServiceResponse response;
    return Send("GetFacebookComments", data, response) && ReadDataList(response, comments);
}

bool SocialServiceApi::GetFacebookProfile(const std::string& userId, FacebookProfile& profile) {
    const std::string token = CurrentToken();
    JsonObject data;
    data.SetString("id", userId);
    data.SetString("access_token", token);
    ServiceResponse response;
    if (!Send("GetFacebookProfile", data, response) || !response.body.HasKey("id")) return false;
    profile.ReadJson(response.body);
    // Replaces whatever image the reply named. The address carries the escaped token, so it has to
    // be kept out of logs like the token itself.
    profile.image = GetPictureBase() + userId + "/picture?access_token=" + UrlEscape(token);
    return true;
}

bool SocialServiceApi::GetFacebookPost(const std::string& postId, FacebookPost& post) {
    // IsOwnPost already holds the lock when it calls this, which works because the lock is
    // recursive. It stays held during the request, so other users of the feed copy wait for the
    // answer.
    std::lock_guard<std::recursive_mutex> guard(lock);
    const auto cached = feedCache.postsById.find(postId);
    if (cached != feedCache.postsById.end()) {
        // Posts in the copy have been through PrepareForDisplay, so an own post comes back with
        // the author "You" and a lower-case first letter. A post fetched below keeps the server's
        // text and is not stored.
        post = cached->second;
        return true;
    }
    JsonObject data;
    data.SetString("id", postId);
    ServiceResponse response;
    JsonObject found;
    std::string id;
    if (!Send("GetFacebookPost", data, response) || !response.body.GetObject("data", found) ||
        !found.GetString("id", id) || id.empty())
        return false;
    post = FacebookPost(found);
    return true;
}

bool SocialServiceApi::GetFacebookComment(const std::string& commentId, FacebookComment& comment) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The feed's comments come before those fetched singly. An entry with an empty id is a
    // remembered failure: it gives false without asking the server again.
    for (const auto* known : {&feedCache.commentsById, &feedCache.fetchedComments}) {
        const auto cached = known->find(commentId);
        if (cached != known->end()) {
            comment = cached->second;
            return !comment.id.empty();
        }
    }
    // Tested here although Send does so too: otherwise a client without an api would store a
    // failure for the id.
    if (api == nullptr) return false;
    JsonObject data;
    data.SetString("id", commentId);
    ServiceResponse response;
    JsonObject found;
    std::string id;
    const bool fetched = Send("GetFacebookComment", data, response) && response.body.GetObject("data", found) &&
                         found.GetString("id", id) && !id.empty();
    comment = fetched ? FacebookComment(found) : FacebookComment();
    feedCache.fetchedComments[commentId] = comment;
    return fetched;
}

bool SocialServiceApi::GetLatestPost(FacebookPost& post, std::string& mediaId) {
    ServiceResponse response;
    if (!Send("GetLatestPost", JsonObject(), response)) return false;
    response.body.GetString("media_id", mediaId);
    JsonObject data;
    post = response.body.GetObject("data", data) ? FacebookPost(data) : FacebookPost();
    return true;
}

bool SocialServiceApi::GetRecentlyPost(FacebookPost& post, std::string& mediaId) {
    ServiceResponse response;
    if (!Send("GetRecentlyPost", JsonObject(), response)) return FindLatestCheckIn(post, mediaId);
    // Read into a local first, so mediaId is not changed before the choice is made: an empty or
    // absent id sends the search to FindLatestCheckIn.
    std::string found;
    response.body.GetString("media_id", found);
    if (found.empty()) return FindLatestCheckIn(post, mediaId);
    mediaId = found;
    JsonObject data;
    post = response.body.GetObject("data", data) ? FacebookPost(data) : FacebookPost();
    return true;
}

std::string SocialServiceApi::GetMediaId(const FacebookPost& post) {
    JsonObject data;
    data.SetString("id", post.id);
    ServiceResponse response;
    std::string id;
    if (Send("GetMediaId", data, response)) response.body.GetString("id", id);
    return id;
}

bool SocialServiceApi::SetPostRead(const std::string& postId) {
    JsonObject data;
    data.SetString("id", postId);
    ServiceResponse response;
    return Send("SetPostRead", data, response);
}

bool SocialServiceApi::IsPostRead(const std::string& postId) {
    JsonObject data;
    data.SetString("id", postId);
    ServiceResponse response;
    std::string value;
    // The reply uses the post's id as the member name: {"12_34": "1"} means read; another value,
    // or none, counts as unread.
    return Send("IsPostRead", data, response) && response.body.GetString(postId, value) && value == "1";
}

void SocialServiceApi::SaveSocialCache() {
    ServiceResponse response;
    Send("SaveSocialCache", JsonObject(), response);
}

void SocialServiceApi::LoadSocialCache() {
    ServiceResponse response;
    Send("LoadSocialCache", JsonObject(), response);
}

bool SocialServiceApi::FetchApplicationFeed(std::vector<FacebookPost>& posts, size_t max) {
    JsonObject data;
    data.SetString("access_token", CurrentToken());
    ServiceResponse response;
    if (!Send("GetFacebookSocialFeed", data, response)) return false;
    std::vector<FacebookPost> all;
    ReadDataList(response, all);
    for (FacebookPost& post : all) {
        if (post.attribution != kOwnAttribution) continue;
        // Added before the count is tested, so a max of 0 would still give one post. The count
        // includes posts the caller's list already held.
        posts.push_back(std::move(post));
        if (posts.size() >= max) break;
    }
    return true;
}

int SocialServiceApi::GetApplicationFeed(std::vector<FacebookPost>& posts, int max) {
    if (!profileSet.load()) return 0;
    posts.clear();
    // A negative max cast to size_t would be a huge number, so 0 and below become 1. A failed
    // fetch shows only as an empty list.
    FetchApplicationFeed(posts, max > 0 ? static_cast<size_t>(max) : 1);
    return static_cast<int>(posts.size());
}

// ---- Profile, pages and pictures ---------------------------------------------------

bool SocialServiceApi::HasFacebookAccount() {
    // Only a true answer is kept; after a false one the account service is asked again, so an
    // account linked later is noticed. SetCurrentProfile drops the kept answer when it stores a
    // new profile.
    if (hasFacebookAccount.load()) return true;
    if (api == nullptr || api->GetAccountServiceApi() == nullptr) return false;
    int profileId = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        profileId = currentProfile.id;
    }
    UserProfile fetched;
    if (!api->GetAccountServiceApi()->GetProfile(profileId, fetched)) return false;
    hasFacebookAccount = !fetched.facebook.accessToken.empty();
    return hasFacebookAccount.load();
}

std::string SocialServiceApi::GetFacebookConnectUrl(int profileId) {
    std::string base = AccountServiceApi::GetWebSiteBase();
    // back() is undefined on an empty text, so emptiness is tested first. With or without its
    // final slash, a base gives the same address, ending in "/facebook/?profileId=7" for profile
    // 7.
    if (base.empty() || base.back() != '/') base += '/';
    return base + "facebook/?profileId=" + std::to_string(profileId);
}

void SocialServiceApi::SetPictureBase(const std::string& url) {
    std::lock_guard<std::mutex> guard(PictureBaseMutex());
    // The base has to end in "/": GetProfilePicture and GetFacebookProfile put the user id
    // straight after it.
    PictureBase() = url;
}

std::string SocialServiceApi::GetPictureBase() {
    std::lock_guard<std::mutex> guard(PictureBaseMutex());
    return PictureBase();
}

std::string SocialServiceApi::GetProfilePicture(const std::string& userId) {
    // The id names a path of the picture address and the file: one plain
    // segment only.
    if (!userId.empty() && !IsValidGraphId(userId)) return std::string();
    std::string url;
    if (!userId.empty()) {
        url = GetPictureBase() + userId + "/picture";
    } else {
        std::lock_guard<std::recursive_mutex> guard(lock);
        url = currentProfile.facebook.image;
    }
    if (!IsHttpsOrLoopbackUrl(url)) return std::string();
    DownloadTask task;
    task.iUrl = url;
    task.iFileName = "zv_profile_img_" + userId + ".jpg";
    task.iFolder = GetPhotoCacheDir("profile", "ZORVA");
    task.iForceDownload = true;  // a changed picture replaces the old file
    if (DownloadManager::GetInstance()->AddTask(task) <= 0) return std::string();
    return task.iTargetPath;
}

// ---- Rules on ids, times and posts ---------------------------------------------------

std::string SocialServiceApi::CommentIdToPostId(const std::string& commentId) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        // Empty parts are kept, so the number of underscores decides: "1_2_3" gives "1_2", while
        // "1_2" and "1_2_3_4" give an empty text.
        const size_t end = commentId.find('_', start);
        parts.push_back(commentId.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (parts.size() != 3) return std::string();
    return parts[0] + "_" + parts[1];
}

bool SocialServiceApi::IsFacebookTimeWithinTime(const std::string& time, int seconds) {
    try {
        // Fields are cut by position from the form YYYY-MM-DDThh:mm:ss; a zone after the seconds
        // is not read. substr throws when its start lies past the end, so a date alone, ten
        // characters long, fails at position 11 and counts as recent.
        const int year = Number(time.substr(0, 4));
        const int month = Number(time.substr(5, 2));
        const int day = Number(time.substr(8, 2));
        const int hour = Number(time.substr(11, 2));
        const int minute = Number(time.substr(14, 2));
        const int second = Number(time.substr(17, 2));
        return IsWithinSecondsOfNow(year, month, day, hour, minute, second, seconds);
    } catch (const std::exception& error) {
        Logger::Instance().Log(LogLevelError, "[%s] IsFacebookTimeWithinTime: %s",
                               "ZORVA::SocialServiceApi::IsFacebookTimeWithinTime", error.what());
        return true;
    }
}

bool SocialServiceApi::IsAlertRecent(const SocialAlert& alert, int minutes) {
    return IsFacebookTimeWithinTime(alert.created_time, minutes * 60);
}

bool SocialServiceApi::IsActivityPost(const std::string& postId, int kind) {
    FacebookPost post;
    if (!GetFacebookPost(postId, post) || post.message.empty()) return false;
    // Lower case makes the match hold for cached posts whose first letter PrepareForDisplay has
    // changed. A check-in such as "Just checked into Up on ZORVA." is true for kActivityStatus
    // too, since it has the same ending.
    const std::string message = LowerAscii(post.message);
    switch (kind) {
        case kActivityStatus:
            return EndsWith(message, "on zorva.");
        case kActivityCheckIn:
            return StartsWith(message, "just checked into");
        case kActivityComment:
            return StartsWith(message, "commented on");
        default:
            return false;
    }
}

bool SocialServiceApi::IsOwnAuthor(const FacebookUser& author) const {
    // A name, when there is one, decides alone; the id counts only for an author without a name.
    // currentProfile is read without locking, so the caller must hold the lock, as IsOwnPost does.
    if (!author.name.empty()) return author.name == currentProfile.name || author.name == currentProfile.facebook.name;
    return !author.id.empty() && author.id == currentProfile.facebook.id;
}

bool SocialServiceApi::IsOwnPost(const std::string& id) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    FacebookPost post;
    if (GetFacebookPost(id, post)) {
        const bool byName = !post.from.name.empty() &&
                            (post.from.name == currentProfile.name || post.from.name == currentProfile.facebook.name);
        // Needed beside the name: a cached own post already has the author "You", which no longer
        // matches the profile's name, but its author id is unchanged.
        const bool byId = !post.from.id.empty() && post.from.id == currentProfile.facebook.id;
        if (byName || byId) return true;
    }
    FacebookComment comment;
    if (GetFacebookComment(id, comment)) return IsOwnAuthor(comment.from);
    return false;
}

void SocialServiceApi::PrepareForDisplay(FacebookPost& post) {
    if (!IsOwnPost(post.id)) return;
    post.from.name = "You";
    // "Just checked into Up" becomes "just checked into Up", to follow "You". Only A to Z change;
    // from.id is left alone, since IsOwnPost needs it.
    if (!post.message.empty() && post.message[0] >= 'A' && post.message[0] <= 'Z')
        post.message[0] = static_cast<char>(post.message[0] - 'A' + 'a');
}

// ---- Alerts ----------------------------------------------------------------------------

bool SocialServiceApi::EnableSocialAlert() {
    // Only permits alerts; the worker starts with StartSocialAlert, which refuses while this is
    // false.
    alertsEnabled = true;
    return true;
}

void SocialServiceApi::StopSocialAlert() {
    std::unique_ptr<ThreadGroup> stopping;
    {
        // Taking the group out under the lock lets just one of several callers stop it; the others
        // find nothing to stop. IsAlertRunning gives false from here on, even before the worker
        // has ended.
        std::lock_guard<std::mutex> guard(alertLock);
        stopping = std::move(threads);
        alertThread.reset();
    }
    // Joined without the lock: the worker's callback may be waiting for it.
    if (stopping) stopping->StopAll();
}

void SocialServiceApi::DisableSocialAlert() {
    StopSocialAlert();
    alertsEnabled = false;
}

bool SocialServiceApi::StartSocialAlert(AlertCallback callback, int intervalMs, void* userValue) {
    {
        // Held across the test and the creation, so two callers cannot both start a worker.
        std::lock_guard<std::mutex> guard(alertLock);
        if (!alertsEnabled.load() || alertThread) return false;
        {
            std::lock_guard<std::recursive_mutex> data(lock);
            alertUserValue = userValue;
            alertCallback = std::move(callback);
            if (!alertCallback) return false;
        }
        // Set before the worker is created, since its constructor reads the interval. The callback
        // is stored earlier still, because the first Step asks for it.
        alertInterval = intervalMs;
        threads = std::make_unique<ThreadGroup>();
        Thread* thread = threads->CreateNamedThread("SocialServiceApi::SocialAlertWorker", new SocialAlertWorker(this));
        if (thread == nullptr) {
            threads.reset();
            return false;
        }
        // A non-null alertThread is what marks alerts as running, so the failure path below resets
        // it; otherwise a later start would be refused.
        alertThread = threads->GetThread(thread->GetId());
        threads->StartAll();
        if (!thread->IsStarted()) {
            threads.reset();
            alertThread.reset();
            return false;
        }
    }
    // Asked after alertLock is released, as it may call the account service. The worker has been
    // started by now, whatever the answer is.
    return HasFacebookAccount();
}

bool SocialServiceApi::IsAlertRunning() const {
    std::lock_guard<std::mutex> guard(alertLock);
    return alertThread != nullptr;
}

SocialServiceApi::AlertCallback SocialServiceApi::GetAlertCallback() const {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return alertCallback;
}

void* SocialServiceApi::GetAlertUserValue() const {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return alertUserValue;
}

// ---- Feed copy -------------------------------------------------------------------------

void SocialServiceApi::RefreshSocialFeed() {
    // Held for the whole refresh, requests included, so readers that take it see the old copy or
    // the new one, not a mixture.
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!profileSet.load()) return;
    SocialFeedCache fresh;
    // Each part is fetched into fresh and replaces the old one only on success, so a failed
    // request keeps what was there before.
    if (GetCachedStatusMessage(currentProfile.facebook.id, fresh.status)) feedCache.status = fresh.status;
    if (GetRecentlyPost(fresh.recent.post, fresh.recent.media_id)) feedCache.recent = fresh.recent;
    std::vector<FacebookPost> taken;
    if (profileSet.load()) FetchApplicationFeed(taken, kMaxFeedPosts);
    // An empty list can mean a failed fetch as well as no posts; either way the previous feed
    // stays.
    if (!taken.empty()) {
        for (FacebookPost& post : taken) {
            PrepareForDisplay(post);  // its look-ups still see the previous feed
            for (FacebookComment& comment : post.comments) {
                if (comment.from.id == currentProfile.facebook.id) comment.from.name = "You";
                fresh.commentsById[comment.id] = comment;
            }
            // Copied after the names are changed, so the map and the feed list hold the same
            // texts.
            fresh.postsById[post.id] = post;
        }
        feedCache.feed = std::move(taken);
        feedCache.postsById = std::move(fresh.postsById);
        feedCache.commentsById = std::move(fresh.commentsById);
    }
    feedLoaded = true;
}

int SocialServiceApi::GetCachedSocialFeed(SocialFeedCache& out) {
    if (!feedLoaded.load()) RefreshSocialFeed();
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The look-up maps of out stay empty; only the status, the recent post and the feed are
    // copied.
    out = SocialFeedCache();
    out.status = feedCache.status;
    out.recent = feedCache.recent;
    out.feed = feedCache.feed;
    return 0;
}

bool SocialServiceApi::FindLatestCheckIn(FacebookPost& post, std::string& mediaId) {
    if (!profileSet.load()) return false;
    std::vector<FacebookPost> taken;
    FetchApplicationFeed(taken, kMaxFeedPosts);
    for (const FacebookPost& candidate : taken) {
        if (!IsOwnPost(candidate.id) || !IsActivityPost(candidate.id, kActivityCheckIn)) continue;
        // Set before the media id is known: after a false result, post may hold a check-in whose
        // media id came back empty. RefreshSocialFeed passes a scratch copy, so its stored recent
        // post is not affected.
        post = candidate;
        mediaId = GetMediaId(candidate);
        if (!mediaId.empty()) return true;
    }
    return false;
}

}  // namespace ZORVA
