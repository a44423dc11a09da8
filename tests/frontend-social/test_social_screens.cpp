// The media and social screens end to end: the state machine with the
// screens' classes, the real calls into the shipped movie, the front-end's
// HTTP API and social client, the relay, and on the server side the real
// Account, Social and Media services over the online and Graph stand-ins.
// The movie's calls back into the program (a screen change answered at once)
// go through a small command handler.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "frontend/bridge/ActionScriptInterface.h"
#include "frontend/bridge/Events.h"
#include "frontend/bridge/MetadataManagerSF.h"
#include "frontend/common/MediaPlayerUI.h"
#include "frontend/screens/MediaScreens.h"
#include "frontend/screens/StateMachine.h"
#include "frontend/social/SocialUtils.h"
#include "services/api/AccountServiceApi.h"
#include "support/LogCapture.h"
#include "support/PlayedMovie.h"
#include "SocialStack.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// The UI's media player as the screens drive it.
class FakePlayer : public MediaPlayerUI {
public:
    bool Init() override { return true; }
    void Shutdown() override {}
    void Update(uint64_t, uint64_t) override {}
    void OnShow() override { ++shows; }
    void OnHide() override { ++hides; }
    // Shows and hides are counted, not stored as a flag. Going from one player screen to the other
    // gives two shows and one hide, so the player still counts as visible.
    bool IsVisible() override { return shows > hides; }
    void ShowMouse(bool show) override { mouse.push_back(show); }
    void SetVignette(bool, bool) override {}
    bool HasVignette(bool) override { return false; }
    int GetCurrentMediaId() override { return mediaId; }

    int shows = 0;
    int hides = 0;
    std::vector<bool> mouse;
    int mediaId = 0;
};

// The movie's calls into the program: a screen announced by the movie.
class ScreenCommands : public ExternalInterface {
public:
    explicit ScreenCommands(StateMachine& machine) : machine_(machine) {}
    void Callback(MovieView*, const std::string& method, const UiValue* args, unsigned argCount) override {
        // Other methods, a wrong number of arguments and a value that is not a number are dropped
        // without a word. The argument count is tested before args[0] is read.
        if (method != "OnEnterScreen" || argCount != 1 || !args[0].IsNumber()) return;
        Event_OnScreenChanged changed(static_cast<int>(args[0].GetNumber()));
        // The event goes to the machine at once, inside the movie's call. If that call was made by
        // a screen's own handler, the screen is changed while the handler is still running.
        machine_.OnEvent(changed);
    }

private:
    StateMachine& machine_;
};

// The invoker answers "BackToPreviousPage" by announcing the main menu at once.
Patch BackGoesToMainMenu() {
    // The patch is applied when Play loads the movie. BackToPreviousPage then returns true and
    // also calls OnEnterScreen with the main menu's id, which ScreenCommands turns into a screen
    // change before the invoke has returned.
    return [](JsonObject& scenario) {
        JsonObject objects, invoker, functions, reaction;
        ASSERT_TRUE(scenario.GetObject("objects", objects));
        ASSERT_TRUE(objects.GetObject("invoker", invoker));
        ASSERT_TRUE(invoker.GetObject("functions", functions));
        reaction.SetBool("return", true);
        reaction.SetString("call", "OnEnterScreen");
        JsonArray args;
        args.AppendInt(GetScreenId("MainMenu"));
        reaction.SetArray("args", args);
        functions.SetObject("BackToPreviousPage", reaction);
    };
}

