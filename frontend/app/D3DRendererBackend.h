#pragma once
// The backend of a Direct3D front-end library: an SDL window showing
// finished frames, the software device's renderer of that Direct3D version
// on it and the kit's renderer of the same version. Each library's backend
// file defines GetRendererBackend() with its own two types.
#include <type_traits>
#include <utility>

#include "frontend/app/RendererBackend.h"
#include "frontend/kit/DrawText.h"
#include "frontend/window/WinWindow.h"

namespace ZORVA {

// Renderers that tell the UI adapter about lost devices and resets.
template <typename RendererType, typename = void>
struct TakesUIRenderer : std::false_type {};
template <typename RendererType>
struct TakesUIRenderer<RendererType,
                       std::void_t<decltype(std::declval<RendererType&>().SetUIRenderer(nullptr))>>
    : std::true_type {};

template <typename RendererType, typename UIRendererType>
RendererBackend D3DRendererBackend() {
    static RendererType renderer;
    static UIRendererType uiRenderer(renderer, SystemFontProvider::Create());
    static const bool wired = [] {
        if constexpr (TakesUIRenderer<RendererType>::value) renderer.SetUIRenderer(&uiRenderer);
        renderer.SetWindowFactory([](auto& owner, WindowHost* host) -> WindowInterface* {
            auto* window = new WinWindow(WindowMode::Pixels);
            window->SetHost(host);
            window->SetRenderer(&owner);
            return window;
        });
        return true;
    }();
    (void)wired;
    RendererBackend backend;
    backend.renderer = &renderer;
    backend.uiRenderer = &uiRenderer;
    return backend;
}

}  // namespace ZORVA
