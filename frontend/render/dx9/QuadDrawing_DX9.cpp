/*
 * Builds and draws the textured rectangle that the movie surface and the picture share.
 * CreateQuadBuffer fills a vertex buffer once per layout, and BindQuad must come before a draw
 * because it sets the stream, the vertex format and the filters together. The sizes for the layout
 * come from UiViewportSize.
 */
#include "frontend/render/dx9/QuadDrawing_DX9.h"

#include <cstring>

#include "frontend/common/FrontEndContext.h"
#include "frontend/common/UserInterface.h"
#include "frontend/common/WindowInterface.h"
#include "frontend/render/dx9/Renderer_DX9.h"

namespace ZORVA {
namespace dx9 {

bool CreateQuadBuffer(IDirect3DDevice9* device, float x, float y, float w, float h, IDirect3DVertexBuffer9** buffer) {
    if (device == nullptr || FAILED(device->CreateVertexBuffer(kQuadBytes, 0, kQuadFvf, D3DPOOL_DEFAULT, buffer, nullptr)))
        return false;
    // Each vertex is x, y, z, rhw, u, v: six floats, the 24 bytes of kQuadStride. Both triangles
    // run clockwise on screen, which Direct3D's default culling keeps. An rhw of 1 means no
    // perspective.
    const float vertices[6][6] = {
        {x, y, 0, 1, 0, 0},     {x + w, y, 0, 1, 1, 0},     {x, y + h, 0, 1, 0, 1},
        {x + w, y, 0, 1, 1, 0}, {x + w, y + h, 0, 1, 1, 1}, {x, y + h, 0, 1, 0, 1},
    };
    void* bits = nullptr;
    // A buffer that cannot be filled is released here, so the caller gets null and not a quad with
    // undefined corners.
    if (FAILED((*buffer)->Lock(0, kQuadBytes, &bits, 0))) {
        ReleaseAndClear(*buffer);
        return false;
    }
    std::memcpy(bits, vertices, sizeof vertices);
    (*buffer)->Unlock();
    return true;
}

void BindQuad(IDirect3DDevice9* device, IDirect3DVertexBuffer9* buffer) {
    device->SetStreamSource(0, buffer, 0, kQuadStride);
    device->SetFVF(kQuadFvf);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
}

void DrawTexturedQuad(IDirect3DDevice9* device, IDirect3DVertexBuffer9* buffer, IDirect3DTexture9* texture) {
    BindQuad(device, buffer);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Selecting the first argument takes the texture colour alone; the second argument has no
    // effect under this operation.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
}

void UiViewportSize(Renderer_DX9& renderer, int& width, int& height) {
    FrontEndContext* context = FrontEndContext::Instance();
    UserInterface* ui = context != nullptr ? context->GetUI() : nullptr;
    if (ui != nullptr) {
        ui->GetViewportSize(&width, &height);
        return;
    }
    WindowInterface* window = renderer.GetWindow();
    width = window != nullptr ? window->GetWidth() : 0;
    height = window != nullptr ? window->GetHeight() : 0;
}

}  // namespace dx9
}  // namespace ZORVA
