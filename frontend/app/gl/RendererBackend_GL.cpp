// The OpenGL backend of libZExtenderLib_GL.so: the SDL window with its GL
// context and the kit's OpenGL renderer.
#include "frontend/app/RendererBackend.h"
#include "frontend/render/ScaleformRenderer_GL.h"
#include "frontend/window/Renderer_GL_Win.h"

namespace ZORVA {

RendererBackend GetRendererBackend() {
    static Renderer_GL_Win renderer;
    static ScaleformRenderer_GL uiRenderer;
    RendererBackend backend;
    backend.renderer = &renderer;
    backend.uiRenderer = &uiRenderer;
    return backend;
}

}  // namespace ZORVA
