/*
 * Brings the front-end up, drives it frame by frame and takes it down again. Init builds the
 * service connection, the screens' state machine, the UI and the command processor; InitStage2
 * then adds the managers that work on the running UI and stops at the first failure. From then on
 * Update ticks whatever exists, while OnEvent answers application-wide events itself and offers
 * the others to the state machine. The members stay null until their stage has run, which is why
 * null tests recur throughout. Shutdown disconnects objects from one another before it destroys
 * them, and it also copes with a start that stopped halfway.
 */
#include "frontend/app/ZORVAExtender.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "Logger.h"
#include "Utils.h"
#include "ZNetwork/DownloadManager.h"
#include "frontend/app/WinApplication.h"
#include "frontend/bridge/MetadataManager.h"
#include "frontend/bridge/PlaylistManager.h"
#include "frontend/bridge/ServiceRequests.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/ConsoleStream.h"
#include "frontend/common/DataFile.h"
#include "frontend/common/DebugSettings.h"
#include "frontend/common/FrameClock.h"
#include "frontend/common/SystemUtils.h"
#include "frontend/common/TextLists.h"
#include "frontend/common/UIScriptInterface.h"
#include "frontend/common/WindowInterface.h"
#include "frontend/console/CommandProcessor.h"
#include "frontend/console/DebugConsole.h"
#include "frontend/media/BGVideoPlayer.h"
#include "frontend/media/MediaPlayerSF.h"
#include "frontend/render/Renderer.h"
#include "frontend/social/SocialUtils.h"
#include "frontend/screens/MediaScreens.h"
#include "frontend/screens/StartScreens.h"
#include "frontend/screens/StateMachine.h"
#include "frontend/ui/ScaleformUI.h"
#include "frontend/ui/TextManager.h"
#include "platform/ChildProcess.h"
#include "services/api/AccountServiceApi.h"
#include "services/api/SocialServiceApi.h"
#include "services/api/ZServiceApi.h"

namespace ZORVA {

namespace {

constexpr const char* kUIStartFailure = "Unable to start User-Interface. Please contact technical support.";

// A box needs a desktop; offscreen and dummy video mean nobody is looking.
bool ShowErrorBox(const char* text) {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const bool headless =
        driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    // The headless test comes first, so SDL is not asked at all in that case and the log says "no
    // display" instead of an SDL error that has nothing to do with it. SDL returns 0 when the box
    // was shown.
    if (headless || SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "ZORVA", text, nullptr) != 0) {
        Logger::Instance().Log(LogLevelWarn, "Cannot show the message box: %s", headless ? "no display" : SDL_GetError());
        return false;
    }
    return true;
}

// The leading decimal number of an id text; 0 when there is none.
int LeadingNumber(const std::string& text) { return DebugSettingsNumber(text); }

// The profile's Facebook data for the log, its credential left out.
std::string FacebookDataForLog(const UserProfile& profile) {
    JsonObject data = profile.facebook.ToJsonObject();
    // Overwritten only when present, so the log still tells a profile without a credential from
    // one whose credential was hidden.
    if (data.HasKey("accessToken")) data.SetString("accessToken", "<hidden>");
    return data.AsString();
}

}  // namespace

ZORVAExtender& ZORVAExtender::Instance() {
    // Built on the first call and destroyed at process exit, where the destructor runs Shutdown if
    // something is still up.
    static ZORVAExtender extender;
    return extender;
}

ZORVAExtender::ZORVAExtender() = default;

ZORVAExtender::~ZORVAExtender() {
    // initialized_ is set only at the very end of Init, so the pointers are tested too: a start
    // that failed after creating the state machine still has to be taken down. After a complete
    // Shutdown all four are empty and nothing runs twice.
    if (initialized_ || ui_ || stateMachine_ || commands_) Shutdown();
}

