// The start screen and the settings screens against stand-ins of the UI and
// the server connection: the movie's version check, the server search that
// never holds up a frame, the steps after it, and the password check of the
// deauthorise screen.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/bridge/Events.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/screens/Screen_Intro.h"
#include "frontend/screens/ScreenHost.h"
#include "frontend/screens/SettingsScreens.h"
#include "services/api/ZServiceApi.h"
#include "support/FrontEndTest.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

// The movie as the screens see it: its version and what it was told.
class MovieScript : public UIScriptInterface {
public:
    bool SetFullScreenBtnVisible() override { return true; }
    bool SetRestoreScreenBtnVisible() override { return true; }
    // Hands out the numbers of the version array, which a test may change before OnEnter. The
    // defaults 0, 99 and 14 are the version the intro screen expects, so tests that leave them
    // alone pass the check.
    bool GetUIVersion(int& major, int& minor, int& build) override {
        major = version[0];
        minor = version[1];
        build = version[2];
        return true;
    }
    bool DisplayError(const std::string& text, bool markShown, bool exit) override {
        // Folds the text and both flags into one string, so a single comparison covers the whole
        // call. With markShown true and exit false, "text" is recorded as "text [shown] [Close]".
        errors.push_back(text + (markShown ? " [shown]" : "") + (exit ? " [Exit]" : " [Close]"));
        return true;
    }
    bool NotifyUIReady() override {
        ++readyNotices;
        return true;
    }

    void NotifyConnectedToFacebook(UserData*, UserData*) override { calls.push_back("NotifyConnectedToFacebook"); }
    bool SendFacebookProfilePicture(UserData*, UserData*) override {
        calls.push_back("SendFacebookProfilePicture");
        return true;
    }
    void DeleteProfile(UserData*, UserData*) override { calls.push_back("DeleteProfile"); }
    bool ConfirmConnectedForEditProfilePage(bool connected) override {
        calls.push_back(std::string("ConfirmConnected:") + (connected ? "yes" : "no"));
        return true;
    }

    int version[3] = {0, 99, 14};
    std::vector<std::string> calls;
    std::vector<std::string> errors;
    int readyNotices = 0;
};

// A connection whose server is found at a chosen try.
class ScriptedApi : public ZServiceApi {
public:
    // Stops the clients while this class's overrides still exist. Once the base destructor runs,
    // virtual calls no longer reach them.
    ~ScriptedApi() override { StopClients(); }
    int ListServices(std::vector<std::string>&) override { return -1; }
    int NotImplemented(const ServiceRequest&, ServiceResponse&) override { return -999; }
    int CallService(const ServiceRequest&, ServiceResponse&) override { return -100; }
    bool Connect(int timeoutMs) override {
        // The try is recorded before the decision, so the list's size already counts it. With
        // foundAtTry = 7, six calls fail and the seventh and later ones succeed; with 0 the server
        // is not found at all.
        timeouts.push_back(timeoutMs);
        return foundAtTry > 0 && static_cast<int>(timeouts.size()) >= foundAtTry;
    }
    int foundAtTry = 0;
    std::vector<int> timeouts;
};

class ScreensContext : public test::TestContext {
public:
    ZServiceApi* GetServiceApi() override { return api; }
    // The fixture points this at its ScriptedApi. Tests set it to null to play a program without a
    // server connection.
    ZServiceApi* api = nullptr;
};

// Registers itself as the ScreenHost instance for as long as it lives, which is how the screens'
// requests reach the counters below. The destructor clears the instance again so that no pointer
// to a dead host stays behind. Two hosts at once would overwrite each other's registration.
class Host : public ScreenHost {
public:
    Host() { ScreenHost::SetInstance(this); }
    ~Host() override { ScreenHost::SetInstance(nullptr); }
    bool InitStage2() override {
        // Counted before the result is returned, so a failing second stage shows up in the count
        // too.
        ++stageTwo;
        return stageTwoResult;
    }
    void SetCurrentProfile(const UserProfile&) override {}
    SystemSettings GetSystemSettings(bool) override { return {}; }
    void SetSystemSettings(const SystemSettings&, bool) override {}
    void ShowBGVideo(bool show) override { shown.push_back(show); }

    int stageTwo = 0;
    bool stageTwoResult = true;
    std::vector<bool> shown;
};

class StartScreen : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterEventTypes();
        ASSERT_TRUE(config.Load("", true));
        // The context keeps plain pointers to fixture members, so it must not be used beyond the
        // fixture's life. Tests may still swap a pointer after SetUp, as those without a
        // connection do.
        context.config = &config;
        context.ui = &movieUi;
        context.api = &api;
    }

    // A UI whose script interface is the movie stand-in above.
    class MovieUI : public test::RecordingUI {
    public:
        explicit MovieUI(MovieScript& script) : script_(script) {}
        UIScriptInterface* GetScriptInterface() override { return &script_; }

    private:
        MovieScript& script_;
    };

    test::TempAppData home;
    ApplicationConfig config;
    MovieScript script;
    MovieUI movieUi{script};
    ScriptedApi api;
    ScreensContext context;
    Host host;
    test::LogCapture log;
};

