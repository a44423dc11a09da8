// The social, rating and activity calls into the movie, with the front-end's
// real HTTP API and social client against the server's Social and Media
// services and the Graph stand-in: feed items, read marks, alerts, profile
// questions, ratings with their Facebook post, the alert-completed event and
// the timing samples.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "Logger.h"
#include "Profiler.h"
#include "frontend/bridge/ActionScriptInterface.h"
#include "frontend/bridge/Events.h"
#include "frontend/bridge/MetadataManagerSF.h"
#include "services/api/ServiceRequest.h"
#include "services/api/ServiceResponse.h"
#include "support/LogCapture.h"
#include "support/PlayedMovie.h"
#include "SocialStack.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// Both the "class" value expected on every item in the feed table and the class whose members the
// patches refuse, so the two uses have to stay the same string.
constexpr const char* kFeedItem = "com.zorva.model.SocialFeedItem";

// Number of samples the profiler holds under a tag, 0 when the tag was never recorded. SetUp
// clears the profiler, so a count covers one test only. The tests read it as a sign of completion:
// several calls that give up early are expected to leave no sample.
int SamplesOf(const std::string& tag) {
    auto samples = Profiler::Instance().GetSamples();
    auto it = samples.find(tag);
    return it == samples.end() ? 0 : it->second.count;
}

class SocialCallsTest : public ::testing::Test {
public:
    // If an assertion fails in here, gtest skips the test body but still runs TearDown, which
    // therefore has to cope with a half-built fixture.
    void SetUp() override {
        RegisterEventTypes();
        // The callback fills the library as part of starting the server, and `track` keeps the new
        // item's id for tests that need a valid one.
        ASSERT_TRUE(stack.Start([this] { track = SocialStack::AddTrack("Blue Song"); }));
        ASSERT_TRUE(context.config.Load("", true));
        context.config.StoreCredentials("home@example.org", "secret");
        context.config.CurrentAccount = "home@example.org";
        // A borrowed pointer: the stack keeps ownership, and the context must not be used once the
        // stack has dropped its API.
        context.api = stack.api.get();
        // Two profiles with opposite roles: 3 carries a Facebook id and token, 4 ("Kids") has
        // neither. Tests use 4 for the not-connected case and 77 as an id that belongs to no
        // profile.
        context.profiles = {ConnectedProfile(3), UserProfile()};
        context.profiles[1].id = 4;
        context.profiles[1].name = "Kids";
        context.currentId = 3;
        FrontEndContext::SetInstance(&context);
        social = stack.api->GetSocialServiceApi();
        // The social client is given the same profile 3 that the context names as current, so that
        // feed and rating calls act for one and the same user.
        ASSERT_TRUE(social->SetCurrentProfile(ConnectedProfile(3)));
        // Comes last so that samples recorded during the setup do not add to the exact counts the
        // tests compare.
        Profiler::Instance().Clear();
    }
    // Takes things down in the reverse of their use: the metadata manager is shut down while its
    // movie still exists, then the script lets go of the movie. The manager is null when a test
    // never reached Play.
    void TearDown() override {
        if (metadata) metadata->Shutdown();
        script.ReleaseMovie();
        // The global instance points at a member of this fixture, so it has to be cleared before
        // the fixture is destroyed.
        FrontEndContext::SetInstance(nullptr);
    }