bool ZORVAExtender::Init(ApplicationConfig& config) {
    Logger& log = Logger::Instance();
    log.Log(LogLevelLog, "[ZExtender] ZORVAExtender::Init entered ...");
    // A second call leaves the running front-end as it is; false means "not started by this call",
    // not that the front-end is down.
    if (initialized_) return false;

    ZServiceApiManager::Instance().Init();
    serviceApi_ = ZServiceApiManager::Instance().GetApi();
    // Kept as a bare pointer, so the caller's configuration must outlive this object's use of it,
    // including the save in Shutdown. It is set before GetSystemSettings, which skips its refresh
    // while there is no configuration.
    config_ = &config;
    // The held settings are what the configuration says until the UI changes
    // them (a switch compared against all-false would miss its first change).
    GetSystemSettings(true);
    // Set before the screen classes are registered and the state machine starts, so that code they
    // run finds its host.
    ScreenHost::SetInstance(this);

    RegisterStartScreenClasses();
    RegisterMediaScreenClasses();
    stateMachine_ = std::make_unique<StateMachine>();
    if (!stateMachine_->Init()) {
        log.Log(LogLevelError, "Error on creating and initializing the state machine");
        // The failure returns in this method unwind nothing. What was built so far stays in the
        // members until Shutdown or the destructor removes it.
        return false;
    }

    log.Log(LogLevelLog, "Initializing UI System...");
    ui_ = std::make_unique<ScaleformUI>();
    // Handed over before the UI's Init, so that calls made during that Init can be recorded as
    // well.
    if (recorder_) ui_->SetRecorder(recorder_);
    if (!ui_->Init(this, ResolveFrontendDataFile(config.UIFile))) {
        log.Log(LogLevelError, "Initializing UI System failed!");
        ShowErrorBox(kUIStartFailure);
        return false;
    }

    commands_ = std::make_unique<CommandProcessor>();
    if (!commands_->Init(config)) {
        log.Log(LogLevelError, "Failed to create command processor");
        return false;
    }

    log.Log(LogLevelLog, "Starting UI ...");
    ui_->Start();
    // Set only after each step has succeeded, so IsInitialized is still false while the UI's Start
    // runs.
    initialized_ = true;
    return true;
}

// Reports one failure twice, with the detailed text for the log and the short one for the person
// at the screen. The result is false in either case, so that InitStage2 can report and leave in a
// single return statement. Without a script interface only the log is written.
bool ZORVAExtender::FailStage2(const char* logText, const char* screenText) {
    Logger::Instance().Log(LogLevelError, "%s", logText);
    if (UIScriptInterface* script = ui_ ? ui_->GetScriptInterface() : nullptr) {
        script->DisplayError(screenText, true, true);
    }
    return false;
}

// Needs the UI and the configuration from Init. The steps run in order and the first failure ends
// them; managers already created stay in their members for Shutdown to remove.
bool ZORVAExtender::InitStage2() {
    Logger& log = Logger::Instance();
    if (!ui_) {
        log.Log(LogLevelError, "No UI available");
        return false;
    }
    if (UIScriptInterface* script = ui_->GetScriptInterface()) {
        // Exactly one of the two buttons is switched on, matching the window's present state.
        // Without a window it is the full-screen button.
        WindowInterface* window = GetWindow();
        if (window && window->IsFullScreen()) {
            script->SetRestoreScreenBtnVisible();
        } else {
            script->SetFullScreenBtnVisible();
        }
    }
    if (!TextManagerSF::Instance().Init(ui_.get())) {
        return FailStage2("Failed to initialize text manager", "Cannot initialize Text Manager");
    }
    socialUtils_ = std::make_unique<SocialUtils>();
    if (!socialUtils_->Init()) {
        return FailStage2("Failed to initialize social utils", "Cannot initialize Social Utils");
    }
    log.Log(LogLevelLog, "Creating MetadataManager ...");
    // The UI creates the object and this class takes ownership of it. A null result fails the
    // stage just as a failed Init does; the media player below follows the same pattern.
    metadata_.reset(ui_->CreateMetadataManager());
    if (!metadata_ || !metadata_->Init()) {
        return FailStage2("Initializing MetadataManager failed!", "Cannot initialize Metadata Manager");
    }
    if (!PlaylistManager::Instance().Init()) {
        return FailStage2("Unable to initialize PlaylistManager", "Cannot initialize Playlist Manager");
    }
    mediaPlayer_.reset(ui_->CreateMediaPlayerUI());
    if (!mediaPlayer_ || !mediaPlayer_->Init()) {
        return FailStage2("Failed to create/init global media player!", "Cannot initialize Media Player");
    }
    // The flag is tested first, so the download manager is not started when the HTTP library's
    // set-up failed. Only a successful start sets downloadsStarted_, which Shutdown uses to decide
    // whether there is anything to stop.
    if (!httpLibraryReady_ || !DownloadManager::GetInstance()->Start(false)) {
        return FailStage2("Failed to initialize download manager", "Cannot initialize Download Manager");
    }
    downloadsStarted_ = true;
    if (!CreateBGVideo()) {
        return FailStage2("Failed to create media player for background video!", "Cannot initialize Background");
    }

    SetupPrintToScreen();
    // Must come before RegisterConsoleCommands, which binds the console's keys when console_
    // exists and removes left-over bindings when it does not.
    CreateDebugConsole();
    RegisterConsoleCommands();
    // Undoes a pause that a front-end which ended during a video left behind.
    PostPauseBackgroundTasks(false);
    return true;
}

