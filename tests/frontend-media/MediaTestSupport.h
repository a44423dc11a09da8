#pragma once
// What the media tests share: fixture files made with ffmpeg and convert, an
// offscreen OpenGL renderer whose frames the tests draw one by one, and a
// main object that records what the media player asks of it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include <unistd.h>

#include "frontend/app/WinApplication.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/FrameClock.h"
#include "frontend/render/Renderer.h"
#include "frontend/window/Renderer_GL_Win.h"
#include "support/FrontEndTest.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace test {

// How long a wait for the player may take before the test gives up: the
// waits end as soon as their condition holds, and a sanitizer build on a
// busy machine took over 13 s to show a small video's first frame.
constexpr std::chrono::milliseconds kPlayerLimit = std::chrono::seconds(90);

inline CommandResult Ffmpeg(std::vector<std::string> args) {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
}

// A silent H.264 video of solid colours, one after the other, each
// `seconds` long.
inline bool MakeColourVideo(const std::string& path, const std::vector<std::string>& colours, double seconds,
                            const std::string& size = "160x90") {
    std::vector<std::string> args;
    std::string inputs;
    for (size_t i = 0; i < colours.size(); ++i) {
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 "color=c=" + colours[i] + ":s=" + size + ":r=30:d=" + std::to_string(seconds)});
        inputs += "[" + std::to_string(i) + ":v]";
    }
    args.insert(args.end(), {"-filter_complex", inputs + "concat=n=" + std::to_string(colours.size()) + ":v=1:a=0",
                             "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-an", path});
    return Ffmpeg(args).exitCode == 0;
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

enum class Colour { Other, Red, Green, Blue, Magenta, Grey, Black };

inline Colour Classify(const Rgb& c) {
    auto high = [](int v) { return v > 190; };
    auto low = [](int v) { return v < 70; };
    if (high(c.r) && low(c.g) && low(c.b)) return Colour::Red;
    if (low(c.r) && high(c.g) && low(c.b)) return Colour::Green;
    if (low(c.r) && low(c.g) && high(c.b)) return Colour::Blue;
    if (high(c.r) && low(c.g) && high(c.b)) return Colour::Magenta;
    if (c.r < 20 && c.g < 20 && c.b < 20) return Colour::Black;
    if (std::abs(c.r - 128) < 20 && std::abs(c.g - 128) < 20 && std::abs(c.b - 128) < 20) return Colour::Grey;
    return Colour::Other;
}

inline const char* Name(Colour c) {
    switch (c) {
    case Colour::Red: return "red";
    case Colour::Green: return "green";
    case Colour::Blue: return "blue";
    case Colour::Magenta: return "magenta";
    case Colour::Grey: return "grey";
    case Colour::Black: return "black";
    default: return "other";
    }
}

// An offscreen OpenGL window of the given size with the renderer installed.
class OffscreenRenderer {
public:
    OffscreenRenderer(ApplicationConfig& config, int width, int height) {
        UseOffscreenVideo();
        config.FullScreen = false;
        config.InitialWidth = width;
        config.InitialHeight = height;
        Renderer::SetInstance(&renderer);
        ok = renderer.Init(config);
    }
    ~OffscreenRenderer() {
        renderer.Shutdown();
        Renderer::SetInstance(nullptr);
    }

    // One frame: `update` (the frame's updates), the render objects and the
    // UI, then the back buffer read into `pixels`.
    void Frame(const std::function<void(uint64_t now)>& update) {
        const uint64_t now = FrameClock::NowMs();
        renderer.BeginFrame();
        if (update) update(now);
        renderer.Renderer_GL::Render(now, 16);
        renderer.ReadBackBuffer(pixels, width, height);
        renderer.EndFrame();
    }
    Rgb At(int x, int y) const {
        Rgb c;
        if (x < 0 || y < 0 || x >= width || y >= height) return c;
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
        c.r = p[0];
        c.g = p[1];
        c.b = p[2];
        return c;
    }
    Colour ColourAt(int x, int y) const { return Classify(At(x, y)); }

    Renderer_GL_Win renderer;
    bool ok = false;
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
};

// A main object that keeps what the media player asks of it.
class MediaContext : public TestContext {
public:
    void ShowBGVideo(bool show) override { backgroundShown.push_back(show); }
    // Passed to the application, as the main object does.
    void EnableScreensaver(bool enable) override {
        screensaverCalls.push_back(enable);
        application.EnableScreensaver(enable);
    }
    WinApplication application{"ZExtenderDll-media-test-" + std::to_string(::getpid())};
    std::vector<bool> backgroundShown;
    std::vector<bool> screensaverCalls;
};

}  // namespace test
}  // namespace ZORVA
