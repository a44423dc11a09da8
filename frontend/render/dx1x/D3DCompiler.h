#pragma once
// D3DCompile over the software device's shader compiler, and the Direct3D
// 10 and 11 helpers that load a picture file as a shader-resource view
// (decoded by the front-end's picture loader, so data-file names resolve as
// they do for the other renderers).
#include "frontend/render/dx1x/D3D1xDevice.h"

namespace ZORVA {
namespace dx1x {

// Compiles `entry` of the source for `target` ("vs_4_0", "ps_4_0"). No
// macros or include handler are taken. On failure `errors` (when given)
// receives the compiler's messages as text.
HRESULT D3DCompile(const void* source, SIZE_T size, const char* sourceName, const void* defines, void* include,
                   const char* entry, const char* target, UINT flags1, UINT flags2, ID3DBlob** code,
                   ID3DBlob** errors);

constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;

struct D3DX10_IMAGE_LOAD_INFO {
    UINT Width = D3DX_DEFAULT;
    UINT Height = D3DX_DEFAULT;
    UINT Depth = D3DX_DEFAULT;
    UINT FirstMipLevel = D3DX_DEFAULT;
    UINT MipLevels = D3DX_DEFAULT;
    D3D1x_USAGE Usage = D3D10_USAGE_DEFAULT;
    UINT BindFlags = D3DX_DEFAULT;
    UINT CpuAccessFlags = D3DX_DEFAULT;
    UINT MiscFlags = D3DX_DEFAULT;
    DXGI_FORMAT Format = DXGI_FORMAT_UNKNOWN;
    UINT Filter = D3DX_DEFAULT;
    UINT MipFilter = D3DX_DEFAULT;
    void* pSrcInfo = nullptr;
};
using D3DX11_IMAGE_LOAD_INFO = D3DX10_IMAGE_LOAD_INFO;

// Width and height 0 or D3DX_DEFAULT keep the picture's own size; other
// sizes take the nearest pixels. One level, R8G8B8A8 or B8G8R8A8, bound as
// a shader resource. `result` (when given) receives the answer too.
HRESULT D3DX10CreateShaderResourceViewFromFileA(ID3D10Device* device, const char* path,
                                                const D3DX10_IMAGE_LOAD_INFO* info, void* pump,
                                                ID3D10ShaderResourceView** view, HRESULT* result);
HRESULT D3DX11CreateShaderResourceViewFromFileA(ID3D11Device* device, const char* path,
                                                const D3DX11_IMAGE_LOAD_INFO* info, void* pump,
                                                ID3D11ShaderResourceView** view, HRESULT* result);

}  // namespace dx1x
}  // namespace ZORVA