bool ZORVAExtender::CreateBGVideo() {
    if (bgVideo_) return true;
    bgVideo_ = std::make_unique<BGVideoPlayer>();
    return bgVideo_->Init(config_->BGVideo, config_->BGImage, config_->ShowBGVideo);
}

bool ZORVAExtender::Update(uint64_t now, uint64_t delta) {
    if (socialUtils_) socialUtils_->Pump();
    if (stateMachine_) stateMachine_->Update(now, delta);
    // Looks at the configuration's value rather than the held settings; SetSystemSettings copies
    // one to the other only when asked to save.
    if (bgVideo_ && config_ && config_->ShowBGVideo) bgVideo_->Update(now, delta);
    if (mediaPlayer_) mediaPlayer_->Update(now, delta);
    if (metadata_) metadata_->Update(now, delta);
    // Not tied to any of the members above, so it runs in every frame, before the second stage as
    // well.
    ZServiceApiManager::Instance().RunUiTasks();
    return true;
}

// Gives the movie the outcome of its request. OnEvent's own return value cannot do that, because
// it only says whether the event was handled.
void ZORVAExtender::ReturnBool(bool value) {
    if (UIScriptInterface* script = ui_ ? ui_->GetScriptInterface() : nullptr) script->SetReturnBool(value);
}

