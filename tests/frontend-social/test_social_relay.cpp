// The social alert relay between the social client's alert worker and the UI
// thread, with the real worker, HTTP API and Social service: which alerts are
// kept, what a frame pump announces, taking alerts one at a time, a screen
// that takes the alert while the pump announces it, a slow server on the
// worker's side, profile changes and stopping during a batch.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontend/bridge/Events.h"
#include "frontend/common/UIScriptInterface.h"
#include "frontend/social/SocialUtils.h"
#include "SocialStack.h"

using namespace ZORVA;
using namespace ZORVA::test;
using namespace std::chrono_literals;

namespace {

// The relay is built with this interval and hands it on to the social service. The stop test
// sleeps three of them, 600 ms, to show that no poll follows.
constexpr int kIntervalMs = 200;

// secondsAgo counts back from now, so 20 * 60 is a post twenty minutes old. Created and updated
// time are set alike, so the post has one age whichever of the two is read.
FacebookPost PostAt(const std::string& id, const std::string& author, const std::string& authorId, int secondsAgo) {
    FacebookPost post = Post(id, "Post " + id, author, authorId);
    post.created_time = post.updated_time = GraphTime(secondsAgo);
    return post;
}

// An empty commentId makes the alert one about the post itself, and the relay then announces it
// under the post id. Otherwise the comment id is announced: "200002_7" with "200002_7_2" comes out
// as "200002_7_2".
SocialAlert Alert(const std::string& postId, const std::string& commentId, int secondsAgo) {
    SocialAlert alert;
    alert.post_id = postId;
    alert.comment_id = commentId;
    alert.created_time = GraphTime(secondsAgo);
    return alert;
}

// The UI side of the relay: what it is told to show and count.
class RecordingScript : public UIScriptInterface {
public:
    bool SetFullScreenBtnVisible() override { return true; }
    bool SetRestoreScreenBtnVisible() override { return true; }
    void ShowSocialAlert(const std::string& id) override {
        // One test pumps on a second thread, so writers and readers share this lock. The readers
        // return copies, which stay valid after the unlock.
        std::lock_guard<std::mutex> guard(mutex);
        shown.push_back(id);
    }
    void UpdateSocialNotifications(unsigned count) override {
        std::lock_guard<std::mutex> guard(mutex);
        counts.push_back(count);
    }
    std::vector<std::string> Shown() {
        std::lock_guard<std::mutex> guard(mutex);
        return shown;
    }
    std::vector<unsigned> Counts() {
        std::lock_guard<std::mutex> guard(mutex);
        return counts;
    }

private:
    std::mutex mutex;
    std::vector<std::string> shown;
    std::vector<unsigned> counts;
};

int ThreadCount() {
    int count = 0;
    // Linux lists each thread of the process as an entry of this directory. Names starting with a
    // dot are the directory links, and the count is 0 if the directory cannot be opened.
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(tasks)) {
            if (entry->d_name[0] != '.') ++count;
        }
        ::closedir(tasks);
    }
    return count;
}

class RelayTest : public ::testing::Test {
public:
    void SetUp() override {
        RegisterEventTypes();
        ASSERT_TRUE(stack.Start());
        context.api = stack.api.get();
        context.ui = &ui;
        context.onEvent = [this](Event& event) {
            // The type check must come before the cast below, which does no checking of its own.
            // Other events are reported as not handled and leave the list alone.
            if (event.GetType() != Event_OnReceiveSocialAlert::TypeId) return false;
            announced.push_back(static_cast<Event_OnReceiveSocialAlert&>(event).alertId);
            return true;
        };
        FrontEndContext::SetInstance(&context);
        social = stack.api->GetSocialServiceApi();
        ASSERT_TRUE(social->SetCurrentProfile(ConnectedProfile(3)));
        ASSERT_TRUE(relay.Init(stack.api));
    }
    void TearDown() override {
        // The worker has to be stopped while the context is still set, since the context goes away
        // with the next line.
        relay.Stop();
        FrontEndContext::SetInstance(nullptr);
    }

    // A batch handed over exactly as the worker hands it (the worker stopped).
    void Deliver(const std::vector<SocialAlert>& alerts) {
        // A start followed by a reset leaves the service with the relay's callback and user value
        // but no running worker, so the batch arrives on the calling thread. Alerts already
        // pending survive the reset; the test with old alerts relies on that.
        relay.StartAlerts();
        relay.ResetAlerts();
        social->GetAlertCallback()(alerts, social->GetAlertUserValue());
    }
    // Pumps frames until the relay announces something.
    bool PumpUntilAnnounced(std::chrono::milliseconds limit = 60s) {
        return WaitUntil(
            [this] {
                // Announcing happens inside Pump on this thread, so the list needs no lock. It is
                // not cleared first: an announcement made earlier ends the wait after one pump.
                relay.Pump();
                return !announced.empty();
            },
            limit);
    }

