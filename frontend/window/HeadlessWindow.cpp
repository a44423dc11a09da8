#include "frontend/window/HeadlessWindow.h"

#include <chrono>
#include <thread>

namespace ZORVA {

HeadlessWindow::HeadlessWindow() = default;
HeadlessWindow::~HeadlessWindow() = default;

void HeadlessWindow::SetScreenSize(int width, int height) {
    screenWidth_ = width;
    screenHeight_ = height;
}

void HeadlessWindow::SetClientSize(int width, int height) {
    current_.width = width;
    current_.height = height;
}

void HeadlessWindow::ScreenSize(int& width, int& height) {
    width = screenWidth_;
    height = screenHeight_;
}

bool HeadlessWindow::PlatformCreate(const Rect&, bool) { return true; }

void HeadlessWindow::Destroy() {
    shown_ = false;
    active_ = false;
}

void HeadlessWindow::PlatformSetFullScreen(bool on, const Rect& windowed, int& width, int& height) {
    width = on ? screenWidth_ : windowed.width;
    height = on ? screenHeight_ : windowed.height;
}

void HeadlessWindow::PlatformPostClose() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    InjectEvent(quit);
}

void HeadlessWindow::InjectEvent(const SDL_Event& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
}

bool HeadlessWindow::ProcessNextEvent() {
    SDL_Event event;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (events_.empty()) return false;
        event = events_.front();
        events_.pop_front();
    }
    HandleSdlEvent(event);
    return true;
}

void HeadlessWindow::WaitForEvent(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!events_.empty()) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool HeadlessWindow::PresentPixels(const uint8_t* rows, int width, int height, int pitch, PixelLayout layout) {
    if (!rows || width <= 0 || height <= 0) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    frame_.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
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
