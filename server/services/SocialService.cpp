/*
 * Serves the Facebook side of the server: commands that answer from a post cache kept per access
 * token, commands that pass a request on to the Graph API, and the home feed refresh.
 * SwitchProfile selects the profile and its cache and sets ready; RefreshHomeFeed and the posting
 * commands fill the cache, and SaveCache writes it to a file. The mutex lock guards profile,
 * caches and marks and is not held across a Graph call; functions ending in Locked expect it held.
 * Media ids and stored read marks live in the MediaManager settings, not in the cache file.
 */
#include "services/SocialService.h"

#include <chrono>
#include <exception>

#include "ConfigManager.h"
#include "FileSystem.h"
#include "Logger.h"
#include "Profiler.h"
#include "Utils.h"
#include "library/manager/MediaManager.h"
#include "services/LogText.h"
#include "services/OnlineApiHelper.h"
#include "services/SocialServiceWorker.h"

namespace ZORVA {
namespace {

const char* const kOwnAttribution = "ZORVA";
// Starts the keys of the media id setting, followed by the user id, "_" and the post id: user 42
// and post 42_7 give "ssmid_42_42_7".
const char* const kMediaIdPrefix = "ssmid_";

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Decides whether a Facebook id may become part of the cache file name: digits alone cannot bring
// a path separator into it. Empty text is refused.
bool IsDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A request member as text; only strings count.
bool GetText(const JsonObject& data, const std::string& key, std::string& out) {
    return data.GetString(key, out);
}

// A settings value holding a JSON object; an absent, empty or unparsable value
// gives an empty object (replaced at the next write). `present` tells whether
// it held an object.
JsonObject ReadObjectSetting(const std::string& key, bool* present = nullptr) {
    std::string text;
    if (present) *present = false;
    if (!MediaManager::GetInstance().GetSetting(key, text) || text.empty()) return JsonObject();
    const JsonValue parsed = JsonValue::Parse(text);
    if (!parsed.IsObject()) return JsonObject();
    if (present) *present = true;
    return JsonObject::FromValue(parsed);
}

// Reads a Graph reply of a POST that creates something: a JSON object with a
// non-empty "id" and no "error". Graph's error objects are JSON objects too and
// must not count as success.
int CreatedReplyHandler(const std::string* text, void* user) {
    const int result = ServiceDelegate::DataHandler(text, user);
    // DataHandler answers kServiceOk for a missing text and leaves the response unchanged. Nothing
    // was confirmed as created in that case, so it becomes kServiceInvalidData here.
    if (result != kServiceOk || text == nullptr) return result != kServiceOk ? result : kServiceInvalidData;
    ServiceResponse& response = *static_cast<ServiceResponse*>(user);
    std::string id;
    // DataHandler has already filled the body, and it stays filled on this failure, so the posting
    // commands can log what Graph answered.
    if (response.body.HasKey("error") || !response.body.GetString("id", id) || id.empty())
        return kServiceInvalidData;
    return kServiceOk;
}

// Graph answers a like with the text "true".
int LikeReplyHandler(const std::string* text, void* user) {
    if (text != nullptr && user != nullptr) {
        const JsonValue parsed = JsonValue::Parse(*text);
        if (parsed.IsBool() && parsed == true) {
            JsonObject body;
            // Rewritten as an object because a response body is a JsonObject; callers see
            // {"success": true}.
            body.SetBool("success", true);
            *static_cast<ServiceResponse*>(user) = ServiceResponse(body, 200);
            return kServiceOk;
        }
    }
    // Anything but a bare true must be an object without "error", so a bare false ends as
    // kServiceInvalidData.
    const int result = ServiceDelegate::DataHandler(text, user);
    if (result != kServiceOk || text == nullptr) return result != kServiceOk ? result : kServiceInvalidData;
    if (static_cast<ServiceResponse*>(user)->body.HasKey("error")) return kServiceInvalidData;
    return kServiceOk;
}

}  // namespace

SocialService::SocialService() = default;

SocialService::~SocialService() {
    // Stop returns at once when the service is not running, so nothing is saved or stopped twice
    // after an explicit Stop.
    Stop();
}

bool SocialService::Start() {
    if (started.load()) return true;
    ServiceDelegate::Start();
    // Lifts an earlier abort before the worker can make its first Graph call.
    graph.ResumeTransfers();
    threads = std::make_unique<ThreadGroup>();
    Thread* worker = threads->CreateNamedThread("SocialService::SocialServiceWorker", new SocialServiceWorker(this));
    workerThreadId = worker != nullptr ? worker->GetId() : 0;
    threads->StartAll();
    started = true;
    return true;
}

void SocialService::Stop() {
    if (!started.load()) return;
    // Ending the transfers first keeps a slow Graph reply from holding up the worker while the
    // threads are stopped. They are allowed again once that is done.
    graph.AbortTransfers();
    if (threads) threads->StopAll();
    graph.ResumeTransfers();
    // Must come before the block below: SaveCache does nothing once ready is false or currentCache
    // is null.
    SaveCache();
    {
        std::lock_guard<std::mutex> guard(lock);
        // currentCache points at an object owned by caches, so it is cleared before those objects
        // are destroyed.
        currentCache = nullptr;
        caches.clear();
        ready = false;
    }
    threads.reset();
    started = false;
}

void SocialService::RegisterCommands() {
    RegisterHandler("SetCurrentProfile", &SocialService::SetCurrentProfile);
    RegisterHandler("GetLatestPost", &SocialService::GetLatestPost);
    RegisterHandler("GetRecentlyPost", &SocialService::GetRecentlyPost);
    RegisterHandler("GetFacebookPost", &SocialService::GetFacebookPost);
    RegisterHandler("GetFacebookComment", &SocialService::GetFacebookComment);
    RegisterHandler("GetFacebookComments", &SocialService::GetFacebookComments);
    RegisterHandler("GetFacebookSocialAlert", &SocialService::GetFacebookSocialAlert);
    RegisterHandler("GetFacebookSocialFeed", &SocialService::GetFacebookSocialFeed);
    RegisterHandler("GetFacebookStatusMessage", &SocialService::GetFacebookStatusMessage);
    RegisterHandler("GetFacebookLikers", &SocialService::GetFacebookLikers);
    RegisterHandler("GetFacebookFriends", &SocialService::GetFacebookFriends);
    RegisterHandler("GetFacebookProfile", &SocialService::GetFacebookProfile);
    RegisterHandler("LikeFacebookPost", &SocialService::LikeFacebookPost);
    RegisterHandler("PostFacebookComment", &SocialService::PostFacebookComment);
    RegisterHandler("PostFacebookStatusMessage", &SocialService::PostFacebookStatusMessage);
    RegisterHandler("GetFacebookSocialPostCount", &SocialService::GetFacebookSocialPostCount);
    RegisterHandler("SetPostRead", &SocialService::SetPostRead);
    RegisterHandler("IsPostRead", &SocialService::IsPostRead);
    RegisterHandler("GetMediaId", &SocialService::GetMediaId);
    RegisterHandler("SaveSocialCache", &SocialService::SaveSocialCache);
    RegisterHandler("LoadSocialCache", &SocialService::LoadSocialCache);
}

// ---- Graph requests --------------------------------------------------------

std::string SocialService::GraphUrl(const std::string& pathAndQuery) {
    // Nothing is put between the two parts, and callers pass paths such as "me/feed" without a
    // leading "/", so a configured base address has to end with one.
    return ConfigManager::Instance().GetString(kGraphBaseUrlKey, kDefaultGraphBaseUrl) + pathAndQuery;
}

// The id becomes a path segment of the Graph address. Leaving out "/", "?", "&" and "%" keeps it a
// single segment; "." and ".." consist of allowed characters but would change the path, so they
// are refused by name. "42_7" passes, "42/likes" does not.
bool SocialService::IsValidGraphId(const std::string& id) {
    if (id.empty() || id == "." || id == "..") return false;
    for (char c : id) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '_' || c == '.' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

bool SocialService::PrepareGraphCall(const std::string& url) {
    // Every Graph call carries the user's token.
    if (!OnlineApiHelper::IsAllowedUrl(url)) {
        Logger::Instance().Log(LogLevelError,
                               "[SocialService] Refused Graph address %s: calls go to https, or to http on this "
                               "machine only",
                               HttpClient::UrlForLog(url).c_str());
        return false;
    }
    graph.SetLimits(OnlineApiHelper::RequestLimits());
    return true;
}

// Replaces the base version to check the address first and to use the member client graph, whose
// transfers Stop can abort. A refused address gives kServiceEmptyOnlineAddress without a transfer;
// a failed transfer gives the client's code. The callback runs in neither case.
int SocialService::HttpGetJson(const std::string& url, const DataCallback& callback) {
    if (!PrepareGraphCall(url)) return kServiceEmptyOnlineAddress;
    std::string reply;
    const int result = graph.Get(url, &reply);
    if (result != 0) return result;
    return callback(&reply);
}

int SocialService::HttpPostJson(const std::string& url, const std::string& body, const DataCallback& callback) {
    if (!PrepareGraphCall(url)) return kServiceEmptyOnlineAddress;
    std::string reply;
    const int result = graph.PostString(url, body, &reply);
    if (result != 0) return result;
    return callback(&reply);
}

int SocialService::GraphGet(const std::string& pathAndQuery, ServiceResponse& response) {
    return HttpGetJson(GraphUrl(pathAndQuery), DataCallback(&ServiceDelegate::DataHandler, &response));
}

// Returns a copy taken under the lock, so a profile switch cannot change the token during a Graph
// call. The mutex is not recursive, so callers must not hold it.
std::string SocialService::CurrentToken() {
    std::lock_guard<std::mutex> guard(lock);
    return currentProfile.facebook.accessToken;
}

// Failures are not reported: an invalid id, a failed call or a reply without "data" gives an empty
// list, the same as a post nobody likes. RefreshHomeFeed allows for this by skipping empty lists.
std::vector<FacebookUser> SocialService::FetchPostLikers(const std::string& postId, const std::string& token) {
    std::vector<FacebookUser> likers;
    if (!IsValidGraphId(postId)) return likers;
    ServiceResponse reply;
    if (GraphGet(postId + "/likes?access_token=" + UrlEscape(token), reply) != kServiceOk) return likers;
    JsonArray data;
    if (!reply.body.GetArray("data", data)) return likers;
    for (size_t i = 0; i < data.Size(); ++i) {
        JsonObject element;
        if (data.GetObject(i, element)) likers.emplace_back(element);
    }
    return likers;
}

// ---- Profile and cache file ------------------------------------------------

bool SocialService::SwitchProfile(const UserProfile& profile) {
    // ready drops first, so SaveCache and the commands that test it turn away while the switch is
    // under way. A profile without a token leaves it false.
    ready = false;
    if (profile.facebook.accessToken.empty()) return false;
    std::lock_guard<std::mutex> guard(lock);
    currentProfile = profile;
    const std::string& token = profile.facebook.accessToken;
    bool isNew = false;
    // A token keeps its cache until Stop, so switching back to an earlier profile finds its posts
    // and read marks in memory.
    auto entry = caches.find(token);
    if (entry == caches.end()) {
        entry = caches.emplace(token, std::make_unique<SocialCache>()).first;
        isNew = true;
    }
    // The raw pointer stays valid while further tokens are added, because the map owns each cache
    // through a unique_ptr.
    currentCache = entry->second.get();
    cacheFilePath.clear();
    // Without an all-digit id the path stays empty and the cache lives in memory only. Id 1234
    // gives "zms_social_1234.json" in the social cache folder.
    if (IsDigits(profile.facebook.id)) {
        const std::string folder = GetCacheSubDir("social", "ZMediaServer");
        cacheFilePath = JoinPath(folder, "zms_social_" + profile.facebook.id + ".json");
    }
    // Only a new cache is filled from the file; for a known one, saved copies would overwrite
    // posts that may have been refreshed since.
    if (isNew && !cacheFilePath.empty()) LoadCacheLocked(*currentCache, cacheFilePath);
    ready = true;
    return true;
}

bool SocialService::HasCurrentCache() const {
    std::lock_guard<std::mutex> guard(lock);
    return currentCache != nullptr;
}

std::string SocialService::GetCacheFilePath() const {
    std::lock_guard<std::mutex> guard(lock);
    return cacheFilePath;
}

// The caller holds lock. A missing or unreadable file leaves the cache as it is. Loaded posts are
// merged into it: a known post is overwritten but keeps its comments.
void SocialService::LoadCacheLocked(SocialCache& cache, const std::string& path) {
    if (!Exists(path)) return;
    JsonValue content;
    if (!content.LoadFromFile(path)) return;
    const int loaded = cache.LoadFileObject(content);
    Logger::Instance().Log(LogLevelLog, "[SocialService] %d posts loaded from the social cache file", loaded);
}

void SocialService::LoadCache() {
    if (!ready.load()) return;
    std::lock_guard<std::mutex> guard(lock);
    if (currentCache == nullptr || cacheFilePath.empty()) return;
    LoadCacheLocked(*currentCache, cacheFilePath);
}

void SocialService::SaveCache() {
    if (!ready.load()) return;
    // Held until the file is written, so two savers cannot finish in the wrong order and leave
    // older posts in the file. It is taken before lock; code that took the two the other way round
    // could deadlock with this.
    std::lock_guard<std::mutex> saving(saveLock);
    std::string path;
    std::vector<FacebookPost> posts;
    {
        // Only copies are taken under the lock; the JSON and the file are made
        // outside it.
        std::lock_guard<std::mutex> guard(lock);
        if (currentCache == nullptr || cacheFilePath.empty()) return;
        path = cacheFilePath;
        currentCache->GetPostsNewestFirst(posts);
    }
    if (!WriteFileAtomic(path, SocialCache::FileObject(posts).ToStyledString()))
        Logger::Instance().Log(LogLevelError, "[SocialService] Cannot save the social cache to %s", LogText(path).c_str());
}

// ---- Home feed (worker) ----------------------------------------------------

void SocialService::RefreshHomeFeed() {
    // Read once for the whole refresh: the feed, the likers and the cache chosen below must belong
    // to the same user.
    const std::string token = CurrentToken();
    ServiceResponse reply;
    if (GraphGet("me/home?since=" + UrlEscape("yesterday") + "&access_token=" + UrlEscape(token), reply) != kServiceOk)
        return;
    JsonArray data;
    if (!reply.body.GetArray("data", data)) return;

    // The likers are fetched before the lock is taken: a slow Graph must not
    // hold up the handlers that wait for the lock.
    std::vector<FacebookPost> posts;
    // Runs parallel to posts: likers[i] belongs to posts[i]. A post without likes gets an empty
    // list instead of a Graph call, which keeps the indexes aligned.
    std::vector<std::vector<FacebookUser>> likers;
    for (size_t i = 0; i < data.Size(); ++i) {
        JsonObject element;
        if (!data.GetObject(i, element)) continue;
        FacebookPost post(element);
        if (post.attribution != kOwnAttribution) continue;
        likers.push_back(post.likes > 0 ? FetchPostLikers(post.id, token) : std::vector<FacebookUser>());
        posts.push_back(std::move(post));
    }

    std::lock_guard<std::mutex> guard(lock);
    // The cache of the token the feed was read with, even when another profile
    // was selected meanwhile.
    const auto entry = caches.find(token);
    // Stop may have cleared the caches while Graph was answering.
    if (entry == caches.end()) return;
    for (size_t i = 0; i < posts.size(); ++i) {
        entry->second->AddOrUpdatePost(posts[i]);
        // The post goes in first because SetPostLikers ignores an unknown id. An empty list can
        // also mean a failed fetch, so the likers are then left as AddOrUpdatePost stored them.
        if (!likers[i].empty()) entry->second->SetPostLikers(posts[i].id, likers[i]);
    }
}

// ---- Media ids and own posts ---------------------------------------------------

std::string SocialService::LookUpMediaIdLocked(const std::string& postId) const {
    bool present = false;
    const JsonObject ids = ReadObjectSetting(kMediaIdsSetting, &present);
    if (!present) return std::string();
    // The key with the user id, the one RememberMediaId writes, wins over a key made with the
    // access token. With neither, the result is empty text, which GetRecentlyPost takes as no
    // media item.
    const std::string byUser = kMediaIdPrefix + currentProfile.facebook.id + "_" + postId;
    if (ids.HasKey(byUser)) return ids.At(byUser).AsString();
    const std::string byToken = kMediaIdPrefix + currentProfile.facebook.accessToken + "_" + postId;
    if (ids.HasKey(byToken)) return ids.At(byToken).AsString();
    return std::string();
}

std::string SocialService::LookUpMediaId(const std::string& postId) {
    std::lock_guard<std::mutex> guard(lock);
    return LookUpMediaIdLocked(postId);
}

void SocialService::RememberMediaId(const std::string& postId, const std::string& mediaId) {
    if (postId.empty() || mediaId.empty()) return;
    // The setting is one JSON object shared by all users and posts, so it is read, extended and
    // written back under one lock; otherwise two posts made at the same time could lose an entry.
    std::lock_guard<std::mutex> guard(lock);
    JsonObject ids = ReadObjectSetting(kMediaIdsSetting);
    ids.SetString(kMediaIdPrefix + currentProfile.facebook.id + "_" + postId, mediaId);
    if (!MediaManager::GetInstance().SetSetting(kMediaIdsSetting, ids.AsString()))
        Logger::Instance().Log(LogLevelError, "[SocialService] Cannot store the media id of post %s",
                               LogText(postId).c_str());
}

// Reads currentProfile, so the caller holds lock. Ownership is decided by name, and either the
// Facebook name or the profile's own name will do.
bool SocialService::IsOwnPost(const FacebookPost& post) const {
    // An author without a name is nobody's: an empty profile name must not
    // claim every nameless post.
    if (post.from.name.empty()) return false;
    return post.from.name == currentProfile.facebook.name || post.from.name == currentProfile.name;
}

void SocialService::AnswerPost(ServiceResponse& response, const FacebookPost& post, const std::string& mediaId) const {
    response.body.SetObject("data", post.ToJsonObject());
    response.body.SetString("media_id", mediaId);
}

// ---- Commands ------------------------------------------------------------------

int SocialService::SetCurrentProfile(const ServiceRequest& request, ServiceResponse& response) {
    const std::optional<UserProfile> profile = UserProfile::FromJsonObject(request.data);
    if (!profile) return kServiceInvalidData;
    return SwitchProfile(*profile) ? kServiceOk : kNoProfile;
}

// Prefers the cache: the user's own post with the newest update time, with or without a media id.
// If there is none, the link recorded by PostFacebookStatusMessage answers. GetRecentlyPost looks
// in the opposite order.
int SocialService::GetLatestPost(const ServiceRequest& request, ServiceResponse& response) {
    const auto start = std::chrono::steady_clock::now();
    int result = kServiceInvalidData;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (currentCache == nullptr) return kNoProfile;
        std::vector<std::string> ids;
        currentCache->GetPostIdsSince(ids, std::string());
        FacebookPost post;
        // GetPostIdsSince lists the oldest update first, so walking backwards meets the newest own
        // post first and can stop there.
        for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
            if (!currentCache->GetPost(*id, post) || !IsOwnPost(post)) continue;
            AnswerPost(response, post, LookUpMediaIdLocked(post.id));
            result = kServiceOk;
            break;
        }
        if (result != kServiceOk) {
            PostMediaLink latest;
            currentCache->GetLatestPost(latest);
            if (!latest.media_id.empty()) {
                AnswerPost(response, latest.post, latest.media_id);
                result = kServiceOk;
            }
        }
    }
    const double elapsed = SecondsSince(start);
    Logger::Instance().Log(LogLevelLog, "SocialService::GetLatestPost processed in %.3f seconds", elapsed);
    Profiler::Instance().AddSample("SocialService_GetLatestPost", elapsed);
    return result;
}