class ScreensTest : public ::testing::Test {
public:
    void SetUp() override {
        RegisterEventTypes();
        ASSERT_TRUE(stack.Start());
        track = SocialServer::AddItem({"Blue Song", "track", "Ann Band", "", 0, ""});
        film = SocialServer::AddItem({"Big Film", "movie", "", "", 0, ""});
        AccountServiceApi* account = stack.api->GetAccountServiceApi();
        ASSERT_TRUE(account->Login(SocialServer::kUser, SocialServer::kPassword));
        profileId = account->CreateProfile("Living room");
        ASSERT_GT(profileId, 0);
        stack.graph.AcceptToken(stack.online.ProfileAccessToken(profileId));
        // A negative result means failure, while zero or more is accepted. The list goes into the
        // context, where FindProfile looks up the new profile for the social client.
        ASSERT_GE(account->GetAllProfiles(context.profiles), 0);
        context.currentId = profileId;
        UserProfile profile;
        ASSERT_TRUE(context.FindProfile(profileId, profile));
        social = stack.api->GetSocialServiceApi();
        ASSERT_TRUE(social->SetCurrentProfile(profile));

        ASSERT_TRUE(context.config.Load("", true));
        context.config.StoreCredentials(SocialServer::kUser, SocialServer::kPassword);
        context.config.CurrentAccount = SocialServer::kUser;
        context.api = stack.api.get();
        context.ui = &ui;
        context.player = &player;
        context.relay = &relay;
        // Events sent through the context, such as the relay's announcements, reach the current
        // screen by way of the machine.
        context.onEvent = [this](Event& event) { return machine.OnEvent(event); };
        FrontEndContext::SetInstance(&context);
        ASSERT_TRUE(relay.Init(stack.api));
        RegisterMediaScreenClasses();
        ASSERT_TRUE(machine.Init());
        // The memory of the last check-in is static and outlives a screen and a test. Without this
        // call an item checked in by an earlier test could pass for already posted.
        Screen_MediaPlayer::ForgetCheckIn();
        Play();
    }
    void TearDown() override {
        // The machine is reset first, so the current screen is left while the player, relay and
        // context are still there. The context is withdrawn last, after the relay's worker has
        // stopped.
        machine.Reset();
        // GoogleTest runs TearDown even when an assertion in SetUp has failed, so the manager may
        // not exist yet.
        if (metadata) metadata->Shutdown();
        script.ReleaseMovie();
        relay.Stop();
        FrontEndContext::SetInstance(nullptr);
    }

    // A test may call this again to play a patched movie. The old metadata manager belongs to the
    // old view, so it is shut down before the movie is replaced; the script interface, the command
    // handler and the context are then pointed at the new movie.
    void Play(const std::vector<Patch>& patches = {}) {
        if (metadata) metadata->Shutdown();
        ASSERT_TRUE(movie.Play(stack.home.Path(), patches));
        movie.View()->SetExternalInterface(&commands);
        script.SetMovie(movie.View());
        script.SetModel(movie.model);
        script.SetExternalInvoker(movie.invoker);
        metadata = std::make_unique<MetadataManagerSF>(movie.View());
        ASSERT_TRUE(metadata->Init());
        // The context holds a plain pointer, which would dangle after a second Play if it were not
        // set again.
        context.metadata = metadata.get();
    }
    // The player's buttons, pressed inside a movie call.
    template <typename EventType>
    bool Press() {
        // The scope stands for the movie's call and has to be open while the event is handled. The
        // event carries the address of a holder on this stack, so it must not be kept beyond this
        // function.
        UiCallScope call;
        SimpleRefDataHolder<UiValue> cb(movie.callback);
        EventType event(&cb);
        return machine.OnEvent(event);
    }
    int FeedPosts() { return stack.graph.Count("POST", "me/feed"); }
    void Enter(const std::string& screen) {
        // The result is ignored on purpose, because one test enters a screen that refuses to open.
        // Clearing the recorder keeps the calls made on entry out of later expectations.
        Event_OnScreenChanged changed(GetScreenId(screen));
        machine.OnEvent(changed);
        movie.recorder->Clear();
    }
    // The profile is no longer linked to Facebook.
    void Disconnect() {
        // The profile loses its token on the server, and the list is then read again because the
        // context keeps its own copy. Without the second step that copy would still show the old
        // link.
        stack.online.SetProfileAccessToken(profileId, "");
        ASSERT_GE(stack.api->GetAccountServiceApi()->GetAllProfiles(context.profiles), 0);
    }
    // Pending alerts in the relay, handed over as its worker hands them.
    void PendingAlerts(const std::vector<std::string>& postIds) {
        std::vector<SocialAlert> alerts;
        for (const std::string& id : postIds) {
            SocialAlert alert;
            alert.post_id = id;
            // Five seconds is recent enough for the relay to keep the alert. With no comment id
            // set, it is known by its post id.
            alert.created_time = GraphTime(5);
            alerts.push_back(alert);
        }
        // As in the relay's own tests, start and reset leave the callback registered and the
        // worker stopped. Nothing is announced yet: the alerts wait in the relay until a screen is
        // entered or takes them.
        relay.StartAlerts();
        relay.ResetAlerts();
        social->GetAlertCallback()(alerts, social->GetAlertUserValue());
    }
    std::vector<std::string> MessagesShown() {
        std::vector<std::string> texts;
        for (const JsonObject& entry : movie.Entries("invoke", "onShowMessage")) {
            JsonArray args;
            std::string text;
            // Only the first argument, the text, is kept, in the order of the calls. An entry
            // without a text is skipped.
            if (entry.GetArray("args", args) && args.GetString(0, text)) texts.push_back(text);
        }
        return texts;
    }