// Compares the type id with the events that concern the whole application and returns true for
// these even when the work itself could not be done, for example without a window or a login. The
// downcasts are valid because the type id was compared first.
bool ZORVAExtender::OnEvent(Event& event) {
    Logger& log = Logger::Instance();
    const int type = event.GetType();
    UIScriptInterface* script = ui_ ? ui_->GetScriptInterface() : nullptr;
    AccountServiceApi* accounts = serviceApi_ ? serviceApi_->GetAccountServiceApi() : nullptr;

    if (type == Event_OnFullScreen::TypeId) {
        WindowInterface* window = GetWindow();
        ReturnBool(window != nullptr && window->ToggleFullScreen());
        return true;
    }
    if (type == Event_OnRestoreScreen::TypeId) {
        WindowInterface* window = GetWindow();
        ReturnBool(window != nullptr && window->RestoreScreen());
        return true;
    }
    if (type == Event_OnCloseApp::TypeId) {
        CloseApp();
        return true;
    }
    if (type == Event_OnOnlineRequest::TypeId) {
        log.Log(LogLevelWarn, "OnlineRequests not yet implemented!");
        return true;
    }
    if (type == Event_OnGetProfiles::TypeId) {
        if (!accounts || !accounts->IsLoggedIn()) {
            log.Log(LogLevelWarn, "Trying to retrieve profiles without being logged in!");
            // The movie learns of the refusal here, while the event still counts as handled and
            // does not go on to the state machine.
            ReturnBool(false);
            return true;
        }
        std::vector<UserProfile> profiles;
        accounts->GetAllProfiles(profiles);
        if (script) {
            script->SetUserProfiles(profiles);
            script->AddProfilesFromService(static_cast<Event_OnGetProfiles&>(event).uiObject);
        }
        ReturnBool(true);
        return true;
    }
    if (type == Event_OnChooseProfile::TypeId) {
        UserProfile profile;
        const int id = LeadingNumber(static_cast<Event_OnChooseProfile&>(event).profileId);
        // The id arrives as text, and text without a leading number becomes 0. The profile changes
        // only if the account service finds one for the id; otherwise the current one stays.
        if (accounts && accounts->GetProfile(id, profile)) SetCurrentProfile(profile);
        return true;
    }
    if (type == Event_OnConnectToFacebook::TypeId) {
        const int id = LeadingNumber(static_cast<Event_OnConnectToFacebook&>(event).profileId);
        log.Log(LogLevelLog, "Trying to open browser, with profile id: %d", id);
        ShellOpen(SocialServiceApi::GetFacebookConnectUrl(id));
        return true;
    }
    if (type == Event_OnDisconnectFromFacebook::TypeId) {
        log.Log(LogLevelLog, "Trying to disconnect from facebook, with profile id: %d",
                LeadingNumber(static_cast<Event_OnDisconnectFromFacebook&>(event).profileId));
        return true;
    }
    if (type == Event_OnRatingStarClicked::TypeId) {
        if (script) script->SetMediaRatingLater(static_cast<Event_OnRatingStarClicked&>(event).uiObject, false);
        return true;
    }
    if (type == Event_OnSocialAlertComplete::TypeId) {
        if (script) script->HandleSocialAlertCompleted(static_cast<Event_OnSocialAlertComplete&>(event).uiObject);
        return true;
    }
    // Only button 1 closes the application. The same event with another button falls through to
    // the state machine.
    if (type == Event_OnErrorScreenButtonPressed::TypeId &&
        static_cast<Event_OnErrorScreenButtonPressed&>(event).buttonId == 1) {
        CloseApp();
        return true;
    }
    // Without a state machine the event counts as not handled. The cursor is shown after a screen
    // change only once the state machine has accepted the event.
    if (!stateMachine_ || !stateMachine_->OnEvent(event)) return false;
    if (type == Event_OnScreenChanged::TypeId) ShowCursor(true);
    return true;
}

void ZORVAExtender::SetCurrentProfile(const UserProfile& profile) {
    // Profiles are compared by id alone, so choosing the current one again leaves the services and
    // the running alerts untouched.
    if (profile.id == currentProfile_.id) return;
    currentProfile_ = profile;
    if (serviceApi_) {
        if (AccountServiceApi* accounts = serviceApi_->GetAccountServiceApi()) accounts->SetCurrentProfile(profile);
        if (SocialServiceApi* social = serviceApi_->GetSocialServiceApi()) social->SetCurrentProfile(profile);
    }
    Logger::Instance().Log(LogLevelDebug, "currProfile.fb_profile: %s", FacebookDataForLog(profile).c_str());
    // Comes after both services have been told, so that the alerts do not start again on behalf of
    // the previous profile.
    if (socialUtils_) {
        socialUtils_->ResetAlerts();
        socialUtils_->StartAlerts();
    }
}

// Searches the account service's whole list. The output is written only on a match, so the
// caller's value survives a false result.
bool ZORVAExtender::FindProfile(int id, UserProfile& profile) {
    AccountServiceApi* accounts = serviceApi_ ? serviceApi_->GetAccountServiceApi() : nullptr;
    if (!accounts) return false;
    std::vector<UserProfile> profiles;
    accounts->GetAllProfiles(profiles);
    for (const UserProfile& candidate : profiles) {
        if (candidate.id != id) continue;
        profile = candidate;
        return true;
    }
    return false;
}

