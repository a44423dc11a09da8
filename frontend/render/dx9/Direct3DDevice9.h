#pragma once
// A Direct3D 9 device over the software device, presenting to the
// front-end's window (its PresentPixels, BGRA rows).
#include <memory>
#include <string>

#include "frontend/render/dx9/D3D9Types.h"
#include "frontend/render/dx9/Direct3DResources.h"
#include "frontend/render/swd3d/Device.h"

namespace ZORVA {

class WindowInterface;

namespace dx9 {

class IDirect3DDevice9 : public IUnknownLike {
public:
    IDirect3DDevice9(std::unique_ptr<swd3d::Device> device, WindowInterface* window, D3DDEVTYPE type,
                     DWORD behaviour);

    HRESULT TestCooperativeLevel();
    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters);
    HRESULT Present(const RECT* source, const RECT* dest, void* overrideWindow, const void* dirtyRegion);

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, void* sharedHandle);
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               void* sharedHandle);
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block);

    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
    HRESULT SetViewport(const D3DVIEWPORT9* viewport);
    HRESULT GetViewport(D3DVIEWPORT9* viewport);
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value);
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
    HRESULT SetFVF(DWORD fvf);
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount);
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride);

    // What the device was made as.
    D3DDEVTYPE GetDeviceType() const { return type_; }
    DWORD GetBehaviorFlags() const { return behaviour_; }
    // The software device (tests read its back buffer and lose it).
    swd3d::Device& Core() { return *device_; }
    // Loses the device as a display change would.
    void LoseDevice() { device_->LoseDevice(); }
    // The back buffer as a PNG.
    bool SaveFramePng(const std::string& path) const { return device_->SaveBackBufferPng(path); }

    // The software device's parameters for a window and a record; false
    // for what the device cannot be made with.
    static bool TranslateParameters(const D3DPRESENT_PARAMETERS& parameters, WindowInterface* window,
                                    swd3d::PresentParameters& out);

private:
    void ConnectWindow();

    std::unique_ptr<swd3d::Device> device_;
    WindowInterface* window_;
    D3DDEVTYPE type_;
    DWORD behaviour_;
};

}  // namespace dx9
}  // namespace ZORVA
