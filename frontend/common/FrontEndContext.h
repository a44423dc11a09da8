#pragma once
// The seam between the front-end's lower floors (application, window,
// renderer) and its main object: everything below reaches the main object
// only through this interface, and the main object installs itself here.
#include <cstdint>
#include <string>

namespace ZORVA {

class ApplicationConfig;
class Event;
class MediaPlayerUI;
class MetadataManager;
class SocialUtils;
class UserInterface;
class WindowInterface;
class ZServiceApi;
struct UserProfile;

class FrontEndContext {
public:
    virtual ~FrontEndContext() = default;

    // First stage of the main object; false when it cannot run (a second
    // call while initialised is false too).
    virtual bool Init(ApplicationConfig& config) = 0;
    // Once per frame, before the renderer draws.
    virtual bool Update(uint64_t now, uint64_t delta) = 0;
    virtual void Shutdown() = 0;
    virtual ApplicationConfig& GetConfig() = 0;
    // The UI host, or null while there is none.
    virtual UserInterface* GetUI() = 0;
    // A released key (virtual-key code) offered to the key bindings; true
    // when a binding ran and the key must go no further.
    virtual bool OnKeyUp(int virtualKey) = 0;

    // What the UI bridge asks of the main object. A main object that has
    // none of these answers "not found", -1, null and ignores the notice.
    // The profile with that id among those the front-end knows.
    virtual bool FindProfile(int /*id*/, UserProfile& /*profile*/) { return false; }
    // The id of the profile in use; -1 when none is.
    virtual int GetCurrentProfileId() { return -1; }
    // The error screen is open until the movie reports it dismissed.
    virtual void SetErrorScreenShown() {}
    // The service API of the media server connection; null without one.
    virtual ZServiceApi* GetServiceApi() { return nullptr; }
    // The main object's event entry (events of the UI and of the social
    // alerts); false when nothing handled the event.
    virtual bool OnEvent(Event& /*event*/) { return false; }
    // The library data of the UI; null before the second start-up stage.
    virtual MetadataManager* GetMetadataManager() { return nullptr; }
    // The background video (or picture) shown behind the UI, or hidden.
    virtual void ShowBGVideo(bool /*show*/) {}
    // The main window was hidden (minimised) or shown again: nothing is
    // decoded for a picture nobody sees.
    virtual void OnWindowShown(bool /*shown*/) {}
    // The system's screen saver allowed (true) or held off while media plays.
    virtual void EnableScreensaver(bool /*enable*/) {}
    // Whether the media server the application started has ended at its
    // start, and why; RetryServerStart starts it again.
    virtual bool ServerStartFailed(std::string& /*reason*/) { return false; }
    virtual void RetryServerStart() {}
    // The UI's media player and the social alert relay, null before the
    // second start-up stage; the main window, null without one.
    virtual MediaPlayerUI* GetMediaPlayer() { return nullptr; }
    virtual SocialUtils* GetSocialUtils() { return nullptr; }
    virtual WindowInterface* GetWindow() { return nullptr; }
    // What the movie's commands ask: whether the front-end runs as the main
    // program (not hosted by another) and the debug text on screen.
    virtual bool IsMainProgram() { return true; }
    virtual void PrintMessageToScreen(const std::string& /*text*/) {}

    // The process's main object; null until one is installed.
    static FrontEndContext* Instance();
    static void SetInstance(FrontEndContext* context);
};

}  // namespace ZORVA