// Returns a copy, so a caller's edits take effect only through SetSystemSettings. Without a
// refresh it gives the values held last, which may include changes that were never saved.
SystemSettings ZORVAExtender::GetSystemSettings(bool refresh) {
    if (refresh && config_) {
        // Start on login is what the desktop will do: the stored value alone
        // (on by default) would read "on" while no entry exists. The stored
        // value follows the desktop, so the next save keeps them in step.
        systemSettings_.startOnLogin = StartsOnLogin();
        config_->BootOnStartup = systemSettings_.startOnLogin;
        systemSettings_.startFullScreen = config_->AlwaysFullscreen;
        systemSettings_.showBackgroundVideo = config_->ShowBGVideo;
    }
    return systemSettings_;
}

void ZORVAExtender::SetSystemSettings(const SystemSettings& settings, bool save) {
    // Compared before the held settings are overwritten below, as afterwards no difference would
    // be left to see. The video player is told at once, whether or not the change is saved.
    if (settings.showBackgroundVideo != systemSettings_.showBackgroundVideo && bgVideo_) {
        bgVideo_->SetShowVideo(settings.showBackgroundVideo);
    }
    systemSettings_ = settings;
    if (!save || !config_) return;
    config_->BootOnStartup = settings.startOnLogin;
    config_->AlwaysFullscreen = settings.startFullScreen;
    config_->ShowBGVideo = settings.showBackgroundVideo;
    config_->Save("");
    // Comes last and has no result: if the desktop entry cannot be changed, that is only logged,
    // and the next refresh takes the real state back from the desktop.
    ApplyStartOnLogin(settings.startOnLogin);
}

bool ZORVAExtender::StartsOnLogin() const {
    std::string program;
    // Only the entry's existence counts; the program text read from it is dropped.
    return RegistryReadString(kUserRunKey, kRunValueName, program);
}

// The desktop starts the launcher at logon while the setting is on. Only a
// change the person made reaches the desktop: saving another system setting
// with this one as it was writes or removes nothing.
void ZORVAExtender::ApplyStartOnLogin(bool on) {
    std::string current;
    const bool present = RegistryReadString(kUserRunKey, kRunValueName, current);
    if (on && !present) {
        // An application set through SetApplication takes precedence, otherwise the library's own
        // is used. The same choice is made wherever this class needs the application.
        Application* application = application_ ? application_ : &WinApplication::Instance();
        std::string launcher = application->GetLaunchPath();
        // The entry needs an absolute path, since a relative one would depend on the working
        // directory at logon. An empty path or one like "./ZORVA" is replaced with the program's
        // own folder plus the name: "/opt/app" gives "/opt/app/ZORVA".
        if (launcher.empty() || launcher[0] != '/') {
            const std::string folder = ChildProcess::OwnProgramDirectory();
            // An unknown folder yields an empty path instead of "/ZORVA", so the test below
            // reports an error and no wrong entry is written.
            launcher = folder.empty() ? std::string() : folder + "/ZORVA";
        }
        if (launcher.empty() || !RegistryWriteString(kUserRunKey, kRunValueName, launcher)) {
            Logger::Instance().Log(LogLevelError, "Unable to set ZORVA to start on login");
        }
    } else if (on && present) {
        // Written again in today's form: an entry of an older version may
        // hold a path the desktop reads differently (a backslash, a "%").
        if (!RegistryWriteString(kUserRunKey, kRunValueName, current)) {
            Logger::Instance().Log(LogLevelError, "Unable to set ZORVA to start on login");
        }
    } else if (!on && present && !RegistryDeleteValue(kUserRunKey, kRunValueName)) {
        Logger::Instance().Log(LogLevelError, "Unable to stop ZORVA starting on login");
    }
}

void ZORVAExtender::ShowBGVideo(bool show) {
    // The start screen's exit at shutdown would open the video only to close it.
    if (shuttingDown_ && show) return;
    if (bgVideo_) bgVideo_->Show(show);
}

void ZORVAExtender::OnWindowShown(bool shown) {
    if (bgVideo_) bgVideo_->SetWindowShown(shown);
}

bool ZORVAExtender::ServerStartFailed(std::string& reason) {
    Application* application = application_ ? application_ : &WinApplication::Instance();
    return application->ServerStartFailed(reason);
}

