// The Direct3D 11 backend of libZExtenderLib_DX11.so.
#include "frontend/app/D3DRendererBackend.h"
#include "frontend/render/dx1x/Renderer_DX1x.h"
#include "frontend/render/dx1x/ScaleformRenderer_DX1x.h"

namespace ZORVA {

RendererBackend GetRendererBackend() { return D3DRendererBackend<Renderer_DX11, ScaleformRenderer_DX11>(); }

}  // namespace ZORVA
