// The Social service on a real host over loopback HTTP, against a Graph API
// stand-in: profile selection and the cache file, the feed, alerts, counts,
// read marks, posts with media ids, Graph's error replies, hostile ids, and the
// worker's timing (no lock across slow Graph calls, a prompt Stop).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "ConfigManager.h"
#include "FileSystem.h"
#include "JsonValue.h"
#include "ZNetwork/HttpClient.h"
#include "library/manager/MediaManager.h"
#include "services/SocialCache.h"
#include "services/SocialService.h"
#include "services/ZService.h"
#include "support/LogCapture.h"
#include "support/RawHttp.h"
#include "support/StandInGraphApi.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;
using namespace std::chrono_literals;

namespace {

const char* const kToken = StandInGraphApi::kToken;

// The profile JSON the front-end passes on.
std::string ProfileJson(int id, const std::string& name, const std::string& facebookId, const std::string& token) {
    return R"({"id": )" + std::to_string(id) + R"(, "name": ")" + name +
           R"(", "status": 1, "created_at": 1300000000, "modified_at": 1300000001,
               "external": {"facebook": {"id": ")" + facebookId + R"(", "url": "", "name": "Ann Lee",
               "image": "", "accessToken": ")" + token + R"(", "about": "", "first_name": "Ann",
               "last_name": "Lee", "link": "", "birthday": "", "gender": "", "email": "",
               "timezone": 0, "locale": "", "updated_time": ""}}})";
}

// The defaults describe a post that the refresh keeps: attribution "ZORVA" is cached, while
// another application's name is filtered out. The message is derived from the id, so two posts
// with different ids also differ in text.
FacebookPost Post(const std::string& id, const std::string& created, const std::string& updated,
                  const std::string& attribution = "ZORVA", const std::string& author = "Ann Lee",
                  const std::string& authorId = "100001") {
    FacebookPost post;
    post.id = id;
    post.from = FacebookUser(author, authorId);
    post.message = "Just checked into Film " + id + " on ZORVA.";
    post.type = "status";
    post.created_time = created;
    post.updated_time = updated;
    post.attribution = attribution;
    return post;
}

// The author is fixed to Bob, who is not the default author of a post, so a test can tell the
// commenter from the post's owner.
FacebookComment Comment(const std::string& id, const std::string& time, const std::string& message = "nice") {
    FacebookComment comment;
    comment.id = id;
    comment.from = FacebookUser("Bob", "200002");
    comment.message = message;
    comment.created_time = time;
    return comment;
}

// Keeps the order of the reply, so comparing with a list also checks sorting. A reply without a
// "data" array gives an empty list, just like an empty feed; use IsError where that difference
// matters.
std::vector<std::string> PostIds(const JsonObject& reply) {
    std::vector<std::string> ids;
    JsonArray data;
    if (!reply.GetArray("data", data)) return ids;
    for (size_t i = 0; i < data.Size(); ++i) {
        JsonObject post;
        std::string id;
        if (data.GetObject(i, post) && post.GetString("id", id)) ids.push_back(id);
    }
    return ids;
}

// Runs the service inside a real host. Most tests pick a profile with Select, then either let the
// worker refresh or stall "me/home" and call RefreshHomeFeed themselves, so that the result does
// not depend on the worker's timing.
class SocialServiceTest : public ::testing::Test {
protected:
    // The Graph address must be in the configuration before the host starts the service, or a
    // request could go to another address. A failed ASSERT here skips the test body, but TearDown
    // still runs.
    void SetUp() override {
        ASSERT_TRUE(graph.IsRunning());
        ConfigManager::Instance().Init();
        ConfigManager::Instance().SetString(SocialService::kGraphBaseUrlKey, graph.BaseUrl());
        MediaManager::GetInstance().PauseBackgroundTasks();
        ASSERT_TRUE(MediaManager::GetInstance().Initialize(appData.Join("zorva.db")));
        ASSERT_TRUE(host.AddService("Social", &social));
        // Port 0 lets the system choose a free port, so parallel runs do not collide; the real
        // number is read back afterwards.
        ASSERT_TRUE(host.Init("127.0.0.1", 0));
        port = host.GetPort();
    }
    // The host stops first, because the service's worker may still use the database and the
    // configuration released below. Some tests have already stopped the host, so Stop must bear a
    // second call.
    void TearDown() override {
        host.Stop();
        MediaManager::GetInstance().Shutdown();
        MediaManager::GetInstance().ResumeBackgroundTasks();
        ConfigManager::Instance().Release();
    }

