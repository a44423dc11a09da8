// The Direct3D 10 backend of libZExtenderLib_DX10.so.
#include "frontend/app/D3DRendererBackend.h"
#include "frontend/render/dx1x/Renderer_DX1x.h"
#include "frontend/render/dx1x/ScaleformRenderer_DX1x.h"

namespace ZORVA {

RendererBackend GetRendererBackend() { return D3DRendererBackend<Renderer_DX10, ScaleformRenderer_DX10>(); }

}  // namespace ZORVA
