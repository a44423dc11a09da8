#pragma once
// The front-end's main object: it owns the front-end's managers, starts them
// in two stages (the second once the UI movie is up and the media server
// was sought), runs their per-frame updates in a fixed order, handles the
// events that concern the whole application and hands every other one to
// the screen state machine, keeps the system settings the UI shows, prints
// the movie's debug text on the screen and shuts everything down in order.
// UI thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "frontend/bridge/Events.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/screens/ScreenHost.h"
#include "services/api/UserProfile.h"

namespace ZORVA {

class Application;
class ApplicationConfig;
class BGVideoPlayer;
class MediaPlayerUI;
class CallRecorder;
class CommandProcessor;
class DebugConsole;
class ScaleformUI;
class SocialUtils;
class StateMachine;
class WindowInterface;
class ZServiceApi;

class ZORVAExtender : public FrontEndContext, public EventHandler, public ScreenHost {
public:
    static constexpr int kDefaultDebugTextDurationMs = 5000;
    static constexpr size_t kLongDebugPiece = 256;
    static constexpr size_t kMaxDebugTextLength = 1024;

    // The library's object.
    static ZORVAExtender& Instance();

    // Tests make their own.
    ZORVAExtender();
    ~ZORVAExtender() override;
    ZORVAExtender(const ZORVAExtender&) = delete;
    ZORVAExtender& operator=(const ZORVAExtender&) = delete;

    // FrontEndContext: the first stage, the frame update, the shutdown.
    bool Init(ApplicationConfig& config) override;
    bool Update(uint64_t now, uint64_t delta) override;
    void Shutdown() override;
    ApplicationConfig& GetConfig() override;
    UserInterface* GetUI() override;
    bool OnKeyUp(int virtualKey) override;
    bool FindProfile(int id, UserProfile& profile) override;
    int GetCurrentProfileId() override { return currentProfile_.id; }
    void SetErrorScreenShown() override;
    ZServiceApi* GetServiceApi() override { return serviceApi_.get(); }
    // The application's screen saver switch.
    void EnableScreensaver(bool enable) override;
    bool ServerStartFailed(std::string& reason) override;
    void RetryServerStart() override;
    SocialUtils* GetSocialUtils() override { return socialUtils_.get(); }

    // EventHandler: true when the event was handled.
    bool OnEvent(Event& event) override;

    // ScreenHost.
    bool InitStage2() override;
    void SetCurrentProfile(const UserProfile& profile) override;
    SystemSettings GetSystemSettings(bool refresh) override;
    // With `save` the start-on-login setting is also applied to the desktop.
    void SetSystemSettings(const SystemSettings& settings, bool save) override;
    // The name of the logon entry (the Run key's value).
    static constexpr const char* kRunValueName = "ZORVA";
    void ShowBGVideo(bool show) override;
    void OnWindowShown(bool shown) override;

    WindowInterface* GetWindow() override;
    // False when a host program (not the launcher) runs the front-end.
    bool IsMainProgram() override;
    void ShowCursor(bool show);
    // Saves the full-screen state and the configuration and closes the main
    // window, which ends the frame loop.
    void CloseApp();
    void ToggleBGVideo();
    void ToggleConsole();
    void PrintMessageToScreen(const std::string& text) override;

    bool IsInitialized() const { return initialized_; }
    StateMachine* GetStateMachine() { return stateMachine_.get(); }
    CommandProcessor* GetCommandProcessor() { return commands_.get(); }
    // The UI's media player and the background video; null before the second stage.
    MediaPlayerUI* GetMediaPlayer() override { return mediaPlayer_.get(); }
    // The library data of the UI; null before the second stage.
    MetadataManager* GetMetadataManager() override { return metadata_.get(); }
    BGVideoPlayer* GetBGVideoPlayer() { return bgVideo_.get(); }
    DebugConsole* GetDebugConsole() { return console_.get(); }
    ScaleformUI* GetScaleformUI() { return ui_.get(); }
    const UserProfile& GetCurrentProfile() const { return currentProfile_; }
    int GetDebugTextId() const { return debugTextId_; }

    // Whether the HTTP library's global set-up succeeded (the library's
    // entry does it before any thread starts); the downloads need it.
    void SetHttpLibraryReady(bool ready) { httpLibraryReady_ = ready; }
    // The application whose log stream feeds the debug console and whose
    // screen saver the console command switches (default: the library's).
    void SetApplication(Application* application) { application_ = application; }
    // Calls into and out of the movie are recorded here when set before Init.
    void SetRecorder(std::shared_ptr<CallRecorder> recorder) { recorder_ = std::move(recorder); }

private:
    void ApplyStartOnLogin(bool on);
    // Whether the desktop starts ZORVA at logon (our autostart entry exists).
    bool StartsOnLogin() const;
    bool FailStage2(const char* logText, const char* screenText);
    bool CreateBGVideo();
    void SetupPrintToScreen();
    void CreateDebugConsole();
    void RegisterConsoleCommands();
    void ReturnBool(bool value);

    Application* application_ = nullptr;
    std::shared_ptr<CallRecorder> recorder_;
    ApplicationConfig* config_ = nullptr;
    bool initialized_ = false;
    bool shuttingDown_ = false;  // inside Shutdown
    bool httpLibraryReady_ = true;
    bool downloadsStarted_ = false;
    std::shared_ptr<ZServiceApi> serviceApi_;
    std::unique_ptr<StateMachine> stateMachine_;
    std::unique_ptr<ScaleformUI> ui_;
    std::unique_ptr<CommandProcessor> commands_;
    std::unique_ptr<DebugConsole> console_;
    std::unique_ptr<MediaPlayerUI> mediaPlayer_;
    std::unique_ptr<MetadataManager> metadata_;
    std::unique_ptr<BGVideoPlayer> bgVideo_;
    std::unique_ptr<SocialUtils> socialUtils_;
    SystemSettings systemSettings_;
    UserProfile currentProfile_;
    int debugTextId_ = -1;
    int debugTextDuration_ = kDefaultDebugTextDurationMs;
};

}  // namespace ZORVA