    // POSTs the JSON data to Social/<command> and parses the reply.
    JsonObject Call(const std::string& command, const std::string& data = "{}") {
        HttpClient client;
        std::string reply;
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/zorva/Social/" + command;
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. After a failure the code goes on with whatever was received, and the
        // command name in the message shows which call it was.
        EXPECT_EQ(0, client.PostString(url, data, &reply)) << command;
        const JsonValue parsed = JsonValue::Parse(reply);
        EXPECT_TRUE(parsed.IsObject()) << command << ": " << reply;
        return JsonObject::FromValue(parsed);
    }
    // The handler's own result code, in process.
    int Code(const std::string& command, const std::string& data = "{}") {
        ServiceResponse response;
        // Skips HTTP, where a failure is seen only as an error reply, so a test can tell one
        // result code from another. The response body is dropped.
        return social.HandleRequest(ServiceRequest("Social", command, JsonValue::Parse(data), "POST"), response);
    }
    // A reply with no "status" text counts as a success, because successful replies need not carry
    // that key.
    static bool IsError(const JsonObject& reply) {
        std::string status;
        return reply.GetString("status", status) && status == "error";
    }
    // A failed ASSERT in here ends only this helper, not the calling test, which then runs on
    // without a usable profile.
    void Select(int id = 3, const std::string& facebookId = StandInGraphApi::kMe, const std::string& token = kToken) {
        const JsonObject reply = Call("SetCurrentProfile", ProfileJson(id, "Living room", facebookId, token));
        ASSERT_FALSE(IsError(reply)) << reply.AsString();
        ASSERT_TRUE(social.IsReady());
    }
    // The name depends on the Facebook id and not on the profile id, so profiles 3, 4 and 5 of one
    // Facebook user share a file.
    std::string CacheFile(const std::string& facebookId = StandInGraphApi::kMe) const {
        return appData.Join("ZORVA/ZMediaServer/cache/social/zms_social_" + facebookId + ".json");
    }
    // Graph requests other than the worker's home feed reads.
    int CommandRequests() const {
        // The worker may read the home feed at any moment, so counting those requests would make
        // the total depend on timing.
        int count = 0;
        for (const GraphRequest& request : graph.Requests())
            if (request.path != "me/home") ++count;
        return count;
    }

    TempAppData appData;
    StandInGraphApi graph;
    SocialService social;
    ZService host;
    int port = 0;
};

// Two refusals are kept apart: a complete profile with an empty token gives kNoProfile, while data
// that lacks the profile's fields gives kServiceInvalidData.
TEST_F(SocialServiceTest, AProfileWithoutATokenIsRefusedAndLeavesTheServiceUnready) {
    EXPECT_EQ(SocialService::kNoProfile, Code("SetCurrentProfile", ProfileJson(3, "Kids", "100001", "")));
    EXPECT_FALSE(social.IsReady());
    EXPECT_EQ(SocialService::kNoProfile, Code("GetFacebookSocialFeed"));
    EXPECT_EQ(kServiceInvalidData, Code("SetCurrentProfile", R"({"id": 3})"));
    EXPECT_TRUE(IsError(Call("GetFacebookSocialFeed")));
    EXPECT_TRUE(IsError(Call("GetFacebookSocialPostCount")));  // no cache yet
}

TEST_F(SocialServiceTest, TheFeedAnswersWithTheSavedPostsBeforeTheFirstRefresh) {
    SocialCache saved;
    saved.AddOrUpdatePost(Post("100001_1", "2011-03-05T08:00:00+0000", "2011-03-05T09:00:00+0000"));
    saved.AddOrUpdatePost(Post("100001_2", "2011-03-05T08:30:00+0000", "2011-03-05T10:00:00+0000"));
    // The returned path is not needed; the call is here so that the folder exists before the file
    // is written into it.
    GetCacheSubDir("social", "ZMediaServer");
    // The file has to be in place before Select, because selecting the profile is what loads it.
    ASSERT_TRUE(WriteFile(CacheFile(), saved.ToFileObject().ToStyledString()));
    graph.SetStall("me/home", 30s);  // no refresh gets through

    Select();
    // Newest first: 100001_2 is ahead of 100001_1 by creation time (08:30 against 08:00) and by
    // update time (10:00 against 09:00).
    EXPECT_EQ(PostIds(Call("GetFacebookSocialFeed")), (std::vector<std::string>{"100001_2", "100001_1"}));
    const JsonObject post = Call("GetFacebookPost", R"({"id": "100001_1"})");
    JsonObject data;
    ASSERT_TRUE(post.GetObject("data", data));
    FacebookPost expected;
    ASSERT_TRUE(saved.GetPost("100001_1", expected));
    // Compares the whole post, so a field lost on the way through the file, the cache or the reply
    // fails the test.
    EXPECT_EQ(FacebookPost(data), expected);
    EXPECT_FALSE(post.HasKey("status"));
}

