#pragma once
// The window-system side of the OpenGL renderer: the SDL main window with an
// OpenGL context on it, frame capture and the buffer swap.
#include <SDL2/SDL_video.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "frontend/render/Renderer_GL.h"

namespace ZORVA {

class WinWindow;
class WindowHost;

class Renderer_GL_Win : public Renderer_GL {
public:
    Renderer_GL_Win();
    ~Renderer_GL_Win() override;  // Shutdown()

    // The loop the window reports to; set before Init.
    void SetWindowHost(WindowHost* host) override { host_ = host; }

    bool Init(ApplicationConfig& config) override;
    void Shutdown() override;
    void Render(uint64_t now, uint64_t delta) override;
    WindowInterface* GetWindow() override;

    // Makes the main window (default: a GL WinWindow). Tests and benchmarks
    // use windows that report a desktop of their own size.
    void SetWindowFactory(std::function<WinWindow*()> factory) { windowFactory_ = std::move(factory); }

    // The frame being drawn (the back buffer) as RGBA rows, top row first.
    bool ReadBackBuffer(std::vector<uint8_t>& rgba, int& width, int& height);

private:
    WindowHost* host_ = nullptr;
    WinWindow* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    std::function<WinWindow*()> windowFactory_;
};

}  // namespace ZORVA
