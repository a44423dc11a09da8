#pragma once
// What both main windows share: placement, full-screen and 16:9 rules, and
// turning SDL events into the kit's input events, the application's keys and
// the key bindings. The SDL window and the headless window supply the
// platform part.
#include <SDL2/SDL_events.h>

#include <string>

#include "frontend/common/WindowInterface.h"

namespace ZORVA {

class Renderer;
struct KitEvent;

class WindowCommon : public WindowInterface {
public:
    WindowCommon();
    ~WindowCommon() override;

    // Who runs the loop (the application); without one, input is dropped and
    // a close only marks the window closed.
    void SetHost(WindowHost* host) { host_ = host; }
    // The renderer told about size changes (default: the installed one).
    void SetRenderer(Renderer* renderer) { renderer_ = renderer; }

    bool Create(ApplicationConfig& config) override;
    void Show() override;
    // Coming back (restored, shown) the window is drawn whole again.
    void SetActive(bool active) override {
        if (active && !active_) InvalidateRenderer();
        active_ = active;
    }
    bool IsActive() override { return active_; }
    void GetSize(int& width, int& height) override;
    int GetWidth() override { return current_.width; }
    int GetHeight() override { return current_.height; }
    bool IsFullScreen() override { return fullScreen_; }
    void OnMaximized(int width, int height) override;
    void OnRestored(int width, int height) override;
    void Close() override;
    bool ToggleFullScreen() override;
    bool RestoreScreen() override { return true; }
    void OnEnterSizeMove() override;
    void OnExitSizeMove() override;
    bool BrowseForFolder(std::string& path) override;
    bool IsShown() override { return shown_; }
    bool IsCovered() override { return covered_; }
    // Uncovered, the window is drawn whole again.
    void SetCovered(bool covered) {
        if (!covered && covered_) InvalidateRenderer();
        covered_ = covered;
    }

    // Handles one event as the window procedure does.
    void HandleSdlEvent(const SDL_Event& event);

    // The folder picker program (/usr/bin/zenity), settable for tests.
    static void SetFolderDialogProgram(const std::string& program);

    bool IsCloseRequested() const { return closeRequested_; }

    // The 16:9 correction of a user's resize from saved to current size.
    static void CorrectAspect(int savedWidth, int savedHeight, int& width, int& height);

protected:
    struct Rect {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    // Platform part.
    virtual void ScreenSize(int& width, int& height) = 0;
    virtual bool PlatformCreate(const Rect& rect, bool fullScreen) = 0;
    virtual void PlatformShow() = 0;
    // Enters or leaves desktop full screen; on leaving, the window takes
    // `windowed`. Returns the client size now.
    virtual void PlatformSetFullScreen(bool on, const Rect& windowed, int& width, int& height) = 0;
    virtual void PlatformSetSize(int width, int height) = 0;
    virtual void PlatformPostClose() = 0;
    // The window as the system has it now: its client size and whether it
    // covers the screen (full screen or maximised). False while minimised or
    // when the platform cannot tell.
    virtual bool PlatformClientState(int& /*width*/, int& /*height*/, bool& /*fullScreen*/) { return false; }

    // Takes the system's state of the window: the full-screen flag and the
    // size the renderer draws at follow what the window really is. False
    // when the platform could not tell.
    bool FollowPlatformState();

    void SendToUI(KitEvent& event);
    void ResizeRenderer(int width, int height);
    void InvalidateRenderer();

    ApplicationConfig* config_ = nullptr;
    WindowHost* host_ = nullptr;
    Renderer* renderer_ = nullptr;
    bool shown_ = false;
    bool active_ = false;
    bool covered_ = false;
    bool fullScreen_ = false;
    bool fullScreenRequested_ = false;
    bool closeRequested_ = false;
    Rect current_;
    Rect saved_;
    float mouseX_ = 0;
    float mouseY_ = 0;
};

}  // namespace ZORVA
