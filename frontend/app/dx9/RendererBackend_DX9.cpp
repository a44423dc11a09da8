// The Direct3D 9 backend of libZExtenderLib_DX9.so: an SDL window showing
// finished frames, the software Direct3D 9 device on it and the kit's
// Direct3D 9 renderer.
#include "frontend/app/RendererBackend.h"
#include "frontend/kit/DrawText.h"
#include "frontend/render/dx9/Renderer_DX9.h"
#include "frontend/render/dx9/ScaleformRenderer_DX9.h"
#include "frontend/window/WinWindow.h"

namespace ZORVA {

RendererBackend GetRendererBackend() {
    static Renderer_DX9 renderer;
    static ScaleformRenderer_DX9 uiRenderer(renderer, SystemFontProvider::Create());
    static const bool wired = [] {
        renderer.SetUIRenderer(&uiRenderer);
        renderer.SetWindowFactory([](Renderer_DX9& owner, WindowHost* host) -> WindowInterface* {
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
