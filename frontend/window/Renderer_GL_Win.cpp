/*
 * Owns the window and the OpenGL context that Renderer_GL draws on. Init builds them in a fixed
 * order: pixel format, window, context, then the base renderer, and a failure after the window is
 * made goes through Shutdown. Each Render draws through the base class, captures the frame if one
 * is due and swaps the buffers.
 */
#include "frontend/window/Renderer_GL_Win.h"

#include <SDL2/SDL.h>
#include <GL/gl.h>

#include "Logger.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/window/WinWindow.h"

namespace ZORVA {

namespace {

// Colour bits of the drawable from the configured depth; the display mode
// itself never changes.
void RequestPixelFormat(int bitsPerPixel) {
    int red = 8, green = 8, blue = 8, alpha = 8;
    // A depth of 24 drops alpha, 16 or less gives 5-6-5, and other values, such as 32, keep 8 bits
    // per channel.
    if (bitsPerPixel == 24) {
        alpha = 0;
    } else if (bitsPerPixel <= 16) {
        red = 5;
        green = 6;
        blue = 5;
        alpha = 0;
    }
    // SDL reads these attributes when it creates the window and the context, so they have to be
    // set before either exists.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, blue);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

}  // namespace

Renderer_GL_Win::Renderer_GL_Win() = default;

Renderer_GL_Win::~Renderer_GL_Win() { Shutdown(); }

bool Renderer_GL_Win::Init(ApplicationConfig& config) {
    // A second Init without a Shutdown between is refused and leaves the running window as it is.
    if (window_) return false;
    // Attributes need the video system; the window's own start keeps it.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Logger::Instance().Log(LogLevelError, "Cannot start the video system: %s", SDL_GetError());
        return false;
    }
    RequestPixelFormat(config.BitsPerPixel);
    // The window belongs to this object and Shutdown deletes it, so a factory must return a new
    // one from each call and not keep ownership.
    window_ = windowFactory_ ? windowFactory_() : new WinWindow(WindowMode::GL);
    window_->SetHost(host_);
    window_->SetRenderer(this);
    bool ok = window_->Create(config);
    if (ok) {
        context_ = SDL_GL_CreateContext(window_->GetSdlWindow());
        // The context has to be current on this thread before the swap interval is set and
        // Renderer_GL::Init runs, since OpenGL calls act on the current context.
        ok = context_ != nullptr && SDL_GL_MakeCurrent(window_->GetSdlWindow(), context_) == 0;
        if (!ok) Logger::Instance().Log(LogLevelDebug, "SDL: %s", SDL_GetError());
    }
    if (ok) {
        // Ask for vsync; where the swap does not wait, the loop paces itself.
        SDL_GL_SetSwapInterval(1);
        window_->Show();
        ok = Renderer_GL::Init(config);
    }
    // SDL counts the starts of a subsystem; this gives back the one made above, whether or not the
    // rest succeeded.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (!ok) {
        Shutdown();
        return false;
    }
    SetViewport(window_->GetWidth(), window_->GetHeight());
    capture_.LoadFromDebugConfig();
    return true;
}

// The context is released while its window still exists. Clearing window_ makes a repeated call do
// nothing, which the destructor relies on after an explicit Shutdown.
void Renderer_GL_Win::Shutdown() {
    if (!window_) return;
    if (context_) {
        SDL_GL_MakeCurrent(window_->GetSdlWindow(), nullptr);
        SDL_GL_DeleteContext(context_);
        context_ = nullptr;
    }
    window_->Destroy();
    delete window_;
    window_ = nullptr;
}

WindowInterface* Renderer_GL_Win::GetWindow() { return window_; }

bool Renderer_GL_Win::ReadBackBuffer(std::vector<uint8_t>& rgba, int& width, int& height) {
    if (!window_ || !context_) return false;
    width = GetViewportWidth();
    height = GetViewportHeight();
    if (width <= 0 || height <= 0) return false;
    std::vector<uint8_t> bottomUp(static_cast<size_t>(width) * height * 4);
    // Rows are packed without padding, matching the width * 4 stride used below.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    rgba.resize(bottomUp.size());
    const size_t row = static_cast<size_t>(width) * 4;
    // OpenGL returns the bottom row first, so the rows are copied in reverse: with height 3,
    // output row 0 comes from row 2.
    for (int y = 0; y < height; ++y) {
        std::copy_n(&bottomUp[static_cast<size_t>(height - 1 - y) * row], row, &rgba[static_cast<size_t>(y) * row]);
    }
    return true;
}

void Renderer_GL_Win::Render(uint64_t now, uint64_t delta) {
    Renderer_GL::Render(now, delta);
    if (!window_) return;
    // The capture has to come before the swap, because the back buffer's contents are undefined
    // after it.
    if (capture_.NextFrame()) {
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        if (ReadBackBuffer(rgba, width, height)) {
            capture_.Write(rgba.data(), width, height, width * 4, PngPixels::RGBA, false);
        }
    }
    SDL_GL_SwapWindow(window_->GetSdlWindow());
    NotePresent();
}

}  // namespace ZORVA