    // Members are destroyed from the last to the first, so the servers and the context outlive the
    // relay, the machine and the screens that work with them.
    SocialStack stack;
    TestContext context;
    PlayedMovie movie;
    std::unique_ptr<MetadataManagerSF> metadata;
    ActionScriptInterface script;
    ScriptOnlyUI ui{&script};
    FakePlayer player;
    SocialUtils relay{200};
    StateMachine machine;
    ScreenCommands commands{machine};
    SocialServiceApi* social = nullptr;
    LogCapture log;
    int track = 0;
    int film = 0;
    int profileId = 0;
};

TEST_F(ScreensTest, NotConnectedFeedShowsOneCancelScreenUntilAButtonPress) {
    Disconnect();
    Enter("SocialFeed");
    UiCallScope call;
    SimpleRefDataHolder<UiValue> cb(movie.callback);
    // Two rounds within one visit to the screen show that pressing the button makes the next
    // refusal visible again. Without that, the second round would record no DisplayErrorScreen.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        movie.recorder->Clear();
        Event_OnGetSocialFeed first(&cb);
        EXPECT_FALSE(machine.OnEvent(first));
        Event_OnRequestFacebookStatus second(&cb);
        EXPECT_FALSE(machine.OnEvent(second));
        Event_OnGetRecentPostedMedia third(&cb);
        EXPECT_FALSE(machine.OnEvent(third));
        // Three refused requests give one error screen. The first raises it, and the other two
        // find it already shown.
        ASSERT_EQ(movie.Invoked(), std::vector<std::string>{"DisplayErrorScreen"});
        EXPECT_EQ(PlayedMovie::Args(movie.Entries("invoke", "DisplayErrorScreen")[0]),
                  JsonValue::Parse(R"(["Your profile is not connected to Facebook", false, ["Cancel"], [2], false])")
                      .AsString());
        movie.recorder->Clear();
        // 2 is the id that the error screen was given for its Cancel button. The press is handled
        // by going back a page.
        Event_OnErrorScreenButtonPressed cancel(2);
        EXPECT_TRUE(machine.OnEvent(cancel));
        EXPECT_EQ(movie.Invoked(), std::vector<std::string>{"BackToPreviousPage"});
    }
    // Two rounds of three refused requests write two lines, not six: the line goes with the
    // screen, not with the request.
    EXPECT_EQ(log.Count("Your profile is not connected to Facebook"), 2);
    EXPECT_EQ(stack.graph.Count("POST", "me/feed"), 0);
}

TEST_F(ScreensTest, ConnectedFeedScreenSendsFeedStatusAndReadMarks) {
    FacebookPost post = Post("200002_1", "Hello", "Bob Ray", "200002");
    stack.ServerFeed({post});
    Enter("SocialFeed");
    UiCallScope call;
    SimpleRefDataHolder<UiValue> cb(movie.callback);
    Event_OnGetSocialFeed feed(&cb);
    EXPECT_TRUE(machine.OnEvent(feed));
    Event_OnRequestFacebookStatus status(&cb);
    EXPECT_TRUE(machine.OnEvent(status));
    Event_OnGetRecentPostedMedia recent(&cb);  // no check-in yet: nothing sent
    EXPECT_TRUE(machine.OnEvent(recent));
    UiValue ids;
    movie.View()->CreateArray(&ids);
    ids.PushBack(UiValue::String("200002_1"));
    SimpleRefDataHolder<UiValue> idsHolder(ids);
    Event_OnSetAllPostRead read(&idsHolder);
    EXPECT_TRUE(machine.OnEvent(read));
    // Four handled events leave two calls to the movie. The request for recent media has nothing
    // to send, and the read marks go to the social client, which the next line asks.
    EXPECT_EQ(movie.Invoked(), (std::vector<std::string>{"OnUpdateSocialFeed", "OnGetFacebookStatus"}));
    EXPECT_TRUE(social->IsPostRead("200002_1"));
    Event_OnAutoCheckInTest other;
    EXPECT_FALSE(machine.OnEvent(other));  // not the feed's, and no notice while connected
    EXPECT_EQ(movie.Entries("invoke", "DisplayErrorScreen").size(), 0u);
}