// Answers with the link of the last status message that had a media id, and searches the cache
// only when there is none. There a post needs a known media id as well as the right author, so own
// posts without a media item are passed over.
int SocialService::GetRecentlyPost(const ServiceRequest& request, ServiceResponse& response) {
    const auto start = std::chrono::steady_clock::now();
    if (!ready.load()) return kNoProfile;
    std::lock_guard<std::mutex> guard(lock);
    if (currentCache == nullptr) return kNoProfile;
    PostMediaLink latest;
    currentCache->GetLatestPost(latest);
    bool answered = false;
    if (!latest.media_id.empty()) {
        AnswerPost(response, latest.post, latest.media_id);
        answered = true;
    } else {
        std::vector<std::string> ids;
        currentCache->GetPostIdsSince(ids, std::string());
        FacebookPost post;
        for (auto id = ids.rbegin(); id != ids.rend() && !answered; ++id) {
            if (!currentCache->GetPost(*id, post) || !IsOwnPost(post)) continue;
            const std::string mediaId = LookUpMediaIdLocked(post.id);
            if (mediaId.empty()) continue;
            AnswerPost(response, post, mediaId);
            answered = true;
        }
    }
    if (!answered) return kServiceInvalidData;
    Logger::Instance().Log(LogLevelLog, "SocialService::GetRecentlyPost handled in %.3f seconds", SecondsSince(start));
    return kServiceOk;
}

