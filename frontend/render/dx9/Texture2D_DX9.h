#pragma once
// The Direct3D 9 picture: an image file at its own size, drawn over the UI
// viewport from the window's top-left corner.
#include "frontend/render/Renderer.h"
#include "frontend/render/dx9/Direct3DDevice9.h"

namespace ZORVA {

class Renderer_DX9;

class Texture2D_DX9 : public Texture2D {
public:
    explicit Texture2D_DX9(Renderer_DX9& renderer) : renderer_(renderer) {}
    ~Texture2D_DX9() override = default;

    void Render(uint64_t now, uint64_t delta, UserData* payload) override;
    void OnDeviceReset() override;
    void OnDeviceLost() override { Destroy(); }
    // The given size is not used: the quad takes the UI viewport's.
    bool Create(const std::string& path, int width, int height) override;
    void Destroy() override;

    int Width() const { return width_; }
    int Height() const { return height_; }
    dx9::IDirect3DTexture9* Texture() const { return texture_; }
    dx9::IDirect3DVertexBuffer9* QuadBuffer() const { return quadBuffer_; }

private:
    bool Build();

    Renderer_DX9& renderer_;
    dx9::IDirect3DVertexBuffer9* quadBuffer_ = nullptr;
    dx9::IDirect3DTexture9* texture_ = nullptr;
};

}  // namespace ZORVA
