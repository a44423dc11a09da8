// The front-end library's start and its application-wide handlers, end to
// end: the real media server started when missing and found while frames go
// on, the stored account signed in (an old scrambled password sealed again),
// a refused password offered again, sign-in, profiles, system settings,
// deauthorising, closing, an older movie, a second initialisation, and the
// movie's debug text on the screen.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "SecretStore.h"
#include "Utils.h"
#include "services/api/AccountServiceApi.h"
#include "services/api/ZServiceApi.h"
#include "frontend-app/FrontEndFlow.h"
#include "frontend/bridge/MetadataManagerSF.h"
#include "frontend/common/SystemUtils.h"
#include "frontend/console/CommandProcessor.h"
#include "frontend/console/DebugConsole.h"
#include "frontend/ui/TextManager.h"
#include "frontend/window/Renderer_GL_Win.h"
#include "platform/LogonEntries.h"

namespace ZORVA {
namespace test {
namespace {

std::string ArgsOf(const JsonObject& entry) {
    JsonValue args;
    entry.GetValue("args", args);
    return args.AsString();
}

class FrontEnd : public FrontEndFlow {
protected:
    void TearDown() override {
        library.Shutdown();
        if (server) home.StopServing(*server);
        server.reset();
        FrontEndFlow::TearDown();
    }
    void StartServer() {
        server = home.StartServing("server");
        ASSERT_TRUE(server);
    }
    std::unique_ptr<MediaServerProcess> server;
};

TEST_F(FrontEnd, StartsTheServerWhileFramesGoOnAndSignsTheStoredAccountIn) {
    ASSERT_FALSE(ProcessList::IsServerRunning());
    // The password as older versions kept it.
    WriteFrontEndConfig([](ApplicationConfig& config) {
        JsonObject entry;
        entry.SetString("UserName", kFlowUser);
        entry.SetString("Password", ScrambleString(kFlowPassword));
        entry.SetArray("Profiles", JsonArray());
        config.Accounts.Append(entry);
        config.CurrentAccount = kFlowUser;
    });
    // No server program at first: the search goes on while frames come.
    const std::string program = BinaryDir() + "/ZMediaServer";
    app.SetServerProgram(home.Home() + "/not-yet");
    ASSERT_TRUE(Start());
    // The held system settings are the configuration's from the start, but
    // start on login reads as the desktop has it: nothing set up yet, so off
    // (the stored value defaults to on).
    const SystemSettings held = extender.GetSystemSettings(false);
    EXPECT_FALSE(held.startOnLogin);
    EXPECT_FALSE(held.startFullScreen);
    EXPECT_TRUE(held.showBackgroundVideo);
    // Saving another system setting sets up no start at logon nobody asked for.
    const std::string autostart = LogonEntries::Folder() + "/ZORVA.desktop";
    extender.ToggleBGVideo();
    EXPECT_FALSE(IsValidFile(autostart));
    EXPECT_FALSE(SavedConfig().BootOnStartup);
    extender.ToggleBGVideo();
    EXPECT_TRUE(SavedConfig().ShowBGVideo);
    EXPECT_TRUE(Logged("Process [ZMediaServer] not running. Attempting to restart."));
    EXPECT_TRUE(Logged("Process restart FAILED"));
    ASSERT_TRUE(RunUntil([&] { return console.Count("Trying to find ZService ...") >= 3; }));
    EXPECT_FALSE(Logged("ZService found"));
    // Waiting out a whole probe (five tries) on the frame loop would hold it
    // up: each try has a frame of its own, however slow the frames are.
    EXPECT_GE(frames, console.Count("Trying to find ZService ..."));

    // The server check of the application starts it; the next try finds it.
    app.SetServerProgram(program);
    WinApplication::RestartProcessIfNotRunning(kServerProgramName, program);
    EXPECT_TRUE(Logged("Process restart OK: " + program));
    ASSERT_TRUE(RunUntil([&] { return Logged("ZService found"); }));

    ASSERT_TRUE(RunUntilReady());
    EXPECT_TRUE(Logged("Login user 'dora' successfully"));
    EXPECT_EQ(ModelMember("isSignedIn"), "true");
    EXPECT_EQ(Invoked("setProfiles").size(), 1u);
    EXPECT_EQ(Invoked("onZorvaReady").size(), 1u);
    EXPECT_FALSE(Logged("Initialization stage 2 of ZORVA failed."));
    // Sent from the server request worker, not the frame loop.
    EXPECT_TRUE(RunUntil([&] { return Logged("Resuming ZMS."); }));

    // Sealed now that the password is known to be right.
    std::string stored;
    ASSERT_TRUE(SavedAccount().GetString("Password", stored));
    EXPECT_TRUE(SecretStore::IsSealed(stored)) << stored;
    std::string user, password;
    EXPECT_TRUE(SavedConfig().GetCurrentCredentials(user, password));
    EXPECT_EQ(password, kFlowPassword);
    EXPECT_EQ(ReadFile(ApplicationConfig::DefaultPath()).find(kFlowPassword), std::string::npos);
}

// The stored account does not sign in at start: the box says whether the
// service refused the password or did not answer, and Retry signs in again.
struct StoredLoginCase {
    const char* label;
    bool refused;  // the service answers "error"; else it fails with status 500
    const char* text;
    bool silent = false;  // the service takes the request and never answers
};

class FrontEndStoredLogin : public FrontEnd, public ::testing::WithParamInterface<StoredLoginCase> {};

TEST_P(FrontEndStoredLogin, FailureSaysWhichAndRetrySignsInAgain) {
    const StoredLoginCase& c = GetParam();
    StartServer();
    WriteFrontEndConfig([](ApplicationConfig& config) {
        config.CurrentAccount = kFlowUser;
        config.StoreCredentials(kFlowUser, kFlowPassword);
    });
    if (c.refused) {
        online.Script("getToken", {OnlineApiReply{200, R"({"status":"error","error":"Wrong password"})"}});
    } else {
        online.SetFailure("getToken", c.silent ? StandInOnlineApi::Failure::kStall : StandInOnlineApi::Failure::kHttp500);
    }
    ASSERT_TRUE(Start());
    if (c.silent) {
        // The sign-in waits on the request worker: frames go on past the
        // moment the request reached the service, until it gives up.
        ASSERT_TRUE(RunUntil([&] { return online.CallCount("getToken") >= 1; }));
        EXPECT_TRUE(Invoked("DisplayErrorScreen").empty());
        const int before = frames;
        ASSERT_TRUE(RunUntil([&] { return !Invoked("DisplayErrorScreen").empty(); }));
        EXPECT_GT(frames, before);
        online.ReleaseStalled();
    }
    ASSERT_TRUE(RunUntil([&] { return !Invoked("DisplayErrorScreen").empty(); }));
    EXPECT_TRUE(Logged("Cannot login user 'dora'"));
    const JsonObject shown = Invoked("DisplayErrorScreen").front();
    JsonValue args;
    ASSERT_TRUE(shown.GetValue("args", args));
    const std::string text = args.AsString();
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_NE(text.find("Retry"), std::string::npos) << text;
    EXPECT_NE(text.find("Exit"), std::string::npos) << text;

    // The screen holds the start up until the movie says it is gone.
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_TRUE(Invoked("onZorvaReady").empty());
    EXPECT_EQ(Invoked("DisplayErrorScreen").size(), 1u);

    online.SetFailure("getToken", StandInOnlineApi::Failure::kNone);
    Call([&] { Post(Event_OnErrorScreenButtonPressed(0)); });
    Call([&] { Post(Event_OnErrorDismissed()); });
    ASSERT_TRUE(RunUntilReady());
    EXPECT_TRUE(Logged("Login user 'dora' successfully"));
    EXPECT_EQ(ModelMember("isSignedIn"), "true");
    EXPECT_EQ(Invoked("onZorvaReady").size(), 1u);
    EXPECT_TRUE(app.IsRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrontEndStoredLogin,
    ::testing::Values(StoredLoginCase{"Refused", true, "Cannot log in. Please ensure your username and password are correct."},
                      StoredLoginCase{"NoAnswer", false, "Cannot log in: the online service did not answer."},
                      StoredLoginCase{"Silent", false, "Cannot log in: the online service did not answer.", true}),
    [](const ::testing::TestParamInfo<StoredLoginCase>& info) { return std::string(info.param.label); });

// The server the front-end starts cannot listen (another program holds its
// port): the start screen says so with the server's own reason instead of
// probing on, and Retry starts it again once the port is free.
TEST_F(FrontEnd, ServerThatEndsAtItsStartIsShownWithItsReasonAndRetried) {
    const int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(blocker, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(home.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(blocker, 4), 0);
    WriteFrontEndConfig();
    ASSERT_TRUE(Start());
    const bool shown = RunUntil([&] { return !Invoked("DisplayErrorScreen").empty(); }, std::chrono::seconds(120));
    ::close(blocker);
    ASSERT_TRUE(shown);
    const std::string text = ArgsOf(Invoked("DisplayErrorScreen").front());
    EXPECT_NE(text.find("The media server could not start (exit status 1: "), std::string::npos) << text;
    EXPECT_NE(text.find("Cannot listen on 127.0.0.1:" + std::to_string(home.Port())), std::string::npos) << text;
    EXPECT_NE(text.find("Retry"), std::string::npos) << text;
    EXPECT_FALSE(Logged("ZService found"));
    // No more probing while the screen is up.
    const int tries = console.Count("Trying to find ZService ...");
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(console.Count("Trying to find ZService ..."), tries);
    EXPECT_EQ(Invoked("DisplayErrorScreen").size(), 1u);

    Call([&] { Post(Event_OnErrorScreenButtonPressed(0)); });
    Call([&] { Post(Event_OnErrorDismissed()); });
    ASSERT_TRUE(RunUntil([&] { return Logged("ZService found"); }, std::chrono::seconds(120)));
    ASSERT_TRUE(RunUntilReady());
    EXPECT_EQ(Invoked("DisplayErrorScreen").size(), 1u);
}

TEST_F(FrontEnd, SignInProfilesSettingsDeauthoriseAndClose) {
    StartServer();
    WriteFrontEndConfig();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntilReady());
    EXPECT_EQ(ModelMember("isSignedIn"), "<unset>");
    EXPECT_EQ(CallForBool([&] { Post(Event_OnGetProfiles(nullptr)); }), 0);
    EXPECT_TRUE(Logged("Trying to retrieve profiles without being logged in!"));

    // Run by a host, not the launcher.
    EXPECT_FALSE(extender.IsMainProgram());

    // Events of the whole application, handled by the main object.
    EXPECT_TRUE(Post(Event_OnOnlineRequest("store")));
    EXPECT_TRUE(Logged("OnlineRequests not yet implemented!"));
    EXPECT_TRUE(Post(Event_OnDisconnectFromFacebook("42abc")));
    EXPECT_TRUE(Logged("Trying to disconnect from facebook, with profile id: 42"));
    EXPECT_EQ(CallForBool([&] { Post(Event_OnRestoreScreen()); }), 1);
    EXPECT_NE(CallForBool([&] { Post(Event_OnFullScreen()); }), -1);
    // The start screen handles nothing of this; the machine says so.
    EXPECT_FALSE(Post(Event_OnEditAccountDetails()));

    // Sign-in: a wrong password is refused, the right one stored sealed.
    Post(Event_OnScreenChanged(10002));
    EXPECT_EQ(SignIn(kFlowUser, "not-it"), Finished(false, true));
    EXPECT_TRUE(Logged("cannot login user 'dora'"));
    // A wrong password is the sign-in screen's own message; a service that
    // does not answer is said in a box, not blamed on the password.
    EXPECT_TRUE(Invoked("DisplayErrorScreen").empty());
    online.SetFailure("getToken", StandInOnlineApi::Failure::kHttp500);
    EXPECT_EQ(SignIn(kFlowUser, kFlowPassword), Finished(false, false));
    ASSERT_EQ(Invoked("DisplayErrorScreen").size(), 1u);
    EXPECT_NE(ArgsOf(Invoked("DisplayErrorScreen").front()).find("the online service did not answer"), std::string::npos);
    online.SetFailure("getToken", StandInOnlineApi::Failure::kNone);
    EXPECT_EQ(SignIn(kFlowUser, kFlowPassword), Finished(true, false));
    EXPECT_TRUE(Logged("login user 'dora' successfully"));
    EXPECT_EQ(ModelMember("isSignedIn"), "true");
    EXPECT_EQ(SavedConfig().CurrentAccount, kFlowUser);
    std::string stored;
    ASSERT_TRUE(SavedAccount().GetString("Password", stored));
    EXPECT_EQ(stored.rfind("zs1:", 0), 0u) << stored;
    struct stat info {};
    ASSERT_EQ(::stat(ApplicationConfig::DefaultPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFile(ApplicationConfig::DefaultPath()).find(kFlowPassword), std::string::npos);

    // A new profile: refused by the service, then made and current.
    Post(Event_OnScreenChanged(10004));
    online.SetFailure("createProfile", StandInOnlineApi::Failure::kHttp500);
    EXPECT_EQ(CallForString([&] { Post(Event_OnCreateProfile("Kids")); }), "-1");
    EXPECT_TRUE(Logged("Cannot create profile: Kids"));
    online.SetFailure("createProfile", StandInOnlineApi::Failure::kNone);
    const size_t profileLists = Invoked("setProfiles").size();
    const std::string id = CallForString([&] { Post(Event_OnCreateProfile("Kids")); });
    ASSERT_GT(std::atoi(id.c_str()), 0) << id;
    EXPECT_EQ(std::to_string(extender.GetCurrentProfileId()), id);
    EXPECT_EQ(extender.GetCurrentProfile().name, "Kids");
    EXPECT_EQ(Invoked("setProfiles").size(), profileLists + 1);
    UserProfile found;
    EXPECT_TRUE(extender.FindProfile(std::atoi(id.c_str()), found));
    EXPECT_EQ(found.name, "Kids");
    EXPECT_FALSE(extender.FindProfile(std::atoi(id.c_str()) + 1000, found));
    // The profile's Facebook data is logged without its credential.
    const std::string token = online.ProfileAccessToken(std::atoi(id.c_str()));
    ASSERT_FALSE(token.empty());
    EXPECT_TRUE(Logged("currProfile.fb_profile: "));
    EXPECT_TRUE(Logged("<hidden>"));
    EXPECT_EQ(console.Count(token), 0);
    // Choosing the current profile again changes nothing; another one
    // becomes current.
    Post(Event_OnChooseProfile(id + " (Kids)", "Kids"));
    EXPECT_EQ(console.Count("currProfile.fb_profile: "), 1);
    const std::string other = CallForString([&] { Post(Event_OnCreateProfile("Grown-ups")); });
    ASSERT_GT(std::atoi(other.c_str()), 0) << other;
    Post(Event_OnChooseProfile(id, "Kids"));
    EXPECT_EQ(extender.GetCurrentProfile().name, "Kids");
    EXPECT_EQ(console.Count("currProfile.fb_profile: "), 3);
    UserProfile current;
    ASSERT_TRUE(extender.GetServiceApi()->GetAccountServiceApi()->GetCurrentProfile(current));
    EXPECT_EQ(current.name, "Kids");

    // The profile list for the movie's callback object.
    const size_t added = Invoked("addProfilesFromZService").size();
    EXPECT_EQ(CallForBool([&] {
                  UiValue callback;
                  ASSERT_TRUE(view->GetVariable("callback", &callback));
                  SimpleRefDataHolder<UiValue> holder(callback);
                  Post(Event_OnGetProfiles(&holder));
              }),
              1);
    EXPECT_EQ(Invoked("addProfilesFromZService").size(), added + 1);

    // System settings, and the console's background video switch.
    Post(Event_OnScreenChanged(90003));
    SystemSettings settings;
    settings.startOnLogin = false;
    settings.startFullScreen = true;
    settings.showBackgroundVideo = false;
    EXPECT_TRUE(Post(Event_OnSystemSettingsChanged(settings)));
    EXPECT_FALSE(SavedConfig().BootOnStartup);
    EXPECT_TRUE(SavedConfig().AlwaysFullscreen);
    EXPECT_FALSE(SavedConfig().ShowBGVideo);
    Call([&] {
        UiValue callback;
        ASSERT_TRUE(view->GetVariable("callback", &callback));
        SimpleRefDataHolder<UiValue> holder(callback);
        Post(Event_OnGetSystemSettings(&holder));
    });
    ASSERT_EQ(Invoked("onGetSystemSettings").size(), 1u);
    extender.ToggleBGVideo();
    EXPECT_TRUE(SavedConfig().ShowBGVideo);
    extender.ToggleBGVideo();
    EXPECT_FALSE(SavedConfig().ShowBGVideo);

    // Start on login reaches the desktop's logon entries, and leaves them again.
    const std::string entry = LogonEntries::Folder() + "/ZORVA.desktop";
    EXPECT_EQ(entry.rfind(home.Home(), 0), 0u) << entry;
    EXPECT_FALSE(IsValidFile(entry));
    settings.startOnLogin = true;
    EXPECT_TRUE(Post(Event_OnSystemSettingsChanged(settings)));
    EXPECT_TRUE(SavedConfig().BootOnStartup);
    std::string launcher;
    EXPECT_TRUE(RegistryReadString(kUserRunKey, "ZORVA", launcher));
    EXPECT_EQ(launcher, "/opt/zorva/ZORVA");
    EXPECT_NE(ReadFile(entry).find("\nExec=\"/opt/zorva/ZORVA\"\n"), std::string::npos) << ReadFile(entry);
    settings.startOnLogin = false;
    EXPECT_TRUE(Post(Event_OnSystemSettingsChanged(settings)));
    EXPECT_FALSE(IsValidFile(entry));

    // An entry an older version wrote for a path with a backslash (one too
    // few for the desktop) is written again as the desktop reads it.
    ASSERT_TRUE(WriteFile(entry, "[Desktop Entry]\nType=Application\nName=ZORVA\nExec=\"/opt/zor\\\\\\va/ZORVA\"\n"
                                 "Terminal=false\nX-ZORVA-Program=/opt/zor\\va/ZORVA\n"));
    settings.startOnLogin = true;
    EXPECT_TRUE(Post(Event_OnSystemSettingsChanged(settings)));
    EXPECT_TRUE(RegistryReadString(kUserRunKey, "ZORVA", launcher));
    EXPECT_EQ(launcher, "/opt/zor\\va/ZORVA");
    EXPECT_NE(ReadFile(entry).find("\nExec=\"/opt/zor\\\\\\\\va/ZORVA\"\n"), std::string::npos) << ReadFile(entry);
    settings.startOnLogin = false;
    EXPECT_TRUE(Post(Event_OnSystemSettingsChanged(settings)));
    EXPECT_FALSE(IsValidFile(entry));

    // Deauthorising needs the account's password; the entry stays.
    Post(Event_OnScreenChanged(90012));
    EXPECT_EQ(CallForBool([&] { Post(Event_OnCheckAdminPassword("guess")); }), 0);
    EXPECT_TRUE(Logged("cannot deauthorize user 'dora' - wrong password"));
    EXPECT_EQ(SavedConfig().CurrentAccount, kFlowUser);
    EXPECT_EQ(CallForBool([&] { Post(Event_OnCheckAdminPassword(kFlowPassword)); }), 1);
    EXPECT_TRUE(Logged("deauthorized user 'dora'"));
    EXPECT_EQ(ModelMember("isSignedIn"), "false");
    EXPECT_EQ(SavedConfig().CurrentAccount, "");
    std::string name;
    EXPECT_TRUE(SavedAccount().GetString("UserName", name));
    EXPECT_TRUE(SavedAccount().GetString("Password", stored));
    EXPECT_EQ(stored, "");
    AccountServiceApi* accounts = extender.GetServiceApi()->GetAccountServiceApi();
    EXPECT_FALSE(accounts->IsLoggedIn());

    // Closing saves the window state and ends the loop.
    const bool fullScreen = Renderer::Instance()->GetWindow()->IsFullScreen();
    ApplicationConfig onDisk = SavedConfig();
    onDisk.FullScreen = !fullScreen;
    ASSERT_TRUE(onDisk.Save(""));
    EXPECT_TRUE(Post(Event_OnCloseApp()));
    ASSERT_TRUE(RunUntil([&] { return !app.IsRunning(); }, std::chrono::seconds(60)));
    EXPECT_EQ(SavedConfig().FullScreen, fullScreen);
}

TEST_F(FrontEnd, OlderMovieStopsTheStartAndASecondInitIsRefused) {
    app.SetServerProgram(home.Home() + "/no-server-here");
    WriteMovie(0, 99, 13);
    WriteFrontEndConfig();
    ASSERT_TRUE(Start());
    for (int i = 0; i < 20; ++i) Frame();
    ASSERT_EQ(Invoked("DisplayErrorScreen").size(), 1u);
    JsonValue args;
    Invoked("DisplayErrorScreen").front().GetValue("args", args);
    EXPECT_NE(args.AsString().find("Wrong version of UI, expected: 0.99:14 but got: 0.99:13"), std::string::npos);
    EXPECT_NE(args.AsString().find("Exit"), std::string::npos);
    EXPECT_FALSE(Logged("Trying to find ZService"));
    EXPECT_TRUE(app.IsRunning());

    EXPECT_FALSE(library.Init(nullptr, "/opt/zorva/ZORVA", "", true));
    EXPECT_TRUE(Logged("Invalid Initialization!"));
    EXPECT_TRUE(app.IsRunning());

    // The error screen's exit button ends the program.
    Call([&] { Post(Event_OnErrorScreenButtonPressed(1)); });
    EXPECT_TRUE(RunUntil([&] { return !app.IsRunning(); }, std::chrono::seconds(60)));
}

TEST_F(FrontEnd, DebugConsoleRunsTheConsoleCommands) {
    StartServer();
    WriteFrontEndConfig();
    ASSERT_TRUE(WriteFile(DebugConfigPath(),
                          R"({"AllowDebugConsole": {"Use": true, "Value": "buffer=1000; lines=5; commandbuffer=5"}})"));
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntilReady());
    EXPECT_TRUE(Logged("Enabling Debug Console"));
    DebugConsole* debugConsole = extender.GetDebugConsole();
    CommandProcessor* commands = extender.GetCommandProcessor();
    ASSERT_TRUE(debugConsole && commands);
    // The console has the log from here on.
    auto shown = [&](const std::string& text) {
        for (const std::string& line : debugConsole->GetLines()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    };

    const std::map<int, std::string> keys = {{112, "ToggleConsole"},
                                             {36, "DebugConsole.DisplayPos(\"START\")"},
                                             {35, "DebugConsole.DisplayPos(\"END\")"}};
    const std::map<int, std::string> repeats = {{33, "DebugConsole.DisplayPos(\"UP\")"},
                                                {34, "DebugConsole.DisplayPos(\"DOWN\")"},
                                                {38, "DebugConsole.BufferPos(\"UP\")"},
                                                {40, "DebugConsole.BufferPos(\"DOWN\")"}};
    EXPECT_EQ(commands->GetKeyBindings(), keys);
    EXPECT_EQ(commands->GetRepKeyBindings(), repeats);

    // F1 through the main object's key path.
    EXPECT_TRUE(extender.OnKeyUp(112));
    EXPECT_TRUE(debugConsole->IsOpen());
    EXPECT_TRUE(shown("Changed console to OPEN"));

    EXPECT_TRUE(commands->Execute("ServiceRequest(\"GET\", \"Controller/GetWatchFolderList\")"));
    EXPECT_TRUE(shown("SendServiceRequest returned:"));
    EXPECT_TRUE(commands->Execute("PauseZMS(true)"));
    EXPECT_TRUE(WaitUntil(
        [&] { return server->Output().find("ALL BACKGROUND TASKS ARE PAUSED") != std::string::npos; },
        std::chrono::seconds(10)));
    EXPECT_TRUE(commands->Execute("Application.EnableScreensaver(false)"));
    EXPECT_TRUE(shown("Disable screensaver."));
    const bool video = SavedConfig().ShowBGVideo;
    EXPECT_TRUE(commands->Execute("ZORVAExtender.ToggleBGVideo"));
    EXPECT_EQ(SavedConfig().ShowBGVideo, !video);
    // The console takes one action each 50 ms.
    const uint64_t opened = FrameClock::NowMs();
    ASSERT_TRUE(RunUntil([&] { return FrameClock::NowMs() > opened + DebugConsole::kActionIntervalMs; }));
    EXPECT_TRUE(commands->Execute("ToggleConsole"));
    EXPECT_FALSE(debugConsole->IsOpen());
    EXPECT_TRUE(shown("Changed console to CLOSED"));

    EXPECT_TRUE(commands->Execute("quit"));
    EXPECT_TRUE(RunUntil([&] { return !app.IsRunning(); }, std::chrono::seconds(60)));
}

TEST_F(FrontEnd, NewerMovieIsToldAndTheStartGoesOnOnceTheNoticeIsGone) {
    app.SetServerProgram(home.Home() + "/no-server-here");
    WriteMovie(0, 99, 15);
    WriteFrontEndConfig();
    ASSERT_TRUE(Start());
    for (int i = 0; i < 20; ++i) Frame();
    ASSERT_EQ(Invoked("DisplayErrorScreen").size(), 1u);
    JsonValue args;
    Invoked("DisplayErrorScreen").front().GetValue("args", args);
    EXPECT_NE(args.AsString().find("UI version newer than expected, expected: 0.99:14 but got: 0.99:15"),
              std::string::npos);
    EXPECT_NE(args.AsString().find("Close"), std::string::npos);
    EXPECT_TRUE(Logged("UI version newer than expected"));
    // The notice holds the start screen until the movie reports it gone.
    EXPECT_FALSE(Logged("Trying to find ZService"));
    Call([&] { Post(Event_OnErrorDismissed()); });
    EXPECT_TRUE(RunUntil([&] { return Logged("Trying to find ZService ..."); }, std::chrono::seconds(60)));
}

// Red pixels of the debug text in the window's top rows.
int RedPixels() {
    auto* renderer = dynamic_cast<Renderer_GL_Win*>(Renderer::Instance());
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    if (!renderer || !renderer->ReadBackBuffer(rgba, width, height)) return -1;
    int red = 0;
    for (int y = 0; y < height / 4; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            red += p[0] > 200 && p[1] < 60 && p[2] < 60;
        }
    }
    return red;
}

TEST_F(FrontEnd, LibraryBrowseArrivesOnALaterFrameAndShutdownStopsItsThread) {
    StartServer();
    WriteFrontEndConfig();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntilReady());
    EXPECT_TRUE(Logged("Creating MetadataManager ..."));
    auto* metadata = dynamic_cast<MetadataManagerSF*>(extender.GetMetadataManager());
    ASSERT_NE(metadata, nullptr);

    // What the "GetMedia" command asks: the music albums of an empty library.
    UiValue callback;
    ASSERT_TRUE(view->GetVariable("callback", &callback));
    FetchMediaEvent request;
    request.parentId = "-1";
    request.mediaType = "Music";
    ASSERT_TRUE(metadata->RequestMedia(callback, request));
    EXPECT_TRUE(Invoked("addMediaFromZService").empty());
    ASSERT_TRUE(RunUntil([&] { return !Invoked("addMediaFromZService").empty(); }));
    EXPECT_EQ(ArgsOf(Invoked("addMediaFromZService").front()), JsonValue::Parse("[[]]").AsString());
    EXPECT_FALSE(Logged("MetaDataCache: Task reported failure"));

    library.Shutdown();
    EXPECT_EQ(extender.GetMetadataManager(), nullptr);
}

TEST_F(FrontEnd, DebugTextIsAppendedReplacedAndShownForItsTime) {
    StartServer();
    WriteFrontEndConfig();
    ASSERT_TRUE(WriteFile(DebugConfigPath(), R"({"AllowPrintToScreen": {"Use": true,
        "Value": "font=Arial; fontsize=24; color=255,0,0,255; duration=1500; junk"}})"));
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntilReady());
    EXPECT_TRUE(Logged("Allowing AS to print to screen"));
    const int id = extender.GetDebugTextId();
    ASSERT_NE(id, -1);