    // The movie, with the metadata manager over it.
    void Play(const std::vector<Patch>& patches = {}) {
        // A test may call Play twice to swap a patched movie for a plain one. The old manager was
        // built over the old view, so it is shut down before that movie is replaced.
        if (metadata) metadata->Shutdown();
        // An assertion that fails in this helper returns from Play only; the calling test is
        // marked failed but carries on.
        ASSERT_TRUE(movie.Play(stack.home.Path(), patches));
        // The script interface is wired again on each Play, since view, model and invoker belong
        // to the movie just loaded.
        script.SetMovie(movie.View());
        script.SetModel(movie.model);
        script.SetExternalInvoker(movie.invoker);
        metadata = std::make_unique<MetadataManagerSF>(movie.View());
        ASSERT_TRUE(metadata->Init());
        context.metadata = metadata.get();
    }
    // The arguments of the only invoke of `name`, as JSON.
    JsonArray ArgsOf(const std::string& name) {
        // Expects exactly one invoke, so a test that triggers the same callback repeatedly must
        // clear the recorder in between. With none the result is an empty array, and the caller's
        // own check of the first argument fails next. EXPECT is used because gtest's ASSERT cannot
        // return from a function with a result.
        auto entries = movie.Entries("invoke", name);
        EXPECT_EQ(entries.size(), 1u) << name;
        JsonArray args;
        if (!entries.empty()) entries[0].GetArray("args", args);
        return args;
    }
    // The rating the Media service holds for an object.
    double StoredRating(int id) {
        // Asks the server over the real API rather than trusting the call under test. The rating
        // starts at -1, so a reply without a data object cannot pass for the 4.5 the tests store.
        // The request itself is counted by the API, which matters to a test comparing totals.
        ServiceResponse response;
        EXPECT_EQ(stack.api->CallService(ServiceRequest("Media", std::to_string(id), JsonValue()), response), 0);
        JsonObject data;
        double rating = -1;
        if (response.body.GetObject("data", data)) data.GetDouble("rating", rating);
        return rating;
    }

    // Declared first and so destroyed last: the script, metadata manager, movie and context all go
    // while the server and its API still exist.
    SocialStack stack;
    TestContext context;
    PlayedMovie movie;
    std::unique_ptr<MetadataManagerSF> metadata;
    ActionScriptInterface script;
    // Borrowed from the stack's API and set in SetUp; valid as long as that API lives.
    SocialServiceApi* social = nullptr;
    LogCapture log;
    int track = 0;
};

// ---------------------------------------------------------------- feed items

struct FeedCase {
    // Also becomes the test's name through the generator at the end of the table, so it must be
    // unique there and hold only characters gtest allows in names.
    const char* label;
    std::vector<Patch> patches;
    // Used to cut the two prepared posts down: 1 keeps the first, 0 leaves an empty feed.
    int posts;  // of the two below, in order
    // Per item sent: name, feedType, canReply.
    std::vector<std::tuple<std::string, int, bool>> items;
    // Each of these must be logged exactly once.
    std::vector<std::string> logLines;
};

class FeedTable : public SocialCallsTest, public ::testing::WithParamInterface<FeedCase> {};

TEST_P(FeedTable, ItemsFollowEachPostWithItsCommentsAndLikers) {
    const FeedCase& c = GetParam();
    FacebookPost first = Post("200002_1", "First post", "Bob Ray", "200002");
    first.comments = {Comment("200002_1_7", "Nice", "Cat Kim", "300003")};
    first.likes = 2;
    FacebookPost second = Post("200002_2", "Second post", "Dan Fox", "400004");
    second.comments = {Comment("200002_2_8", "Agreed", "Eve Lin", "500005")};
    second.likes = 1;
    // The post itself holds only a number of likes; the people behind it are registered here under
    // the post's id. Both are kept in step, 2 and 1, so the expected items match either way.
    stack.graph.SetLikers("200002_1", {FacebookUser("Fay Orr", "600006"), FacebookUser("Gil Poe", "700007")});
    stack.graph.SetLikers("200002_2", {FacebookUser("Hal Qin", "800008")});
    std::vector<FacebookPost> posts = {first, second};
    posts.resize(c.posts);
    stack.ServerFeed(posts);
    SocialFeedCache cache;
    social->GetCachedSocialFeed(cache);
    // Checked before the movie is involved, so a feed that failed to load is not mistaken for a
    // fault in the conversion.
    ASSERT_EQ(cache.feed.size(), posts.size());

    Play(c.patches);
    UiCallScope call;
    SimpleRefDataHolder<UiValue> cb(movie.callback);
    script.UpdateSocialFeed(&cb, cache.feed);

    JsonArray args = ArgsOf("OnUpdateSocialFeed");
    JsonArray items;
    ASSERT_TRUE(args.GetArray(0, items)) << args.AsString();
    // Guards the loop's indexing into the expected items. In the "Empty" case it also shows that
    // the callback is still invoked once, with an empty array as its argument.
    ASSERT_EQ(items.Size(), c.items.size()) << args.AsString();
    for (size_t i = 0; i < items.Size(); ++i) {
        JsonObject item;
        ASSERT_TRUE(items.GetObject(i, item));
        std::string name, className;
        int feedType = -1;
        bool canReply = false;
        item.GetString("name", name);
        item.GetString("class", className);
        item.GetInt("feedType", feedType);
        item.GetBool("canReply", canReply);
        EXPECT_EQ(className, kFeedItem);
        EXPECT_EQ(name, std::get<0>(c.items[i])) << i;
        EXPECT_EQ(feedType, std::get<1>(c.items[i])) << i;
        EXPECT_EQ(canReply, std::get<2>(c.items[i])) << i;
        EXPECT_TRUE(item.HasKey("date")) << i;
    }
    for (const std::string& line : c.logLines) EXPECT_EQ(log.Count(line), 1) << line;
    EXPECT_EQ(SamplesOf("UpdateSocialFeed"), 1);
    // The conversion is sampled only when there are posts, while the outer call is sampled even
    // for an empty feed.
    EXPECT_EQ(SamplesOf("CreateASSocialFeed"), c.posts > 0 ? 1 : 0);
}