// One movie version and the outcome expected from OnEnter. The error text is the form
// MovieScript::DisplayError records, with its suffixes, not the bare message.
struct VersionCase {
    const char* label;
    int major, minor, build;
    bool entered;
    const char* error;  // "" when no error screen shows
};

class VersionCheck : public StartScreen, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionCheck, DecidesWhetherTheStartGoesOn) {
    const VersionCase& c = GetParam();
    script.version[0] = c.major;
    script.version[1] = c.minor;
    script.version[2] = c.build;
    Screen_Intro intro;
    EXPECT_EQ(intro.OnEnter(), c.entered);
    if (*c.error == '\0') {
        EXPECT_TRUE(script.errors.empty());
        return;
    }
    ASSERT_EQ(script.errors.size(), 1u);
    EXPECT_EQ(script.errors[0], c.error);
    const std::string text = c.error;
    EXPECT_TRUE(log.Contains(text.substr(0, text.find(" ["))));
}

// The cases sit on both sides of the expected build. Build 13 is refused with an exit button,
// while build 15 gets a notice that can be closed and the start goes on. The labels become test
// names, so they must stay unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionCheck,
    ::testing::Values(
        VersionCase{"Expected", 0, 99, 14, true, ""},
        VersionCase{"OneBuildOlder", 0, 99, 13, false,
                    "Wrong version of UI, expected: 0.99:14 but got: 0.99:13 [Exit]"},
        VersionCase{"OneZero", 1, 0, 0, false, "Wrong version of UI, expected: 0.99:14 but got: 1.0:0 [Exit]"},
        VersionCase{"OneBuildNewer", 0, 99, 15, true,
                    "UI version newer than expected, expected: 0.99:14 but got: 0.99:15 [shown] [Close]"}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.label); });

TEST_F(StartScreen, SeeksTheServerOnceASecondWithoutHoldingUpFrames) {
    api.foundAtTry = 7;
    Screen_Intro intro;
    ASSERT_TRUE(intro.OnEnter());
    // Frames every 100 ms of frame time: one try a second, each bounded.
    uint64_t now = 5000;
    // These 55 frames cover the times 5000 to 10400. Tries fall at 5000, 6000 and so on up to
    // 10000, which makes six, one short of the try that succeeds.
    for (int frame = 0; frame < 55; ++frame, now += 100) intro.Update(now, 100);
    EXPECT_EQ(api.timeouts.size(), 6u);
    EXPECT_EQ(log.Count("Trying to find ZService ..."), 6);
    EXPECT_EQ(log.Count("ZService NOT found"), 1);
    EXPECT_FALSE(intro.ServerFound());
    for (int timeout : api.timeouts) EXPECT_EQ(timeout, Screen_Intro::kConnectTimeoutMs);

    // Ten more frames cover 10500 to 11400. The one at 11000 makes the seventh try and finds the
    // server, and the frames after it must not try again.
    for (int frame = 0; frame < 10; ++frame, now += 100) intro.Update(now, 100);
    EXPECT_TRUE(intro.ServerFound());
    EXPECT_EQ(log.Count("ZService found"), 1);
    EXPECT_EQ(api.timeouts.size(), 7u);

    // Then, a step a frame: the stored account (none here), the second
    // stage, the notice that the program is ready, and nothing more.
    for (int frame = 0; frame < 5; ++frame, now += 16) intro.Update(now, 16);
    // Five frames are more than the remaining steps need, so a count of one also shows that a
    // finished step is not repeated.
    EXPECT_EQ(host.stageTwo, 1);
    EXPECT_EQ(script.readyNotices, 1);
    EXPECT_EQ(api.timeouts.size(), 7u);

    intro.OnExit();
    // Compares the whole record: the background video is asked for once, with true, and no other
    // request was made between OnEnter and OnExit.
    EXPECT_EQ(host.shown, std::vector<bool>{true});
}

TEST_F(StartScreen, FailedSecondStageSendsNoReadyNotice) {
    api.foundAtTry = 1;
    host.stageTwoResult = false;
    Screen_Intro intro;
    // The first frame finds the server, and the other nine leave ample time to repeat the failed
    // stage or send the notice. Neither may happen.
    for (uint64_t now = 1000; now < 2000; now += 100) intro.Update(now, 100);
    EXPECT_EQ(host.stageTwo, 1);
    EXPECT_EQ(script.readyNotices, 0);
    EXPECT_EQ(log.Count("Initialization stage 2 of ZORVA failed."), 1);
}

