// The social client against the real Social service on a host, in process
// (ZServiceNativeApi) and through a shim that answers as the HTTP host does
// (every failure an "Internal error!" envelope with result 0): profile
// selection, error envelopes, posts and check-ins, the rule tables, comment
// fetches, the product feed, profile pictures and the alert worker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ConfigManager.h"
#include "FileSystem.h"
#include "Utils.h"
#include "ZNetwork/DownloadManager.h"
#include "library/manager/MediaManager.h"
#include "services/SocialService.h"
#include "services/ZService.h"
#include "services/ZServiceNativeApi.h"
#include "services/api/SocialServiceApi.h"
#include "support/LogCapture.h"
#include "support/StandInGraphApi.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;
using namespace std::chrono_literals;

namespace {

// Forwards to another API and counts the commands it passes on. With
// `likeHttp` it answers as the HTTP host does: a failed call becomes result 0
// with an error envelope, which is what the front-end's HTTP API sees.
class ForwardingApi : public ZServiceApi {
public:
    // Keeps a reference to the inner API, which must outlive this object.
    ForwardingApi(ZServiceApi& inner, bool likeHttp) : inner_(inner), likeHttp_(likeHttp) {}
    // Clients have to stop here and not in the base destructor: a running alert worker calls
    // CallService, and by the time the base destructor runs, the counters, the mutex and this
    // override are gone.
    ~ForwardingApi() override { StopClients(); }

    int ListServices(std::vector<std::string>& list) override { return inner_.ListServices(list); }
    int NotImplemented(const ServiceRequest&, ServiceResponse&) override { return kServiceNotAvailable; }
    bool Connect(int) override { return true; }
    int CallService(const ServiceRequest& request, ServiceResponse& response) override {
        {
            // The lock covers the counting alone. The alert worker and the test thread both come
            // through here, and holding it across the inner call would make Count() wait for a
            // slow request.
            std::lock_guard<std::mutex> guard(mutex_);
            // Counted before the call, so a command that fails is counted too.
            ++counts_[request.command];
        }
        const int result = inner_.CallService(request, response);
        if (result == kServiceOk || !likeHttp_) return result;
        // Starts from an empty response so that nothing the failed call may have written travels
        // along with the error.
        response = ServiceResponse();
        response.SetError(result == kServiceCommandNotFound ? "Command not found!" : "Internal error!");
        return kServiceOk;
    }
    // Looks up with find because the map can't be changed in a const method; a command that was
    // never sent counts as 0.
    int Count(const std::string& command) const {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto found = counts_.find(command);
        return found == counts_.end() ? 0 : found->second;
    }

private:
    ZServiceApi& inner_;
    const bool likeHttp_;
    mutable std::mutex mutex_;
    std::map<std::string, int> counts_;
};

// The tests vary the id, which decides whether a profile is sent again, and the token: an empty
// one makes a profile that the server refuses.
UserProfile Profile(int id, const std::string& token = StandInGraphApi::kToken) {
    UserProfile profile;
    profile.id = id;
    profile.name = "Living room";
    profile.facebook.id = StandInGraphApi::kMe;
    profile.facebook.name = "Ann Lee";
    profile.facebook.accessToken = token;
    return profile;
}

// Created and updated times are the same, so a post made here is new activity and not an old post
// with a change. The default author is the user of Profile(), whose posts the client treats as its
// own.
FacebookPost Post(const std::string& id, const std::string& message, const std::string& updated,
                  const std::string& author = "Ann Lee", const std::string& authorId = "100001") {
    FacebookPost post;
    post.id = id;
    post.from = FacebookUser(author, authorId);
    post.message = message;
    post.type = "status";
    post.created_time = updated;
    post.updated_time = updated;
    post.attribution = "ZORVA";
    return post;
}

// Expects 0 to 59. The two digits keep text order equal to time order: 9 gives 10:09, which sorts
// before 10:10.
std::string Minutes(int minute) {
    char text[40];
    std::snprintf(text, sizeof text, "2011-03-05T10:%02d:00+0000", minute);
    return text;
}

class SocialClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(graph.IsRunning());
        ConfigManager::Instance().Init();
        ConfigManager::Instance().SetString(SocialService::kGraphBaseUrlKey, graph.BaseUrl());
        SocialServiceApi::SetPictureBase(graph.BaseUrl());
        graph.SetStall("me/home", 30s);  // the server's worker stays out of the way
        MediaManager::GetInstance().PauseBackgroundTasks();
        ASSERT_TRUE(MediaManager::GetInstance().Initialize(appData.Join("zorva.db")));
        ASSERT_TRUE(host.AddService("Social", &social));
        // Port 0 lets the system choose a free port, so test runs side by side don't collide.
        ASSERT_TRUE(host.Init("127.0.0.1", 0));
        native = std::make_unique<ZServiceNativeApi>(&host);
        api = std::make_unique<ForwardingApi>(*native, false);
        // The client belongs to the API object and is never deleted here; the pointer is of no use
        // once api has been reset.
        client = api->GetSocialServiceApi();
        ASSERT_NE(client, nullptr);
    }
    // Takes things down from the outside in: api refers to native and native to host, so each goes
    // before what it uses. The picture base, the settings and the media manager are shared by the
    // whole process and are put back for the next test.
    void TearDown() override {
        api.reset();
        native.reset();
        host.Stop();
        MediaManager::GetInstance().Shutdown();
        MediaManager::GetInstance().ResumeBackgroundTasks();
        SocialServiceApi::SetPictureBase(SocialServiceApi::kDefaultPictureBase);
        ConfigManager::Instance().Release();
    }
    // The server's cache gets these posts, as its worker would fetch them.
    void ServerFeed(const std::vector<FacebookPost>& posts) {
        // The stall from SetUp has to go first, or the refresh below would sit waiting for
        // me/home. It stays lifted for the rest of the test.
        graph.SetStall("me/home", 0ms);
        graph.SetHomeFeed(posts);
        // Called directly instead of waiting for the server's worker, so the posts can be read as
        // soon as this helper returns.
        social.RefreshHomeFeed();
    }

    // Members are destroyed in reverse order, so the API objects go before the host, the host
    // before the service, and the Graph server and data directory last.
    TempAppData appData;
    StandInGraphApi graph;
    SocialService social;
    ZService host;
    std::unique_ptr<ZServiceNativeApi> native;
    std::unique_ptr<ForwardingApi> api;
    SocialServiceApi* client = nullptr;
};