    SocialStack stack;
    TestContext context;
    RecordingScript script;
    ScriptOnlyUI ui{&script};
    SocialUtils relay{kIntervalMs};
    SocialServiceApi* social = nullptr;
    std::vector<std::string> announced;
};

// Of the three posts, the one twenty minutes old is dropped for its age and the one by kMe for its
// author. The 60-second post and the 30-second comment on it remain, hence the count of 2.
TEST_F(RelayTest, WorkerBatchKeepsRecentActivityOfOthersUnderCommentIds) {
    FacebookPost fresh = PostAt("200002_2", "Bob Ray", "200002", 60);
    FacebookComment reply = Comment("200002_2_5", "Me too", "Cat Kim", "300003");
    reply.created_time = GraphTime(30);
    fresh.comments = {reply};
    stack.ServerFeed({PostAt("200002_1", "Bob Ray", "200002", 20 * 60), fresh,
                      PostAt("100001_3", "Ann Lee", StandInGraphApi::kMe, 45)});
    relay.StartAlerts();
    ASSERT_TRUE(PumpUntilAnnounced());
    EXPECT_EQ(relay.GetAlertInterval(), kIntervalMs);
    EXPECT_EQ(script.Counts(), std::vector<unsigned>{2});

    std::vector<std::string> taken;
    std::string id;
    while (relay.NextAlert(id)) taken.push_back(id);
    ASSERT_EQ(taken.size(), 2u);
    // The pump announces the front alert without removing it, so the first one taken must be the
    // one announced. The order of the two is not laid down, so the checks below search for each
    // id.
    EXPECT_EQ(announced[0], taken[0]);
    EXPECT_NE(std::find(taken.begin(), taken.end(), "200002_2"), taken.end());
    EXPECT_NE(std::find(taken.begin(), taken.end(), "200002_2_5"), taken.end());
    EXPECT_EQ(script.Shown(), taken);
}

TEST_F(RelayTest, ABatchOfOldAlertsAnnouncesThePendingOneWithoutACount) {
    Deliver({Alert("200002_7", "", 5)});
    relay.Pump();
    EXPECT_EQ(announced, std::vector<std::string>{"200002_7"});
    EXPECT_EQ(script.Counts(), std::vector<unsigned>{1});

    // Both alerts, 11 and 30 minutes old, are dropped. The batch still makes the next pump
    // announce the pending "200002_7" again, but the count is not sent a second time; a further
    // pump without a new batch announces nothing.
    Deliver({Alert("200002_8", "", 11 * 60), Alert("200002_8", "200002_8_1", 30 * 60)});
    relay.Pump();
    EXPECT_EQ(announced, (std::vector<std::string>{"200002_7", "200002_7"}));
    EXPECT_EQ(script.Counts(), std::vector<unsigned>{1});
    relay.Pump();  // nothing new
    EXPECT_EQ(announced.size(), 2u);

    std::string id;
    EXPECT_TRUE(relay.NextAlert(id));
    EXPECT_EQ(id, "200002_7");
    EXPECT_FALSE(relay.NextAlert(id));
    EXPECT_EQ(script.Shown(), std::vector<std::string>{"200002_7"});
}

TEST_F(RelayTest, NextAlertOnAnEmptyListShowsNothing) {
    std::string id = "unchanged";
    EXPECT_FALSE(relay.NextAlert(id));
    EXPECT_EQ(id, "unchanged");
    EXPECT_FALSE(relay.PeekAlert(id));
    relay.Pump();
    EXPECT_TRUE(script.Shown().empty());
    EXPECT_TRUE(script.Counts().empty());
    EXPECT_TRUE(announced.empty());
}