// Type 0 marks a post and type 1 both comments and likers; likers differ from comments by not
// accepting a reply. In "FirstPostNameRefused" the movie refuses only the value "Bob Ray", yet Cat
// Kim, Fay Orr and Gil Poe vanish as well: a post that cannot be built takes its comments and
// likers with it, and the loop goes on with the next post.
INSTANTIATE_TEST_SUITE_P(
    Table, FeedTable,
    ::testing::Values(
        FeedCase{"PostCommentTwoLikers", {}, 1,
                 {{"Bob Ray", 0, true}, {"Cat Kim", 1, true}, {"Fay Orr", 1, false}, {"Gil Poe", 1, false}},
                 {"Updating social feed with 1 messages"}},
        FeedCase{"FirstPostNameRefused", {RefuseInClass(kFeedItem, "name=Bob Ray")}, 2,
                 {{"Dan Fox", 0, true}, {"Eve Lin", 1, true}, {"Hal Qin", 1, false}},
                 {"Cannot set 'name' on SocialFeedItem variable in ActionScript!"}},
        FeedCase{"Empty", {}, 0, {}, {"Social feed is empty - no notification sent to AS"}}),
    [](const auto& info) { return std::string(info.param.label); });

// Calls the conversion directly on a hand-made post, likers included, so neither the server nor
// the cache plays a part in the values.
TEST_F(SocialCallsTest, FeedItemMembersCarryPostCommentAndLikerData) {
    FacebookPost post = Post("200002_1", "Hello there", "Bob Ray", "200002");
    post.comments = {Comment("200002_1_7", "Nice", "Cat Kim", "300003")};
    post.likers = {FacebookUser("Fay Orr", "600006")};
    Play();
    UiValue collection;
    ASSERT_TRUE(script.CreateASSocialFeed({post}, &collection));
    JsonValue sent = JsonValue::Parse(collection.ToJson());
    JsonArray items = JsonArray::FromValue(sent);
    ASSERT_EQ(items.Size(), 3u) << sent.AsString();
    // For posts and comments "parent_id" is the entry's own id and "id" is its author's: the
    // comment gives 200002_1_7 and 300003. A liker has no entry of its own, so the user's id goes
    // into "parent_id".
    const struct {
        size_t index;
        const char* member;
        const char* value;
    } expected[] = {{0, "comment", "Hello there"}, {0, "parent_id", "200002_1"}, {0, "id", "200002"},
                    {1, "comment", "Nice"},        {1, "parent_id", "200002_1_7"}, {1, "id", "300003"},
                    {2, "comment", "likes this"},  {2, "parent_id", "600006"}};
    for (const auto& e : expected) {
        JsonObject item;
        ASSERT_TRUE(items.GetObject(e.index, item));
        std::string value;
        EXPECT_TRUE(item.GetString(e.member, value)) << e.member;
        EXPECT_EQ(value, e.value) << e.index << " " << e.member;
    }
    // A liker's item must leave these two members out altogether, which is a different thing from
    // sending them empty.
    JsonObject liker;
    ASSERT_TRUE(items.GetObject(2, liker));
    EXPECT_FALSE(liker.HasKey("id"));
    EXPECT_FALSE(liker.HasKey("image"));
}