TEST_F(ScreensTest, ABackAnsweredByAScreenChangeLeavesTheFeedScreenAlone) {
    // The patched movie must be playing before the screen is entered, because Play replaces the
    // view and the metadata manager.
    Play({BackGoesToMainMenu()});
    Disconnect();
    Enter("SocialFeed");
    UiCallScope call;
    SimpleRefDataHolder<UiValue> cb(movie.callback);
    Event_OnGetSocialFeed feed(&cb);
    EXPECT_FALSE(machine.OnEvent(feed));
    // The press runs through BackToPreviousPage, the movie's OnEnterScreen, ScreenCommands and
    // back into the machine, all before the feed's handler returns. The retired screen therefore
    // has to stay alive until its handler is done.
    Event_OnErrorScreenButtonPressed cancel(2);
    EXPECT_TRUE(machine.OnEvent(cancel));  // the feed screen is retired inside its own handler
    EXPECT_EQ(dynamic_cast<Screen_SocialFeed*>(machine.GetCurrentState()), nullptr);
    EXPECT_NE(dynamic_cast<EmptyState*>(machine.GetCurrentState()), nullptr);  // the main menu's
}

struct CommentCase {
    const char* label;
    bool status;     // a status update, else a comment on 200002_1
    bool fails;      // Graph refuses the post
    // The line is expected once whether the post succeeds or not, since it reports the text
    // received from the UI.
    const char* logLine;
    const char* errorText;  // nullptr: no error screen
};

class CommentTable : public ScreensTest, public ::testing::WithParamInterface<CommentCase> {};