int SocialService::GetFacebookPost(const ServiceRequest& request, ServiceResponse& response) {
    const auto start = std::chrono::steady_clock::now();
    std::string id;
    FacebookPost post;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (currentCache == nullptr) return kNoProfile;
        if (!GetText(request.data, "id", id)) return kServiceInvalidData;
        // An id that is not cached leaves post as constructed, and the reply is still kServiceOk
        // with that blank post in "data".
        currentCache->GetPost(id, post);
    }
    response.body.SetObject("data", post.ToJsonObject());
    Profiler::Instance().AddSample("SocialService_GetFacebookPost", SecondsSince(start));
    return kServiceOk;
}

int SocialService::GetFacebookComment(const ServiceRequest& request, ServiceResponse& response) {
    std::string id;
    FacebookComment comment;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (currentCache == nullptr) return kNoProfile;
        if (!GetText(request.data, "id", id)) return kServiceInvalidData;
        currentCache->GetComment(id, comment);
    }
    response.body.SetObject("data", comment.ToJsonObject());
    return kServiceOk;
}

int SocialService::GetFacebookComments(const ServiceRequest& request, ServiceResponse& response) {
    std::string id;
    // A missing id leaves the text empty, which IsValidGraphId refuses, so the result of GetText
    // needs no check of its own. The other Graph commands do the same.
    GetText(request.data, "id", id);
    if (!IsValidGraphId(id)) return kServiceInvalidData;
    // Uses the token of the selected profile, whereas the status, friends and profile commands
    // take "access_token" from the request.
    return GraphGet(id + "/comments?access_token=" + UrlEscape(CurrentToken()), response);
}