TEST_F(SocialCallsTest, FeedOnScreenGoesToTheModel) {
    // First with a model that lacks the function: the failure is logged and no sample is recorded.
    Play({DropObjectFunction("model", "setSocialFeeds")});
    script.UpdateSocialFeedOnScreen({Post("200002_1", "Hello", "Bob Ray", "200002")});
    EXPECT_EQ(log.Count("Unable to invoke 'setSocialFeeds'"), 1);
    EXPECT_EQ(SamplesOf("UpdateSocialFeedOnScreen"), 0);
    // A fresh movie replaces the patched one, so the list of invokes below holds just the
    // successful call.
    Play();
    script.UpdateSocialFeedOnScreen({Post("200002_1", "Hello", "Bob Ray", "200002")});
    EXPECT_EQ(movie.Invoked(), std::vector<std::string>{"setSocialFeeds"});
    EXPECT_EQ(SamplesOf("UpdateSocialFeedOnScreen"), 1);
}

// ---------------------------------------------------------------- read marks

TEST_F(SocialCallsTest, ReadMarksGoToTheServerForStringIdsOnly) {
    Play();
    UiCallScope call;
    // An empty array ends the call early: it is logged, no command goes to the server and no
    // sample is taken.
    UiValue empty;
    movie.View()->CreateArray(&empty);
    SimpleRefDataHolder<UiValue> none(empty);
    script.SetAllSocialPostsRead(&none);
    EXPECT_EQ(log.Count("SetAllSocialPostsRead received empty array"), 1);
    EXPECT_EQ(stack.api->Count("Social/SetPostRead"), 0);
    EXPECT_EQ(SamplesOf("SetAllSocialPostsRead"), 0);

    UiValue ids;
    movie.View()->CreateArray(&ids);
    ids.PushBack(UiValue::String("200002_1"));
    // A number among the strings is passed over without stopping the rest, so three entries lead
    // to two SetPostRead commands.
    ids.PushBack(UiValue::Number(5));
    ids.PushBack(UiValue::String("200002_2"));
    SimpleRefDataHolder<UiValue> holder(ids);
    script.SetAllSocialPostsRead(&holder);
    EXPECT_EQ(stack.api->Count("Social/SetPostRead"), 2);
    EXPECT_TRUE(social->IsPostRead("200002_1"));
    EXPECT_TRUE(social->IsPostRead("200002_2"));
    // An id that was never passed in stays unread, which shows the two checks above are not true
    // for just anything.
    EXPECT_FALSE(social->IsPostRead("200002_3"));
    EXPECT_EQ(SamplesOf("SetAllSocialPostsRead"), 1);
}

// ---------------------------------------------------------------- alerts

TEST_F(SocialCallsTest, AlertsShowPostsAndCommentsAndNothingElse) {
    FacebookPost post = Post("200002_1", "Party tonight", "Bob Ray", "200002");
    post.comments = {Comment("200002_1_9", "Count me in", "Cat Kim", "300003")};
    stack.ServerFeed({post});
    Play();

    // The server's own chatter below LOG is not the call's.
    const int level = Logger::Instance().level.exchange(LogLevelLog);
    // An id that matches neither a post nor a comment must leave no trace: no invoke, no sample
    // and not one log line. The log is emptied first so that lines from starting the server and
    // the movie do not count.
    log.Clear();
    script.ShowSocialAlert("999999_404");
    Logger::Instance().level = level;
    EXPECT_TRUE(movie.Invoked().empty());
    EXPECT_EQ(log.Lines(), std::vector<std::string>{});
    EXPECT_EQ(SamplesOf("ShowSocialAlert"), 0);

    // The same call takes a post's id or a comment's id and finds out by itself which of the two
    // it was given.
    script.ShowSocialAlert("200002_1");
    script.ShowSocialAlert("200002_1_9");
    auto shown = movie.Entries("invoke", "showSocialAlert");
    ASSERT_EQ(shown.size(), 2u);
    // Alerts fill the ids differently from feed items: "id" is the post's or comment's own id, not
    // the author's, and a comment's "parent_id" names the post it belongs to. So comment
    // 200002_1_9 arrives with parent 200002_1.
    const struct {
        const char* name;
        const char* comment;
        const char* parent;
        const char* id;
        int feedType;
    } expected[] = {{"Bob Ray", "Party tonight", "200002_1", "200002_1", 0},
                    {"Cat Kim", "Count me in", "200002_1", "200002_1_9", 1}};
    for (size_t i = 0; i < 2; ++i) {
        JsonArray args;
        ASSERT_TRUE(shown[i].GetArray("args", args));
        JsonObject item;
        ASSERT_TRUE(args.GetObject(0, item));
        std::string text;
        int feedType = -1;
        bool canReply = false;
        // Reusing `text` across these lines is sound because it is compared only after the read
        // succeeded, so a missing member cannot pass on an earlier value.
        EXPECT_TRUE(item.GetString("name", text) && text == expected[i].name) << item.AsString();
        EXPECT_TRUE(item.GetString("comment", text) && text == expected[i].comment) << item.AsString();
        EXPECT_TRUE(item.GetString("parent_id", text) && text == expected[i].parent) << item.AsString();
        EXPECT_TRUE(item.GetString("id", text) && text == expected[i].id) << item.AsString();
        EXPECT_TRUE(item.GetInt("feedType", feedType) && feedType == expected[i].feedType) << item.AsString();
        EXPECT_TRUE(item.GetBool("canReply", canReply) && canReply) << item.AsString();
    }
    EXPECT_EQ(SamplesOf("ShowSocialAlert"), 2);
}