TEST_F(SocialServiceTest, ASecondSelectionWithTheSameTokenReusesTheCacheWithoutReadingTheFile) {
    Select();
    // The new post enters the cache in memory at once and reaches the file only with a later save,
    // hence the wait below.
    const JsonObject posted = Call("PostFacebookStatusMessage",
                                   std::string(R"({"access_token": ")") + kToken + R"(", "message": "hello"})");
    std::string postId;
    ASSERT_TRUE(posted.GetString("id", postId)) << posted.AsString();
    // The worker's first save has happened once the file holds the new post.
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(CacheFile()).find(postId) != std::string::npos; }, 60s));

    // Post 100001_77 exists only in the file, so it works as a marker: a feed that shows it was
    // loaded from disk, and a feed without it came from memory.
    SocialCache other;
    other.AddOrUpdatePost(Post("100001_77", "2011-01-01T00:00:00+0000", "2011-01-01T00:00:00+0000"));
    ASSERT_TRUE(WriteFile(CacheFile(), other.ToFileObject().ToStyledString()));

    Select(4);  // another profile of the same Facebook user and token
    EXPECT_EQ(PostIds(Call("GetFacebookSocialFeed")), std::vector<std::string>{postId});

    graph.AcceptToken("graph-token-2");
    Select(5, StandInGraphApi::kMe, "graph-token-2");  // a new token: a new cache, read from the file
    // The posted id is gone from the feed, so the new token replaced the old cache instead of
    // merging the file into it.
    EXPECT_EQ(PostIds(Call("GetFacebookSocialFeed")), std::vector<std::string>{"100001_77"});
}

TEST_F(SocialServiceTest, AlertsAreReportedOnceAndTheCountFollowsTheFeed) {
    graph.SetStall("me/home", 30s);  // the worker waits; the test refreshes itself
    Select();
    graph.ClearReply("GET", "me/home");
    FacebookPost first = Post("100001_1", "2011-03-05T08:00:00+0000", "2011-03-05T09:00:00+0000");
    first.comments = {Comment("100001_1_1", "2011-03-05T09:00:00+0000")};
    const FacebookPost second = Post("100001_2", "2011-03-05T10:00:00+0000", "2011-03-05T10:00:00+0000");
    graph.SetStall("me/home", 0ms);
    graph.SetHomeFeed({first, second});
    // Refreshes on the test's own thread, so the posts are in the cache when the call returns and
    // no wait is needed.
    social.RefreshHomeFeed();

    JsonArray alerts;
    ASSERT_TRUE(Call("GetFacebookSocialAlert").GetArray("data", alerts));
    EXPECT_EQ(alerts.Size(), 3u);  // two posts and one comment
    // The first call handed over the pending alerts and emptied the list, so the same three are
    // not reported again.
    ASSERT_TRUE(Call("GetFacebookSocialAlert").GetArray("data", alerts));
    EXPECT_EQ(alerts.Size(), 0u);

    // This read has to come before the count below: fetching the feed marks its posts as seen, and
    // so the count falls to 0.
    EXPECT_EQ(PostIds(Call("GetFacebookSocialFeed")), (std::vector<std::string>{"100001_2", "100001_1"}));
    int count = -1;
    ASSERT_TRUE(Call("GetFacebookSocialPostCount").GetInt("new_posts", count));
    EXPECT_EQ(count, 0);

    // The older post gets a comment later: one new post to count, one new alert.
    first.updated_time = "2011-03-05T11:00:00+0000";
    // The comment's time equals the post's new update time, 11:00, which is later than 10:00, the
    // newest time in the feed the caller has read. That makes the post count as new again.
    first.comments.push_back(Comment("100001_1_2", "2011-03-05T11:00:00+0000", "later"));
    graph.SetHomeFeed({first, second});
    social.RefreshHomeFeed();
    ASSERT_TRUE(Call("GetFacebookSocialPostCount").GetInt("new_posts", count));
    EXPECT_EQ(count, 1);
    ASSERT_TRUE(Call("GetFacebookSocialAlert").GetArray("data", alerts));
    // Only the new comment raises an alert. The post itself and its first comment were reported
    // before, although the feed delivers both again.
    ASSERT_EQ(alerts.Size(), 1u);
    JsonObject alert;
    ASSERT_TRUE(alerts.GetObject(0, alert));
    EXPECT_EQ(SocialAlert(alert).comment_id, "100001_1_2");
    // The alert is addressed to the author of the post, not to Bob, who wrote the comment.
    EXPECT_EQ(SocialAlert(alert).to, "Ann Lee");
}