TEST_F(SocialClientTest, AProfileWithTheSamePositiveIdIsSentOnce) {
    EXPECT_TRUE(client->SetCurrentProfile(Profile(3)));
    EXPECT_TRUE(client->SetCurrentProfile(Profile(3)));
    EXPECT_EQ(api->Count("SetCurrentProfile"), 1);
    EXPECT_TRUE(client->SetCurrentProfile(Profile(0)));
    EXPECT_TRUE(client->SetCurrentProfile(Profile(0)));
    // One call for id 3 and two for id 0 make 3: an id that isn't positive can't prove that two
    // profiles are the same, so it is sent each time.
    EXPECT_EQ(api->Count("SetCurrentProfile"), 3);
    EXPECT_TRUE(client->IsProfileSet());
}

TEST_F(SocialClientTest, ErrorEnvelopesOverHttpAreFailures) {
    ForwardingApi http(*native, true);
    SocialServiceApi& overHttp = *http.GetSocialServiceApi();
    // The empty token makes the service fail, and the shim turns that into result 0 with an error.
    // The client must look into the envelope, because the result alone would pass for success.
    EXPECT_FALSE(overHttp.SetCurrentProfile(Profile(3, "")));  // the server refuses it
    EXPECT_FALSE(overHttp.IsProfileSet());
    // Shows that the refusal came from the server: the profile was sent, unlike the like below,
    // which stops in the client.
    EXPECT_EQ(http.Count("SetCurrentProfile"), 1);
    EXPECT_FALSE(overHttp.LikeFacebookPost("100001_1"));  // needs a profile: nothing sent
    EXPECT_EQ(http.Count("LikeFacebookPost"), 0);

    ASSERT_TRUE(overHttp.SetCurrentProfile(Profile(4)));
    // Graph now rejects the like, so the failure has to travel from Graph through the service and
    // the envelope to the client. Clearing the reply then shows that a failed like can be tried
    // again.
    graph.SetReply("POST", "100001_1/likes", 400, StandInGraphApi::ErrorObject("denied"));
    EXPECT_FALSE(overHttp.LikeFacebookPost("100001_1"));
    EXPECT_EQ(http.Count("LikeFacebookPost"), 1);
    graph.ClearReply("POST", "100001_1/likes");
    EXPECT_TRUE(overHttp.LikeFacebookPost("100001_1"));

    EXPECT_TRUE(overHttp.SetPostRead("100001_1"));
    EXPECT_TRUE(overHttp.IsPostRead("100001_1"));
    // Breaks the server's storage from outside, through the sqlite3 command-line tool, so that
    // saving a read mark fails. The two calls above show that it worked until then.
    const CommandResult dropped = RunCommand({"sqlite3", appData.Join("zorva.db"), "DROP TABLE settings"});
    ASSERT_EQ(dropped.exitCode, 0) << dropped.output;
    EXPECT_FALSE(overHttp.SetPostRead("100001_2"));
}

