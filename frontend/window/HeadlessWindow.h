#pragma once
// The main window without a display, for tests: the test sets the screen
// size and the window's state, injects events and reads the last frame
// presented.
#include <deque>
#include <mutex>
#include <vector>

#include "frontend/window/WindowCommon.h"

namespace ZORVA {

class HeadlessWindow : public WindowCommon {
public:
    HeadlessWindow();
    ~HeadlessWindow() override;

    void SetScreenSize(int width, int height);
    // The part of the screen a maximised window gets (default: the screen).
    void SetWorkArea(int width, int height);
    // Sets the client size as the system would (no renderer call).
    void SetClientSize(int width, int height);
    // Queues an event for ProcessNextEvent; any thread.
    void InjectEvent(const SDL_Event& event);

    void Destroy() override;
    void ShowCursor(bool show) override { cursorShown_ = show; }
    bool IsCursorShown() const { return cursorShown_; }
    bool ProcessNextEvent() override;
    void WaitForEvent(int timeoutMs) override;
    bool PresentPixels(const uint8_t* rows, int width, int height, int pitch, PixelLayout layout) override;
    bool ReadFrame(std::vector<uint8_t>& rgba, int& width, int& height) override;
    int PresentedFrames() const;

protected:
    void ScreenSize(int& width, int& height) override;
    bool PlatformCreate(const Rect& rect, bool fullScreen) override;
    void PlatformShow() override {}
    void PlatformSetFullScreen(bool on, const Rect& windowed, int& width, int& height) override;
    void PlatformSetSize(int width, int height) override;
    void PlatformPostClose() override;
    bool PlatformClientState(int& width, int& height, bool& fullScreen) override;

private:
    // What a window manager makes of the events injected: the window's
    // state and client size as the system would report them.
    void ApplyToSystemState(const SDL_Event& event);
    struct SystemState {
        bool minimized = false;
        bool maximized = false;
        bool fullScreen = false;
        int width = 0;
        int height = 0;
        int windowedWidth = 0;
        int windowedHeight = 0;
    } system_;
    int workWidth_ = 0;
    int workHeight_ = 0;
    int screenWidth_ = 1920;
    int screenHeight_ = 1080;
    bool cursorShown_ = true;
    mutable std::mutex mutex_;
    std::deque<SDL_Event> events_;
    std::vector<uint8_t> frame_;  // RGBA
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    int presented_ = 0;
};

}  // namespace ZORVA
