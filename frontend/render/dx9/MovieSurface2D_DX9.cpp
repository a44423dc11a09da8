/*
 * Shows video frames as a quad centred in the UI viewport. Create stores the video size and Build
 * makes the quad, the frame texture and the vignette texture from it, so the same Build can run
 * again after a device reset, once Destroy has let the old objects go. UploadFrame copies pixels
 * into the frame texture and Render draws what it holds. Both test the pointers they need, because
 * a call can come between device loss and reset.
 */
#include "frontend/render/dx9/MovieSurface2D_DX9.h"

#include <cstring>

#include "Logger.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/render/dx9/D3DX9.h"
#include "frontend/render/dx9/QuadDrawing_DX9.h"
#include "frontend/render/dx9/Renderer_DX9.h"

namespace ZORVA {

using namespace dx9;

bool MovieSurface2D_DX9::Create(int videoWidth, int videoHeight) {
    videoWidth_ = videoWidth;
    videoHeight_ = videoHeight;
    return Build();
}

bool MovieSurface2D_DX9::Build() {
    IDirect3DDevice9* device = renderer_.GetDevice();
    if (device == nullptr || videoWidth_ <= 0 || videoHeight_ <= 0) return false;
    int width = 0, height = 0;
    UiViewportSize(renderer_, width, height);
    if (width > 0 && height > 0) {
        const auto scale = ComputeAspectScale(width, height, videoWidth_, videoHeight_);
        sx_ = scale.first;
        sy_ = scale.second;
    }
    // The size is cut to whole pixels and the rest is split evenly on both sides. A 1280 x 720
    // viewport with scale_ 1 and factors 0.75 and 1 gives a 960 x 720 quad at (160, 0).
    const int a = static_cast<int>(width * scale_ * sx_);
    const int b = static_cast<int>(height * scale_ * sy_);
    if (!CreateQuadBuffer(device, static_cast<float>((width - a) / 2), static_cast<float>((height - b) / 2),
                          static_cast<float>(a), static_cast<float>(b), &quadBuffer_))
        return false;
    // Dynamic usage is what allows the discarding lock in UploadFrame. The default pool means the
    // texture must be released before the device can be reset.
    if (FAILED(D3DXCreateTexture(device, static_cast<UINT>(videoWidth_), static_cast<UINT>(videoHeight_), 1,
                                 D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &frameTexture_)))
        return false;
    FrontEndContext* context = FrontEndContext::Instance();
    if (context == nullptr) return false;
    const std::string& vignette = context->GetConfig().Vignette;
    return SUCCEEDED(D3DXCreateTextureFromFileExA(device, vignette.c_str(), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2,
                                                  1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DX_FILTER_NONE,
                                                  D3DX_FILTER_NONE, 0, nullptr, nullptr, &vignetteTexture_));
}

void MovieSurface2D_DX9::Destroy() {
    ReleaseAndClear(frameTexture_);
    ReleaseAndClear(vignetteTexture_);
    ReleaseAndClear(quadBuffer_);
}

void MovieSurface2D_DX9::Render(uint64_t, uint64_t, UserData*) {
    IDirect3DDevice9* device = renderer_.GetDevice();
    // Released by a lost device or never built: nothing to show.
    if (device == nullptr || quadBuffer_ == nullptr || frameTexture_ == nullptr) return;
    if (!vignette_ || vignetteTexture_ == nullptr) {
        DrawTexturedQuad(device, quadBuffer_, frameTexture_);
        return;
    }
    BindQuad(device, quadBuffer_);
    // The factors one and zero make this pass a plain copy, so the frame replaces what was behind
    // it before the vignette darkens it.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    device->SetTexture(0, frameTexture_);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    // Frame colour x vignette colour.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    // The target is multiplied by the source colour: a frame value of 200 under a vignette value
    // of 128 becomes 200 * 128 / 255, about 100, while white leaves the frame as it is.
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
    device->SetTexture(0, vignetteTexture_);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
}

bool MovieSurface2D_DX9::UploadFrame(const uint8_t* data, size_t size) {
    if (frameTexture_ == nullptr) return true;
    D3DLOCKED_RECT locked;
    if (FAILED(frameTexture_->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD))) return true;
    const size_t row = static_cast<size_t>(videoWidth_) * 4;
    // The texture's rows may be longer than the video's. With a width of 853 a row is 3412 bytes;
    // at a pitch of 3456 each row is copied alone and 44 bytes are skipped, since one block copy
    // would slant the picture.
    const size_t pitch = static_cast<size_t>(locked.Pitch);
    auto* bits = static_cast<uint8_t*>(locked.pBits);
    if (data == nullptr) {
        Logger::Instance().Log(LogLevelWarn, "Inconsistent Data in Movie frame (1) -> DROPPED");
    } else if (pitch > row) {
        if (size < row * static_cast<size_t>(videoHeight_)) {
            Logger::Instance().Log(LogLevelWarn, "Inconsistent Data in Movie frame (1) -> DROPPED");
        } else {
            for (int y = 0; y < videoHeight_; ++y) std::memcpy(bits + y * pitch, data + y * row, row);
        }
    } else if (size < static_cast<size_t>(videoHeight_) * pitch) {
        Logger::Instance().Log(LogLevelWarn, "Inconsistent Data in Movie frame (2) -> DROPPED");
    } else {
        std::memcpy(bits, data, static_cast<size_t>(videoHeight_) * pitch);
    }
    // Dropped frames come through here too: a texture left locked would make the software device
    // refuse draws that have it bound.
    frameTexture_->UnlockRect(0);
    MarkChanged();
    return true;
}

}  // namespace ZORVA
