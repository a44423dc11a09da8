// The Direct3D 10 backend of libZExtenderLib_DX10.so: an SDL window showing
// finished frames, the software device's Direct3D 10 front-end on it and the
// kit's Direct3D 10 renderer.
#include "frontend/app/RendererBackend.h"
#include "frontend/kit/DrawText.h"
#include "frontend/render/dx1x/Renderer_DX1x.h"
#include "frontend/render/dx1x/ScaleformRenderer_DX1x.h"
#include "frontend/window/WinWindow.h"

namespace ZORVA {

RendererBackend GetRendererBackend() {
    static Renderer_DX10 renderer;
    static ScaleformRenderer_DX10 uiRenderer(renderer, SystemFontProvider::Create());
    static const bool wired = [] {
        renderer.SetWindowFactory([](Renderer& owner, WindowHost* host) -> WindowInterface* {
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
