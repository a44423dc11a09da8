#pragma once
// The front-end's main window as the renderer, the application and the main
// object see it. The SDL window and the headless window implement it.
#include <cstdint>
#include <string>
#include <vector>

namespace ZORVA {

class ApplicationConfig;

// Layout of finished frames handed to PresentPixels: 4 bytes a pixel.
enum class PixelLayout { BGRA, RGBA };

class WindowInterface {
public:
    virtual ~WindowInterface() = default;
    virtual bool Create(ApplicationConfig& config) = 0;
    virtual void Destroy() = 0;
    virtual void Show() = 0;
    virtual void SetActive(bool active) = 0;
    virtual bool IsActive() = 0;
    virtual void GetSize(int& width, int& height) = 0;
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    virtual bool IsFullScreen() = 0;
    virtual void OnMaximized(int width, int height) = 0;
    virtual void OnRestored(int width, int height) = 0;
    virtual void Close() = 0;
    virtual bool ToggleFullScreen() = 0;
    virtual bool RestoreScreen() = 0;
    virtual void OnEnterSizeMove() = 0;
    virtual void OnExitSizeMove() = 0;
    virtual bool BrowseForFolder(std::string& path) = 0;
    virtual void Reserved() {}
    virtual void ShowCursor(bool show) = 0;
    virtual bool IsShown() = 0;
    // Shown but wholly covered by other windows: nothing drawn would be seen.
    virtual bool IsCovered() { return false; }

    // Takes the next pending input or window event and handles it; false
    // when none is pending. A close request is reported through the host's
    // Quit.
    virtual bool ProcessNextEvent() = 0;
    // Sleeps until an event is pending or the time is up.
    virtual void WaitForEvent(int timeoutMs) = 0;

    // Shows a finished frame (rows top first, `pitch` bytes apart) scaled to
    // the window. False when the window does not show pixel frames.
    virtual bool PresentPixels(const uint8_t* rows, int width, int height, int pitch, PixelLayout layout) = 0;
    // The last frame shown as RGBA rows (tests, frame capture).
    virtual bool ReadFrame(std::vector<uint8_t>& rgba, int& width, int& height) = 0;
};

// What the window needs of the application: it runs on the application's
// thread, inside its loop.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    // Whether the application has finished its start (key and mouse input is
    // ignored before).
    virtual bool IsRunning() = 0;
    // The window was closed: the loop ends.
    virtual void Quit() = 0;
    // A key message for the UI (virtual-key code, character, down or up).
    virtual void OnKey(int virtualKey, unsigned character, bool down, unsigned modifiers) = 0;
};

}  // namespace ZORVA
