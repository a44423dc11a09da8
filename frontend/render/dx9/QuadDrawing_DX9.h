#pragma once
// What the Direct3D 9 video surface and picture share: their quad in window
// pixels (two triangles of pre-transformed, textured vertices), its drawing,
// and the UI viewport they are laid out in.
#include "frontend/render/dx9/D3D9Types.h"
#include "frontend/render/dx9/Direct3DDevice9.h"

namespace ZORVA {

class Renderer_DX9;

namespace dx9 {

constexpr DWORD kQuadFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;
constexpr UINT kQuadStride = 24;
constexpr UINT kQuadBytes = 6 * kQuadStride;

// A default-pool vertex buffer holding the rectangle at (x, y) of w x h
// pixels; false when it could not be made or filled.
bool CreateQuadBuffer(IDirect3DDevice9* device, float x, float y, float w, float h, IDirect3DVertexBuffer9** buffer);

// The quad with the texture as it is: no blending, the texture's colour.
void DrawTexturedQuad(IDirect3DDevice9* device, IDirect3DVertexBuffer9* buffer, IDirect3DTexture9* texture);
// Binds the quad and linear filtering for the draws that follow.
void BindQuad(IDirect3DDevice9* device, IDirect3DVertexBuffer9* buffer);

// The UI host's viewport size; the window's size while there is no UI host.
void UiViewportSize(Renderer_DX9& renderer, int& width, int& height);

template <typename T>
void ReleaseAndClear(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

}  // namespace dx9
}  // namespace ZORVA