int SocialService::GetFacebookSocialAlert(const ServiceRequest& request, ServiceResponse& response) {
    const auto start = std::chrono::steady_clock::now();
    if (!ready.load()) return kNoProfile;
    JsonArray data;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (currentCache == nullptr) return kNoProfile;
        std::vector<SocialAlert> alerts;
        // alertMark is read and moved forward under one lock, so two callers at the same time are
        // not given the same alerts.
        currentCache->GetNewActivities(alerts, alertMark);
        for (const SocialAlert& alert : alerts) {
            data.Append(alert.ToJsonObject());
            // Alerts come post by post and not in time order, so the mark takes the greatest
            // creation time seen. Alerts timed 05-03, 05-01 and 05-02 leave it at 05-03.
            if (alertMark < alert.created_time) alertMark = alert.created_time;
        }
    }
    response.body.SetArray("data", data);
    Logger::Instance().Log(LogLevelLog, "SocialService::GetFacebookSocialAlert handled in %.3f seconds",
                           SecondsSince(start));
    return kServiceOk;
}

int SocialService::GetFacebookSocialFeed(const ServiceRequest& request, ServiceResponse& response) {
    const auto start = std::chrono::steady_clock::now();
    if (!ready.load()) return kNoProfile;
    std::vector<FacebookPost> posts;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (currentCache == nullptr) return kNoProfile;
        currentCache->GetPostsNewestFirst(posts);
        // Reading the feed raises feedMark to the newest creation time among the posts, and
        // GetFacebookSocialPostCount counts from there.
        for (const FacebookPost& post : posts)
            if (feedMark < post.created_time) feedMark = post.created_time;
    }
    // The reply is built outside the lock: a large feed must not hold up the
    // other commands.
    JsonArray data;
    for (const FacebookPost& post : posts) data.Append(post.ToJsonObject());
    response.body.SetArray("data", data);
    Logger::Instance().Log(LogLevelLog, "SocialService::GetFacebookSocialFeed handled in %.3f seconds",
                           SecondsSince(start));
    return kServiceOk;
}