TEST_F(SocialClientTest, MediaActivitiesWrapTheirText) {
    ASSERT_TRUE(client->SetCurrentProfile(Profile(3)));
    ActivityMessage message;
    message.message = "Movie A";
    message.media_id = "42";
    const struct {
        int kind;
        const char* posted;  // nullptr: nothing posted
    } cases[] = {
        {SocialServiceApi::kActivityCheckIn, "Just checked into Movie A on ZORVA."},
        {SocialServiceApi::kActivityComment, "Commented on Movie A on ZORVA."},
        {SocialServiceApi::kActivityStatus, "Movie A"},
        {SocialServiceApi::kActivityPlain, "Movie A"},
        {5, nullptr},
        {-1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Taken anew for each row, since posts from earlier rows add up; a refused kind must leave
        // the count unchanged.
        const int before = graph.Count("POST", "me/feed");
        const std::string id = client->PostMediaActivity(message, c.kind);
        if (c.posted == nullptr) {
            EXPECT_EQ(id, "");
            EXPECT_EQ(graph.Count("POST", "me/feed"), before);
            continue;
        }
        EXPECT_FALSE(id.empty());
        ASSERT_EQ(graph.Count("POST", "me/feed"), before + 1);
        GraphRequest sent;
        // Runs through all requests without stopping, so the last one to me/feed, this row's own,
        // is what remains.
        for (const GraphRequest& request : graph.Requests())
            if (request.path == "me/feed") sent = request;
        EXPECT_EQ(sent.form["message"], c.posted);
        // The media id is for the server's own record and must not be passed on to Graph.
        EXPECT_EQ(sent.form.count("media_id"), 0u);
    }
    // The last check-in is the server's latest post about a media item.
    FacebookPost post;
    std::string mediaId;
    ASSERT_TRUE(client->GetRecentlyPost(post, mediaId));
    EXPECT_EQ(mediaId, "42");
}

TEST_F(SocialClientTest, ActivityPostsAreKnownByTheirWords) {
    ASSERT_TRUE(client->SetCurrentProfile(Profile(3)));
    // The texts vary one thing at a time: case (1_2 and 1_3), words after the closing "on ZORVA."
    // (1_4) and a missing full stop (1_5).
    ServerFeed({Post("1_1", "Just checked into Film on ZORVA.", Minutes(1)),
                Post("1_2", "JUST CHECKED INTO Film ON ZORVA.", Minutes(2)),
                Post("1_3", "Commented on Film on zorva.", Minutes(3)),
                Post("1_4", "Watched Film on ZORVA. Great!", Minutes(4)),
                Post("1_5", "Watched Film on ZORVA", Minutes(5))});
    // The status kind accepts both check-ins and comments, as 1_2 and 1_3 show, while the check-in
    // kind turns the comment 1_3 down. An unknown kind and a post that isn't in the feed both give
    // false.
    const struct {
        const char* id;
        int kind;
        bool expected;
    } cases[] = {
        {"1_1", SocialServiceApi::kActivityCheckIn, true}, {"1_2", SocialServiceApi::kActivityCheckIn, true},
        {"1_2", SocialServiceApi::kActivityStatus, true},  {"1_3", SocialServiceApi::kActivityComment, true},
        {"1_3", SocialServiceApi::kActivityStatus, true},  {"1_3", SocialServiceApi::kActivityCheckIn, false},
        {"1_4", SocialServiceApi::kActivityStatus, false}, {"1_5", SocialServiceApi::kActivityStatus, false},
        {"1_1", 7, false},                                 {"9_9", SocialServiceApi::kActivityStatus, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(client->IsActivityPost(c.id, c.kind), c.expected) << c.id << " kind " << c.kind;
}

// An id needs exactly two underscores and is cut at the last one: "1_2_3" gives "1_2", and "__"
// gives "_". With one or three underscores the result is empty.
TEST(SocialClientRules, CommentIdsToPostIds) {
    const std::pair<const char*, const char*> cases[] = {
        {"1_2_3", "1_2"}, {"1_2", ""}, {"1_2_3_4", ""}, {"", ""}, {"__", "_"}, {"100001_9_77", "100001_9"},
    };
    for (const auto& c : cases) EXPECT_EQ(SocialServiceApi::CommentIdToPostId(c.first), c.second) << c.first;
}

TEST(SocialClientRules, FacebookTimesNearNow) {
    LogCapture log;
    // A date without a time of day can't be judged, so it counts as near and leaves a line in the
    // log. The full timestamp below, just as old, is judged and found too far away.
    EXPECT_TRUE(SocialServiceApi::IsFacebookTimeWithinTime("2011-03-05", 60));
    EXPECT_TRUE(log.Contains("[ZORVA::SocialServiceApi::IsFacebookTimeWithinTime] IsFacebookTimeWithinTime: "));
    log.Clear();
    EXPECT_FALSE(SocialServiceApi::IsFacebookTimeWithinTime("2011-03-05T18:04:10+0000", 60));
    const std::string now = NowUtcIsoString();
    EXPECT_TRUE(SocialServiceApi::IsFacebookTimeWithinTime(now, 600));
    SocialAlert alert;
    alert.created_time = now;
    EXPECT_TRUE(SocialServiceApi::IsAlertRecent(alert, 10));
    // An alert without a comment id is one about a post; setting the id below turns the same alert
    // into one about a comment.
    EXPECT_TRUE(SocialServiceApi::IsPostAlert(alert));
    alert.comment_id = "1_2_3";
    EXPECT_TRUE(SocialServiceApi::HasCommentId(alert));
    // The log was cleared after the first call, so this shows that well-formed times are handled
    // without the message.
    EXPECT_FALSE(log.Contains("IsFacebookTimeWithinTime"));
}

TEST_F(SocialClientTest, OnlyPlainIdsQueueAProfilePicture) {
    DownloadManager& downloads = *DownloadManager::GetInstance();
    ASSERT_TRUE(downloads.Start(false));
    // The id becomes part of both a URL and a file name, so anything with a slash, dots, a hash or
    // a percent sign is refused with an empty path.
    for (const char* id : {"../x", "a/b", "..", "1#", "a%2Fb"}) EXPECT_EQ(client->GetProfilePicture(id), "") << id;
    const std::string path = client->GetProfilePicture("100001");
    // The path comes back before the picture is there; the download runs in the background, which
    // is why the content is polled for below.
    EXPECT_EQ(path, JoinPath(GetPhotoCacheDir("profile", "ZORVA"), "zv_profile_img_100001.jpg"));
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(path) == StandInGraphApi::kPictureBytes; }, 60s));
    int pictures = 0;
    for (const GraphRequest& request : graph.Requests())
        if (request.path.find("picture") != std::string::npos) ++pictures;
    EXPECT_GE(pictures, 1);
    // Confirms from the server's side that none of the refused ids led to a request.
    for (const GraphRequest& request : graph.Requests()) EXPECT_EQ(request.path.find(".."), std::string::npos);

    // Not https and not this machine: nothing is fetched.
    SocialServiceApi::SetPictureBase("http://192.0.2.1/");
    // Empty even though this id's picture was downloaded just above: the base address is checked
    // before any cached file is offered.
    EXPECT_EQ(client->GetProfilePicture("100001"), "");
    // The download manager is shared by the whole process, so it must stop before the fixture's
    // Graph server goes away.
    downloads.Shutdown();
}