TEST_F(SocialServiceTest, PostsOfOtherApplicationsAreNotCachedAndLikedPostsGetTheirLikers) {
    graph.SetStall("me/home", 30s);
    Select();
    graph.SetStall("me/home", 0ms);
    FacebookPost liked = Post("100001_1", "2011-03-05T08:00:00+0000", "2011-03-05T09:00:00+0000");
    // A like count above zero makes the refresh ask Graph for the likers, which the home feed
    // itself does not supply here.
    liked.likes = 1;
    graph.SetLikers("100001_1", {FacebookUser("Cy", "300003")});
    // The second post differs in its attribution, and that is what keeps it out of the cache.
    graph.SetHomeFeed({liked, Post("200002_9", "2011-03-05T08:00:00+0000", "2011-03-05T09:30:00+0000", "Other App")});
    social.RefreshHomeFeed();

    EXPECT_EQ(PostIds(Call("GetFacebookSocialFeed")), std::vector<std::string>{"100001_1"});
    JsonObject data;
    ASSERT_TRUE(Call("GetFacebookPost", R"({"id": "200002_9"})").GetObject("data", data));
    // An id that is not cached is not an error: the reply still has a "data" object, but the post
    // in it has an empty id.
    EXPECT_EQ(FacebookPost(data).id, "");
    ASSERT_TRUE(Call("GetFacebookPost", R"({"id": "100001_1"})").GetObject("data", data));
    EXPECT_EQ(FacebookPost(data).likers, std::vector<FacebookUser>{FacebookUser("Cy", "300003")});
    // One request in total: the two GetFacebookPost calls above were answered from the cache and
    // did not ask Graph again.
    EXPECT_EQ(graph.Count("GET", "100001_1/likes"), 1);
}

TEST_F(SocialServiceTest, ReadMarksAreKeptInTheSettings) {
    Select();
    // As long as no mark is stored, the reply is an object with no keys at all, not one with an
    // empty value for the id.
    EXPECT_EQ(Call("IsPostRead", R"({"id": "100001_1"})").GetKeys(), std::vector<std::string>{});
    EXPECT_EQ(Call("SetPostRead", R"({"id": "100001_1"})").GetKeys(), std::vector<std::string>{});
    std::string value;
    EXPECT_TRUE(Call("IsPostRead", R"({"id": "100001_1"})").GetString("100001_1", value));
    EXPECT_EQ(value, "1");
    // Once marks exist, an unread id does come back as a key, with an empty value. Callers must
    // therefore test for "1" and not for the presence of the key.
    EXPECT_TRUE(Call("IsPostRead", R"({"id": "100001_2"})").GetString("100001_2", value));
    EXPECT_EQ(value, "");
    std::string stored;
    ASSERT_TRUE(MediaManager::GetInstance().GetSetting(SocialService::kReadPostsSetting, stored));
    const JsonObject marks = JsonObject::FromValue(JsonValue::Parse(stored));
    // The setting holds one JSON object that maps post ids to "1". Asking about 100001_2 must not
    // have added a key for it.
    EXPECT_EQ(marks.GetKeys(), std::vector<std::string>{"100001_1"});
    EXPECT_TRUE(marks.GetString("100001_1", value));
    EXPECT_EQ(value, "1");
}

TEST_F(SocialServiceTest, ReadMarksThatCannotBeStoredAreReportedAsFailures) {
    Select();
    // A separate sqlite3 process removes the table while the media manager has the database open,
    // so the next write of a setting fails. The command-line tool has to be installed; the exit
    // code check reports it if it is not.
    const CommandResult dropped = RunCommand({"sqlite3", appData.Join("zorva.db"), "DROP TABLE settings"});
    ASSERT_EQ(dropped.exitCode, 0) << dropped.output;
    EXPECT_EQ(kServiceNotAvailable, Code("SetPostRead", R"({"id": "100001_9"})"));
}

