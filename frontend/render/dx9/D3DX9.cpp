/*
 * Makes textures for the Direct3D 9 renderer, either empty through the device or filled from a
 * decoded picture file. The file path checks its arguments, decodes to 32-bit pixels, settles the
 * target size, creates a one-level texture in the software device and copies the scaled pixels in.
 * The result is wrapped in an IDirect3DTexture9 only after that, so a failure hands out no
 * half-made texture.
 */
#include "frontend/render/dx9/D3DX9.h"

#include <cstring>
#include <memory>
#include <vector>

#include "frontend/render/Renderer.h"
#include "frontend/render/swd3d/Pipeline.h"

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
    // This check comes first because the output is cleared next; every later failure then leaves
    // the caller with null.
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (device == nullptr || path == nullptr || *path == '\0') return D3DERR_INVALIDCALL;
    // Level counts 0 and 1 both pass, and either way the texture gets a single level.
    if (mipLevels > 1 || colorKey != 0 || sourceInfo != nullptr || palette != nullptr) return D3DERR_INVALIDCALL;
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_A8B8G8R8) return D3DERR_INVALIDCALL;
    (void)filter;
    (void)mipFilter;

    // 32-bit pixels with alpha, R, G, B, A in memory.
    std::unique_ptr<Image> image(LoadImage(path, 0));
    // The copy below reads four bytes per pixel, so a picture decoded to another layout is refused
    // along with one that failed to load.
    if (!image || image->GetBytesPerPixel() != 4) return D3DERR_NOTAVAILABLE;
    const int sourceWidth = image->GetWidth();
    const int sourceHeight = image->GetHeight();
    // Each axis is decided alone: a 256x128 file asked for at width 0 and height 64 becomes
    // 256x64, without keeping its proportions.
    const int targetWidth = width == D3DX_DEFAULT_NONPOW2 || width == 0 ? sourceWidth : static_cast<int>(width);
    const int targetHeight = height == D3DX_DEFAULT_NONPOW2 || height == 0 ? sourceHeight : static_cast<int>(height);

    std::shared_ptr<swd3d::Texture> core;
    const HRESULT result = device->Core().CreateTexture(targetWidth, targetHeight, 1, usage,
                                                        static_cast<swd3d::Format>(format),
                                                        static_cast<swd3d::Pool>(pool), core);
    if (FAILED(result)) return result;

    swd3d::CopyScaledRgba(image->GetData(), image->GetPitch(), sourceWidth, sourceHeight, *core->Level(0));
    *texture = new IDirect3DTexture9(std::move(core));
    return D3D_OK;
}

}  // namespace dx9
}  // namespace ZORVA