TEST_F(SocialClientTest, AFailedCommentFetchIsNotRepeated) {
    ASSERT_TRUE(client->SetCurrentProfile(Profile(3)));
    FacebookComment comment;
    EXPECT_FALSE(client->GetFacebookComment("9_9_9", comment));
    EXPECT_FALSE(client->GetFacebookComment("9_9_9", comment));
    // The first call reaches the server and fails; the second must be answered from the client's
    // memory of that failure. The output stays untouched both times.
    EXPECT_EQ(api->Count("GetFacebookComment"), 1);
    EXPECT_EQ(comment, FacebookComment());
}

TEST_F(SocialClientTest, TheApplicationFeedStopsAtItsLimit) {
    ASSERT_TRUE(client->SetCurrentProfile(Profile(3)));
    std::vector<FacebookPost> posts;
    for (int i = 0; i < 10; ++i) posts.push_back(Post("1_" + std::to_string(i), "post", Minutes(i)));
    ServerFeed(posts);
    std::vector<FacebookPost> feed;
    EXPECT_EQ(client->GetApplicationFeed(feed, 3), 3);
    ASSERT_EQ(feed.size(), 3u);
    EXPECT_EQ(feed[0].id, "1_9");  // newest first
    // The vector still holds three posts from the call before. A limit above what exists returns
    // the ten there are.
    EXPECT_EQ(client->GetApplicationFeed(feed, 50), 10);
}

