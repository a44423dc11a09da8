#include "frontend/render/dx9/D3DX9.h"

#include <cstring>
#include <memory>
#include <vector>

#include "frontend/render/Renderer.h"

namespace ZORVA {
namespace dx9 {

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture) {
    if (device == nullptr || texture == nullptr) return D3DERR_INVALIDCALL;
    return device->CreateTexture(width, height, levels, usage, format, pool, texture, nullptr);
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* path, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, void* sourceInfo, void* palette,
                                     IDirect3DTexture9** texture) {
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (device == nullptr || path == nullptr || *path == '\0') return D3DERR_INVALIDCALL;
    if (mipLevels > 1 || colorKey != 0 || sourceInfo != nullptr || palette != nullptr) return D3DERR_INVALIDCALL;
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_A8B8G8R8) return D3DERR_INVALIDCALL;
    (void)filter;
    (void)mipFilter;

    // 32-bit pixels with alpha, R, G, B, A in memory.
    std::unique_ptr<Image> image(LoadImage(path, 0));
    if (!image || image->GetBytesPerPixel() != 4) return D3DERR_NOTAVAILABLE;
    const int sourceWidth = image->GetWidth();
    const int sourceHeight = image->GetHeight();
    const int targetWidth = width == D3DX_DEFAULT_NONPOW2 || width == 0 ? sourceWidth : static_cast<int>(width);
    const int targetHeight = height == D3DX_DEFAULT_NONPOW2 || height == 0 ? sourceHeight : static_cast<int>(height);

    std::shared_ptr<swd3d::Texture> core;
    const HRESULT result = device->Core().CreateTexture(targetWidth, targetHeight, 1, usage,
                                                        static_cast<swd3d::Format>(format),
                                                        static_cast<swd3d::Pool>(pool), core);
    if (FAILED(result)) return result;

    swd3d::Surface* level = core->Level(0);
    const bool bgra = format == D3DFMT_A8R8G8B8;
    const uint8_t* pixels = image->GetData();
    for (int y = 0; y < targetHeight; ++y) {
        const int sy = static_cast<int>(static_cast<int64_t>(y) * sourceHeight / targetHeight);
        uint8_t* out = level->Row(y);
        for (int x = 0; x < targetWidth; ++x) {
            const int sx = static_cast<int>(static_cast<int64_t>(x) * sourceWidth / targetWidth);
            const uint8_t* in = pixels + static_cast<size_t>(sy) * image->GetPitch() + static_cast<size_t>(sx) * 4;
            out[4 * x + 0] = bgra ? in[2] : in[0];
            out[4 * x + 1] = in[1];
            out[4 * x + 2] = bgra ? in[0] : in[2];
            out[4 * x + 3] = in[3];
        }
    }
    *texture = new IDirect3DTexture9(std::move(core));
    return D3D_OK;
}

}  // namespace dx9
}  // namespace ZORVA
