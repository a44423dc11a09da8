#pragma once
// The two texture helpers of the Direct3D 9 renderer: an empty texture, and
// a texture made from a picture file (PNG or JPEG, decoded by the front-end's
// picture loader, so data-file names resolve as they do for the other
// renderers).
#include <string>

#include "frontend/render/dx9/D3D9Types.h"
#include "frontend/render/dx9/Direct3DDevice9.h"

namespace ZORVA {
namespace dx9 {

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture);

// Width and height D3DX_DEFAULT_NONPOW2 keep the picture's own size; other
// sizes take the nearest pixels. Only one level, A8R8G8B8 or A8B8G8R8, no
// colour key. Source information and palette are not given.
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* path, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, void* sourceInfo, void* palette,
                                     IDirect3DTexture9** texture);

}  // namespace dx9
}  // namespace ZORVA
