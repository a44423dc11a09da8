#pragma once
// An SDL window on a desktop of a chosen size (1920x1080 by default): SDL's
// offscreen driver reports a 1024x768 desktop, and the window's drawable
// keeps the size it was made with, so larger windows must be made at their
// size.
#include "frontend/window/WinWindow.h"

namespace ZORVA {
namespace test {

class WideDesktopWindow : public WinWindow {
public:
    explicit WideDesktopWindow(WindowMode mode, int width = 1920, int height = 1080)
        : WinWindow(mode), width_(width), height_(height) {}

protected:
    void ScreenSize(int& width, int& height) override {
        WinWindow::ScreenSize(width, height);  // starts the video system
        width = width_;
        height = height_;
    }
    // Full screen on this desktop is a window that covers it (the offscreen
    // driver would shrink a full-screen window to its own desktop).
    bool PlatformCreate(const Rect& rect, bool) override { return WinWindow::PlatformCreate(rect, false); }

private:
    int width_;
    int height_;
};

}  // namespace test
}  // namespace ZORVA
