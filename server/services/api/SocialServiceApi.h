#pragma once
// The typed client of the "Social" service, held by every ZServiceApi and
// calling through it. The front-end uses it for everything Facebook: the
// selected profile, the feed of posts made through the product (with a copy
// kept here), status messages, check-ins, comments, likes, read marks,
// profile pictures and a worker that hands new activity to a callback.
//
// A call succeeds when the API answered 0 and the reply is not an error
// envelope (over HTTP every failure of the service arrives as one). Operations
// that need a selected profile send nothing without one.
//
// Threads: the front-end calls it on its UI thread, the alert worker on its own.
// One recursive lock guards the profile, the own status and the feed copy; it is
// held across the server calls of a feed refresh.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "services/api/SocialRecords.h"

namespace ZORVA {

class ServiceResponse;
class Thread;
class ThreadGroup;
class ZServiceApi;

// The client's copy of the user's feed.
struct SocialFeedCache {
    FacebookPost status;                                  // the user's latest status message
    PostMediaLink recent;                                 // the latest check-in and its media item
    std::vector<FacebookPost> feed;                       // newest update first, at most 50
    std::map<std::string, FacebookPost> postsById;        // the entries of feed
    std::map<std::string, FacebookComment> commentsById;  // the comments inside feed
    // Comments fetched one at a time; a failed fetch is kept as an empty record,
    // so it is not asked for again.
    std::map<std::string, FacebookComment> fetchedComments;
};

class SocialServiceApi {
public:
    // Called on the alert worker's thread with the new alerts and the user value.
    using AlertCallback = std::function<void(std::vector<SocialAlert> alerts, void* userValue)>;

    static constexpr int kDefaultAlertIntervalMs = 10000;
    static constexpr size_t kMaxFeedPosts = 50;
    static constexpr const char* kDefaultPictureBase = "https://graph.facebook.com/";
    // Kinds of PostMediaActivity and IsActivityPost.
    enum ActivityKind { kActivityStatus = 0, kActivityCheckIn = 1, kActivityComment = 2, kActivityPlain = 3 };

    explicit SocialServiceApi(ZServiceApi* api);
    // Stops and joins the alert worker first.
    virtual ~SocialServiceApi();

    SocialServiceApi(const SocialServiceApi&) = delete;
    SocialServiceApi& operator=(const SocialServiceApi&) = delete;

    // Selects the profile on the server; a profile with the selected positive id
    // is not sent again.
    bool SetCurrentProfile(const UserProfile& profile);
    bool IsProfileSet() const { return profileSet.load(); }

    bool GetFacebookStatusMessage(const std::string& userId, JsonObject& out);
    bool GetCachedStatusMessage(const std::string& userId, FacebookPost& out);
    bool LikeFacebookPost(const std::string& postId);
    // The new comment's id; empty on failure.
    std::string PostFacebookComment(const std::string& postId, const std::string& message);
    // The new post's id; empty on failure.
    std::string PostFacebookStatusMessage(const ActivityMessage& message);
    // Kind 1 wraps the text as a check-in, kind 2 as a comment; 0 and 3 post it
    // as it is; any other kind posts nothing.
    std::string PostMediaActivity(const ActivityMessage& message, int kind);
    std::string UpdateFacebookStatus(const std::string& text);
    // Posts updated since the last feed reply; -1 on failure.
    int GetFacebookSocialPostCount();
    // Replaces the list with the server's new alerts; their number.
    int GetFacebookSocialAlert(std::vector<SocialAlert>& alerts);
    bool GetFacebookLikers(const std::string& postId, std::vector<FacebookUser>& likers);
    bool GetFacebookFriends(const std::string& userId, std::vector<FacebookUser>& friends);
    bool GetFacebookComments(const std::string& postId, std::vector<FacebookComment>& comments);
    // The whole reply as the profile, its image the user's Graph picture.
    bool GetFacebookProfile(const std::string& userId, FacebookProfile& profile);
    bool GetFacebookPost(const std::string& postId, FacebookPost& post);
    bool GetFacebookComment(const std::string& commentId, FacebookComment& comment);
    bool GetLatestPost(FacebookPost& post, std::string& mediaId);
    bool GetRecentlyPost(FacebookPost& post, std::string& mediaId);
    std::string GetMediaId(const FacebookPost& post);
    bool SetPostRead(const std::string& postId);
    bool IsPostRead(const std::string& postId);
    void SaveSocialCache();
    void LoadSocialCache();
    // Replaces the list with the product's posts of the feed, at most `max`.
    int GetApplicationFeed(std::vector<FacebookPost>& posts, int max);

