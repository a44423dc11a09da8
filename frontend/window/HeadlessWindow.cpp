/*
 * Plays both the window and its window manager in memory. Injected events wait in a queue;
 * ProcessNextEvent takes one at a time, applies it to system_ and then passes it to
 * HandleSdlEvent. system_ holds the state a real system would report, and PlatformClientState
 * reads it back. Presented pixels are kept as one RGBA frame for ReadFrame. mutex_ guards the
 * queue and the frame, but not the size and state fields.
 */
#include "frontend/window/HeadlessWindow.h"

#include "frontend/common/FrameLoopWake.h"

#include <chrono>
#include <thread>

namespace ZORVA {

HeadlessWindow::HeadlessWindow() = default;
HeadlessWindow::~HeadlessWindow() = default;

void HeadlessWindow::SetScreenSize(int width, int height) {
    screenWidth_ = width;
    screenHeight_ = height;
}

void HeadlessWindow::SetWorkArea(int width, int height) {
    workWidth_ = width;
    workHeight_ = height;
}

// Leaves the windowed size in system_ alone, so restoring from maximised still goes back to the
// earlier size.
void HeadlessWindow::SetClientSize(int width, int height) {
    current_.width = width;
    current_.height = height;
    system_.width = width;
    system_.height = height;
}

void HeadlessWindow::ScreenSize(int& width, int& height) {
    width = screenWidth_;
    height = screenHeight_;
}

bool HeadlessWindow::PlatformCreate(const Rect& rect, bool fullScreen) {
    // Starting from a fresh state drops a minimised or maximised flag left by an earlier window.
    // The windowed size comes from saved_, not from rect.
    system_ = SystemState();
    system_.fullScreen = fullScreen;
    system_.width = rect.width;
    system_.height = rect.height;
    system_.windowedWidth = saved_.width;
    system_.windowedHeight = saved_.height;
    return true;
}

void HeadlessWindow::PlatformSetSize(int width, int height) {
    // Full-screen and maximised windows ignore the request, and their windowed size stays as it
    // was.
    if (system_.fullScreen || system_.maximized) return;
    system_.width = system_.windowedWidth = width;
    system_.height = system_.windowedHeight = height;
}

// Returns false while minimised and leaves the outputs untouched. A maximised window is reported
// as full screen.
bool HeadlessWindow::PlatformClientState(int& width, int& height, bool& fullScreen) {
    if (system_.minimized) return false;
    width = system_.width;
    height = system_.height;
    fullScreen = system_.fullScreen || system_.maximized;
    return true;
}

void HeadlessWindow::ApplyToSystemState(const SDL_Event& event) {
    if (event.type != SDL_WINDOWEVENT) return;
    SystemState& s = system_;
    switch (event.window.event) {
    case SDL_WINDOWEVENT_MINIMIZED:
        s.minimized = true;
        break;
    case SDL_WINDOWEVENT_RESTORED:
        // Out of the task bar, or out of maximised.
        if (s.minimized) {
            // The maximised flag survives being minimised: the first restore brings the window
            // back maximised, and only a second one returns it to its windowed size.
            s.minimized = false;
        } else if (s.maximized) {
            s.maximized = false;
            s.width = s.windowedWidth;
            s.height = s.windowedHeight;
        }
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        s.minimized = false;
        if (s.fullScreen) break;
        s.maximized = true;
        // Width and height are chosen separately: the event's value, else the work area, else the
        // screen. With no event size and a work area of 1920 by 1040, the window becomes 1920 by
        // 1040.
        s.width = event.window.data1 > 0 ? event.window.data1 : (workWidth_ > 0 ? workWidth_ : screenWidth_);
        s.height = event.window.data2 > 0 ? event.window.data2 : (workHeight_ > 0 ? workHeight_ : screenHeight_);
        break;
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (event.window.data1 > 0 && event.window.data2 > 0) {
            s.width = event.window.data1;
            s.height = event.window.data2;
            // Only a plain window's size is remembered as windowed; otherwise a restore would keep
            // the maximised size.
            if (!s.fullScreen && !s.maximized) {
                s.windowedWidth = s.width;
                s.windowedHeight = s.height;
            }
        }
        break;
    default:
        break;
    }
}

void HeadlessWindow::Destroy() {
    shown_ = false;
    active_ = false;
}

// Hands the chosen size back through width and height. Going to full screen keeps the windowed
// size, while leaving it replaces that size with the one passed in.
void HeadlessWindow::PlatformSetFullScreen(bool on, const Rect& windowed, int& width, int& height) {
    width = on ? screenWidth_ : windowed.width;
    height = on ? screenHeight_ : windowed.height;
    system_.fullScreen = on;
    // Leaving full screen also leaves a maximised state.
    if (!on) system_.maximized = false;
    system_.width = width;
    system_.height = height;
    if (!on) {
        system_.windowedWidth = width;
        system_.windowedHeight = height;
    }
}

void HeadlessWindow::PlatformPostClose() {
    // The quit goes through the queue, so events already waiting are handled before it.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    InjectEvent(quit);
}

void HeadlessWindow::InjectEvent(const SDL_Event& event) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }
    // Called after the lock is released, so a thread woken in WaitForEvent can take the mutex at
    // once.
    FrameLoopWake::Wake();
}

bool HeadlessWindow::ProcessNextEvent() {
    SDL_Event event;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (events_.empty()) return false;
        event = events_.front();
        events_.pop_front();
    }
    // The state is applied first, so a PlatformClientState call made during handling sees the new
    // size. Both calls run without the lock, because the mutex is not recursive and a handler that
    // injects an event would block on it.
    ApplyToSystemState(event);
    HandleSdlEvent(event);
    return true;
}

void HeadlessWindow::WaitForEvent(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!events_.empty()) return;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // Returns at the deadline or when Wait gives true, even if the queue is still empty, so
        // ProcessNextEvent may find nothing afterwards. Otherwise the queue is checked again with
        // the time left.
        if (left <= 0 || FrameLoopWake::Wait(static_cast<int>(left))) return;
    }
}

bool HeadlessWindow::PresentPixels(const uint8_t* rows, int width, int height, int pitch, PixelLayout layout) {
    if (!rows || width <= 0 || height <= 0) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    frame_.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        // Input rows are pitch bytes apart, while the stored frame has no padding: with width 2
        // and pitch 12, row 1 is read from byte 12 and written at byte 8. BGRA bytes 10, 20, 30,
        // 255 are stored as 30, 20, 10, 255.
        const uint8_t* in = rows + static_cast<size_t>(y) * pitch;
        uint8_t* out = &frame_[static_cast<size_t>(y) * width * 4];
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            if (layout == PixelLayout::BGRA) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            } else {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            }
            out[3] = in[3];
        }
    }
    frameWidth_ = width;
    frameHeight_ = height;
    ++presented_;
    return true;
}

bool HeadlessWindow::ReadFrame(std::vector<uint8_t>& rgba, int& width, int& height) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Before the first frame the outputs stay untouched. Afterwards the caller gets its own copy,
    // which later frames do not change.
    if (presented_ == 0) return false;
    rgba = frame_;
    width = frameWidth_;
    height = frameHeight_;
    return true;
}

int HeadlessWindow::PresentedFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return presented_;
}

}  // namespace ZORVA