int SocialService::GetFacebookStatusMessage(const ServiceRequest& request, ServiceResponse& response) {
    if (!ready.load()) return kNoProfile;
    std::string id;
    std::string token;
    if (!GetText(request.data, "access_token", token)) return kServiceInvalidData;
    GetText(request.data, "id", id);
    if (!IsValidGraphId(id)) return kServiceInvalidData;
    return GraphGet(id + "/statuses?limit=" + UrlEscape("1") + "&access_token=" + UrlEscape(token), response);
}

int SocialService::GetFacebookLikers(const ServiceRequest& request, ServiceResponse& response) {
    const auto start = std::chrono::steady_clock::now();
    std::string id;
    GetText(request.data, "id", id);
    if (!IsValidGraphId(id)) return kServiceInvalidData;
    const int result = GraphGet(id + "/likes?access_token=" + UrlEscape(CurrentToken()), response);
    Profiler::Instance().AddSample("SocialService_GetFacebookLikers", SecondsSince(start));
    return result;
}

int SocialService::GetFacebookFriends(const ServiceRequest& request, ServiceResponse& response) {
    const auto start = std::chrono::steady_clock::now();
    std::string id;
    std::string token;
    if (!GetText(request.data, "access_token", token)) return kServiceInvalidData;
    GetText(request.data, "id", id);
    if (!IsValidGraphId(id)) return kServiceInvalidData;
    const int result = GraphGet(id + "/friends?access_token=" + UrlEscape(token), response);
    Profiler::Instance().AddSample("SocialService_GetFacebookFriends", SecondsSince(start));
    return result;
}