    // Whether the selected profile is linked to Facebook (asked of the Account
    // service; a positive answer is kept).
    bool HasFacebookAccount();
    // The web page through which the user links a profile to Facebook.
    static std::string GetFacebookConnectUrl(int profileId);
    // Queues a download of the user's picture into the front-end's photo cache;
    // the file's path, or empty when nothing was queued.
    std::string GetProfilePicture(const std::string& userId);

    // "1_2_3" -> "1_2"; empty unless the id has exactly three parts.
    static std::string CommentIdToPostId(const std::string& commentId);
    // Whether a Graph time lies less than `seconds` before or after now. A text
    // too short to hold a time is logged and answers true.
    static bool IsFacebookTimeWithinTime(const std::string& time, int seconds);
    static bool IsAlertRecent(const SocialAlert& alert, int minutes);
    static bool HasCommentId(const SocialAlert& alert) { return !alert.comment_id.empty(); }
    static bool IsPostAlert(const SocialAlert& alert) { return alert.comment_id.empty(); }

    bool IsActivityPost(const std::string& postId, int kind);
    // A post or comment by the selected user.
    bool IsOwnPost(const std::string& id);
    // An own post's author becomes "You" and its message starts in lower case.
    void PrepareForDisplay(FacebookPost& post);

    // Alerts: Start needs Enable first and a callback; Stop keeps alerts enabled
    // so that Start can run a new worker; Disable also turns them off.
    bool EnableSocialAlert();
    void DisableSocialAlert();
    void StopSocialAlert();
    bool StartSocialAlert(AlertCallback callback, int intervalMs, void* userValue);
    bool IsAlertRunning() const;

    // Feed copy.
    void RefreshSocialFeed();
    // Copies status, recent and feed (the look-up maps stay empty); refreshes
    // first when the feed was never loaded. Always 0.
    int GetCachedSocialFeed(SocialFeedCache& out);
    bool FindLatestCheckIn(FacebookPost& post, std::string& mediaId);

    // For the alert worker.
    AlertCallback GetAlertCallback() const;
    void* GetAlertUserValue() const;
    int GetAlertInterval() const { return alertInterval.load(); }
    ZServiceApi* GetApi() const { return api; }

    // The Graph address profile pictures come from (https, or http to a loopback
    // host; any other address downloads nothing), for the whole process.
    static void SetPictureBase(const std::string& url);
    static std::string GetPictureBase();

private:
    // A POST to the Social service; true when it succeeded (see above).
    bool Send(const std::string& command, const JsonObject& data, ServiceResponse& response);
    std::string CurrentToken() const;
    // The objects of the reply's "data" array as records.
    template <typename Record>
    static bool ReadDataList(const ServiceResponse& response, std::vector<Record>& out);
    // The product's posts of a "GetFacebookSocialFeed" reply, at most `max`.
    bool FetchApplicationFeed(std::vector<FacebookPost>& posts, size_t max);
    bool IsOwnAuthor(const FacebookUser& author) const;

    ZServiceApi* const api;  // not owned
    std::atomic<bool> profileSet{false};
    std::atomic<bool> alertsEnabled{false};
    UserProfile currentProfile;
    void* alertUserValue = nullptr;
    AlertCallback alertCallback;
    std::atomic<int> alertInterval{kDefaultAlertIntervalMs};
    FacebookPost ownStatus;
    std::unique_ptr<ThreadGroup> threads;
    std::shared_ptr<Thread> alertThread;
    mutable std::recursive_mutex lock;
    mutable std::mutex alertLock;  // the worker's start and stop
    std::atomic<bool> hasFacebookAccount{false};
    std::atomic<bool> feedLoaded{false};
    SocialFeedCache feedCache;
};

}  // namespace ZORVA