TEST_F(SocialCallsTest, NotificationCountGoesToTheModelOnlyWhenThereIsOne) {
    Play();
    // A second interface that has the movie but was never given a model. The call does nothing
    // there, and does not fall back to the movie itself.
    ActionScriptInterface without;
    without.SetMovie(movie.View());
    without.UpdateSocialNotifications(3);
    EXPECT_TRUE(movie.Invoked().empty());
    EXPECT_EQ(SamplesOf("UpdateSocialNotifications"), 0);
    script.UpdateSocialNotifications(3);
    // Both sides go through the same JSON printing, so the way a number is written cannot make
    // them differ.
    EXPECT_EQ(ArgsOf("setSocialNotificationBubble").AsString(), JsonValue::Parse("[3]").AsString());
    EXPECT_EQ(SamplesOf("UpdateSocialNotifications"), 1);
}

TEST_F(SocialCallsTest, AlertCompletedTellsTheMainObjectWhichAlertWent) {
    std::vector<std::string> ids;
    // Stands in for the main object: every event that arrives during the calls is checked for its
    // type, and the alert ids are collected in order.
    context.onEvent = [&](Event& event) {
        EXPECT_EQ(event.GetType(), Event_OnSocialAlertDisappear::TypeId);
        ids.push_back(static_cast<Event_OnSocialAlertDisappear&>(event).alertId);
        return true;
    };
    Play();
    UiCallScope call;
    UiValue withId, withoutId;
    movie.View()->CreateObject(&withId);
    movie.View()->CreateObject(&withoutId);
    // Only the first object gets an id. The second still has to raise the event, with an empty
    // alert id, instead of being dropped.
    withId.SetMember("id", UiValue::String("200002_1_9"));
    SimpleRefDataHolder<UiValue> first(withId), second(withoutId);
    script.HandleSocialAlertCompleted(&first);
    script.HandleSocialAlertCompleted(&second);
    EXPECT_EQ(ids, (std::vector<std::string>{"200002_1_9", ""}));
    EXPECT_EQ(SamplesOf("HandleSocialAlertCompleted"), 2);
}

// ---------------------------------------------------------------- profiles