int SocialService::GetFacebookProfile(const ServiceRequest& request, ServiceResponse& response) {
    std::string id;
    std::string token;
    if (!GetText(request.data, "access_token", token)) return kServiceInvalidData;
    GetText(request.data, "id", id);
    if (!IsValidGraphId(id)) return kServiceInvalidData;
    return GraphGet(id + "?access_token=" + UrlEscape(token), response);
}

int SocialService::LikeFacebookPost(const ServiceRequest& request, ServiceResponse& response) {
    std::string id;
    std::string token;
    if (!GetText(request.data, "access_token", token)) return kServiceInvalidData;
    GetText(request.data, "message_id", id);
    if (!IsValidGraphId(id)) return kServiceInvalidData;
    // The token travels in the query, so the POST body stays empty. LikeReplyHandler accepts
    // Graph's bare true, which DataHandler alone would refuse.
    const int result = HttpPostJson(GraphUrl(id + "/likes?access_token=" + UrlEscape(token)), std::string(),
                                    DataCallback(&LikeReplyHandler, &response));
    if (result != kServiceOk)
        Logger::Instance().Log(LogLevelLog, "FAILED: LikeFacebookPost:\nHttp Response:\n%s",
                               LogText(response.body.AsString()).c_str());
    return result;
}

int SocialService::PostFacebookComment(const ServiceRequest& request, ServiceResponse& response) {
    std::string postId;
    std::string token;
    if (!GetText(request.data, "access_token", token)) return kServiceInvalidData;
    GetText(request.data, "message_id", postId);
    if (!IsValidGraphId(postId)) return kServiceInvalidData;
    // The whole request data is sent as the form, access_token and message included, so the
    // address carries no token.
    const int result = HttpPostJson(GraphUrl(postId + "/comments"), JsonToFormData(request.data),
                                    DataCallback(&CreatedReplyHandler, &response));
    if (result != kServiceOk) {
        Logger::Instance().Log(LogLevelLog, "FAILED: PostFacebookComment:\nHttp Response:\n%s",
                               LogText(response.body.AsString()).c_str());
        return result;
    }
    FacebookComment comment;
    // The comment is put together from the reply's id, the request's message, the local UTC time
    // and the current profile, so the cache shows it before the next feed refresh. When the feed
    // brings the same id, AddComment keeps this copy.
    response.body.GetString("id", comment.id);
    comment.created_time = NowUtcIsoString();
    GetText(request.data, "message", comment.message);
    std::lock_guard<std::mutex> guard(lock);
    comment.from = FacebookUser(currentProfile.facebook.name, currentProfile.facebook.id);
    // AddComment returns false when the post is not cached. The comment has been accepted by Graph
    // by then, so the command succeeds anyway.
    if (currentCache != nullptr) currentCache->AddComment(postId, comment);
    return kServiceOk;
}

