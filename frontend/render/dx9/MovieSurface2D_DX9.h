#pragma once
// The Direct3D 9 video surface: a dynamic frame texture in A8R8G8B8 drawn
// letterboxed inside the UI viewport, optionally multiplied by the vignette
// picture in a second pass.
#include "frontend/render/Renderer.h"
#include "frontend/render/dx9/Direct3DDevice9.h"

namespace ZORVA {

class Renderer_DX9;

class MovieSurface2D_DX9 : public MovieSurface2D {
public:
    explicit MovieSurface2D_DX9(Renderer_DX9& renderer) : renderer_(renderer) {}
    // Releases nothing: the owner calls Destroy first.
    ~MovieSurface2D_DX9() override = default;

    void Render(uint64_t now, uint64_t delta, UserData* payload) override;
    void OnDeviceReset() override { Build(); }
    void OnDeviceLost() override { Destroy(); }
    // False when the vignette picture could not be loaded, although the
    // frame texture and the quad exist.
    bool Create(int videoWidth, int videoHeight) override;
    void Destroy() override;
    // Frames of width x height B, G, R, A pixels. A frame shorter than the
    // texture needs is dropped with a warning; true in every case.
    bool UploadFrame(const uint8_t* data, size_t size) override;

    dx9::IDirect3DTexture9* FrameTexture() const { return frameTexture_; }
    dx9::IDirect3DTexture9* VignetteTexture() const { return vignetteTexture_; }
    dx9::IDirect3DVertexBuffer9* QuadBuffer() const { return quadBuffer_; }

private:
    bool Build();

    Renderer_DX9& renderer_;
    dx9::IDirect3DVertexBuffer9* quadBuffer_ = nullptr;
    dx9::IDirect3DTexture9* frameTexture_ = nullptr;
    dx9::IDirect3DTexture9* vignetteTexture_ = nullptr;
};

}  // namespace ZORVA