TEST_F(SocialServiceTest, APostWithAMediaIdKeepsTheIdFromGraphAndBecomesTheRecentPost) {
    Select();
    const JsonObject posted = Call("PostFacebookStatusMessage",
                                   std::string(R"({"access_token": ")") + kToken +
                                       R"(", "message": "Just checked into Film on ZORVA.", "link": "l",
                                          "picture": "p", "name": "Film", "caption": "c",
                                          "description": "d", "media_id": "42"})");
    std::string postId;
    ASSERT_TRUE(posted.GetString("id", postId)) << posted.AsString();
    ASSERT_EQ(graph.Count("POST", "me/feed"), 1);
    GraphRequest sent;
    // Keeps the last match, which is the only one, as the count above has shown.
    for (const GraphRequest& request : graph.Requests())
        if (request.path == "me/feed") sent = request;
    // The media id is the service's own data: it is left out of the form sent to Graph and kept
    // locally beside the post.
    EXPECT_EQ(sent.form.count("media_id"), 0u);
    EXPECT_EQ(sent.form.at("message"), "Just checked into Film on ZORVA.");
    EXPECT_EQ(sent.form.at("access_token"), kToken);

    const JsonObject recent = Call("GetRecentlyPost");
    JsonObject data;
    ASSERT_TRUE(recent.GetObject("data", data)) << recent.AsString();
    EXPECT_EQ(FacebookPost(data).id, postId);
    // The author is the Facebook user of the selected profile, not the profile's own name, "Living
    // room".
    EXPECT_EQ(FacebookPost(data).from, FacebookUser("Ann Lee", "100001"));
    std::string mediaId;
    EXPECT_TRUE(recent.GetString("media_id", mediaId));
    EXPECT_EQ(mediaId, "42");
    // Takes a post id and answers with the media id, also under the key "id".
    EXPECT_TRUE(Call("GetMediaId", "{\"id\": \"" + postId + "\"}").GetString("id", mediaId));
    EXPECT_EQ(mediaId, "42");
    EXPECT_TRUE(Call("GetLatestPost").GetString("media_id", mediaId));
    EXPECT_EQ(mediaId, "42");
}

TEST_F(SocialServiceTest, CommentsAreCachedUnderTheirPost) {
    graph.SetStall("me/home", 30s);
    Select();
    graph.SetStall("me/home", 0ms);
    graph.SetHomeFeed({Post("100001_1", "2011-03-05T08:00:00+0000", "2011-03-05T09:00:00+0000")});
    // The post is brought into the cache first, so that the comment has an entry to be filed
    // under.
    social.RefreshHomeFeed();
    const JsonObject reply = Call("PostFacebookComment", std::string(R"({"access_token": ")") + kToken +
                                                             R"(", "message_id": "100001_1", "message": "great"})");
    std::string commentId;
    ASSERT_TRUE(reply.GetString("id", commentId)) << reply.AsString();
    JsonObject data;
    ASSERT_TRUE(Call("GetFacebookComment", "{\"id\": \"" + commentId + "\"}").GetObject("data", data));
    const FacebookComment comment(data);
    // Graph's answer to a new comment supplies its id; the text comes from the request, the author
    // from the selected profile, and the time is written by the service.
    EXPECT_EQ(comment.message, "great");
    EXPECT_EQ(comment.from, FacebookUser("Ann Lee", "100001"));
    // For example, 2011-03-05T08:00:00Z is 10 + 1 + 8 + 1 = 20 characters, whereas the feed's form
    // ending in +0000 has 24.
    EXPECT_EQ(comment.created_time.size(), 20u);  // "%Y-%m-%dT%H:%M:%SZ"
}

struct GraphFailure {
    const char* name;
    const char* method;
    const char* path;
    int status;
    std::string body;
    const char* command;
    const char* data;
    const char* logged;
};

TEST_F(SocialServiceTest, GraphErrorRepliesFailAndCacheNothing) {
    const std::string token = std::string("\"access_token\": \"") + kToken + "\"";
    // The HTTP status alone does not decide: besides the 400 replies, a 200 counts as a failure
    // when it brings an error object, an empty id, a body that is not JSON, or false.
    const std::vector<GraphFailure> cases = {
        {"CommentRefused", "POST", "100001_1/comments", 400, StandInGraphApi::ErrorObject("denied"),
         "PostFacebookComment", R"("message_id": "100001_1", "message": "x")", "FAILED: PostFacebookComment"},
        {"CommentWithoutId", "POST", "100001_1/comments", 200, R"({"id": ""})", "PostFacebookComment",
         R"("message_id": "100001_1", "message": "x")", "FAILED: PostFacebookComment"},
        {"StatusErrorWithStatus200", "POST", "me/feed", 200, StandInGraphApi::ErrorObject("denied"),
         "PostFacebookStatusMessage", R"("message": "x", "media_id": "5")", "FAILED: PostFacebookStatusMessage"},
        {"StatusNotJson", "POST", "me/feed", 200, "<html>", "PostFacebookStatusMessage", R"("message": "x")",
         "FAILED: PostFacebookStatusMessage"},
        {"LikeRefused", "POST", "100001_1/likes", 400, StandInGraphApi::ErrorObject("denied"), "LikeFacebookPost",
         R"("message_id": "100001_1")", "FAILED: LikeFacebookPost"},
        {"LikeFalse", "POST", "100001_1/likes", 200, "false", "LikeFacebookPost", R"("message_id": "100001_1")",
         "FAILED: LikeFacebookPost"},
    };
    graph.SetStall("me/home", 30s);
    Select();
    graph.SetStall("me/home", 0ms);
    graph.SetHomeFeed({Post("100001_1", "2011-03-05T08:00:00+0000", "2011-03-05T09:00:00+0000")});
    // The cached post gives a wrongly accepted comment a place to land, so the check for empty
    // comments at the end can really fail.
    social.RefreshHomeFeed();
    for (const GraphFailure& c : cases) {
        SCOPED_TRACE(c.name);
        graph.SetReply(c.method, c.path, c.status, c.body);
        // A fresh capture for each case, because several cases expect the same text and an earlier
        // line must not satisfy a later one.
        LogCapture log;
        const JsonObject reply = Call(c.command, "{" + token + ", " + c.data + "}");
        EXPECT_TRUE(IsError(reply)) << reply.AsString();
        EXPECT_TRUE(log.Contains(c.logged));
        EXPECT_FALSE(log.Contains(kToken));
        // Several cases use the same path, so each one removes its reply before the next is set.
        graph.ClearReply(c.method, c.path);
    }
    // Nothing entered the cache: one post, no comments, no latest post.
    EXPECT_EQ(PostIds(Call("GetFacebookSocialFeed")), std::vector<std::string>{"100001_1"});
    JsonObject data;
    ASSERT_TRUE(Call("GetFacebookPost", R"({"id": "100001_1"})").GetObject("data", data));
    EXPECT_TRUE(FacebookPost(data).comments.empty());
    // The post from the home feed is cached but does not count as recent; only a status posted
    // through the service does.
    EXPECT_TRUE(IsError(Call("GetRecentlyPost")));
}