int SocialService::PostFacebookStatusMessage(const ServiceRequest& request, ServiceResponse& response) {
    std::string token;
    if (!GetText(request.data, "access_token", token)) return kServiceInvalidData;
    std::string mediaId;
    GetText(request.data, "media_id", mediaId);
    // The media id is ours: it never goes to Graph.
    JsonObject form = JsonObject::FromValue(request.data.DeepCopy());
    form.RemoveKey("media_id");
    const int result = HttpPostJson(GraphUrl("me/feed"), JsonToFormData(form),
                                    DataCallback(&CreatedReplyHandler, &response));
    if (result != kServiceOk) {
        Logger::Instance().Log(LogLevelLog, "FAILED: PostFacebookStatusMessage:\nHttp Response:\n%s",
                               LogText(response.body.AsString()).c_str());
        return result;
    }
    FacebookPost post;
    response.body.GetString("id", post.id);
    post.created_time = NowUtcIsoString();
    // The cache orders posts by updated_time, so without it the new post would not come up as the
    // newest.
    post.updated_time = post.created_time;
    GetText(request.data, "message", post.message);
    {
        // This block ends before RememberMediaId, which locks the same mutex itself; holding it
        // there would deadlock.
        std::lock_guard<std::mutex> guard(lock);
        post.from = FacebookUser(currentProfile.facebook.name, currentProfile.facebook.id);
    }
    RememberMediaId(post.id, mediaId);
    std::lock_guard<std::mutex> guard(lock);
    if (currentCache != nullptr) {
        currentCache->AddOrUpdatePost(post);
        // Ignored when the request had no media_id, so the link keeps pointing at the last post
        // about a media item.
        currentCache->SetLatestPost(PostMediaLink(post, mediaId));
    }
    return kServiceOk;
}

