/*
 * Carries Direct3D 9 calls over to the software device: checks the pointers and options it handles
 * itself, casts enums, copies structures field by field and hands back the HRESULT. The Create
 * methods wrap a core object in a new handle, and SetTexture and SetStreamSource unwrap such a
 * handle again through Core(). Presentation settings pass through TranslateParameters before they
 * reach the device on Reset. Finished frames leave by a callback that the constructor installs,
 * which passes the rows to the window.
 */
#include "frontend/render/dx9/Direct3DDevice9.h"

#include <vector>

#include "frontend/common/WindowInterface.h"

namespace ZORVA {
namespace dx9 {

namespace {

// A plain cast, not a lookup: it works because the two enums use the same numbers, so a format
// added to one must have the same value in the other. The value itself is not checked here.
swd3d::Format CoreFormat(D3DFORMAT format) { return static_cast<swd3d::Format>(format); }

swd3d::Pool CorePool(D3DPOOL pool) { return static_cast<swd3d::Pool>(pool); }

}  // namespace

// Writes out only once the record is accepted, so a refusal leaves the caller's structure as it
// was. Width and height are filled in separately: asking for 800 by 0 with a 1280 by 720 window
// gives 800 by 720. Without a window a zero stays zero and goes on to the device.
bool IDirect3DDevice9::TranslateParameters(const D3DPRESENT_PARAMETERS& parameters, WindowInterface* window,
                                           swd3d::PresentParameters& out) {
    // Only windowed presentation: the window itself shows the frame.
    if (!parameters.Windowed || parameters.MultiSampleType != 0) return false;
    int width = static_cast<int>(parameters.BackBufferWidth);
    int height = static_cast<int>(parameters.BackBufferHeight);
    // A windowed device takes the window's client size for a zero size.
    if (width == 0 && window != nullptr) width = window->GetWidth();
    if (height == 0 && window != nullptr) height = window->GetHeight();
    out.backBufferWidth = width;
    out.backBufferHeight = height;
    // An unknown back buffer format means the caller leaves the choice open, and 32-bit colour
    // with alpha is taken.
    out.backBufferFormat =
        parameters.BackBufferFormat == D3DFMT_UNKNOWN ? swd3d::Format::A8R8G8B8 : CoreFormat(parameters.BackBufferFormat);
    out.enableAutoDepthStencil = parameters.EnableAutoDepthStencil != 0;
    out.autoDepthStencilFormat = CoreFormat(parameters.AutoDepthStencilFormat);
    return true;
}

// Takes ownership of the device, which must not be null because ConnectWindow uses it at once. The
// window is only borrowed and may be null.
IDirect3DDevice9::IDirect3DDevice9(std::unique_ptr<swd3d::Device> device, WindowInterface* window, D3DDEVTYPE type,
                                   DWORD behaviour)
    : device_(std::move(device)), window_(window), type_(type), behaviour_(behaviour) {
    ConnectWindow();
}

void IDirect3DDevice9::ConnectWindow() {
    // Copied to a local so that the callback captures the window pointer itself and not this
    // object. The window has to stay alive for as long as the device may present.
    WindowInterface* window = window_;
    device_->SetPresentTarget([window](const uint8_t* rows, int width, int height, int pitch, swd3d::Format format) {
        // Without a window the frame is dropped here, so a device can render with nothing to show
        // it on.
        if (window == nullptr) return;
        // Only A8B8G8R8 rows are announced as RGBA; rows in whatever other format are passed on as
        // BGRA.
        window->PresentPixels(rows, width, height, pitch,
                              format == swd3d::Format::A8B8G8R8 ? PixelLayout::RGBA : PixelLayout::BGRA);
    });
}

HRESULT IDirect3DDevice9::TestCooperativeLevel() { return device_->TestCooperativeLevel(); }

// Translates before touching the device, so a refused record leaves the device in its present
// state. The caller's record is changed only after a successful reset.
HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* parameters) {
    if (parameters == nullptr) return D3DERR_INVALIDCALL;
    swd3d::PresentParameters translated;
    if (!TranslateParameters(*parameters, window_, translated)) return D3DERR_INVALIDCALL;
    const HRESULT result = device_->Reset(translated);
    if (SUCCEEDED(result)) {
        // Zero sizes are answered with the sizes taken, as Direct3D does.
        parameters->BackBufferWidth = static_cast<UINT>(translated.backBufferWidth);
        parameters->BackBufferHeight = static_cast<UINT>(translated.backBufferHeight);
    }
    return result;
}

HRESULT IDirect3DDevice9::Present(const RECT* source, const RECT* dest, void* overrideWindow, const void* dirtyRegion) {
    // Only whole frames to the device's own window.
    if (source != nullptr || dest != nullptr || overrideWindow != nullptr || dirtyRegion != nullptr)
        return D3DERR_INVALIDCALL;
    return device_->Present();
}

HRESULT IDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DTexture9** texture, void* sharedHandle) {
    if (texture == nullptr || sharedHandle != nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // The core takes signed ints, so a size above 0x7FFFFFFF would turn negative in the casts
    // below. The level count is capped at 16 for the same call; zero levels passes through to the
    // device.
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF || levels > 16) return D3DERR_INVALIDCALL;
    std::shared_ptr<swd3d::Texture> core;
    const HRESULT result = device_->CreateTexture(static_cast<int>(width), static_cast<int>(height),
                                                  static_cast<int>(levels), usage, CoreFormat(format),
                                                  CorePool(pool), core);
    // The output pointer was cleared beforehand, so on failure the caller holds null and has
    // nothing to release.
    if (FAILED(result)) return result;
    *texture = new IDirect3DTexture9(std::move(core));
    return D3D_OK;
}