TEST_P(CommentTable, PostsAndTellsOnlyFailures) {
    const CommentCase& c = GetParam();
    // A status goes to the user's own feed, a comment to the post it answers. The same string sets
    // up the refusal and counts the requests.
    const std::string route = c.status ? "me/feed" : "200002_1/comments";
    if (c.fails) stack.graph.SetReply("POST", route, 400, StandInGraphApi::ErrorObject("denied"));
    Enter("SocialResponse");
    bool handled = false;
    if (c.status) {
        Event_OnUpdateFacebookStatus event("Out for lunch");
        handled = machine.OnEvent(event);
    } else {
        Event_OnPostComment event("200002_1", "See you there");
        handled = machine.OnEvent(event);
    }
    // A refusal by Graph still counts as handled, and the request is sent once, without a retry.
    EXPECT_TRUE(handled);
    EXPECT_EQ(stack.graph.Count("POST", route), 1);
    EXPECT_EQ(log.Count(c.logLine), 1) << c.logLine;
    if (c.errorText == nullptr) {
        // Success is silent: no call reaches the movie.
        EXPECT_TRUE(movie.Invoked().empty());
        return;
    }
    ASSERT_EQ(movie.Invoked(), std::vector<std::string>{"DisplayErrorScreen"});
    // The expected JSON is joined from plain text, so errorText must hold no double quote or
    // backslash. The apostrophe in "doesn't" needs no escape.
    EXPECT_EQ(PlayedMovie::Args(movie.Entries("invoke", "DisplayErrorScreen")[0]),
              JsonValue::Parse(std::string("[\"") + c.errorText + "\", false, [\"Close\"], [0], false]").AsString());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommentTable,
    ::testing::Values(
        CommentCase{"StatusPosted", true, false, "Received new fb-status from UI: 'Out for lunch'", nullptr},
        CommentCase{"StatusRefused", true, true, "Received new fb-status from UI: 'Out for lunch'",
                    "Failed to update facebook status"},
        CommentCase{"CommentPosted", false, false, "Received new fb-comment to post id 200002_1: 'See you there'",
                    nullptr},
        CommentCase{"CommentRefused", false, true, "Received new fb-comment to post id 200002_1: 'See you there'",
                    "The post is already deleted or doesn't exist"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ScreensTest, CommentScreenWithoutConnectionClosesWithTheNotice) {
    Disconnect();
    Enter("SocialResponse");
    Event_OnUpdateFacebookStatus event("Out for lunch");
    // Without a connection the event is not handled, while one refused by Graph is. No request
    // goes out, and the notice has a Close button with id 0 where the feed screen offers Cancel
    // with id 2.
    EXPECT_FALSE(machine.OnEvent(event));
    EXPECT_EQ(stack.graph.Count("POST", "me/feed"), 0);
    EXPECT_EQ(PlayedMovie::Args(movie.Entries("invoke", "DisplayErrorScreen")[0]),
              JsonValue::Parse(R"(["Your profile is not connected to Facebook", false, ["Close"], [0], false])")
                  .AsString());
}

TEST_F(ScreensTest, AlertsComeOneAtATimeOnMediaPages) {
    PendingAlerts({"200002_1", "200002_2"});
    Enter("MediaMovies");  // entering announces the oldest pending alert, which this page takes
    auto* page = dynamic_cast<Screen_MediaPage*>(machine.GetCurrentState());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetAlertId(), "200002_1");
    // The event is handled but changes nothing: "200002_1" is still on show, and "200002_2" stays
    // in the relay until the page asks for the next alert.
    Event_OnReceiveSocialAlert again("200002_2");  // one is shown: the next waits
    EXPECT_TRUE(machine.OnEvent(again));
    EXPECT_EQ(page->GetAlertId(), "200002_1");

    Event_OnSocialAlertDisappear gone("200002_1");
    EXPECT_TRUE(machine.OnEvent(gone));
    EXPECT_EQ(page->GetAlertId(), "200002_2");
    // The same event again, still naming "200002_1", ends the second alert. The page moves on
    // whatever id the event carries, and its own id becomes empty once the relay has nothing left.
    EXPECT_TRUE(machine.OnEvent(gone));
    EXPECT_EQ(page->GetAlertId(), "");
    std::string none;
    EXPECT_FALSE(relay.PeekAlert(none));
}

TEST_F(ScreensTest, MediaPageNeedsTheRelay) {
    // The relay is taken away after SetUp and before the screen is entered. The page then refuses
    // to open, and the machine logs one line and falls back to its default state.
    context.relay = nullptr;
    Enter("MediaMusic");
    EXPECT_EQ(dynamic_cast<Screen_MediaPage*>(machine.GetCurrentState()), nullptr);
    EXPECT_EQ(log.Count("Could not enter state '60000' - falling back to default state"), 1);
}

TEST_F(ScreensTest, PlayerScreenShowsAndHidesThePlayerAndPassesTheMouse) {
    Enter("MediaVideoplayer");
    EXPECT_EQ(player.shows, 1);
    Event_OnShowMouse hide(false);
    EXPECT_TRUE(machine.OnEvent(hide));
    EXPECT_EQ(player.mouse, std::vector<bool>{false});
    Enter("MediaAudioPlayer");
    // Going from one player screen to the other hides the player for the screen that is left and
    // shows it for the new one, so the totals are one hide and two shows.
    EXPECT_EQ(player.hides, 1);
    EXPECT_EQ(player.shows, 2);
    // The alert has to be pending in the relay as well as named by the event, as it is when the
    // relay makes the announcement itself.
    PendingAlerts({"200002_5"});
    Event_OnReceiveSocialAlert alert("200002_5");
    EXPECT_TRUE(machine.OnEvent(alert));
    auto* screen = dynamic_cast<Screen_MediaPlayer*>(machine.GetCurrentState());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->GetAlertId(), "200002_5");
}

TEST_F(ScreensTest, PlayerButtonsWithoutConnectionSaySo) {
    Disconnect();
    // With an item playing, the lost connection is the one thing that stands in the way of the
    // three buttons.
    player.mediaId = track;
    Enter("MediaVideoplayer");
    UiCallScope call;
    SimpleRefDataHolder<UiValue> cb(movie.callback);
    Event_OnFacebookCheckinClicked checkIn(&cb);
    Event_OnFacebookLikeClicked like(&cb);
    Event_OnFacebookShareClicked share(&cb);
    // The player screen handles the button and answers with a message, where the feed screen
    // leaves the event unhandled and shows an error screen.
    EXPECT_TRUE(machine.OnEvent(checkIn));
    EXPECT_TRUE(machine.OnEvent(like));
    EXPECT_TRUE(machine.OnEvent(share));
    EXPECT_EQ(MessagesShown(), std::vector<std::string>(3, "You are not connected to facebook"));
    EXPECT_EQ(stack.graph.Count("POST", "me/feed"), 0);
}