int SocialService::GetFacebookSocialPostCount(const ServiceRequest& request, ServiceResponse& response) {
    std::vector<std::string> ids;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (currentCache == nullptr) return kNoProfile;
        // Compares update times with the mark set by GetFacebookSocialFeed and leaves that mark
        // alone, so asking repeatedly does not reset the count.
        currentCache->GetPostIdsSince(ids, feedMark);
    }
    response.body.SetInt("new_posts", static_cast<int>(ids.size()));
    return kServiceOk;
}

int SocialService::SetPostRead(const ServiceRequest& request, ServiceResponse& response) {
    std::string id;
    if (!GetText(request.data, "id", id)) return kServiceInvalidData;
    std::lock_guard<std::mutex> guard(lock);
    JsonObject marks = ReadObjectSetting(kReadPostsSetting);
    marks.SetString(id, "1");
    if (!MediaManager::GetInstance().SetSetting(kReadPostsSetting, marks.AsString())) {
        Logger::Instance().Log(LogLevelError, "[SocialService] Cannot store the read mark of post %s",
                               LogText(id).c_str());
        return kServiceNotAvailable;
    }
    // Marked in memory only after the setting was stored, so a failed write does not leave a mark
    // that would vanish with the cache.
    if (currentCache != nullptr) currentCache->SetPostRead(id);
    return kServiceOk;
}

int SocialService::IsPostRead(const ServiceRequest& request, ServiceResponse& response) {
    std::string id;
    if (!GetText(request.data, "id", id)) return kServiceInvalidData;
    std::lock_guard<std::mutex> guard(lock);
    bool present = false;
    const JsonObject marks = ReadObjectSetting(kReadPostsSetting, &present);
    // Without a stored object the reply has no member for the post at all. Otherwise the member is
    // named by the post's id, such as {"42_7": "1"}, and is empty when no mark is known.
    if (!present) return kServiceOk;
    std::string value = marks.HasKey(id) ? marks.At(id).AsString() : std::string();
    // The stored mark decides; the cache's own mark fills in when the setting does not hold "1"
    // for this post.
    if (value != "1" && currentCache != nullptr && currentCache->IsPostRead(id)) value = "1";
    response.body.SetString(id, value);
    return kServiceOk;
}

int SocialService::GetMediaId(const ServiceRequest& request, ServiceResponse& response) {
    std::string id;
    if (!GetText(request.data, "id", id)) return kServiceInvalidData;
    response.body.SetString("id", LookUpMediaId(id));
    return kServiceOk;
}

int SocialService::SaveSocialCache(const ServiceRequest& request, ServiceResponse& response) {
    // SaveCache returns no result, so the command answers kServiceOk also when there was nothing
    // to save or the write failed and was logged.
    SaveCache();
    return kServiceOk;
}

int SocialService::LoadSocialCache(const ServiceRequest& request, ServiceResponse& response) {
    // Merges the file into the selected cache. Without a profile or a file nothing changes, and
    // the answer is still kServiceOk.
    LoadCache();
    return kServiceOk;
}

}  // namespace ZORVA
