#include "frontend/window/WinWindow.h"

#include <SDL2/SDL.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "Logger.h"
#include "frontend/common/FrameLoopWake.h"
#include "frontend/render/Renderer.h"

// Last: Xlib's macros (None, Status, ...) stay out of the headers above.
#include <SDL2/SDL_syswm.h>

namespace ZORVA {

namespace {

// An event queued from another thread wakes the loop's wait; the loop's own
// pumping only wakes it once more, which costs one turn. The marker SDL
// queues behind each poll is no event.
int SDLCALL WakeLoopOnEvent(void*, SDL_Event* event) {
    if (event != nullptr && event->type != SDL_POLLSENTINEL) FrameLoopWake::Wake();
    return 1;
}

// The wait looks at SDL's queue at least this often: an event queued from
// another thread just after the look is then late by at most this much.
constexpr int kLongestWaitSliceMs = 100;

bool HasQueuedEvents() {
    return SDL_HasEvents(SDL_FIRSTEVENT, SDL_POLLSENTINEL - 1) || SDL_HasEvents(SDL_USEREVENT, SDL_LASTEVENT);
}

}  // namespace

WinWindow::WinWindow(WindowMode mode) : mode_(mode) {}

WinWindow::~WinWindow() { Destroy(); }

bool WinWindow::StartVideo() {
    if (videoStarted_) return true;
    // A pixel window's surface stays plain memory that goes to the display
    // as it is (shared memory on X). SDL would otherwise put it behind an
    // OpenGL texture: without a GPU every presented frame is uploaded and
    // drawn once more by the software rasteriser. The environment may still
    // ask for the texture.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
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
    WatchVisibility();
    SDL_AddEventWatch(WakeLoopOnEvent, this);
    return true;
}

void WinWindow::WatchVisibility() {
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool offscreen = driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) {
        // Without a connection of its own to watch, SDL waits for the
        // systems that have events; windows that have none only sleep.
        sdlWaits_ = !offscreen;
        return;
    }
    Display* display = info.info.x11.display;
    const Window window = info.info.x11.window;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) != 0) {
        XSelectInput(display, window, attributes.your_event_mask | VisibilityChangeMask);
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    x11Display_ = display;
    x11Window_ = window;
    x11Fd_ = ConnectionNumber(display);
}

bool WinWindow::HandleSystemEvent(const SDL_Event& event) {
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type != VisibilityNotify || x.xvisibility.window != x11Window_) return true;
    SetCovered(x.xvisibility.state == VisibilityFullyObscured);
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
        SDL_DelEventWatch(WakeLoopOnEvent, this);
        if (fullScreen_) SDL_ShowCursor(SDL_ENABLE);
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    x11Display_ = nullptr;
    x11Window_ = 0;
    x11Fd_ = -1;
    sdlWaits_ = false;
    covered_ = false;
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
    if (!HandleSystemEvent(event)) HandleSdlEvent(event);
    return true;
}

// SDL's own wait looks at its queue every millisecond on systems without
// events of their own (and for a minimised X window), which costs more than
// the frames of a still screen: the wait here sleeps on the X connection and
// the loop's wake-up instead.
void WinWindow::WaitForEvent(int timeoutMs) {
    if (!videoStarted_) return;
    timeoutMs = std::max(timeoutMs, 0);
    if (sdlWaits_) {
        SDL_WaitEventTimeout(nullptr, timeoutMs);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        SDL_PumpEvents();
        if (HasQueuedEvents()) return;
        if (x11Display_ != nullptr && XPending(static_cast<Display*>(x11Display_)) > 0) return;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return;
        const int slice = static_cast<int>(std::min<long long>(left, kLongestWaitSliceMs));
        pollfd fds[2] = {{FrameLoopWake::Fd(), POLLIN, 0}, {x11Fd_, POLLIN, 0}};
        const int count = x11Fd_ >= 0 ? 2 : 1;
        const int ready = ::poll(fds, count, slice);
        if (ready < 0) continue;
        if (fds[0].revents != 0) {
            FrameLoopWake::Clear();
            return;
        }
        if (ready > 0) return;
    }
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
