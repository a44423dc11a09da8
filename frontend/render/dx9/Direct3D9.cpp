/*
 * Creates Direct3D 9 devices on top of the software device. CreateDevice validates the request,
 * maps the device type to a software kind, consults the optional hook, translates the presentation
 * parameters and wraps the new core device. The hook is global and guarded by a mutex, so it
 * applies to every IDirect3D9 object.
 */
#include "frontend/render/dx9/Direct3D9.h"

#include <mutex>

namespace ZORVA {
namespace dx9 {

namespace {

std::mutex g_hookMutex;
CreateDeviceHook g_hook;

HRESULT AskHook(D3DDEVTYPE type, DWORD behaviour) {
    // The lock is held while the hook runs, so a hook must not call SetCreateDeviceHook itself.
    std::lock_guard<std::mutex> lock(g_hookMutex);
    return g_hook ? g_hook(type, behaviour) : D3D_OK;
}

}  // namespace

void SetCreateDeviceHook(CreateDeviceHook hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    return new IDirect3D9();
}

HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, WindowInterface* focusWindow, DWORD behaviour,
                                 D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) {
    if (device == nullptr) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (parameters == nullptr || focusWindow == nullptr) return D3DERR_INVALIDCALL;
    if (adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
    // Other behaviour bits are masked out of this test but still reach the device. Software and
    // hardware together give 0x60, which equals none of the three flags and is refused.
    const DWORD processing = behaviour & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                          D3DCREATE_MIXED_VERTEXPROCESSING);
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    swd3d::DeviceKind kind;
    switch (type) {
    case D3DDEVTYPE_HAL:
    case D3DDEVTYPE_REF:
        kind = swd3d::DeviceKind::Software;
        break;
    case D3DDEVTYPE_NULLREF:
        kind = swd3d::DeviceKind::Null;
        break;
    default:
        return D3DERR_INVALIDDEVICE;
    }
    // Asked after the argument checks and before anything is built, so an injected failure leaves
    // nothing to undo and *device null.
    const HRESULT injected = AskHook(type, behaviour);
    if (FAILED(injected)) return injected;

    swd3d::PresentParameters translated;
    if (!IDirect3DDevice9::TranslateParameters(*parameters, focusWindow, translated)) return D3DERR_INVALIDCALL;
    std::unique_ptr<swd3d::Device> core;
    // Direct3D 9 puts pixel centres at whole coordinates, unlike Direct3D 10 and later, which put
    // them at halves.
    const HRESULT result = swd3d::Device::Create(kind, translated, swd3d::PixelCentre::Integer, core);
    if (FAILED(result)) return result;
    parameters->BackBufferWidth = static_cast<UINT>(translated.backBufferWidth);
    parameters->BackBufferHeight = static_cast<UINT>(translated.backBufferHeight);
    *device = new IDirect3DDevice9(std::move(core), focusWindow, type, behaviour);
    return D3D_OK;
}

}  // namespace dx9
}  // namespace ZORVA