TEST_F(SocialClientTest, OwnPostsAndCommentsAreShownAsYours) {
    ASSERT_TRUE(client->SetCurrentProfile(Profile(3)));
    FacebookPost own = Post("1_1", "Just checked into Film on ZORVA.", Minutes(1));
    FacebookComment mine;
    mine.id = "1_1_5";
    mine.from = FacebookUser("Ann Lee", "100001");
    mine.message = "me too";
    mine.created_time = Minutes(2);
    own.comments = {mine};
    // Bob's post is the newer one, so it must come first in the client's feed although it is given
    // second here.
    ServerFeed({own, Post("2_1", "Hello", Minutes(3), "Bob", "200002")});
    EXPECT_TRUE(client->IsOwnPost("1_1"));
    EXPECT_FALSE(client->IsOwnPost("2_1"));

    SocialFeedCache feed;
    // The 0 is a result code and not a number of posts: two are found right after it.
    EXPECT_EQ(client->GetCachedSocialFeed(feed), 0);
    ASSERT_EQ(feed.feed.size(), 2u);
    EXPECT_EQ(feed.feed[0].from.name, "Bob");
    EXPECT_EQ(feed.feed[1].from.name, "You");
    // The first letter is lowered so that the text reads on from the name: "You just checked into
    // Film on ZORVA."
    EXPECT_EQ(feed.feed[1].message, "just checked into Film on ZORVA.");
    ASSERT_EQ(feed.feed[1].comments.size(), 1u);
    EXPECT_EQ(feed.feed[1].comments[0].from.name, "You");
    // The copy handed out carries the list of posts alone; callers can't look posts up by id in
    // it.
    EXPECT_TRUE(feed.postsById.empty());

    FacebookPost checkIn;
    std::string mediaId;
    EXPECT_FALSE(client->FindLatestCheckIn(checkIn, mediaId));  // no media id known for it
}