TEST_F(StartScreen, WithoutAConnectionTheServerIsNeverFound) {
    context.api = nullptr;
    Screen_Intro intro;
    // Frames run from 1000 to 11750 in steps of 250, so tries fall at 1000, 2000 and on to 11000,
    // eleven in all. The missing connection counts as a failed try and must not crash the screen.
    for (uint64_t now = 1000; now < 12000; now += 250) intro.Update(now, 250);
    EXPECT_EQ(log.Count("Trying to find ZService ..."), 11);
    EXPECT_EQ(log.Count("ZService NOT found"), 2);
    EXPECT_EQ(host.stageTwo, 0);
}

// The event is a function that makes it, since the case table copies its values and a unique_ptr
// cannot be copied.
struct ProfileEventCase {
    const char* label;
    std::function<std::unique_ptr<Event>()> event;
    bool handled;
    std::vector<std::string> calls;
    const char* line;  // "" when none
};

class ProfileScreen : public StartScreen, public ::testing::WithParamInterface<ProfileEventCase> {};

TEST_P(ProfileScreen, AnswersItsEvents) {
    const ProfileEventCase& c = GetParam();
    Screen_SettingEditProfile screen;
    EXPECT_TRUE(log.Contains("Screen_SettingEditProfile"));
    std::unique_ptr<Event> event = c.event();
    EXPECT_EQ(screen.OnEvent(*event), c.handled);
    // The whole list is compared, so the order of the movie calls matters and an extra call fails
    // the test.
    EXPECT_EQ(script.calls, c.calls);
    if (*c.line != '\0') {
        EXPECT_TRUE(log.Contains(c.line));
    }
}

// Being handled is separate from having an effect: the rename is only logged and button 0 makes no
// movie call, yet both return true. Button 2 asks the movie to confirm with "no" here. An event
// meant for another screen returns false.
INSTANTIATE_TEST_SUITE_P(
    Events, ProfileScreen,
    ::testing::Values(
        ProfileEventCase{"ScreenInit", [] { return std::make_unique<Event_OnEditPorfileScreenInit>(nullptr, nullptr); },
                         true, {"NotifyConnectedToFacebook", "SendFacebookProfilePicture"}, ""},
        ProfileEventCase{"Delete", [] { return std::make_unique<Event_OnDeleteProfile>(nullptr, nullptr); }, true,
                         {"DeleteProfile"}, ""},
        ProfileEventCase{"Rename", [] { return std::make_unique<Event_OnChangeProfileName>("New"); }, true, {},
                         "Received Event_OnChangeProfileName - NOT YET IMPLEMENTED"},
        ProfileEventCase{"CloseButton", [] { return std::make_unique<Event_OnErrorScreenButtonPressed>(0); }, true, {},
                         ""},
        ProfileEventCase{"FacebookCheckButton", [] { return std::make_unique<Event_OnErrorScreenButtonPressed>(2); },
                         true, {"ConfirmConnected:no"}, ""},
        ProfileEventCase{"OtherEvent", [] { return std::make_unique<Event_OnCreateProfile>("x"); }, false, {}, ""}),
    [](const ::testing::TestParamInfo<ProfileEventCase>& info) { return std::string(info.param.label); });

TEST_F(StartScreen, AccountPagesNeedAServiceClient) {
    context.api = nullptr;
    Screen_SettingAccountManagement screen;
    Event_OnEditAccountDetails account;
    Event_OnEditBillingDetails billing;
    Event_OnCreateProfile other("x");
    // Without a connection the screen still claims its two events and must get through them
    // without using the null pointer. The event it does not know is left to others.
    EXPECT_TRUE(screen.OnEvent(account));
    EXPECT_TRUE(screen.OnEvent(billing));
    EXPECT_FALSE(screen.OnEvent(other));
}

TEST(PasswordCheck, ComparesWholePasswords) {
    EXPECT_TRUE(SamePassword("s3cret", "s3cret"));
    EXPECT_TRUE(SamePassword("", ""));
    EXPECT_FALSE(SamePassword("s3cret", "s3cre"));
    EXPECT_FALSE(SamePassword("s3cret", "s3cret "));
    EXPECT_FALSE(SamePassword("s3cret", "S3cret"));
    EXPECT_FALSE(SamePassword("", "x"));
    // The explicit length keeps the zero byte inside the strings. A comparison that stopped at
    // that byte would see "a" twice and wrongly call them equal.
    EXPECT_FALSE(SamePassword(std::string("a\0b", 3), std::string("a\0c", 3)));
}

}  // namespace
}  // namespace ZORVA
