/*
 * Pairs a Direct3D-style description with the software device's own object behind it, so that the
 * API side reads descriptions while drawing reads the core. A texture and its views share the
 * pixel memory through shared_ptr, so a view stays usable after its texture has been released; the
 * other objects hold their data by value. The shown accessors hand out references or raw pointers
 * into the object, good only while somebody keeps it alive. Shader code travels as bytes:
 * EncodeShader fills a Blob, and DecodeShader turns such bytes back into a program.
 */
#pragma once
// The objects the Direct3D 10 and 11 devices hand out, each reference
// counted (AddRef, Release deletes at zero) over software-device memory.
// Both APIs use the same classes under their own names (ID3D10Texture2D and
// ID3D11Texture2D are one class).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/render/dx1x/D3D1xTypes.h"
#include "frontend/render/swd3d/DeviceState.h"
#include "frontend/render/swd3d/Pipeline.h"
#include "frontend/render/swd3d/RefCounted.h"
#include "frontend/render/swd3d/ShaderCompiler.h"
#include "frontend/render/swd3d/Texture.h"

namespace ZORVA {
namespace dx1x {

// Compiled code or compiler messages.
class Blob : public swd3d::RefCounted {
public:
    // Takes the bytes by value and moves them in, so the caller's string need not outlive the
    // blob.
    explicit Blob(std::string bytes) : bytes_(std::move(bytes)) {}
    // Points into the blob's own storage; copy the bytes before releasing the blob if they are
    // needed longer.
    const void* GetBufferPointer() const { return bytes_.data(); }
    SIZE_T GetBufferSize() const { return bytes_.size(); }

private:
    std::string bytes_;
};

// The common base lets view creation and Map take a texture or a buffer through one pointer type.
// It carries no kind tag, so code that needs one of the two has to find out which it was given.
class Resource : public swd3d::RefCounted {};

// The reference count governs this object, the shared_ptr governs the pixels. Releasing the
// texture to zero drops one share of the pixels, and they stay as long as a view holds another.
class Texture2D : public Resource {
public:
    Texture2D(const D3D10_TEXTURE2D_DESC& desc, std::shared_ptr<swd3d::Texture> core)
        : desc_(desc), core_(std::move(core)) {}

    void GetDesc(D3D10_TEXTURE2D_DESC* desc) const {
        if (desc != nullptr) *desc = desc_;
    }
    // Only a dynamic texture with CPU write access maps, for WRITE_DISCARD,
    // one level at a time.
    HRESULT Map(UINT subresource, D3D1x_MAP type, UINT flags, D3D10_MAPPED_TEXTURE2D* mapped);
    void Unmap(UINT subresource);