TEST_F(SocialCallsTest, ConnectionAndPictureFollowTheProfile) {
    Play();
    UiCallScope call;
    SimpleRefDataHolder<UiValue> cb(movie.callback);
    // One connected profile and three ways not to be: a profile without Facebook data, an id
    // nobody has, and text that is no number. Each of them still gets its callback, with false.
    const struct {
        const char* id;
        bool connected;
    } cases[] = {{"3", true}, {"4", false}, {"77", false}, {"x", false}};
    for (const auto& c : cases) {
        // ArgsOf accepts a single invoke, so the previous round's callback has to be forgotten
        // first.
        movie.recorder->Clear();
        UiValue id = UiValue::String(c.id);
        SimpleRefDataHolder<UiValue> holder(id);
        script.NotifyConnectedToFacebook(&cb, &holder);
        EXPECT_EQ(ArgsOf("OnNotifyFacebookConnected").AsString(),
                  JsonValue::Parse(c.connected ? "[true]" : "[false]").AsString())
            << c.id;
    }
    EXPECT_EQ(SamplesOf("NotifyConnectedToFacebook"), 4);

    // An unknown profile: nothing sent, and that counts as done.
    movie.recorder->Clear();
    UiValue unknown = UiValue::String("77");
    SimpleRefDataHolder<UiValue> unknownHolder(unknown);
    EXPECT_TRUE(script.SendFacebookProfilePicture(&cb, &unknownHolder));
    EXPECT_TRUE(movie.Invoked().empty());
    // Without a Facebook id the picture is empty.
    UiValue kids = UiValue::String("4");
    SimpleRefDataHolder<UiValue> kidsHolder(kids);
    EXPECT_TRUE(script.SendFacebookProfilePicture(&cb, &kidsHolder));
    EXPECT_EQ(ArgsOf("onReceiveFacebookProfilePicture").AsString(), JsonValue::Parse(R"([""])").AsString());
}

TEST_F(SocialCallsTest, StatusItemAndCheckInPostReachTheirCallbacks) {
    // With no value given, the patch refuses the member whatever is assigned to it, unlike the
    // "name=Bob Ray" form in the feed table.
    Play({RefuseInClass(kFeedItem, "image")});
    UiCallScope call;
    SimpleRefDataHolder<UiValue> cb(movie.callback);
    // For the status item the picture is optional: the refusal is logged, but the item still
    // reaches its callback with its text.
    script.SetFacebookStatus(&cb, "Out for lunch", "/pics/me.jpg");
    EXPECT_EQ(log.Count("Unable to set profile pic on SocialFeedItem"), 1);
    JsonObject status;
    ASSERT_TRUE(ArgsOf("OnGetFacebookStatus").GetObject(0, status));
    std::string text;
    EXPECT_TRUE(status.GetString("comment", text) && text == "Out for lunch");
    EXPECT_EQ(SamplesOf("SetFacebookStatus"), 1);

    // The check-in item needs every member: the refused image stops it.
    FacebookPost post = Post("100001_5", "Just checked into Blue Song on ZORVA.", "Ann Lee", "100001");
    post.icon = "http://icons/app.png";
    EXPECT_FALSE(script.SetCheckInPostForComment(&cb, post));
    EXPECT_EQ(log.Count("Cannot set 'image' on SocialFeedItem variable in ActionScript!"), 1);
    EXPECT_EQ(SamplesOf("SetCheckInPostForComment"), 0);
    // Without the patch the same post goes through, so the failure above was due to the refused
    // image alone.
    Play();
    EXPECT_TRUE(script.SetCheckInPostForComment(&cb, post));
    JsonObject item;
    // Here "parent_id" and "id" both carry the post's own id, 100001_5, whereas a feed item's "id"
    // would be the author's.
    ASSERT_TRUE(ArgsOf("onCommentClickSuccess").GetObject(0, item));
    EXPECT_TRUE(item.GetString("parent_id", text) && text == "100001_5");
    EXPECT_TRUE(item.GetString("id", text) && text == "100001_5");
    EXPECT_TRUE(item.GetString("image", text) && text == "http://icons/app.png");
    EXPECT_EQ(SamplesOf("SetCheckInPostForComment"), 1);
}

// ---------------------------------------------------------------- ratings

// The movie's rated item: "id" and "rating" as the movie sends them.
struct RatedItem {
    // The id is taken as a movie value, not a string, so that a test can also send one of the
    // wrong type.
    UiValue value;
    RatedItem(MovieView* view, const UiValue& id, double rating) {
        view->CreateObject(&value, "com.zorva.model.MediaFile");
        value.SetMember("id", id);
        value.SetMember("rating", UiValue::Number(rating));
    }
};

