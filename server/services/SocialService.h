#pragma once
// The "Social" service: the user's Facebook feed as far as this product is
// concerned (posts made through it, their comments and likes, status messages,
// check-ins about media items), new-activity alerts, read marks and the links
// from posts to media library objects.
//
// It calls the Facebook Graph API ("Social/GraphBaseUrl") with the access token
// of the selected profile, keeps one SocialCache per access token and saves the
// selected one to "<cache>/social/zms_social_<Facebook user id>.json". A worker
// refreshes the feed about once a minute while a profile is selected.
//
// Replies carry tokens, so the host never wraps them in JSONP. The token is
// never logged or written to a file.
//
// Threads: the handlers run on the web server's workers, several at a time, and
// the worker refreshes and saves beside them. One lock guards the profile, the
// caches and the marks; Graph requests are made without it.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ThreadGroup.h"
#include "ZNetwork/HttpClient.h"
#include "services/ServiceDelegate.h"
#include "services/SocialCache.h"
#include "services/api/SocialRecords.h"

namespace ZORVA {

class SocialService : public ServiceDelegate {
public:
    static constexpr const char* kGraphBaseUrlKey = "Social/GraphBaseUrl";
    static constexpr const char* kDefaultGraphBaseUrl = "https://graph.facebook.com/";
    static constexpr const char* kReadPostsSetting = "SocialService.read_post_id";
    static constexpr const char* kMediaIdsSetting = "SocialService.latest_posts.media_id";
    // A selection without a Facebook token, no profile selected, no cache.
    static constexpr int kNoProfile = -204;

    SocialService();
    ~SocialService() override;

    // Registers the commands and starts the worker; once until Stop.
    bool Start() override;
    // Ends the Graph requests in flight, stops the worker, saves the selected
    // cache and forgets every cache.
    void Stop() override;

    // Graph requests through the service's own client, which Stop can abort.
    // Addresses must be https, or http on a loopback host (tests): any other
    // address gives kServiceEmptyOnlineAddress without a connection.
    int HttpGetJson(const std::string& url, const DataCallback& callback) override;
    int HttpPostJson(const std::string& url, const std::string& body, const DataCallback& callback) override;
    bool AllowsJsonp() const override { return false; }

    // Selects the profile whose Facebook token the service uses; false, keeping
    // the previous selection, when the profile has no token.
    virtual bool SwitchProfile(const UserProfile& profile);

    // For the worker.
    bool IsReady() const { return ready.load(); }
    bool HasCurrentCache() const;
    // Pulls the home feed's product posts (and the likers of liked ones) into the
    // current cache.
    void RefreshHomeFeed();
    // Writes the current cache to its file; nothing without a selection or a file.
    void SaveCache();
    // Adds the posts of the current cache's file to the cache.
    void LoadCache();

    std::string LookUpMediaId(const std::string& postId);
    void RememberMediaId(const std::string& postId, const std::string& mediaId);

    // The cache file of the selected profile ("" when it has none).
    std::string GetCacheFilePath() const;
    // The Graph address of a path with its query.
    static std::string GraphUrl(const std::string& pathAndQuery);
    // An id that may go into a Graph path: one segment of [A-Za-z0-9_.-], not "."
    // or "..". Anything else could turn a path into another Graph call made
    // with the user's token.
    static bool IsValidGraphId(const std::string& id);

protected:
    void RegisterCommands() override;

private:
    int SetCurrentProfile(const ServiceRequest& request, ServiceResponse& response);
    int GetLatestPost(const ServiceRequest& request, ServiceResponse& response);
    int GetRecentlyPost(const ServiceRequest& request, ServiceResponse& response);
    int GetFacebookPost(const ServiceRequest& request, ServiceResponse& response);
    int GetFacebookComment(const ServiceRequest& request, ServiceResponse& response);
    int GetFacebookComments(const ServiceRequest& request, ServiceResponse& response);
    int GetFacebookSocialAlert(const ServiceRequest& request, ServiceResponse& response);
    int GetFacebookSocialFeed(const ServiceRequest& request, ServiceResponse& response);
    int GetFacebookStatusMessage(const ServiceRequest& request, ServiceResponse& response);
    int GetFacebookLikers(const ServiceRequest& request, ServiceResponse& response);
    int GetFacebookFriends(const ServiceRequest& request, ServiceResponse& response);
    int GetFacebookProfile(const ServiceRequest& request, ServiceResponse& response);
    int LikeFacebookPost(const ServiceRequest& request, ServiceResponse& response);
    int PostFacebookComment(const ServiceRequest& request, ServiceResponse& response);
    int PostFacebookStatusMessage(const ServiceRequest& request, ServiceResponse& response);
    int GetFacebookSocialPostCount(const ServiceRequest& request, ServiceResponse& response);
    int SetPostRead(const ServiceRequest& request, ServiceResponse& response);
    int IsPostRead(const ServiceRequest& request, ServiceResponse& response);
    int GetMediaId(const ServiceRequest& request, ServiceResponse& response);
    int SaveSocialCache(const ServiceRequest& request, ServiceResponse& response);
    int LoadSocialCache(const ServiceRequest& request, ServiceResponse& response);

    // The address rule and the request limits; false (logged) for an address
    // the rule refuses.
    bool PrepareGraphCall(const std::string& url);
    // GET of a Graph path whose id has been checked; the reply becomes the body.
    int GraphGet(const std::string& pathAndQuery, ServiceResponse& response);
    // The posts liked on Graph, without the lock.
    std::vector<FacebookUser> FetchPostLikers(const std::string& postId, const std::string& token);
    // With the lock held.
    bool IsOwnPost(const FacebookPost& post) const;
    std::string LookUpMediaIdLocked(const std::string& postId) const;
    void AnswerPost(ServiceResponse& response, const FacebookPost& post, const std::string& mediaId) const;
    std::string CurrentToken();
    void LoadCacheLocked(SocialCache& cache, const std::string& path);

    std::string cacheFilePath;
    std::string feedMark;   // newest created_time of the last feed reply
    std::string alertMark;  // newest created_time of the alerts reported so far
    std::atomic<bool> started{false};
    std::atomic<bool> ready{false};
    std::map<std::string, std::unique_ptr<SocialCache>> caches;  // by access token
    UserProfile currentProfile;
    SocialCache* currentCache = nullptr;
    int workerThreadId = 0;
    mutable std::mutex lock;
    std::mutex saveLock;  // one cache file write at a time, taken before `lock`
    std::unique_ptr<ThreadGroup> threads;
    HttpClient graph;
};

}  // namespace ZORVA
