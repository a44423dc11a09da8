#pragma once
// The Direct3D 9 object: makes devices over the software device. The
// hardware (HAL) and reference (REF) kinds are both the software device;
// the NULLREF kind accepts every call and draws nothing.
#include <functional>

#include "frontend/render/dx9/D3D9Types.h"
#include "frontend/render/dx9/Direct3DDevice9.h"
#include "frontend/render/dx9/Direct3DResources.h"

namespace ZORVA {

class WindowInterface;

namespace dx9 {

class IDirect3D9 : public IUnknownLike {
public:
    // The focus window is the front-end's window object. Exactly one
    // vertex-processing flag must be given.
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, WindowInterface* focusWindow, DWORD behaviour,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device);
};

// Null for any SDK version but D3D_SDK_VERSION.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

// Tests make device creation fail: the hook sees each attempt (device kind,
// behaviour flags) and answers D3D_OK to let it go on or the failure to
// report. An empty hook removes it.
using CreateDeviceHook = std::function<HRESULT(D3DDEVTYPE type, DWORD behaviour)>;
void SetCreateDeviceHook(CreateDeviceHook hook);

}  // namespace dx9
}  // namespace ZORVA
