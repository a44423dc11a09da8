/*
 * Supplies the types, constants and structures that let the renderer be written as Direct3D 9 code
 * while the work is done by the software device. Some values are aliases of swd3d constants and
 * others are written out as numbers. Code such as the texture loader casts these enumerators
 * straight to their swd3d counterparts, so a number changed here must still agree with the
 * software device.
 */
#pragma once
// The Direct3D 9 names and numbers the front-end's Direct3D 9 renderer uses,
// over the software device's values (the numbers are those Direct3D 9
// programs know).
#include <cstdint>

#include "frontend/render/swd3d/Types.h"

namespace ZORVA {
namespace dx9 {

using HRESULT = int32_t;
using UINT = uint32_t;
using DWORD = uint32_t;
using BOOL = int;
using D3DCOLOR = uint32_t;

constexpr HRESULT D3D_OK = swd3d::kOk;
constexpr HRESULT D3DERR_INVALIDCALL = swd3d::kErrInvalidCall;
constexpr HRESULT D3DERR_DEVICELOST = swd3d::kErrDeviceLost;
constexpr HRESULT D3DERR_DEVICENOTRESET = swd3d::kErrDeviceNotReset;
constexpr HRESULT D3DERR_NOTAVAILABLE = swd3d::kErrNotAvailable;
constexpr HRESULT D3DERR_NOTFOUND = swd3d::kErrNotFound;
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = swd3d::kErrOutOfVideoMemory;
constexpr HRESULT D3DERR_INVALIDDEVICE = swd3d::MakeError(2155);
// The value does not fit a positive int32_t; the cast makes it -2147467259, which FAILED
// recognises by its sign.
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

// Only the sign counts: a positive code other than D3D_OK is still a success.
inline bool FAILED(HRESULT result) { return result < 0; }
inline bool SUCCEEDED(HRESULT result) { return result >= 0; }

// Direct3DCreate9 returns null for any other number.
constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;

// IDirect3D9::CreateDevice accepts HAL, REF and NULLREF; SW is answered with D3DERR_INVALIDDEVICE.
enum D3DDEVTYPE : uint32_t { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3, D3DDEVTYPE_NULLREF = 4 };

// The three modes are separate bits so that CreateDevice can mask them out and insist on exactly
// one.
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

// Names list channels from the highest byte down. On a little-endian machine A8R8G8B8 therefore
// lies in memory as B, G, R, A, and A8B8G8R8 as R, G, B, A.
enum D3DFORMAT : uint32_t {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_A8B8G8R8 = 32,
    D3DFMT_D24S8 = 75,
};

// In Direct3D 9, DEFAULT resources must be released before a device reset, while MANAGED ones
// survive it.
enum D3DPOOL : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };

constexpr DWORD D3DUSAGE_DYNAMIC = swd3d::usage::kDynamic;
constexpr DWORD D3DLOCK_DISCARD = swd3d::lock::kDiscard;
constexpr DWORD D3DLOCK_READONLY = swd3d::lock::kReadOnly;

enum D3DSWAPEFFECT : uint32_t { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };

enum D3DSTATEBLOCKTYPE : uint32_t { D3DSBT_ALL = 1, D3DSBT_PIXELSTATE = 2, D3DSBT_VERTEXSTATE = 3 };

constexpr DWORD D3DCLEAR_TARGET = swd3d::clear::kTarget;
constexpr DWORD D3DCLEAR_ZBUFFER = swd3d::clear::kZBuffer;
constexpr DWORD D3DCLEAR_STENCIL = swd3d::clear::kStencil;

// XYZRHW marks vertices already in screen space, which skip the transform stage.
constexpr DWORD D3DFVF_XYZRHW = swd3d::fvf::kXyzRhw;
constexpr DWORD D3DFVF_DIFFUSE = swd3d::fvf::kDiffuse;
constexpr DWORD D3DFVF_TEX1 = swd3d::fvf::kTex1;

enum D3DPRIMITIVETYPE : uint32_t { D3DPT_TRIANGLELIST = 4, D3DPT_TRIANGLESTRIP = 5 };

enum D3DRENDERSTATETYPE : uint32_t {
    D3DRS_ZENABLE = 7,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHABLENDENABLE = 27,
};

// Factors scale source and destination before they are added. SRCALPHA with INVSRCALPHA at alpha
// 0.25 gives a quarter of the source plus three quarters of the destination.
enum D3DBLEND : uint32_t {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
};

enum D3DSAMPLERSTATETYPE : uint32_t {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
};
enum D3DTEXTUREADDRESS : uint32_t { D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3 };
enum D3DTEXTUREFILTERTYPE : uint32_t { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2 };

enum D3DTEXTURESTAGESTATETYPE : uint32_t {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
};
// DISABLE on a stage's colour operation also ends the chain for the stages after it.
enum D3DTEXTUREOP : uint32_t { D3DTOP_DISABLE = 1, D3DTOP_SELECTARG1 = 2, D3DTOP_SELECTARG2 = 3, D3DTOP_MODULATE = 4 };
constexpr DWORD D3DTA_DIFFUSE = 0;
constexpr DWORD D3DTA_CURRENT = 1;
constexpr DWORD D3DTA_TEXTURE = 2;

// As an unsigned value this is 4294967294, which no real picture size reaches, so it can serve as
// a marker.
constexpr UINT D3DX_DEFAULT_NONPOW2 = static_cast<UINT>(-2);
constexpr DWORD D3DX_FILTER_NONE = 1;

// By the Windows convention right and bottom lie just outside the rectangle, so width is right
// minus left.
struct RECT {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct D3DLOCKED_RECT {
    // Bytes from one row to the next; it may exceed the width times the pixel size, so rows must
    // be stepped by it.
    int Pitch = 0;
    void* pBits = nullptr;
};

struct D3DVIEWPORT9 {
    DWORD X = 0, Y = 0, Width = 0, Height = 0;
    float MinZ = 0.0f, MaxZ = 1.0f;
};

// The window a device presents to is the front-end's window object.
struct D3DPRESENT_PARAMETERS {
    // CreateDevice writes the size actually used back into these two fields on success.
    UINT BackBufferWidth = 0;
    UINT BackBufferHeight = 0;
    D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN;
    UINT BackBufferCount = 0;
    UINT MultiSampleType = 0;
    DWORD MultiSampleQuality = 0;
    // No enumerator has the value 0, so a caller has to choose an effect explicitly.
    D3DSWAPEFFECT SwapEffect = static_cast<D3DSWAPEFFECT>(0);
    void* hDeviceWindow = nullptr;
    BOOL Windowed = 0;
    BOOL EnableAutoDepthStencil = 0;
    D3DFORMAT AutoDepthStencilFormat = D3DFMT_UNKNOWN;
    DWORD Flags = 0;
    UINT FullScreen_RefreshRateInHz = 0;
    UINT PresentationInterval = 0;
};

}  // namespace dx9
}  // namespace ZORVA