TEST_F(ScreensTest, AutoCheckInOnlyWhenTheProfileAsksForIt) {
    player.mediaId = track;
    Enter("MediaVideoplayer");
    // The rows run in order on one screen, and posts is the running total: 0, 0, 1, 1. Settings
    // that were never stored count as off, and the last row adds nothing because the item is
    // already checked in.
    const struct {
        const char* label;
        bool store;
        bool autoCheckIn;
        int posts;
    } cases[] = {{"NotStored", false, false, 0}, {"StoredOff", true, false, 0}, {"StoredOn", true, true, 1},
                 {"SameItemAgain", true, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.store) ASSERT_TRUE(context.config.SetProfileSettings("Living room", {true, c.autoCheckIn, true}));
        Event_OnAutoCheckInTest test;
        EXPECT_FALSE(machine.OnEvent(test));  // never the screen's own
        EXPECT_EQ(FeedPosts(), c.posts);
    }
}

TEST_F(ScreensTest, CheckInOncePerItemThenLikeAndShareItsPost) {
    player.mediaId = track;
    Enter("MediaAudioPlayer");
    EXPECT_TRUE(Press<Event_OnFacebookCheckinClicked>());
    // The second press sends nothing but gives the same message, so the user sees two
    // confirmations for one post.
    EXPECT_TRUE(Press<Event_OnFacebookCheckinClicked>());
    EXPECT_EQ(MessagesShown(), std::vector<std::string>(2, "You Checked In"));
    ASSERT_EQ(FeedPosts(), 1);
    GraphRequest posted;
    for (const GraphRequest& request : stack.graph.Requests()) {
        if (request.method == "POST" && request.path == "me/feed") posted = request;
    }
    EXPECT_EQ(posted.form["message"], "Just checked into Blue Song by Ann Band on ZORVA.");
    EXPECT_EQ(posted.form["link"], "https://www.zorva.invalid/");

    movie.recorder->Clear();
    EXPECT_TRUE(Press<Event_OnFacebookLikeClicked>());
    EXPECT_EQ(MessagesShown(), std::vector<std::string>{"You Liked This"});
    int likes = 0;
    for (const GraphRequest& request : stack.graph.Requests()) {
        // The path holds the id that Graph gave the check-in post, so the request is recognised by
        // its ending part instead of a fixed path.
        if (request.method == "POST" && request.path.find("/likes") != std::string::npos) ++likes;
    }
    EXPECT_EQ(likes, 1);

    // Another screen, same item: still no second post.
    Enter("MediaVideoplayer");
    // Share uses the post made from the audio screen, so the check-in is remembered beyond the
    // screen that made it. The movie is told by onCommentClickSuccess, not by a message.
    EXPECT_TRUE(Press<Event_OnFacebookShareClicked>());
    EXPECT_TRUE(MessagesShown().empty());
    EXPECT_EQ(movie.Entries("invoke", "onCommentClickSuccess").size(), 1u);
    EXPECT_EQ(FeedPosts(), 1);
}

TEST_F(ScreensTest, LikeWithoutACheckInPostSaysSoAndSendsNoLike) {
    stack.graph.SetReply("POST", "me/feed", 400, StandInGraphApi::ErrorObject("limit"));
    player.mediaId = track;
    Enter("MediaVideoplayer");
    // Like needs a check-in post to act on, so it tries to make one first. Graph refuses it, and
    // the user sees the check-in's message, the same one as for the second press.
    EXPECT_TRUE(Press<Event_OnFacebookLikeClicked>());
    EXPECT_TRUE(Press<Event_OnFacebookCheckinClicked>());
    EXPECT_EQ(MessagesShown(), std::vector<std::string>(2, "Check in limit reached"));
    for (const GraphRequest& request : stack.graph.Requests()) {
        EXPECT_EQ(request.path.find("/likes"), std::string::npos) << request.path;
    }
}

TEST_F(ScreensTest, AFailedCheckInOfAnotherItemDoesNotReuseThePreviousPost) {
    player.mediaId = track;
    Enter("MediaVideoplayer");
    EXPECT_TRUE(Press<Event_OnFacebookCheckinClicked>());
    stack.graph.SetReply("POST", "me/feed", 400, StandInGraphApi::ErrorObject("limit"));
    // The track's post is still remembered when the film is refused. If the refusal stored the
    // film as checked in beside the track's post, the second press on the film would answer "You
    // Checked In" instead of the limit.
    player.mediaId = film;
    EXPECT_TRUE(Press<Event_OnFacebookCheckinClicked>());
    EXPECT_TRUE(Press<Event_OnFacebookCheckinClicked>());
    EXPECT_EQ(MessagesShown(), (std::vector<std::string>{"You Checked In", "Check in limit reached",
                                                        "Check in limit reached"}));
}

}  // namespace
