/*
 * Draws an image file stretched over the UI viewport. Create keeps the path because Build reads
 * the file again after each device reset; Destroy must have released the old texture and quad by
 * then, which OnDeviceLost sees to.
 */
#include "frontend/render/dx9/Texture2D_DX9.h"

#include "frontend/common/WindowInterface.h"
#include "frontend/render/dx9/D3DX9.h"
#include "frontend/render/dx9/QuadDrawing_DX9.h"
#include "frontend/render/dx9/Renderer_DX9.h"

namespace ZORVA {

using namespace dx9;

bool Texture2D_DX9::Create(const std::string& path, int, int) {
    path_ = path;
    return Build();
}

bool Texture2D_DX9::Build() {
    IDirect3DDevice9* device = renderer_.GetDevice();
    if (device == nullptr) return false;
    UiViewportSize(renderer_, width_, height_);
    if (!CreateQuadBuffer(device, 0, 0, static_cast<float>(width_), static_cast<float>(height_), &quadBuffer_))
        return false;
    // The non-power-of-two defaults keep the file's own size, and no filter is applied on loading;
    // stretching happens when the quad is drawn.
    return SUCCEEDED(D3DXCreateTextureFromFileExA(device, path_.c_str(), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1,
                                                  0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DX_FILTER_NONE,
                                                  D3DX_FILTER_NONE, 0, nullptr, nullptr, &texture_));
}

void Texture2D_DX9::OnDeviceReset() {
    if (WindowInterface* window = renderer_.GetWindow()) {
        width_ = window->GetWidth();
        height_ = window->GetHeight();
    }
    Build();
}

void Texture2D_DX9::Destroy() {
    ReleaseAndClear(texture_);
    ReleaseAndClear(quadBuffer_);
}

void Texture2D_DX9::Render(uint64_t, uint64_t, UserData*) {
    IDirect3DDevice9* device = renderer_.GetDevice();
    // Between device loss and reset, or after a failed load, a pointer is null and nothing is
    // drawn.
    if (device == nullptr || quadBuffer_ == nullptr || texture_ == nullptr) return;
    DrawTexturedQuad(device, quadBuffer_, texture_);
}

}  // namespace ZORVA
