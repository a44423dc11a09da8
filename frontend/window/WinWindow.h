#pragma once
// The front-end's main window on SDL2. In GL mode it carries an OpenGL
// drawable (the renderer makes the context); in pixel mode it shows finished
// frames through its surface (the software Direct3D devices).
#include <SDL2/SDL_video.h>

#include <cstdint>
#include <vector>

#include "frontend/window/WindowCommon.h"

namespace ZORVA {

enum class WindowMode { GL, Pixels };

class WinWindow : public WindowCommon {
public:
    explicit WinWindow(WindowMode mode = WindowMode::GL);
    ~WinWindow() override;  // Destroy()

    void Destroy() override;
    void ShowCursor(bool show) override;
    bool ProcessNextEvent() override;
    void WaitForEvent(int timeoutMs) override;
    bool PresentPixels(const uint8_t* rows, int width, int height, int pitch, PixelLayout layout) override;
    bool ReadFrame(std::vector<uint8_t>& rgba, int& width, int& height) override;

    SDL_Window* GetSdlWindow() const { return window_; }
    WindowMode GetMode() const { return mode_; }

    static constexpr const char* kTitle = "ZORVA";

protected:
    void ScreenSize(int& width, int& height) override;
    bool PlatformCreate(const Rect& rect, bool fullScreen) override;
    void PlatformShow() override;
    void PlatformSetFullScreen(bool on, const Rect& windowed, int& width, int& height) override;
    void PlatformSetSize(int width, int height) override;
    void PlatformPostClose() override;
    bool PlatformClientState(int& width, int& height, bool& fullScreen) override;

private:
    bool StartVideo();
    void SetIcon();
    // Where the system can tell, the window hears when it is wholly covered.
    void WatchVisibility();
    // A system event SDL does not translate; true when it was the window's.
    bool HandleSystemEvent(const SDL_Event& event);

    const WindowMode mode_;
    SDL_Window* window_ = nullptr;
    bool videoStarted_ = false;
    // The X connection of the window (null on other systems) and its
    // descriptor, which the wait watches beside the loop's wake-up.
    void* x11Display_ = nullptr;
    unsigned long x11Window_ = 0;
    int x11Fd_ = -1;
    // SDL's own wait serves the systems whose connection is not watched here.
    bool sdlWaits_ = false;
};

}  // namespace ZORVA