    // Returned by reference without taking a share; copy the shared_ptr to keep the pixels beyond
    // this object's life.
    const std::shared_ptr<swd3d::Texture>& Core() const { return core_; }
    const D3D10_TEXTURE2D_DESC& Desc() const { return desc_; }

private:
    D3D10_TEXTURE2D_DESC desc_;
    std::shared_ptr<swd3d::Texture> core_;
};

// Contents are fixed at construction, as no method here changes them. Unlike a texture's pixels
// they are not shared, so a reference from Bytes() ends with the buffer.
class Buffer : public Resource {
public:
    Buffer(const D3D10_BUFFER_DESC& desc, std::vector<uint8_t> bytes) : desc_(desc), bytes_(std::move(bytes)) {}
    void GetDesc(D3D10_BUFFER_DESC* desc) const {
        if (desc != nullptr) *desc = desc_;
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    D3D10_BUFFER_DESC desc_;
    std::vector<uint8_t> bytes_;
};

// The views keep their texture's memory.
class ShaderResourceView : public swd3d::RefCounted {
public:
    // The texture must not be null for views in general: the Target() methods below dereference it
    // unchecked.
    explicit ShaderResourceView(std::shared_ptr<swd3d::Texture> texture) : texture_(std::move(texture)) {}
    const std::shared_ptr<swd3d::Texture>& Core() const { return texture_; }

private:
    std::shared_ptr<swd3d::Texture> texture_;
};

class RenderTargetView : public swd3d::RefCounted {
public:
    explicit RenderTargetView(std::shared_ptr<swd3d::Texture> texture) : texture_(std::move(texture)) {}
    // Drawing goes to level 0, the full-size one. The surface belongs to the texture, so the
    // pointer must not be kept past the view.
    swd3d::Surface* Target() const { return texture_->Level(0); }
    const std::shared_ptr<swd3d::Texture>& Core() const { return texture_; }

private:
    std::shared_ptr<swd3d::Texture> texture_;
};

class DepthStencilView : public swd3d::RefCounted {
public:
    explicit DepthStencilView(std::shared_ptr<swd3d::Texture> texture) : texture_(std::move(texture)) {}
    swd3d::Surface* Target() const { return texture_->Level(0); }

private:
    std::shared_ptr<swd3d::Texture> texture_;
};

// Holds the same settings twice: the description as the caller gave it, for GetDesc, and its
// translation, for sampling. The constructor does not compare them, so whoever creates the object
// must pass a matching pair.
class SamplerState : public swd3d::RefCounted {
public:
    SamplerState(const D3D10_SAMPLER_DESC& desc, const swd3d::SamplerState& state) : desc_(desc), state_(state) {}
    void GetDesc(D3D10_SAMPLER_DESC* desc) const {
        if (desc != nullptr) *desc = desc_;
    }
    const swd3d::SamplerState& Core() const { return state_; }

private:
    D3D10_SAMPLER_DESC desc_;
    swd3d::SamplerState state_;
};

class BlendState : public swd3d::RefCounted {
public:
    // Kept untranslated; whoever draws reads the factors from Desc(). With no setter, one state
    // can be bound in several places without one user changing it for another.
    explicit BlendState(const D3D10_BLEND_DESC& desc) : desc_(desc) {}
    const D3D10_BLEND_DESC& Desc() const { return desc_; }

private:
    D3D10_BLEND_DESC desc_;
};

class DepthStencilState : public swd3d::RefCounted {
public:
    explicit DepthStencilState(const D3D10_DEPTH_STENCIL_DESC& desc) : desc_(desc) {}
    const D3D10_DEPTH_STENCIL_DESC& Desc() const { return desc_; }

private:
    D3D10_DEPTH_STENCIL_DESC desc_;
};

class InputLayout : public swd3d::RefCounted {
public:
    // The swd3d qualifier matters: inside this namespace a plain InputLayout would name this
    // wrapper instead of the layout it holds.
    explicit InputLayout(const swd3d::InputLayout& layout) : layout_(layout) {}
    const swd3d::InputLayout& Core() const { return layout_; }

private:
    swd3d::InputLayout layout_;
};

class Shader : public swd3d::RefCounted {
public:
    // Copies the compiled program, so the blob it was decoded from may be released once the shader
    // exists.
    explicit Shader(const swd3d::CompiledShader& shader) : shader_(shader) {}
    const swd3d::CompiledShader& Core() const { return shader_; }

private:
    swd3d::CompiledShader shader_;
};

// A type of its own, so the compiler refuses a pixel shader where VSSetShader expects a vertex
// shader. The inherited constructor does not look at which stage the program was compiled for.
class VertexShader : public Shader {
public:
    using Shader::Shader;
};

class PixelShader : public Shader {
public:
    using Shader::Shader;
};

using ID3D10Blob = Blob;
using ID3DBlob = Blob;
using ID3D10Resource = Resource;
using ID3D11Resource = Resource;
using ID3D10Texture2D = Texture2D;
using ID3D11Texture2D = Texture2D;
using ID3D10Buffer = Buffer;
using ID3D11Buffer = Buffer;
using ID3D10ShaderResourceView = ShaderResourceView;
using ID3D11ShaderResourceView = ShaderResourceView;
using ID3D10RenderTargetView = RenderTargetView;
using ID3D11RenderTargetView = RenderTargetView;
using ID3D10DepthStencilView = DepthStencilView;
using ID3D11DepthStencilView = DepthStencilView;
using ID3D10SamplerState = SamplerState;
using ID3D11SamplerState = SamplerState;
using ID3D10BlendState = BlendState;
using ID3D11BlendState = BlendState;
using ID3D10DepthStencilState = DepthStencilState;
using ID3D11DepthStencilState = DepthStencilState;
using ID3D10InputLayout = InputLayout;
using ID3D11InputLayout = InputLayout;
using ID3D10VertexShader = VertexShader;
using ID3D11VertexShader = VertexShader;
using ID3D10PixelShader = PixelShader;
using ID3D11PixelShader = PixelShader;

// Compiled code as the device reads it back: the compiler's program in a
// small text record.
std::string EncodeShader(const swd3d::CompiledShader& shader);
// Takes a pointer and a length, as GetBufferPointer and GetBufferSize give them; test the answer
// before using `out`.
bool DecodeShader(const void* code, SIZE_T size, swd3d::CompiledShader& out);

}  // namespace dx1x
}  // namespace ZORVA
