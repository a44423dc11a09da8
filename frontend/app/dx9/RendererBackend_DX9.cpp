// The Direct3D 9 backend of libZExtenderLib_DX9.so.
#include "frontend/app/D3DRendererBackend.h"
#include "frontend/render/dx9/Renderer_DX9.h"
#include "frontend/render/dx9/ScaleformRenderer_DX9.h"

namespace ZORVA {

RendererBackend GetRendererBackend() { return D3DRendererBackend<Renderer_DX9, ScaleformRenderer_DX9>(); }

}  // namespace ZORVA
