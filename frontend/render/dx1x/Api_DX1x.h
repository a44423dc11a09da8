/*
 * Two stateless structs carry the same static names, so code written against one can be compiled
 * against the other with the choice made at compile time. Their calls pass straight through to the
 * API and return its result codes unchanged. The main difference to respect is ownership: the
 * Direct3D 10 context is the device pointer itself, while the Direct3D 11 context holds a
 * reference of its own. A context must therefore be ended through ReleaseContext, and other
 * interface pointers can go through ReleaseAndClear.
 */
#pragma once
// What the Direct3D 10 and 11 builds do differently, as two small sets of
// calls the shared renderer, render objects and kit renderer are written
// against: device and swap-chain creation, the drawing interface (the
// Direct3D 10 device, the Direct3D 11 immediate context), viewport records,
// texture mapping and picture loading.
#include "frontend/common/UserData.h"
#include "frontend/render/dx1x/D3D1xDevice.h"
#include "frontend/render/dx1x/D3DCompiler.h"

namespace ZORVA {

struct Dx10Api {
    using Device = dx1x::ID3D10Device;
    using Context = dx1x::ID3D10Device;
    // The payload render objects get each frame.
    using Payload = SimpleDataHolder<dx1x::ID3D10Device*>;
    static constexpr bool kLogsShaderCompile = true;
    static constexpr dx1x::REFIID kTextureIid = dx1x::REFIID::ID3D10Texture2D;

    static dx1x::HRESULT CreateDeviceAndSwapChain(dx1x::DXGI_SWAP_CHAIN_DESC& desc, dx1x::IDXGISwapChain** swapChain,
                                                  Device** device, Context** context) {
        // The creation call nulls its outputs before checking its arguments, so on failure the
        // copy below gives a null context too.
        const dx1x::HRESULT result = dx1x::D3D10CreateDeviceAndSwapChain(
            nullptr, dx1x::D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, dx1x::D3D10_SDK_VERSION, &desc, swapChain, device);
        // The device draws itself: no reference of its own.
        *context = *device;
        return result;
    }
    // Forgets the alias without a Release, which would take away the reference that belongs to the
    // device pointer.
    static void ReleaseContext(Context*& context) { context = nullptr; }
    static void SetViewport(Context* context, float x, float y, float width, float height) {
        dx1x::D3D10_VIEWPORT viewport;
        // Direct3D 10 viewports hold whole numbers, so fractions are cut toward zero: a width of
        // 100.7 becomes 100. Width and height must not be negative, because they are converted to
        // unsigned values.
        viewport.TopLeftX = static_cast<dx1x::INT>(x);
        viewport.TopLeftY = static_cast<dx1x::INT>(y);
        viewport.Width = static_cast<dx1x::UINT>(width);
        viewport.Height = static_cast<dx1x::UINT>(height);
        viewport.MinDepth = 0.0f;
        viewport.MaxDepth = 1.0f;
        context->RSSetViewports(1, &viewport);
    }
    static dx1x::HRESULT Map(Context*, dx1x::Texture2D* texture, void** data, dx1x::UINT* pitch) {
        dx1x::D3D10_MAPPED_TEXTURE2D mapped;
        // Discard gives up the old contents, so the caller has to write the whole picture,
        // stepping from row to row by the returned pitch. On failure the data pointer is null and
        // the pitch 0, since the texture clears the record before its own checks.
        const dx1x::HRESULT result = texture->Map(0, dx1x::D3D10_MAP_WRITE_DISCARD, 0, &mapped);
        *data = mapped.pData;
        *pitch = mapped.RowPitch;
        return result;
    }
    static void Unmap(Context*, dx1x::Texture2D* texture) { texture->Unmap(0); }
    static dx1x::HRESULT LoadView(Device* device, const char* path, const dx1x::D3DX10_IMAGE_LOAD_INFO* info,
                                  dx1x::ShaderResourceView** view) {
        // No pump is passed, so the picture is loaded before the call returns.
        return dx1x::D3DX10CreateShaderResourceViewFromFileA(device, path, info, nullptr, view, nullptr);
    }
    static dx1x::HRESULT CreateVertexShader(Device* device, dx1x::ID3DBlob* code, dx1x::VertexShader** shader) {
        return device->CreateVertexShader(code->GetBufferPointer(), code->GetBufferSize(), shader);
    }
    static dx1x::HRESULT CreatePixelShader(Device* device, dx1x::ID3DBlob* code, dx1x::PixelShader** shader) {
        return device->CreatePixelShader(code->GetBufferPointer(), code->GetBufferSize(), shader);
    }
};

struct Dx11Api {
    using Device = dx1x::ID3D11Device;
    using Context = dx1x::ID3D11DeviceContext;
    using Payload = SimpleDataHolder<dx1x::ID3D11DeviceContext*>;
    static constexpr bool kLogsShaderCompile = false;
    static constexpr dx1x::REFIID kTextureIid = dx1x::REFIID::ID3D11Texture2D;