// Follows the same order as CreateTexture: refuse bad pointers, clear the output, create the core
// buffer, then wrap it. The length goes on unchanged, for the device to judge.
HRESULT IDirect3DDevice9::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** buffer, void* sharedHandle) {
    if (buffer == nullptr || sharedHandle != nullptr) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    std::shared_ptr<swd3d::VertexBuffer> core;
    const HRESULT result = device_->CreateVertexBuffer(length, usage, fvf, CorePool(pool), core);
    if (FAILED(result)) return result;
    *buffer = new IDirect3DVertexBuffer9(std::move(core));
    return D3D_OK;
}

// The output is cleared before the type is checked, so an unsupported type also leaves null
// behind.
HRESULT IDirect3DDevice9::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block) {
    if (block == nullptr) return D3DERR_INVALIDCALL;
    *block = nullptr;
    // Only whole-state blocks: the pixel and vertex halves are not kept apart.
    if (type != D3DSBT_ALL) return D3DERR_INVALIDCALL;
    std::shared_ptr<swd3d::StateBlock> core;
    const HRESULT result = device_->CreateStateBlock(core);
    if (FAILED(result)) return result;
    *block = new IDirect3DStateBlock9(std::move(core));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::BeginScene() { return device_->BeginScene(); }

HRESULT IDirect3DDevice9::EndScene() { return device_->EndScene(); }

HRESULT IDirect3DDevice9::Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    // The rectangles are copied because the core has a rectangle type of its own. The copy lives
    // until the call returns.
    std::vector<swd3d::Rect> areas;
    if (rects != nullptr)
        for (DWORD i = 0; i < count; ++i)
            areas.push_back(swd3d::Rect{rects[i].left, rects[i].top, rects[i].right, rects[i].bottom});
    // A null list stays null instead of becoming an empty one, so the device can tell the two
    // apart; count is passed on unchanged in both cases.
    return device_->Clear(count, rects != nullptr ? areas.data() : nullptr, flags, color, z, stencil);
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* viewport) {
    if (viewport == nullptr) return D3DERR_INVALIDCALL;
    swd3d::Viewport core;
    core.x = viewport->X;
    core.y = viewport->Y;
    core.width = viewport->Width;
    core.height = viewport->Height;
    core.minZ = viewport->MinZ;
    core.maxZ = viewport->MaxZ;
    return device_->SetViewport(core);
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* viewport) {
    if (viewport == nullptr) return D3DERR_INVALIDCALL;
    // Held by reference to the device's own viewport and copied out field by field, so later
    // changes by the caller do not reach the device.
    const swd3d::Viewport& core = device_->GetViewport();
    viewport->X = core.x;
    viewport->Y = core.y;
    viewport->Width = core.width;
    viewport->Height = core.height;
    viewport->MinZ = core.minZ;
    viewport->MaxZ = core.maxZ;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    return device_->SetRenderState(static_cast<swd3d::RenderStateType>(state), value);
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (value == nullptr) return D3DERR_INVALIDCALL;
    return device_->GetRenderState(static_cast<swd3d::RenderStateType>(state), *value);
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    return device_->SetSamplerState(sampler, static_cast<swd3d::SamplerStateType>(type), value);
}

HRESULT IDirect3DDevice9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    return device_->SetTextureStageState(stage, static_cast<swd3d::TextureStageStateType>(type), value);
}

// Null unbinds the stage. Otherwise the device gets the shared core texture, not the handle, and
// the handle's reference count is not touched here.
HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    return device_->SetTexture(stage, texture != nullptr ? texture->Core() : nullptr);
}

// As with textures, the core buffer is passed on and a null handle becomes a null core buffer.
HRESULT IDirect3DDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    return device_->SetStreamSource(stream, buffer != nullptr ? buffer->Core() : nullptr, offset, stride);
}

HRESULT IDirect3DDevice9::SetFVF(DWORD fvf) { return device_->SetFvf(fvf); }

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    return device_->DrawPrimitive(static_cast<swd3d::PrimitiveType>(type), startVertex, primitiveCount);
}

// Vertices come straight from the caller's memory, with no buffer object; stride is the distance
// in bytes from one vertex to the next.
HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                          UINT stride) {
    return device_->DrawPrimitiveUp(static_cast<swd3d::PrimitiveType>(type), primitiveCount, vertices, stride);
}

}  // namespace dx9
}  // namespace ZORVA
