#pragma once
// Helpers of the Direct3D renderer tests (header only, like FrontEndTest.h):
// a window host that ignores the loop, headless windows for the renderers'
// window factories, and the names of the Direct3D 10 and 11 builds in typed
// tests.
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "frontend/common/WindowInterface.h"
#include "frontend/render/dx1x/Api_DX1x.h"
#include "frontend/window/HeadlessWindow.h"

namespace ZORVA {
namespace test {

// A window host that keeps the loop running and ignores keys.
class QuietHost : public WindowHost {
public:
    bool IsRunning() override { return true; }
    void Quit() override {}
    void OnKey(int, unsigned, bool, unsigned) override {}
};

// A headless window on a screen of the given size, as a renderer's window
// factory makes it.
template <typename RendererType>
HeadlessWindow* MakeHeadlessWindow(RendererType& renderer, WindowHost* host, int screenWidth = 1920,
                                   int screenHeight = 1080) {
    auto* window = new HeadlessWindow();
    window->SetScreenSize(screenWidth, screenHeight);
    window->SetHost(host);
    window->SetRenderer(&renderer);
    return window;
}

// The Direct3D 10 and 11 builds of a typed test, named after the build.
using Dx1xBuilds = ::testing::Types<Dx10Api, Dx11Api>;
class Dx1xBuildNames {
public:
    template <typename T>
    static std::string GetName(int) {
        return std::is_same<T, Dx10Api>::value ? "DX10" : "DX11";
    }
};

}  // namespace test
}  // namespace ZORVA