    static dx1x::HRESULT CreateDeviceAndSwapChain(dx1x::DXGI_SWAP_CHAIN_DESC& desc, dx1x::IDXGISwapChain** swapChain,
                                                  Device** device, Context** context) {
        // The runtime's own list of feature levels; the level reached is not
        // needed.
        return dx1x::D3D11CreateDeviceAndSwapChain(nullptr, dx1x::D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                                   dx1x::D3D11_SDK_VERSION, &desc, swapChain, device, nullptr,
                                                   context);
    }
    // Gives back the reference that device creation handed out with the context; the device has to
    // be released separately.
    static void ReleaseContext(Context*& context) {
        if (context != nullptr) context->Release();
        context = nullptr;
    }
    static void SetViewport(Context* context, float x, float y, float width, float height) {
        dx1x::D3D11_VIEWPORT viewport;
        // Direct3D 11 viewports are floating point, so fractional positions and sizes pass through
        // uncut, unlike in Dx10Api.
        viewport.TopLeftX = x;
        viewport.TopLeftY = y;
        viewport.Width = width;
        viewport.Height = height;
        viewport.MinDepth = 0.0f;
        viewport.MaxDepth = 1.0f;
        context->RSSetViewports(1, &viewport);
    }
    static dx1x::HRESULT Map(Context* context, dx1x::Texture2D* texture, void** data, dx1x::UINT* pitch) {
        dx1x::D3D11_MAPPED_SUBRESOURCE mapped;
        // Mapping goes through the context here, not the texture, and the same context has to
        // unmap it before the texture is drawn from.
        const dx1x::HRESULT result = context->Map(texture, 0, dx1x::D3D11_MAP_WRITE_DISCARD, 0, &mapped);
        *data = mapped.pData;
        *pitch = mapped.RowPitch;
        return result;
    }
    static void Unmap(Context* context, dx1x::Texture2D* texture) { context->Unmap(texture, 0); }
    static dx1x::HRESULT LoadView(Device* device, const char* path, const dx1x::D3DX11_IMAGE_LOAD_INFO* info,
                                  dx1x::ShaderResourceView** view) {
        return dx1x::D3DX11CreateShaderResourceViewFromFileA(device, path, info, nullptr, view, nullptr);
    }
    static dx1x::HRESULT CreateVertexShader(Device* device, dx1x::ID3DBlob* code, dx1x::VertexShader** shader) {
        // The extra null is the class linkage, which Direct3D 10 does not have; the device refuses
        // a value other than null.
        return device->CreateVertexShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, shader);
    }
    static dx1x::HRESULT CreatePixelShader(Device* device, dx1x::ID3DBlob* code, dx1x::PixelShader** shader) {
        return device->CreatePixelShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, shader);
    }
};

namespace dx1x {
// Takes the pointer by reference so the caller's own variable is cleared; a repeated call then
// finds null and does not release twice.
template <typename T>
void ReleaseAndClear(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}
}  // namespace dx1x

}  // namespace ZORVA
