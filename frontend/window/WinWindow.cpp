#include "frontend/window/WinWindow.h"

#include <SDL2/SDL.h>

#include <cstring>
#include <memory>

#include "Logger.h"
#include "frontend/render/Renderer.h"

namespace ZORVA {

WinWindow::WinWindow(WindowMode mode) : mode_(mode) {}

WinWindow::~WinWindow() { Destroy(); }

bool WinWindow::StartVideo() {
    if (videoStarted_) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Logger::Instance().Log(LogLevelError, "Cannot start the video system: %s", SDL_GetError());
        return false;
    }
    // Without a display SDL falls back to drivers that show nothing: the
    // front-end would run (and start a server) where nobody sees it. Only an
    // explicit choice (tests, a capture) gets such a window.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const bool invisible = driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    if (invisible && (asked == nullptr || std::strstr(asked, driver) == nullptr)) {
        Logger::Instance().Log(LogLevelError, "No display to show the window on (video driver '%s' was not asked for)",
                               driver);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    videoStarted_ = true;
    return true;
}

void WinWindow::ScreenSize(int& width, int& height) {
    StartVideo();
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        width = mode.w;
        height = mode.h;
    } else {
        width = 0;
        height = 0;
    }
}

bool WinWindow::PlatformCreate(const Rect& rect, bool fullScreen) {
    if (!StartVideo()) return false;
    const Rect placement = rect;
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
    if (mode_ == WindowMode::GL) flags |= SDL_WINDOW_OPENGL;
    // Desktop full screen: the display mode never changes.
    if (fullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(kTitle, placement.x, placement.y, placement.width, placement.height, flags);
    if (!window_) {
        Logger::Instance().Log(LogLevelLog, "CreateWindowEx Failed!");
        Logger::Instance().Log(LogLevelDebug, "SDL: %s", SDL_GetError());
        Destroy();
        return false;
    }
    SDL_SetWindowMinimumSize(window_, 640, 360);
    SetIcon();
    return true;
}

void WinWindow::SetIcon() {
    std::unique_ptr<Image> icon(LoadImage("zorva.png", 0));
    if (!icon) {
        Logger::Instance().Log(LogLevelLog, "Cannot load application icon");
        return;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(icon->GetData()), icon->GetWidth(),
                                                              icon->GetHeight(), 32, icon->GetPitch(),
                                                              SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        Logger::Instance().Log(LogLevelLog, "Cannot load application icon");
        return;
    }
    SDL_SetWindowIcon(window_, surface);
    SDL_FreeSurface(surface);
}

void WinWindow::Destroy() {
    if (window_) {
        if (fullScreen_) SDL_ShowCursor(SDL_ENABLE);
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    if (videoStarted_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        videoStarted_ = false;
    }
    shown_ = false;
    active_ = false;
}

void WinWindow::PlatformShow() {
    if (!window_) return;
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
}

void WinWindow::PlatformSetFullScreen(bool on, const Rect& windowed, int& width, int& height) {
    if (!window_) return;
    if (on) {
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
        int screenHeight = 0;
        ScreenSize(width, screenHeight);
        height = screenHeight;
        if (width <= 0 || height <= 0) SDL_GetWindowSize(window_, &width, &height);
    } else {
        SDL_SetWindowFullscreen(window_, 0);
        // A window the window manager maximised stays so until restored.
        if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) SDL_RestoreWindow(window_);
        SDL_SetWindowSize(window_, windowed.width, windowed.height);
        SDL_SetWindowPosition(window_, windowed.x, windowed.y);
        width = windowed.width;
        height = windowed.height;
    }
}

bool WinWindow::PlatformClientState(int& width, int& height, bool& fullScreen) {
    if (!window_) return false;
    const Uint32 flags = SDL_GetWindowFlags(window_);
    if (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) return false;
    fullScreen = (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) != 0;
    SDL_GetWindowSize(window_, &width, &height);
    return width > 0 && height > 0;
}

void WinWindow::PlatformSetSize(int width, int height) {
    if (window_) SDL_SetWindowSize(window_, width, height);
}

void WinWindow::PlatformPostClose() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

void WinWindow::ShowCursor(bool show) {
    const int state = SDL_ShowCursor(SDL_QUERY);
    if (state < 0) {
        Logger::Instance().Log(LogLevelError, "Cannot change cursor visibility");
        return;
    }
    if ((state == SDL_ENABLE) == show) return;
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

bool WinWindow::ProcessNextEvent() {
    if (!videoStarted_) return false;
    SDL_Event event;
    if (!SDL_PollEvent(&event)) return false;
    HandleSdlEvent(event);
    return true;
}

void WinWindow::WaitForEvent(int timeoutMs) {
    if (!videoStarted_) return;
    SDL_WaitEventTimeout(nullptr, timeoutMs > 0 ? timeoutMs : 0);
}

bool WinWindow::PresentPixels(const uint8_t* rows, int width, int height, int pitch, PixelLayout layout) {
    if (mode_ != WindowMode::Pixels || !window_ || !rows || width <= 0 || height <= 0) return false;
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (!target) return false;
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(rows), width, height, 32, pitch,
        layout == PixelLayout::BGRA ? SDL_PIXELFORMAT_BGRA32 : SDL_PIXELFORMAT_RGBA32);
    if (!frame) return false;
    SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
    const bool ok = (frame->w == target->w && frame->h == target->h ? SDL_BlitSurface(frame, nullptr, target, nullptr)
                                                                     : SDL_BlitScaled(frame, nullptr, target, nullptr)) == 0;
    SDL_FreeSurface(frame);
    return ok && SDL_UpdateWindowSurface(window_) == 0;
}

bool WinWindow::ReadFrame(std::vector<uint8_t>& rgba, int& width, int& height) {
    if (mode_ != WindowMode::Pixels || !window_) return false;
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return false;
    width = surface->w;
    height = surface->h;
    rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    return SDL_ConvertPixels(width, height, surface->format->format, surface->pixels, surface->pitch,
                             SDL_PIXELFORMAT_RGBA32, rgba.data(), width * 4) == 0;
}

}  // namespace ZORVA
