/*
 * Forwards locking and unlocking to the core objects, converting the rectangle and the lock result
 * for textures, while vertex buffer calls pass straight through.
 */
#include "frontend/render/dx9/Direct3DResources.h"

namespace ZORVA {
namespace dx9 {

// A null rect is passed on as null and not as an empty area. The caller's record is filled only
// when the lock succeeds.
HRESULT IDirect3DTexture9::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (locked == nullptr) return D3DERR_INVALIDCALL;
    swd3d::Rect area;
    if (rect != nullptr) area = swd3d::Rect{rect->left, rect->top, rect->right, rect->bottom};
    swd3d::LockedRect out;
    const HRESULT result =
        texture_->LockRect(static_cast<int>(level), out, rect != nullptr ? &area : nullptr, flags);
    if (FAILED(result)) return result;
    locked->Pitch = out.pitch;
    locked->pBits = out.bits;
    return D3D_OK;
}

HRESULT IDirect3DTexture9::UnlockRect(UINT level) { return texture_->UnlockRect(static_cast<int>(level)); }

HRESULT IDirect3DVertexBuffer9::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    return buffer_->Lock(offset, size, data, flags);
}

HRESULT IDirect3DVertexBuffer9::Unlock() { return buffer_->Unlock(); }

}  // namespace dx9
}  // namespace ZORVA