TEST_F(SocialServiceTest, ALikeAnsweredTrueSucceeds) {
    Select();
    const JsonObject reply =
        Call("LikeFacebookPost", std::string(R"({"access_token": ")") + kToken + R"(", "message_id": "100001_1"})");
    // Graph's answer is a bare true and not an object, so the service passes it on as a "success"
    // field.
    bool success = false;
    EXPECT_TRUE(reply.GetBool("success", success)) << reply.AsString();
    EXPECT_TRUE(success);
    EXPECT_EQ(graph.Count("POST", "100001_1/likes"), 1);
}

TEST_F(SocialServiceTest, GraphReadsPassTheirReplyThrough) {
    Select();
    graph.SetFriends("100001", {FacebookUser("Bob", "200002")});
    graph.SetObject("200002", R"({"id": "200002", "name": "Bob"})");
    graph.SetComments("100001_1", {Comment("100001_1_1", "t")});
    const std::string token = std::string("\"access_token\": \"") + kToken + "\"";
    JsonArray data;
    EXPECT_TRUE(Call("GetFacebookFriends", "{" + token + R"(, "id": "100001"})").GetArray("data", data));
    EXPECT_EQ(data.Size(), 1u);
    std::string name;
    EXPECT_TRUE(Call("GetFacebookProfile", "{" + token + R"(, "id": "200002"})").GetString("name", name));
    EXPECT_EQ(name, "Bob");
    // Comments need no token in the call, unlike friends, where a missing token is invalid data,
    // as the last check shows.
    EXPECT_TRUE(Call("GetFacebookComments", R"({"id": "100001_1"})").GetArray("data", data));
    EXPECT_EQ(data.Size(), 1u);
    EXPECT_TRUE(Call("GetFacebookStatusMessage", "{" + token + R"(, "id": "me"})").GetArray("data", data));
    // The caller gave only a token and an id; the service itself adds the limit that asks for a
    // single status.
    for (const GraphRequest& request : graph.Requests())
        if (request.path == "me/statuses") EXPECT_EQ(request.query.at("limit"), "1");
    // A token Graph refuses: Graph's 400 reaches the caller as an error.
    EXPECT_TRUE(IsError(Call("GetFacebookProfile", R"({"access_token": "wrong", "id": "200002"})")));
    EXPECT_EQ(kServiceInvalidData, Code("GetFacebookFriends", R"({"id": "100001"})"));  // no token
}

TEST_F(SocialServiceTest, HostileIdsReachNoGraphRequest) {
    // A profile is selected first, so that a missing profile cannot be the reason for the
    // refusals.
    Select();
    const std::string token = std::string(R"("access_token": ")") + kToken + "\"";
    // Each id could change the request's path if it were pasted into the address: separators, a
    // query or fragment mark, an escape, dot segments, an empty segment, a space, a backslash.
    for (const char* id : {"me/feed?x=", "a/b", "..", "1#", "%2F", ".", "", "a b", "a\\b"}) {
        SCOPED_TRACE(id);
        JsonObject data;
        // Built through JsonObject so that the backslash is escaped properly. Both id names are
        // set and the other fields are valid, so one text serves every command and only the id can
        // cause the refusal.
        data.SetString("id", id);
        data.SetString("message_id", id);
        data.SetString("access_token", kToken);
        data.SetString("message", "m");
        const std::string text = data.AsString();
        for (const char* command : {"GetFacebookComments", "GetFacebookLikers", "GetFacebookFriends",
                                    "GetFacebookProfile", "GetFacebookStatusMessage", "LikeFacebookPost",
                                    "PostFacebookComment"})
            EXPECT_EQ(kServiceInvalidData, Code(command, text)) << command;
    }
    EXPECT_EQ(CommandRequests(), 0);
    // Over HTTP the query is decoded first: an escaped slash is refused as well.
    const RawHttpReply reply =
        SendRawHttp(port, MakeGetRequest(port, "/zorva/Social/GetFacebookLikers?id=me%2Ffeed%3Fx%3D"));
    // The parameter decodes to me/feed?x=, the first id in the list above. Over HTTP the refusal
    // is visible only as this general error text.
    EXPECT_NE(reply.body.find("Internal error!"), std::string::npos) << reply.body;
    EXPECT_EQ(CommandRequests(), 0);
}

TEST_F(SocialServiceTest, AJsonCallbackGetsPlainJson) {
    // With no profile selected the command fails, yet the error too must arrive as a plain object
    // and not wrapped in a call to f.
    const RawHttpReply reply =
        SendRawHttp(port, MakeGetRequest(port, "/zorva/Social/GetFacebookSocialPostCount?jsoncallback=f"));
    ASSERT_EQ(reply.status, 200);
    EXPECT_TRUE(JsonValue::Parse(reply.body).IsObject()) << reply.body;
    EXPECT_EQ(reply.body.find("f("), std::string::npos);
}

TEST_F(SocialServiceTest, GraphAddressesOtherThanHttpsOrLoopbackAreRefused) {
    ConfigManager::Instance().SetString(SocialService::kGraphBaseUrlKey, "http://192.0.2.1/graph/");
    Select();
    LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kServiceEmptyOnlineAddress, Code("GetFacebookLikers", R"({"id": "100001_1"})"));
    // Far below a connection attempt's time-out, also on a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // The logged address ends at the path; the query with the token is left out.
    EXPECT_TRUE(log.Contains("Refused Graph address http://192.0.2.1/graph/100001_1/likes"));
    EXPECT_FALSE(log.Contains(kToken));
}