void ZORVAExtender::RetryServerStart() {
    Application* application = application_ ? application_ : &WinApplication::Instance();
    application->RetryServerStart();
}

void ZORVAExtender::EnableScreensaver(bool enable) {
    Application* application = application_ ? application_ : &WinApplication::Instance();
    application->EnableScreensaver(enable);
}

void ZORVAExtender::ToggleBGVideo() {
    // The refresh brings the held value in line with the stored one, so the inverted copy is sure
    // to differ and SetSystemSettings reaches the player. With ShowBGVideo true, the copy says
    // false, the player is told false and false is saved.
    SystemSettings settings = GetSystemSettings(true);
    settings.showBackgroundVideo = !settings.showBackgroundVideo;
    SetSystemSettings(settings, true);
}

void ZORVAExtender::ToggleConsole() {
    if (!console_) return;
    const bool open = console_->Toggle();
    Logger::Instance().Log(LogLevelLog, "Changed console to %s", open ? "OPEN" : "CLOSED");
}

// Asked of the renderer each time and not kept, because either may be missing. Callers have to
// expect null.
WindowInterface* ZORVAExtender::GetWindow() {
    Renderer* renderer = Renderer::Instance();
    return renderer ? renderer->GetWindow() : nullptr;
}

bool ZORVAExtender::IsMainProgram() {
    Application* application = application_ ? application_ : &WinApplication::Instance();
    return application->IsMainProgram();
}

void ZORVAExtender::ShowCursor(bool show) {
    if (WindowInterface* window = GetWindow()) window->ShowCursor(show);
}

// Destroys nothing itself. It is reached from UI events and console commands, and tearing down
// here would delete the UI or the command processor while their call is still running.
void ZORVAExtender::CloseApp() {
    if (WindowInterface* window = GetWindow()) window->Close();
}

// Valid only once Init has set config_; there is no null test on this path.
ApplicationConfig& ZORVAExtender::GetConfig() { return *config_; }

UserInterface* ZORVAExtender::GetUI() { return ui_.get(); }

bool ZORVAExtender::OnKeyUp(int virtualKey) { return commands_ && commands_->OnKeyUp(virtualKey); }

void ZORVAExtender::SetErrorScreenShown() {
    if (stateMachine_) stateMachine_->SetErrorScreenShown();
}

void ZORVAExtender::SetupPrintToScreen() {
    std::string value;
    // Without the setting debugTextId_ stays -1, and PrintMessageToScreen then writes to the log
    // only.
    if (!GetDebugString("AllowPrintToScreen", value)) return;
    Logger::Instance().Log(LogLevelLog, "Allowing AS to print to screen");
    TextRectangle rect;
    rect.right = 1280;
    rect.bottom = 720;
    TextFormat format;
    format.html = true;
    format.red = 255;
    format.green = 255;
    format.blue = 0;
    format.alpha = 180;
    format.size = 16;
    format.font = "Arial";
    format.multiline = true;
    // The values above are defaults that single items replace; an item with another name is
    // ignored.
    for (const auto& item : ParseDebugSettingsValue(value)) {
        if (item.first == "font") {
            format.font = item.second;
        } else if (item.first == "fontsize") {
            format.size = static_cast<float>(DebugSettingsNumber(item.second));
        } else if (item.first == "color") {
            std::vector<std::string> parts;
            // A colour needs exactly four parts, in the order red, green, blue, alpha.
            // "255,0,0,200" turns the text red, while "255,0,0" has only three parts and leaves
            // the default yellow.
            if (SplitString(item.second, ',', parts) && parts.size() == 4) {
                format.red = DebugSettingsNumber(parts[0]);
                format.green = DebugSettingsNumber(parts[1]);
                format.blue = DebugSettingsNumber(parts[2]);
                format.alpha = DebugSettingsNumber(parts[3]);
            }
        } else if (item.first == "duration") {
            // In milliseconds. A negative number is accepted here and treated as 0 when a message
            // is printed.
            debugTextDuration_ = DebugSettingsNumber(item.second);
        }
    }
    debugTextId_ = TextManagerSF::Instance().CreateText("AS Debug Text System", rect, &format);
}