TEST_F(RelayTest, AScreenTakesTheAlertWhileThePumpAnnouncesIt) {
    Deliver({Alert("200002_7", "", 5), Alert("200002_7", "200002_7_2", 4)});
    std::vector<std::string> taken;
    // This handler replaces the fixture's and calls back into the relay from within Pump. If the
    // relay kept a plain mutex locked while sending the event, NextAlert would wait for ever on
    // the thread that holds it.
    context.onEvent = [&](Event& event) {
        std::string id;
        if (relay.NextAlert(id)) taken.push_back(id);
        return event.GetType() == Event_OnReceiveSocialAlert::TypeId;
    };
    std::promise<void> pumped;
    std::future<void> done = pumped.get_future();
    std::thread frame([&] {
        relay.Pump();
        pumped.set_value();
    });
    if (done.wait_for(5s) != std::future_status::ready) {
        ADD_FAILURE() << "the pump did not return: the relay waits for itself";
        // std::_Exit need not flush the streams, so the failure text is pushed out first.
        // Returning instead would destroy a joinable std::thread, which ends in std::terminate.
        std::fflush(nullptr);
        std::_Exit(1);  // the frame thread cannot be joined
    }
    frame.join();
    EXPECT_EQ(taken, std::vector<std::string>{"200002_7"});
    EXPECT_EQ(script.Shown(), std::vector<std::string>{"200002_7"});
    // The count covers the whole batch of two although one alert is taken during the same pump;
    // the other stays pending.
    EXPECT_EQ(script.Counts(), std::vector<unsigned>{2});
    std::string next;
    EXPECT_TRUE(relay.PeekAlert(next));
    EXPECT_EQ(next, "200002_7_2");
}

TEST_F(RelayTest, ASlowServerOnTheWorkerSideDoesNotHoldUpTheFrame) {
    // The worker's request is held until the frame's work has returned: a
    // frame that waited for the worker would never return.
    stack.api->Hold("Social/GetFacebookPost");
    stack.ServerFeed({PostAt("200002_4", "Bob Ray", "200002", 20)});
    relay.StartAlerts();
    // A delayed request shows that the worker is in the middle of filtering, so the pump below
    // really runs beside a busy worker.
    ASSERT_TRUE(WaitUntil([&] { return stack.api->Delayed() > 0; }, 30s));
    relay.Pump();
    std::string id;
    // The result does not matter here. What counts is that the call returns while the request is
    // held.
    relay.NextAlert(id);
    EXPECT_EQ(stack.api->DelayedDone(), 0);  // the batch was still being filtered
    stack.api->Release();
    ASSERT_TRUE(PumpUntilAnnounced());
    EXPECT_EQ(announced[0], "200002_4");
}

TEST_F(RelayTest, AProfileChangeLeavesOneWorkerRunning) {
    relay.StartAlerts();
    ASSERT_TRUE(social->IsAlertRunning());
    const int withOneWorker = ThreadCount();
    // Each round switches the profile and restarts the alerts. If the three old workers stayed
    // behind, the count would settle at withOneWorker + 3.
    for (int profile : {4, 5, 6}) {
        UserProfile next = ConnectedProfile(profile);
        ASSERT_TRUE(social->SetCurrentProfile(next));
        relay.ResetAlerts();
        relay.StartAlerts();
        EXPECT_TRUE(social->IsAlertRunning());
        EXPECT_EQ(social->GetAlertInterval(), kIntervalMs);
    }
    // The old workers were joined; other threads of the process may come and go.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == withOneWorker; }, 60s))
        << ThreadCount() << " threads, " << withOneWorker << " with one worker";
}

TEST_F(RelayTest, StopDuringABatchWaitsForItAndNoBatchFollows) {
    // A timed delay is needed here, not Hold: Stop waits on this thread for the worker, so a
    // request held until Release would never come to an end.
    stack.api->SetDelay("Social/GetFacebookPost", 500ms);
    stack.ServerFeed({PostAt("200002_6", "Bob Ray", "200002", 20)});
    relay.StartAlerts();
    ASSERT_TRUE(WaitUntil([&] { return stack.api->Delayed() > 0; }, 60s));
    relay.Stop();
    // Equal numbers mean that no request was still under way when Stop returned.
    EXPECT_EQ(stack.api->DelayedDone(), stack.api->Delayed());
    EXPECT_FALSE(social->IsAlertRunning());
    std::string id;
    EXPECT_TRUE(relay.PeekAlert(id));  // the batch under way was finished
    EXPECT_EQ(id, "200002_6");

    const int polls = stack.api->Count("Social/GetFacebookSocialAlert");
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kIntervalMs));  // three intervals without a worker
    EXPECT_EQ(stack.api->Count("Social/GetFacebookSocialAlert"), polls);
    relay.StartAlerts();  // forgotten API: nothing starts
    EXPECT_FALSE(social->IsAlertRunning());
}

}  // namespace
