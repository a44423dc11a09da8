// Facebook activity through the whole front-end: the library's code on an
// offscreen window, the real ZMediaServer with its Social service talking to
// the Graph stand-in, the social client's alert worker, the relay pumped by
// the frame loop, and the media and social screens on the shipped movie.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "frontend-app/FrontEndFlow.h"
#include "frontend/social/SocialUtils.h"
#include "services/api/AccountServiceApi.h"
#include "services/api/SocialServiceApi.h"
#include "services/api/ZServiceApi.h"
#include "support/StandInGraphApi.h"

namespace ZORVA {
namespace test {
namespace {

class SocialFlow : public FrontEndFlow {
protected:
    void SetUp() override {
        FrontEndFlow::SetUp();
        ASSERT_TRUE(graph.IsRunning());
        ASSERT_TRUE(WriteFile(home.ConfigPath(), "{ \"ZService\": { \"ServerPort\": " + std::to_string(home.Port()) +
                                                     " }, \"LogLevel\": \"LOG\", \"Online\": { \"BaseUrl\": \"" +
                                                     online.BaseUrl() + "\" }, \"Social\": { \"GraphBaseUrl\": \"" +
                                                     graph.BaseUrl() + "\" } }\n"));
        SocialServiceApi::SetPictureBase(graph.BaseUrl());
    }
    void TearDown() override {
        library.Shutdown();
        if (server) home.StopServing(*server);
        server.reset();
        FrontEndFlow::TearDown();
        SocialServiceApi::SetPictureBase(SocialServiceApi::kDefaultPictureBase);
    }

    // A movie call carrying the movie's callback object.
    template <typename EventType>
    void PostWithCallback() {
        Call([&] {
            UiValue callback;
            ASSERT_TRUE(view->GetVariable("callback", &callback));
            SimpleRefDataHolder<UiValue> holder(callback);
            EventType event(&holder);
            extender.OnEvent(event);
        });
    }

    StandInGraphApi graph;
    std::unique_ptr<MediaServerProcess> server;
};

TEST_F(SocialFlow, ActivityOfFriendsReachesTheMediaPageAsAnAlertAndTheFeedScreen) {
    server = home.StartServing("server");
    ASSERT_TRUE(server);
    WriteFrontEndConfig();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntilReady());
    SocialUtils* relay = extender.GetSocialUtils();
    ASSERT_NE(relay, nullptr);  // made by the second stage

    Post(Event_OnScreenChanged(10002));
    ASSERT_EQ(SignIn(kFlowUser, kFlowPassword), Finished(true, false));
    AccountServiceApi* accounts = extender.GetServiceApi()->GetAccountServiceApi();
    SocialServiceApi* social = extender.GetServiceApi()->GetSocialServiceApi();
    const int kids = accounts->CreateProfile("Kids");
    const int living = accounts->CreateProfile("Living room");
    ASSERT_GT(kids, 0);
    ASSERT_GT(living, 0);
    // Only the living room's profile is connected to Facebook: the server's
    // feed worker pauses a minute after each refresh, so a refresh with another
    // profile's token just before the switch would hold the living room's feed
    // back past this test's wait. Without a token the server has no feed to
    // refresh and looks again within a second.
    online.SetProfileAccessToken(kids, "");
    graph.AcceptToken(online.ProfileAccessToken(living));
    FacebookPost post;
    post.id = "200002_1";
    post.from = FacebookUser("Bob Ray", "200002");
    post.message = "Movie night at mine";
    post.type = "status";
    post.created_time = post.updated_time = StandInGraphApi::TimeAgo(30);
    post.attribution = "ZORVA";
    graph.SetHomeFeed({post});

    // Every profile change restarts the alerts with their ten-second interval.
    for (const int id : {kids, living}) {
        Post(Event_OnChooseProfile(std::to_string(id) + " (profile)", "profile"));
        ASSERT_EQ(extender.GetCurrentProfileId(), id);
        EXPECT_TRUE(social->IsAlertRunning());
        EXPECT_EQ(social->GetAlertInterval(), SocialUtils::kDefaultIntervalMs);
    }

    // On a media page the server's new activity turns up as one alert.
    Post(Event_OnScreenChanged(40000));
    ASSERT_TRUE(RunUntil([&] { return !Invoked("showSocialAlert").empty(); }, std::chrono::seconds(60)));
    const std::string shown = Invoked("showSocialAlert")[0].AsString();
    EXPECT_NE(shown.find("Movie night at mine"), std::string::npos) << shown;
    EXPECT_NE(shown.find("200002_1"), std::string::npos) << shown;
    ASSERT_EQ(Invoked("setSocialNotificationBubble").size(), 1u);
    EXPECT_NE(Invoked("setSocialNotificationBubble")[0].AsString().find("[ 1 ]"), std::string::npos);

    // The movie reports the alert gone: none is left.
    Call([&] {
        UiValue alert;
        ASSERT_TRUE(view->CreateObject(&alert, "", nullptr, 0));
        alert.SetMember("id", UiValue::String("200002_1"));
        SimpleRefDataHolder<UiValue> holder(alert);
        Post(Event_OnSocialAlertComplete(&holder));
    });
    std::string pending;
    EXPECT_FALSE(relay->PeekAlert(pending));
    EXPECT_EQ(Invoked("showSocialAlert").size(), 1u);

    // The feed screen shows the client's copy of the feed, which the alert
    // worker refreshes a second after each look for alerts.
    auto copyHoldsThePost = [&] {
        SocialFeedCache cache;
        social->GetCachedSocialFeed(cache);
        for (const FacebookPost& held : cache.feed) {
            if (held.id == "200002_1") return true;
        }
        return false;
    };
    ASSERT_TRUE(RunUntil(copyHoldsThePost, std::chrono::seconds(60)));

    // The social feed screen sends the same post.
    Post(Event_OnScreenChanged(80000));
    PostWithCallback<Event_OnGetSocialFeed>();
    ASSERT_EQ(Invoked("OnUpdateSocialFeed").size(), 1u);
    EXPECT_NE(Invoked("OnUpdateSocialFeed")[0].AsString().find("Movie night at mine"), std::string::npos);
    EXPECT_TRUE(Invoked("DisplayErrorScreen").empty());
}

}  // namespace
}  // namespace test
}  // namespace ZORVA