TEST_F(SocialClientTest, StartingAlertsNeedsThemEnabled) {
    ASSERT_TRUE(client->SetCurrentProfile(Profile(3)));
    // Atomic because a worker, if one did start, would call back on its own thread.
    std::atomic<int> calls{0};
    const auto callback = [&](std::vector<SocialAlert>, void*) { ++calls; };
    EXPECT_FALSE(client->StartSocialAlert(callback, 100, nullptr));
    EXPECT_FALSE(client->IsAlertRunning());
    EXPECT_TRUE(client->EnableSocialAlert());
    // Alerts are enabled by now, so it is the missing callback that stops the start.
    EXPECT_FALSE(client->StartSocialAlert(nullptr, 100, nullptr));
    EXPECT_FALSE(client->IsAlertRunning());
    // Gives a worker that was started by mistake time to show itself through a call.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(api->Count("GetFacebookSocialAlert"), 0);
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(SocialClientTest, TheAlertWorkerDeliversNewActivityAndKeepsGoing) {
    ASSERT_TRUE(client->SetCurrentProfile(Profile(3)));
    ServerFeed({Post("1_1", "first", Minutes(1), "Bob", "200002")});

    // Guards batches, which the worker's thread fills while the test reads it.
    std::mutex mutex;
    std::vector<std::vector<SocialAlert>> batches;
    int marker = 0;
    const auto callback = [&](std::vector<SocialAlert> alerts, void* user) {
        EXPECT_EQ(user, &marker);
        std::lock_guard<std::mutex> guard(mutex);
        batches.push_back(alerts);
        // Thrown after the batch is stored, and just the first time. The guard unlocks as the
        // exception leaves, and the worker has to catch it and carry on, or the second batch
        // further down would never come.
        if (batches.size() == 1) throw std::runtime_error("callback failed once");
    };
    const auto delivered = [&] {
        std::lock_guard<std::mutex> guard(mutex);
        return batches.size();
    };
    // Must exist before the worker starts, or the failure message could be missed.
    LogCapture log;
    EXPECT_TRUE(client->EnableSocialAlert());
    client->StartSocialAlert(callback, 100, &marker);  // no Account service: answers false
    ASSERT_TRUE(client->IsAlertRunning());
    ASSERT_TRUE(WaitUntil([&] { return delivered() == 1; }, 60s));
    // The worker logs the callback's failure after the callback has counted.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return log.Contains(
                "[SocialAlertWorker] Unable to DoTask. Thread may already have died: callback failed once");
        },
        60s));

    // Quiet cycles call nothing but still refresh the feed.
    ASSERT_TRUE(WaitUntil([&] { return api->Count("GetFacebookSocialFeed") >= 1; }, 60s));
    // Waiting for one more request than now proves that the worker has asked again since, so the
    // unchanged number of batches means that 1_1 wasn't reported twice.
    const int alertCalls = api->Count("GetFacebookSocialAlert");
    ASSERT_TRUE(WaitUntil([&] { return api->Count("GetFacebookSocialAlert") >= alertCalls + 1; }, 60s));
    EXPECT_EQ(delivered(), 1u);
    SocialFeedCache feed;
    client->GetCachedSocialFeed(feed);
    ASSERT_EQ(feed.feed.size(), 1u);

    // Sends the old post along with the new one. The second batch may hold just 1_2, which shows
    // that the worker moved its mark forward even though the first callback threw.
    ServerFeed({Post("1_1", "first", Minutes(1), "Bob", "200002"), Post("1_2", "second", Minutes(2), "Bob", "200002")});
    ASSERT_TRUE(WaitUntil([&] { return delivered() == 2; }, 60s));
    {
        // The worker is still running and could add a batch during these reads.
        std::lock_guard<std::mutex> guard(mutex);
        ASSERT_EQ(batches[0].size(), 1u);
        EXPECT_EQ(batches[0][0].post_id, "1_1");
        ASSERT_EQ(batches[1].size(), 1u);
        EXPECT_EQ(batches[1][0].post_id, "1_2");
    }

    const auto start = std::chrono::steady_clock::now();
    client->StopSocialAlert();
    // Stopping must cut the worker's wait short, and the worker must be gone when the call
    // returns.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(client->IsAlertRunning());
    // Alerts stay enabled: a new worker can start.
    client->StartSocialAlert(callback, 100, &marker);
    EXPECT_TRUE(client->IsAlertRunning());
    // Disabling does two things: it ends the running worker and blocks later starts. It must also
    // come before the end of the test, since the callback refers to the local mutex, batches and
    // marker.
    client->DisableSocialAlert();
    EXPECT_FALSE(client->IsAlertRunning());
    EXPECT_FALSE(client->StartSocialAlert(callback, 100, &marker));
}

TEST_F(SocialClientTest, DestroyingTheApiStopsARunningWorker) {
    ASSERT_TRUE(client->SetCurrentProfile(Profile(3)));
    // Repeated because the moment at which the worker is caught differs from run to run.
    for (int round = 0; round < 3; ++round) {
        auto http = std::make_unique<ForwardingApi>(*native, true);
        SocialServiceApi& overHttp = *http->GetSocialServiceApi();
        ASSERT_TRUE(overHttp.SetCurrentProfile(Profile(3 + round)));
        overHttp.EnableSocialAlert();
        // The callback captures nothing, so it stays valid however late the worker calls it.
        overHttp.StartSocialAlert([](std::vector<SocialAlert>, void*) {}, 10, nullptr);
        // Without this wait the API could be destroyed before the worker had done anything, and
        // the test would prove nothing.
        ASSERT_TRUE(WaitUntil([&] { return http->Count("GetFacebookSocialAlert") > 0; }, 60s));
        // Relies on StopClients() in the destructor to wait for that call to end. The inner API
        // lives on in the fixture, so the call can finish.
        http.reset();  // the worker may be inside a call right now
    }
}

}  // namespace