    auto drawn = [&] {
        Renderer* renderer = Renderer::Instance();
        const uint64_t now = FrameClock::NowMs();
        renderer->BeginFrame();
        extender.Update(now, 16);
        renderer->Render(now, 16);
        const int red = RedPixels();
        renderer->EndFrame();
        return red;
    };
    const int before = drawn();

    TextManagerSF& texts = TextManagerSF::Instance();
    std::string text;
    const std::string a(250, 'a'), b(250, 'b'), c(300, 'c');
    // Under 256 characters with its "<br>": appended while the text shows,
    // until the whole would reach 1024.
    extender.PrintMessageToScreen(a);
    ASSERT_TRUE(texts.GetText(id, text));
    EXPECT_EQ(text, a + "<br>");
    EXPECT_TRUE(Logged("PrintMessageToScreen: '" + a + "'"));
    extender.PrintMessageToScreen(b);
    extender.PrintMessageToScreen(a);
    extender.PrintMessageToScreen(b);
    texts.GetText(id, text);
    EXPECT_EQ(text, a + "<br>" + b + "<br>" + a + "<br>" + b + "<br>");
    extender.PrintMessageToScreen(a);
    texts.GetText(id, text);
    EXPECT_EQ(text, a + "<br>");
    // A long piece replaces the text at once.
    extender.PrintMessageToScreen(b);
    extender.PrintMessageToScreen(c);
    texts.GetText(id, text);
    EXPECT_EQ(text, c + "<br>");

    const int shown = drawn();
    EXPECT_GT(shown, before + 200) << before;
    // After its time the text is gone, and the next piece starts anew.
    const uint64_t end = texts.GetEndTime(id);
    ASSERT_TRUE(RunUntil([&] { return FrameClock::NowMs() > end; }, std::chrono::seconds(60)));
    EXPECT_LE(drawn(), before + 10);
    extender.PrintMessageToScreen(b);
    texts.GetText(id, text);
    EXPECT_EQ(text, b + "<br>");
}

}  // namespace
}  // namespace test
}  // namespace ZORVA