void ZORVAExtender::PrintMessageToScreen(const std::string& text) {
    Logger::Instance().Log(LogLevelLog, "PrintMessageToScreen: '%s'", text.c_str());
    if (debugTextId_ == -1) return;
    TextManagerSF& texts = TextManagerSF::Instance();
    const std::string piece = text + "<br>";
    // Once the time set with the previous message has run out, that text is over, and the new
    // piece starts afresh instead of bringing the old lines back.
    const bool expired = texts.GetEndTime(debugTextId_) < FrameClock::NowMs();
    // The four characters of "<br>" count too: a message of 251 characters makes a piece of 255
    // and may be appended, while one of 252 reaches 256 and replaces the text.
    if (expired || piece.size() >= kLongDebugPiece) {
        texts.SetText(debugTextId_, piece);
    } else {
        const int length = texts.GetTextLength(debugTextId_);
        // Appending has to keep the total below the limit of 1024. With 900 characters held, a
        // piece of 123 gives 1023 and is appended; one of 124 gives 1024 and replaces everything.
        // A length of -1 is tested before the cast to an unsigned type and leads to an append.
        if (length == -1 || static_cast<size_t>(length) + piece.size() < kMaxDebugTextLength) {
            texts.AppendText(debugTextId_, piece);
        } else {
            texts.SetText(debugTextId_, piece);
        }
    }
    // Restarts the time for the whole text, so a steady flow of messages keeps the earlier lines
    // up until the length limit clears them. A negative duration must become 0 first, as the
    // unsigned cast would turn -1 into an enormous time.
    texts.SetTiming(debugTextId_, static_cast<uint64_t>(debugTextDuration_ < 0 ? 0 : debugTextDuration_), 0);
}

void ZORVAExtender::CreateDebugConsole() {
    Application* application = application_ ? application_ : &WinApplication::Instance();
    auto* stream = dynamic_cast<ConsoleStream*>(&application->GetLogStream());
    std::string settings;
    // The console shows the log, so it needs a stream that is a ConsoleStream as well as the debug
    // setting. If either is missing, console_ stays null.
    if (!stream || !GetDebugString("AllowDebugConsole", settings)) return;
    Logger::Instance().Log(LogLevelLog, "Enabling Debug Console");
    console_ = std::make_unique<DebugConsole>();
    console_->Init(settings);
    // The stream and the console get bare pointers here, to the console and to the command
    // processor. Shutdown has to clear both before it destroys what they point to.
    stream->SetConsole(console_.get());
    console_->SetCommandProcessor(commands_.get());
}

void ZORVAExtender::RegisterConsoleCommands() {
    if (!commands_) return;
    CommandProcessor& commands = *commands_;
    // The processor is given a plain pointer to this object. That holds because this object owns
    // the processor and destroys it in Shutdown.
    commands.RegisterObjectFunction("ZORVAExtender", "ToggleConsole", this, &ZORVAExtender::ToggleConsole);
    // The command named Shutdown runs CloseApp: the real Shutdown would destroy the command
    // processor in the middle of executing this very command.
    commands.RegisterObjectFunction("ZORVAExtender", "Shutdown", this, &ZORVAExtender::CloseApp);
    commands.RegisterObjectFunction("ZORVAExtender", "ToggleBGVideo", this, &ZORVAExtender::ToggleBGVideo);
    commands.RegisterFunction("ServiceRequest", std::function<void(const std::string&, const std::string&)>(
                                                    [](const std::string& method, const std::string& command) {
                                                        ConsoleServiceRequest(method, command);
                                                    }));
    commands.RegisterFunction("PauseZMS", std::function<void(bool)>([](bool pause) { PostPauseBackgroundTasks(pause); }));
    Application* application = application_ ? application_ : &WinApplication::Instance();
    commands.RegisterObjectFunction("Application", "EnableScreensaver", application, &Application::EnableScreensaver);
    if (console_) console_->RegisterCommands(commands);
    commands.CreateAlias("ZORVAExtender.ToggleConsole", "ToggleConsole");
    // Each of these words leads to the command registered above, and so to CloseApp.
    for (const char* alias : {"shutdown", "Quit", "quit", "Exit", "exit"}) {
        commands.CreateAlias("ZORVAExtender.Shutdown", alias);
    }
    if (!console_) {
        // Older versions saved the console's keys; without the console they
        // would keep those keys from the UI.
        for (const DebugConsole::KeyBinding& binding : DebugConsole::KeyBindings()) {
            // The line and the repeat flag go along with the key, so that the console's own
            // binding can be told from another one on the same key.
            commands.UnbindIfBoundTo(binding.key, binding.line, binding.repeat);
        }
        return;
    }
    // Applies to the bindings made until the matching call below. Leaving it on would mark later
    // bindings as internal too.
    commands.SetInternal(true);
    for (const DebugConsole::KeyBinding& binding : DebugConsole::KeyBindings()) {
        if (binding.repeat) {
            commands.BindRep(binding.key, binding.line);
        } else {
            commands.Bind(binding.key, binding.line);
        }
    }
    commands.SetInternal(false);
}

