/*
 * Gives renderer code Direct3D-style handles whose lifetime is counted by AddRef and Release,
 * while the core object beneath is held by shared_ptr. The two counts are separate: releasing a
 * handle drops its share of the core object, which lives on while something else still shares it.
 * Device methods reach that object through Core().
 */
#pragma once
// The Direct3D 9 objects the renderer holds, each a reference-counted handle
// (AddRef, Release deletes at zero) on a software-device object.
#include <memory>

#include "frontend/render/dx9/D3D9Types.h"
#include "frontend/render/swd3d/Device.h"
#include "frontend/render/swd3d/RefCounted.h"

namespace ZORVA {
namespace dx9 {

using IUnknownLike = swd3d::RefCounted;

// Lets the device bind a texture without knowing its concrete kind.
class IDirect3DBaseTexture9 : public IUnknownLike {
public:
    // Returns a share of the core texture by value, so the result stays valid even if the handle
    // is released meanwhile.
    virtual std::shared_ptr<swd3d::Texture> Core() const = 0;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    explicit IDirect3DTexture9(std::shared_ptr<swd3d::Texture> texture) : texture_(std::move(texture)) {}

    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect(UINT level);
    UINT GetLevelCount() const { return static_cast<UINT>(texture_->LevelCount()); }
    UINT Width() const { return static_cast<UINT>(texture_->Width()); }
    UINT Height() const { return static_cast<UINT>(texture_->Height()); }
    std::shared_ptr<swd3d::Texture> Core() const override { return texture_; }

private:
    // Must not be null, since the size, level and lock methods use it unchecked.
    std::shared_ptr<swd3d::Texture> texture_;
};

class IDirect3DVertexBuffer9 : public IUnknownLike {
public:
    explicit IDirect3DVertexBuffer9(std::shared_ptr<swd3d::VertexBuffer> buffer) : buffer_(std::move(buffer)) {}

    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();
    std::shared_ptr<swd3d::VertexBuffer> Core() const { return buffer_; }

private:
    std::shared_ptr<swd3d::VertexBuffer> buffer_;
};

class IDirect3DStateBlock9 : public IUnknownLike {
public:
    explicit IDirect3DStateBlock9(std::shared_ptr<swd3d::StateBlock> block) : block_(std::move(block)) {}

    // Both calls act on the core block alone; the handle keeps no copy of the state.
    HRESULT Capture() { return block_->Capture(); }
    HRESULT Apply() { return block_->Apply(); }

private:
    std::shared_ptr<swd3d::StateBlock> block_;
};

}  // namespace dx9
}  // namespace ZORVA