TEST_F(SocialServiceTest, SlowLikersDoNotHoldUpTheFeed) {
    graph.SetStall("me/home", 30s);
    Select();
    graph.SetStall("me/home", 0ms);
    FacebookPost liked = Post("100001_1", "2011-03-05T08:00:00+0000", "2011-03-05T09:00:00+0000");
    liked.likes = 3;
    graph.SetHomeFeed({liked});
    graph.SetStall("100001_1/likes", 5s);
    // The refresh blocks on the stalled likers, so it needs a thread of its own while this one
    // sends commands.
    std::thread refresh([&] { social.RefreshHomeFeed(); });
    // Waits until the likers request has arrived; otherwise the commands could run before the
    // refresh reaches the slow call and prove nothing.
    ASSERT_TRUE(graph.Server().WaitFor([&] { return graph.Count("GET", "100001_1/likes") > 0; }));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kServiceOk, Code("GetFacebookSocialFeed"));
    EXPECT_EQ(kServiceOk, Code("GetFacebookSocialAlert"));
    // The likers stall 5 s: answers that waited for them would come later.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    // Lets the stalled reply go at once, so that the join does not wait out the remaining seconds.
    graph.Server().ReleaseStalled();
    refresh.join();
    EXPECT_EQ(PostIds(Call("GetFacebookSocialFeed")), std::vector<std::string>{"100001_1"});
}

TEST_F(SocialServiceTest, StopEndsTheWorkersPausePromptly) {
    Select();
    // The worker's first pass: refresh, save, then its 60 s pause.
    ASSERT_TRUE(WaitUntil([&] { return Exists(CacheFile()); }, 60s));
    std::string postId;
    // Posted after the first save, so unless the pause has run out, only the save made by Stop can
    // bring this id into the file.
    ASSERT_TRUE(Call("PostFacebookStatusMessage", std::string(R"({"access_token": ")") + kToken +
                                                      R"(", "message": "late"})")
                    .GetString("id", postId));
    const auto start = std::chrono::steady_clock::now();
    host.Stop();
    // The pause is 60 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_FALSE(social.IsReady());
    // Stop saved what came after the worker's last save.
    EXPECT_NE(ReadFile(CacheFile()).find(postId), std::string::npos);
}