// Each owned object is tested before it is stopped, so a front-end that failed in either stage
// comes down by the same path. The order runs from users to what they use: console, commands and
// screens first, the UI and the service connection near the end.
void ZORVAExtender::Shutdown() {
    shuttingDown_ = true;
    if (console_) {
        Application* application = application_ ? application_ : &WinApplication::Instance();
        if (auto* stream = dynamic_cast<ConsoleStream*>(&application->GetLogStream())) {
            // Cleared only while the stream still points at this console, so that a console
            // connected by someone else stays connected.
            if (stream->GetConsole() == console_.get()) stream->SetConsole(nullptr);
        }
        console_->SetCommandProcessor(nullptr);
        console_->Close();
        console_.reset();
    }
    if (commands_) {
        // The media player's command leaves with the processor.
        if (auto* player = dynamic_cast<MediaPlayerSF*>(mediaPlayer_.get())) player->SetCommandProcessor(nullptr);
        commands_->Shutdown();
        commands_.reset();
    }
    if (debugTextId_ != -1) {
        // Done while the text manager and the UI still work. Setting the id to -1 afterwards keeps
        // a later message from using the released text.
        TextManagerSF::Instance().ReleaseText(debugTextId_);
        debugTextId_ = -1;
    }
    if (config_) config_->Save("");
    if (stateMachine_) {
        // Runs while the players, the background video and the UI still exist, since screens being
        // left may call them. shuttingDown_ is already set, so such a call cannot open the video
        // again.
        stateMachine_->Reset();
        stateMachine_.reset();
    }
    PlaylistManager::Instance().Shutdown();
    if (mediaPlayer_) {
        mediaPlayer_->Shutdown();
        mediaPlayer_.reset();
    }
    if (bgVideo_) {
        bgVideo_->Shutdown();
        bgVideo_.reset();
    }
    // The download manager is a shared object and not a member, so this flag takes the place of a
    // null test.
    if (downloadsStarted_) {
        DownloadManager::GetInstance()->Shutdown();
        downloadsStarted_ = false;
    }
    if (socialUtils_) {
        socialUtils_->Stop();
        socialUtils_.reset();
    }
    if (metadata_) {
        metadata_->Shutdown();
        metadata_.reset();
    }
    // It was given a plain pointer to the UI in the second stage, so it has to stop before the UI
    // is destroyed.
    TextManagerSF::Instance().Shutdown();
    if (ui_) {
        ui_->Shutdown();
        // Destroyed after the media player and the metadata manager, both of which it created.
        ui_.reset();
    }
    ZServiceApiManager::Instance().Shutdown();
    serviceApi_.reset();
    if (ScreenHost::Instance() == this) ScreenHost::SetInstance(nullptr);
    // Cleared so that choosing the same profile after another Init is not skipped as unchanged.
    currentProfile_ = UserProfile();
    initialized_ = false;
    // Must be cleared again, or ShowBGVideo would refuse to show the video after a new Init.
    shuttingDown_ = false;
}

}  // namespace ZORVA