// Storing and posting are separate steps: with UpdateOnRate off the rating still reaches the
// server and the call is sampled, but nothing goes to Graph and the result is false. A false
// result therefore does not mean the rating was lost.
TEST_F(SocialCallsTest, RatingIsStoredAndPostsNothingWhenTheProfileSaysSo) {
    ProfileSettings settings;
    settings.UpdateOnRate = false;
    ASSERT_TRUE(context.config.SetProfileSettings("Living room", settings));
    Play();
    UiCallScope call;
    RatedItem item(movie.View(), UiValue::String(std::to_string(track)), 4.5);
    SimpleRefDataHolder<UiValue> holder(item.value);
    EXPECT_FALSE(script.SetMediaRating(&holder));
    // Counts the write only. StoredRating's read on the next line is a command of its own, under a
    // different key.
    EXPECT_EQ(stack.api->Count("media/" + std::to_string(track) + "/rating"), 1);
    EXPECT_DOUBLE_EQ(StoredRating(track), 4.5);
    EXPECT_EQ(stack.graph.Count("POST", "me/feed"), 0);
    EXPECT_EQ(SamplesOf("SetMediaRating"), 1);
}

TEST_F(SocialCallsTest, RatingRefusesIdsAndNumbersThatAreNotPlain) {
    Play();
    UiCallScope call;
    // Total counts every command of whatever name, so an unchanged value proves that a refused
    // rating sent nothing at all.
    const int before = stack.api->Total();
    // The id becomes part of the command, as in "media/<id>/rating", so anything but plain digits
    // must be turned away before a request is built. 99999999999 is all digits but too large for a
    // 32-bit int, whose maximum is 2147483647. The last two cases use a valid id, which leaves the
    // rating as the only reason to refuse.
    const struct {
        const char* label;
        UiValue id;
        double rating;
    } cases[] = {
        {"PathInId", UiValue::String("../Controller/StopMediaServer?x="), 4},
        {"SignedId", UiValue::String("-5"), 4},
        {"SpaceInId", UiValue::String(" 5"), 4},
        {"EmptyId", UiValue::String(""), 4},
        {"HugeId", UiValue::String("99999999999"), 4},
        {"NumberId", UiValue::Number(5), 4},
        {"NaN", UiValue::String(std::to_string(track)), std::nan("")},
        {"Infinite", UiValue::String(std::to_string(track)), std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        log.Clear();
        RatedItem item(movie.View(), c.id, c.rating);
        SimpleRefDataHolder<UiValue> holder(item.value);
        EXPECT_FALSE(script.SetMediaRating(&holder));
        EXPECT_EQ(stack.api->Total(), before);
        // Each refusal is logged once; the log is cleared at the top of the loop to make this a
        // count per case.
        EXPECT_EQ(log.Lines().size(), 1u);
    }
    EXPECT_EQ(SamplesOf("SetMediaRating"), 0);
}

// ---------------------------------------------------------------- activity

std::string Promotion(const std::string& title) {
    // The two runs of nine tabs belong to the expected caption, which is compared character by
    // character, so they cannot be tidied into spaces.
    const std::string tabs(9, '\t');
    return "Thousands of people watch, talk about and enjoy " + title + " in their ZORVA library. " + tabs +
           "Join Ann Lee today and have ZORVA build a gorgeous library from your media files, " + tabs +
           "have them streamed around the home and talked about with your friends.";
}

struct ActivityCase {
    const char* label;
    // Filled by position in the table, so a change to the order of Item's fields would silently
    // shift the values.
    SocialServer::Item item;
    const char* message;
    const char* picturePath;  // the default share picture on the product's site
    const char* caption;      // nullptr: the promotional text
};

class ActivityTable : public SocialCallsTest, public ::testing::WithParamInterface<ActivityCase> {};

// Adds one item to the library, then checks every part of the message built from its id. The title
// serves as the name, and the id travels along as text.
TEST_P(ActivityTable, MessageTellsWhatWasPlayed) {
    const ActivityCase& c = GetParam();
    const int id = SocialServer::AddItem(c.item);
    ASSERT_GT(id, 0);
    Play();
    ActivityMessage message;
    ASSERT_TRUE(script.CreateActivityMessage(id, message));
    EXPECT_EQ(message.message, c.message);
    EXPECT_EQ(message.picture, std::string("https://www.zorva.invalid") + c.picturePath);
    EXPECT_EQ(message.link, "https://www.zorva.invalid/");
    EXPECT_EQ(message.name, c.item.title);
    // The null check has to come first, because building a std::string from a null pointer is
    // undefined.
    EXPECT_EQ(message.caption, c.caption ? std::string(c.caption) : Promotion(c.item.title));
    EXPECT_EQ(message.description, " ");
    EXPECT_EQ(message.media_id, std::to_string(id));
    EXPECT_EQ(SamplesOf("CreateActivityMessage"), 1);
}

// The kind of item picks the picture and the wording: a track adds "by" and its artist when it has
// one, an episode with a series puts the series first and the season last, as in "Space Show,
// Pilot Season 2", and a movie gives its title alone. An item's own text becomes the caption;
// where it is empty the promotional text is expected.
INSTANTIATE_TEST_SUITE_P(
    Table, ActivityTable,
    ::testing::Values(
        ActivityCase{"MusicWithArtist", {"Blue Song", "track", "Ann Band", "", 0, ""},
                     "Just checked into Blue Song by Ann Band on ZORVA.", "/images/fb_music_thumb.png", nullptr},
        ActivityCase{"MusicWithoutArtist", {"Quiet Song", "track", "", "", 0, ""},
                     "Just checked into Quiet Song on ZORVA.", "/images/fb_music_thumb.png", nullptr},
        ActivityCase{"EpisodeOfASeries", {"Pilot", "episode", "", "Space Show", 2, "They land."},
                     "Just checked into Space Show, Pilot Season 2 on ZORVA.", "/images/fb_video_thumb.png",
                     "They land."},
        ActivityCase{"EpisodeWithoutSeries", {"Lone Episode", "episode", "", "", 0, ""},
                     "Just checked into Lone Episode by  on ZORVA.", "/images/fb_video_thumb.png", nullptr},
        ActivityCase{"Movie", {"Big Film", "movie", "", "", 0, "A long night."},
                     "Just checked into Big Film on ZORVA.", "/images/fb_video_thumb.png", "A long night."}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SocialCallsTest, ActivityAndRecentMediaNeedALibraryItem) {
    Play();
    ActivityMessage message;
    // The offset takes the id well past the few items this library holds, so the lookup finds
    // nothing; no message is built and no sample taken.
    EXPECT_FALSE(script.CreateActivityMessage(track + 1000, message));
    EXPECT_EQ(SamplesOf("CreateActivityMessage"), 0);

    const int film = SocialServer::AddItem({"Big Film", "movie", "", "", 0, ""});
    UiCallScope call;
    SimpleRefDataHolder<UiValue> cb(movie.callback);
    // An id without an item returns false and leaves the callback uninvoked, so the movie gets no
    // empty item. Only the successful call below adds to the sample count.
    EXPECT_FALSE(script.SetRecentPostedMedia(&cb, std::to_string(film + 1000)));
    EXPECT_TRUE(movie.Invoked().empty());
    EXPECT_TRUE(script.SetRecentPostedMedia(&cb, std::to_string(film)));
    JsonObject item;
    ASSERT_TRUE(ArgsOf("onGetRecentPlayMedia").GetObject(0, item));
    std::string title;
    EXPECT_TRUE(item.GetString("title", title) && title == "Big Film") << item.AsString();
    EXPECT_EQ(SamplesOf("SetRecentPostedMedia"), 1);
}

TEST_F(SocialCallsTest, RatingIsPostedAsGivenStarsWhenTheProfileWantsIt) {
    // An item of its own with an artist, separate from the track of the same title that SetUp
    // added.
    const int song = SocialServer::AddItem({"Blue Song", "track", "Ann Band", "", 0, ""});
    Play();
    // The first pass has no settings stored for the profile and must post as well, which pins down
    // the default; the second stores them explicitly.
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored);
        if (stored) ASSERT_TRUE(context.config.SetProfileSettings("Living room", ProfileSettings{true, false, true}));
        UiCallScope call;
        RatedItem item(movie.View(), UiValue::String(std::to_string(song)), 4.5);
        SimpleRefDataHolder<UiValue> holder(item.value);
        EXPECT_TRUE(script.SetMediaRating(&holder));
        // The server keeps the exact 4.5, while the posted text below speaks of 4 stars: the half
        // is dropped for the message only.
        EXPECT_DOUBLE_EQ(StoredRating(song), 4.5);
    }
    const auto requests = stack.graph.Requests();
    std::vector<std::string> posted;
    for (const GraphRequest& request : requests) {
        if (request.method == "POST" && request.path == "me/feed") posted.push_back(request.form.at("message"));
    }
    EXPECT_EQ(posted, std::vector<std::string>(2, "Gave Blue Song 4 stars"));
}

}  // namespace