TEST_F(SocialServiceTest, StopEndsAGraphCallInFlight) {
    graph.SetStall("me/home", 30s);
    Select();
    // Stop is called only when the request is known to be under way; an idle worker would end
    // quickly in any case.
    ASSERT_TRUE(graph.Server().WaitFor([&] { return graph.Count("GET", "me/home") > 0; }));
    const auto start = std::chrono::steady_clock::now();
    host.Stop();
    // The call stalls 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST_F(SocialServiceTest, WithoutAProfileTheWorkerSendsNothingAndWritesNothing) {
    // The worker looks for a selection about once a second.
    std::this_thread::sleep_for(1500ms);
    // Counts all requests, the worker's home feed reads included, so the service has sent nothing
    // at all.
    EXPECT_EQ(graph.Total(), 0);
    EXPECT_FALSE(Exists(appData.Join("ZORVA/ZMediaServer/cache/social")) &&
                 Exists(CacheFile()));
}

TEST_F(SocialServiceTest, TheCacheFileIsPrivateAndNamedOnlyByDigits) {
    graph.SetStall("me/home", 30s);
    Select();
    // Saves on request, since the stalled home feed keeps the worker from finishing its first
    // pass.
    EXPECT_EQ(Code("SaveSocialCache"), kServiceOk);
    struct stat info {};
    ASSERT_EQ(0, ::stat(CacheFile().c_str(), &info));
    // The mask removes the file type bits that st_mode also holds and leaves the permissions:
    // owner only, read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(0, ::stat(appData.Join("ZORVA/ZMediaServer/cache/social").c_str(), &info));
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // An id with anything but digits gets an empty path. Saving then still reports success, but
    // there is no file to write.
    Select(6, "../evil", kToken);
    EXPECT_EQ(social.GetCacheFilePath(), "");
    EXPECT_EQ(Code("SaveSocialCache"), kServiceOk);
    EXPECT_FALSE(Exists(appData.Join("ZORVA/ZMediaServer/cache/zms_social_evil.json")));
}

// A save killed half-way leaves the old file or the new one, never a torn one.
TEST(SocialCacheFile, SurvivesAKillDuringASave) {
    TempAppData appData;
    const std::string folder = appData.Join("ZORVA/ZMediaServer/cache/social");
    const std::string path = folder + "/zms_social_100001.json";
    // A large file, so that a kill is likely to land inside a write.
    SocialCache cache;
    for (int i = 0; i < 100; ++i) {
        // The seconds run from 10 to 59 and so always have two digits: post 0 and post 50 both get
        // :10, post 49 gets :59.
        FacebookPost post = Post("100001_" + std::to_string(i), "2011-03-05T08:00:00+0000",
                                 "2011-03-05T08:00:" + std::to_string(10 + i % 50) + "+0000");
        // 100 posts of 20,000 characters make a file of at least 2,000,000 bytes.
        post.message.assign(20000, static_cast<char>('a' + i % 26));
        cache.AddOrUpdatePost(post);
    }
    const std::string original = cache.ToFileObject().ToStyledString();
    ASSERT_EQ(GetCacheSubDir("social", "ZMediaServer"), folder);
    ASSERT_TRUE(WriteFileAtomic(path, original));

    for (int round = 0; round < 5; ++round) {
        // The child never leaves its loop, so it cannot return into the test framework and run the
        // remaining checks a second time; only the kill ends it.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Each selection with a new token reads the file into a new cache,
            // and each save writes it back whole.
            SocialService service;
            for (int i = 0;; ++i) {
                UserProfile profile;
                profile.id = 1;
                profile.name = "p";
                profile.facebook.id = "100001";
                // The token has to change on every pass: with the same one the service would keep
                // its cache and not read the file again.
                profile.facebook.accessToken = "token-" + std::to_string(i);
                service.SwitchProfile(profile);
                service.SaveCache();
            }
        }
        // Delays of 150, 203, 256, 309 and 362 ms, so that the kills hit different moments of the
        // load and save cycle.
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + 53 * round));
        ::kill(child, SIGKILL);
        // Waiting for the child to end makes sure that nothing is still writing when the file is
        // read.
        int status = 0;
        ::waitpid(child, &status, 0);
        SocialCache loaded;
        const JsonValue content = JsonValue::Parse(ReadFile(path));
        ASSERT_TRUE(content.IsObject()) << "round " << round;
        // Valid JSON is not enough: all 100 posts must still be there, which also rules out a save
        // made from a partly loaded cache.
        EXPECT_EQ(loaded.LoadFileObject(content), 100) << "round " << round;
        struct stat info {};
        ASSERT_EQ(0, ::stat(path.c_str(), &info));
        // A file that has been replaced by a save must keep the owner-only permissions too.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

}  // namespace
