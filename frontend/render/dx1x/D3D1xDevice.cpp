/*
 * Implements the Direct3D 10 and 11 calls in software on top of the swd3d core. The device checks
 * descriptions and turns them into objects, the pipeline remembers which of them are bound, and
 * Draw gathers the bindings into one swd3d state and rasterizes into the target view's surface.
 * Present then passes the back buffer's pixels to the window. Creation calls clear their output
 * and check their input, and all but the blend and depth-stencil states then ask a failure hook
 * before building the object. That hook, its call counts and a counter of swap chains are shared
 * by the whole process.
 */
#include "frontend/render/dx1x/D3D1xDevice.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

#include "frontend/common/WindowInterface.h"

namespace ZORVA {
namespace dx1x {

namespace {

// Largest texture side the devices take.
constexpr UINT kMaxDimension = 8192;

// Guards the hook and the counts together, so a new hook is not called with numbers left from the
// one before.
std::mutex hookMutex;
FailureHook failureHook;
std::map<Call, int> callCounts;

// Hands the hook the kind of call and its number, counted from 0 since the hook was set: the first
// CreateBuffer gets 0, the next 1, and other kinds count separately. Nothing is counted while no
// hook is set. The hook runs with the mutex held, so it must not call SetFailureHook or create
// objects that come back here, or the thread would lock the mutex twice.
HRESULT Injected(Call call) {
    std::lock_guard<std::mutex> lock(hookMutex);
    if (!failureHook) return S_OK;
    return failureHook(call, callCounts[call]++);
}

// DXGI wants a swap chain to leave full screen before its last release; this counts those that did
// not.
std::atomic<int> releasedInFullScreen{0};

// The names run in opposite directions: DXGI lists the bytes from the lowest address, the core
// from the top bits of a 32-bit word, so R8G8B8A8 is A8B8G8R8 on a little-endian machine. On false
// the output is left untouched, which MakeBuffer relies on for its default.
bool CoreFormat(DXGI_FORMAT format, swd3d::Format& out) {
    switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        out = swd3d::Format::A8B8G8R8;
        return true;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
        out = swd3d::Format::A8R8G8B8;
        return true;
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
        out = swd3d::Format::D24S8;
        return true;
    default:
        return false;
    }
}

// Passes the number through unchanged, so the range ValidBlend admits must be numbered alike in
// both enumerations.
swd3d::Blend CoreBlend(D3D1x_BLEND blend) { return static_cast<swd3d::Blend>(blend); }

// The range ends before the saturate, blend-factor and dual-source modes, which Direct3D numbers
// higher. A zeroed description fails too, since the modes start at 1.
bool ValidBlend(D3D1x_BLEND blend) { return blend >= D3D10_BLEND_ZERO && blend <= D3D10_BLEND_INV_DEST_COLOR; }

// Mirror-once, numbered just after BORDER, is refused, and so is a 0 from a zeroed description.
bool ValidAddress(D3D1x_TEXTURE_ADDRESS_MODE mode) {
    return mode >= D3D10_TEXTURE_ADDRESS_WRAP && mode <= D3D10_TEXTURE_ADDRESS_BORDER;
}

swd3d::TextureAddress CoreAddress(D3D1x_TEXTURE_ADDRESS_MODE mode) {
    // A border colour is not kept: the edge texel stands for it.
    return mode == D3D10_TEXTURE_ADDRESS_BORDER ? swd3d::TextureAddress::Clamp
                                                : static_cast<swd3d::TextureAddress>(mode);
}

// Passes the new object on with the reference it was built with. There is no AddRef, so the
// caller's Release is the one that ends it.
template <typename T>
HRESULT Hand(T* object, T** out) {
    *out = object;
    return S_OK;
}

}  // namespace

// Restarts the numbering at 0 for the new hook. An empty hook turns injected failures off.
void SetFailureHook(FailureHook hook) {
    std::lock_guard<std::mutex> lock(hookMutex);
    failureHook = std::move(hook);
    callCounts.clear();
}

// --- Shader code --------------------------------------------------------------------

std::string EncodeShader(const swd3d::CompiledShader& shader) {
    // The shader code is one line of text with fields parted by spaces, so profile and entry must
    // be non-empty and free of spaces to be read back. A pixel shader with program 0, texture
    // slots 0 and 1, sampler slot 0 and entry main becomes "ZSWD3D1 ps_4_0 0 0 1 0 main".
    std::ostringstream out;
    out << "ZSWD3D1 " << shader.profile << ' ' << static_cast<int>(shader.program) << ' ' << shader.textureSlots[0]
        << ' ' << shader.textureSlots[1] << ' ' << shader.samplerSlot << ' ' << shader.entry;
    return out.str();
}

bool DecodeShader(const void* code, SIZE_T size, swd3d::CompiledShader& out) {
    // The size limit bounds the copy made for the stream below.
    if (code == nullptr || size == 0 || size > 4096) return false;
    std::istringstream in(std::string(static_cast<const char*>(code), size));
    std::string magic;
    int program = -1;
    swd3d::CompiledShader shader;
    // A missing field or a word where a number belongs stops the extraction and fails the whole
    // decode. Text after the entry name is not looked at.
    if (!(in >> magic >> shader.profile >> program >> shader.textureSlots[0] >> shader.textureSlots[1] >>
          shader.samplerSlot >> shader.entry))
        return false;
    // The range is checked before the cast, so the enumeration gets no number above SampleProduct.
    // A program numbered after it would be refused until this bound is moved.
    if (magic != "ZSWD3D1" || program < 0 || program > static_cast<int>(swd3d::ShaderProgram::SampleProduct))
        return false;
    shader.program = static_cast<swd3d::ShaderProgram>(program);
    // Written at the very end, so a failed decode leaves the caller's shader as it was.
    out = shader;
    return true;
}

// --- Texture2D ----------------------------------------------------------------------

HRESULT Texture2D::Map(UINT subresource, D3D1x_MAP type, UINT flags, D3D10_MAPPED_TEXTURE2D* mapped) {
    // These two refusals leave the record untouched. Later ones return it with null data and pitch
    // 0, which the wrappers copy out without looking at the result.
    if (mapped == nullptr || flags != 0) return E_INVALIDARG;
    mapped->pData = nullptr;
    mapped->RowPitch = 0;
    if (subresource >= static_cast<UINT>(core_->LevelCount())) return E_INVALIDARG;
    // The one supported mapping is write-discard on a dynamic texture made for CPU writing. Reads,
    // and textures of other usages, are refused.
    if (type != D3D10_MAP_WRITE_DISCARD || desc_.Usage != D3D10_USAGE_DYNAMIC ||
        (desc_.CPUAccessFlags & D3D10_CPU_ACCESS_WRITE) == 0)
        return E_INVALIDARG;
    swd3d::LockedRect locked;
    if (swd3d::Failed(core_->LockRect(static_cast<int>(subresource), locked, nullptr, swd3d::lock::kDiscard)))
        return E_INVALIDARG;
    mapped->pData = locked.bits;
    // The pitch is the core's own row distance and may differ from width times 4, so rows have to
    // be addressed through it.
    mapped->RowPitch = static_cast<UINT>(locked.pitch);
    return S_OK;
}

// Must come before the texture is drawn from: Pipeline::Draw drops a draw whose bound texture is
// still locked.
void Texture2D::Unmap(UINT subresource) { core_->UnlockRect(static_cast<int>(subresource)); }

// --- DeviceBase ---------------------------------------------------------------------

HRESULT DeviceBase::CreateBuffer(const D3D10_BUFFER_DESC* desc, const D3D10_SUBRESOURCE_DATA* initial,
                                 Buffer** buffer) {
    if (buffer == nullptr) return E_INVALIDARG;
    *buffer = nullptr;
    // The upper limit is 64 MiB, 67,108,864 bytes; a buffer of exactly that size still passes.
    if (desc == nullptr || desc->ByteWidth == 0 || desc->ByteWidth > (64u << 20)) return E_INVALIDARG;
    // An equality test, not a mask test, so vertex binding combined with another flag is refused
    // as well.
    if (desc->BindFlags != D3D10_BIND_VERTEX_BUFFER) return E_INVALIDARG;
    // Stricter than Direct3D, which asks for initial contents with immutable buffers alone; here
    // every usage but dynamic needs them.
    if (desc->Usage != D3D10_USAGE_DYNAMIC && initial == nullptr) return E_INVALIDARG;
    if (initial != nullptr && initial->pSysMem == nullptr) return E_INVALIDARG;
    // Asked after the checks, so a call with bad arguments neither reaches the hook nor uses up a
    // number.
    const HRESULT injected = Injected(Call::CreateBuffer);
    if (FAILED(injected)) return injected;
    std::vector<uint8_t> bytes(desc->ByteWidth, 0);
    // Copies the full ByteWidth, so the caller's block must be at least that long. Without initial
    // data the buffer stays zeroed.
    if (initial != nullptr) std::memcpy(bytes.data(), initial->pSysMem, bytes.size());
    return Hand(new Buffer(*desc, std::move(bytes)), buffer);
}

HRESULT DeviceBase::CreateTexture2D(const D3D10_TEXTURE2D_DESC* desc, const D3D10_SUBRESOURCE_DATA* initial,
                                    Texture2D** texture) {
    if (texture == nullptr) return E_INVALIDARG;
    *texture = nullptr;
    // A MipLevels of 0 passes and goes on to the core; in Direct3D it asks for the full chain,
    // which is 14 levels for a side of 8192.
    if (desc == nullptr || desc->Width == 0 || desc->Height == 0 || desc->Width > kMaxDimension ||
        desc->Height > kMaxDimension || desc->ArraySize != 1 || desc->MipLevels > 16 || desc->SampleDesc.Count != 1)
        return E_INVALIDARG;
    swd3d::Format format;
    if (!CoreFormat(desc->Format, format)) return E_INVALIDARG;
    const bool depth = format == swd3d::Format::D24S8;
    // Depth format and depth binding have to come together: a colour format bound as depth is
    // refused, and so is D24S8 without the depth flag.
    if (depth != ((desc->BindFlags & D3D10_BIND_DEPTH_STENCIL) != 0)) return E_INVALIDARG;
    const bool dynamic = desc->Usage == D3D10_USAGE_DYNAMIC;
    // Dynamic textures are written by the CPU and only read by shaders.
    if (dynamic && ((desc->CPUAccessFlags & D3D10_CPU_ACCESS_WRITE) == 0 || desc->MipLevels != 1 ||
                    (desc->BindFlags & ~D3D10_BIND_SHADER_RESOURCE) != 0))
        return E_INVALIDARG;
    if (!dynamic && desc->CPUAccessFlags != 0) return E_INVALIDARG;
    // Nothing can write an immutable texture later, so it has to bring its contents now.
    if (desc->Usage == D3D10_USAGE_IMMUTABLE && initial == nullptr) return E_INVALIDARG;
    const HRESULT injected = Injected(Call::CreateTexture2D);
    if (FAILED(injected)) return injected;
    auto core = std::make_shared<swd3d::Texture>(static_cast<int>(desc->Width), static_cast<int>(desc->Height),
                                                 static_cast<int>(desc->MipLevels), dynamic ? swd3d::usage::kDynamic : 0,
                                                 format, swd3d::Pool::Default);
    if (initial != nullptr) {
        // Each format CoreFormat accepts takes four bytes a pixel, so a texture 100 wide needs a
        // pitch of at least 400. A larger pitch is fine and means padded rows.
        if (initial->pSysMem == nullptr || initial->SysMemPitch < desc->Width * 4) return E_INVALIDARG;
        // Fills the top level alone; the initial data is read as one picture, not as an array with
        // an entry per level.
        core->Level(0)->CopyFrom(static_cast<const uint8_t*>(initial->pSysMem), static_cast<int>(initial->SysMemPitch));
    }
    return Hand(new Texture2D(*desc, std::move(core)), texture);
}

HRESULT DeviceBase::CreateShaderResourceView(Resource* resource, const void* desc, ShaderResourceView** view) {
    if (view == nullptr) return E_INVALIDARG;
    *view = nullptr;
    // The cast also turns a null resource into a null texture, so the next check covers null and
    // non-texture resources alike.
    auto* texture = dynamic_cast<Texture2D*>(resource);
    // Views always cover the whole texture in its own format, so a description is refused rather
    // than ignored.
    if (texture == nullptr || desc != nullptr) return E_INVALIDARG;
    if ((texture->Desc().BindFlags & D3D10_BIND_SHADER_RESOURCE) == 0) return E_INVALIDARG;
    const HRESULT injected = Injected(Call::CreateShaderResourceView);
    if (FAILED(injected)) return injected;
    // The view shares the core texture, not the Texture2D object, so the caller may release the
    // texture and still use the view. The other view kinds work the same way.
    return Hand(new ShaderResourceView(texture->Core()), view);
}

HRESULT DeviceBase::CreateRenderTargetView(Resource* resource, const D3D10_RENDER_TARGET_VIEW_DESC* desc,
                                           RenderTargetView** view) {
    if (view == nullptr) return E_INVALIDARG;
    *view = nullptr;
    auto* texture = dynamic_cast<Texture2D*>(resource);
    if (texture == nullptr || (texture->Desc().BindFlags & D3D10_BIND_RENDER_TARGET) == 0) return E_INVALIDARG;
    // Without a description the view takes the texture as it is. A given one cannot reinterpret
    // anything: it has to repeat the texture's format and name the top level.
    if (desc != nullptr) {
        // The sample count is fixed at 1, so the quality decides here: quality 0 expects
        // TEXTURE2D, and any other value expects TEXTURE2DMS.
        const D3D1x_RTV_DIMENSION expected =
            texture->Desc().SampleDesc.Quality != 0 ? D3D10_RTV_DIMENSION_TEXTURE2DMS : D3D10_RTV_DIMENSION_TEXTURE2D;
        if (desc->Format != texture->Desc().Format || desc->ViewDimension != expected || desc->MipSlice != 0)
            return E_INVALIDARG;
    }
    const HRESULT injected = Injected(Call::CreateRenderTargetView);
    if (FAILED(injected)) return injected;
    return Hand(new RenderTargetView(texture->Core()), view);
}

HRESULT DeviceBase::CreateDepthStencilView(Resource* resource, const D3D10_DEPTH_STENCIL_VIEW_DESC* desc,
                                           DepthStencilView** view) {
    if (view == nullptr) return E_INVALIDARG;
    *view = nullptr;
    auto* texture = dynamic_cast<Texture2D*>(resource);
    if (texture == nullptr || (texture->Desc().BindFlags & D3D10_BIND_DEPTH_STENCIL) == 0) return E_INVALIDARG;
    // Unlike a render target view, the expected dimension does not depend on the sample quality.
    // Flags must be 0, which rules out Direct3D 11's read-only depth views.
    if (desc != nullptr && (desc->Format != texture->Desc().Format ||
                            desc->ViewDimension != D3D10_DSV_DIMENSION_TEXTURE2D || desc->MipSlice != 0 ||
                            desc->Flags != 0))
        return E_INVALIDARG;
    const HRESULT injected = Injected(Call::CreateDepthStencilView);
    if (FAILED(injected)) return injected;
    return Hand(new DepthStencilView(texture->Core()), view);
}

// Reduces the element list to what the core's vertex stage reads: where the position starts, how
// many floats it has, and where the texture coordinate starts. Position as two floats at byte 0
// and TEXCOORD at byte 8 give 2 components and offsets 0 and 8.
HRESULT DeviceBase::CreateInputLayout(const D3D10_INPUT_ELEMENT_DESC* elements, UINT count, const void* code,
                                      SIZE_T size, InputLayout** layout) {
    if (layout == nullptr) return E_INVALIDARG;
    *layout = nullptr;
    swd3d::CompiledShader shader;
    // Direct3D checks a layout against a vertex shader's inputs. Here the code has to decode and
    // carry the vertex profile, and its inputs are not compared.
    if (elements == nullptr || count == 0 || count > 16 || !DecodeShader(code, size, shader) ||
        shader.profile != "vs_4_0")
        return E_INVALIDARG;
    swd3d::InputLayout core;
    for (UINT i = 0; i < count; ++i) {
        const D3D10_INPUT_ELEMENT_DESC& element = elements[i];
        // The offset limit also refuses Direct3D's append-aligned marker, which is the largest
        // unsigned value, so callers have to give real byte offsets.
        if (element.SemanticName == nullptr || element.InputSlot != 0 ||
            element.InputSlotClass != D3D10_INPUT_PER_VERTEX_DATA || element.AlignedByteOffset > 2048)
            return E_INVALIDARG;
        const std::string semantic = element.SemanticName;
        const int offset = static_cast<int>(element.AlignedByteOffset);
        // Names are compared with case, so "position" is refused. If a semantic appears twice, the
        // later element replaces the earlier one.
        if (semantic == "POSITION" && element.SemanticIndex == 0) {
            if (element.Format == DXGI_FORMAT_R32G32_FLOAT) core.positionComponents = 2;
            else if (element.Format == DXGI_FORMAT_R32G32B32_FLOAT) core.positionComponents = 3;
            else if (element.Format == DXGI_FORMAT_R32G32B32A32_FLOAT) core.positionComponents = 4;
            else return E_INVALIDARG;
            core.positionOffset = offset;
        } else if (semantic == "TEXCOORD" && element.SemanticIndex == 0) {
            if (element.Format != DXGI_FORMAT_R32G32_FLOAT) return E_INVALIDARG;
            core.texCoordOffset = offset;
        } else {
            return E_INVALIDARG;
        }
    }
    // The vertex program reads both.
    if (core.positionOffset < 0 || core.texCoordOffset < 0) return E_INVALIDARG;
    const HRESULT injected = Injected(Call::CreateInputLayout);
    if (FAILED(injected)) return injected;
    return Hand(new InputLayout(core), layout);
}

// The short form is Direct3D 10's signature and the one with linkage is Direct3D 11's; both end in
// the same checks.
HRESULT DeviceBase::CreateVertexShader(const void* code, SIZE_T size, VertexShader** shader) {
    return CreateVertexShader(code, size, nullptr, shader);
}

HRESULT DeviceBase::CreatePixelShader(const void* code, SIZE_T size, PixelShader** shader) {
    return CreatePixelShader(code, size, nullptr, shader);
}

HRESULT DeviceBase::CreateVertexShader(const void* code, SIZE_T size, void* linkage, VertexShader** shader) {
    if (shader == nullptr) return E_INVALIDARG;
    *shader = nullptr;
    swd3d::CompiledShader compiled;
    // The profile test keeps pixel shader code out of the vertex stage. Class linkage is not
    // supported, so it has to be null.
    if (linkage != nullptr || !DecodeShader(code, size, compiled) || compiled.profile != "vs_4_0") return E_INVALIDARG;
    const HRESULT injected = Injected(Call::CreateVertexShader);
    if (FAILED(injected)) return injected;
    return Hand(new VertexShader(compiled), shader);
}

HRESULT DeviceBase::CreatePixelShader(const void* code, SIZE_T size, void* linkage, PixelShader** shader) {
    if (shader == nullptr) return E_INVALIDARG;
    *shader = nullptr;
    swd3d::CompiledShader compiled;
    // The mirror of the vertex case: code compiled for vs_4_0 decodes well but is refused here.
    if (linkage != nullptr || !DecodeShader(code, size, compiled) || compiled.profile != "ps_4_0") return E_INVALIDARG;
    const HRESULT injected = Injected(Call::CreatePixelShader);
    if (FAILED(injected)) return injected;
    return Hand(new PixelShader(compiled), shader);
}

HRESULT DeviceBase::CreateSamplerState(const D3D10_SAMPLER_DESC* desc, SamplerState** state) {
    if (state == nullptr) return E_INVALIDARG;
    *state = nullptr;
    // The level-of-detail test is written as a negated comparison so that NaN is refused too.
    // AddressW is checked, though the core state has no use for it with flat textures.
    if (desc == nullptr || !ValidAddress(desc->AddressU) || !ValidAddress(desc->AddressV) ||
        !ValidAddress(desc->AddressW) || desc->MaxAnisotropy > 16 || desc->ComparisonFunc < D3D10_COMPARISON_NEVER ||
        desc->ComparisonFunc > D3D10_COMPARISON_ALWAYS || !(desc->MinLOD <= desc->MaxLOD))
        return E_INVALIDARG;
    const HRESULT injected = Injected(Call::CreateSamplerState);
    if (FAILED(injected)) return injected;
    swd3d::SamplerState core;
    core.addressU = CoreAddress(desc->AddressU);
    core.addressV = CoreAddress(desc->AddressV);
    // Filter bits: mip 0x1, magnification 0x4, minification 0x10 linear.
    core.mipFilter = (desc->Filter & 0x1) ? swd3d::TextureFilter::Linear : swd3d::TextureFilter::Point;
    // For example, 0x15 is linear in all three, 0x14 leaves the mip filter at point, and 0 is
    // point throughout. Direct3D's anisotropic value 0x55 has these three bits set as well and so
    // acts as linear.
    core.magFilter = (desc->Filter & 0x4) ? swd3d::TextureFilter::Linear : swd3d::TextureFilter::Point;
    core.minFilter = (desc->Filter & 0x10) ? swd3d::TextureFilter::Linear : swd3d::TextureFilter::Point;
    // Keeps the description next to the translated state; Draw uses the translated one.
    return Hand(new SamplerState(*desc, core), state);
}

HRESULT DeviceBase::CreateBlendState(const D3D10_BLEND_DESC* desc, BlendState** state) {
    if (state == nullptr) return E_INVALIDARG;
    *state = nullptr;
    // Addition is the one blend operation accepted, for colour and alpha alike, so Draw has no
    // operation to pass on. This call does not consult the failure hook.
    if (desc == nullptr || !ValidBlend(desc->SrcBlend) || !ValidBlend(desc->DestBlend) ||
        !ValidBlend(desc->SrcBlendAlpha) || !ValidBlend(desc->DestBlendAlpha) || desc->BlendOp != D3D10_BLEND_OP_ADD ||
        desc->BlendOpAlpha != D3D10_BLEND_OP_ADD)
        return E_INVALIDARG;
    return Hand(new BlendState(*desc), state);
}

HRESULT DeviceBase::CreateDepthStencilState(const D3D10_DEPTH_STENCIL_DESC* desc, DepthStencilState** state) {
    if (state == nullptr) return E_INVALIDARG;
    *state = nullptr;
    // Stencil testing is refused outright, although ClearDepthStencilView can still write the
    // stencil bits. The comparison range is checked here because Draw casts the value unchecked.
    if (desc == nullptr || desc->DepthFunc < D3D10_COMPARISON_NEVER || desc->DepthFunc > D3D10_COMPARISON_ALWAYS ||
        desc->StencilEnable)
        return E_INVALIDARG;
    return Hand(new DepthStencilState(*desc), state);
}

// --- Pipeline -----------------------------------------------------------------------

void Pipeline::IASetVertexBuffers(UINT startSlot, UINT count, Buffer* const* buffers, const UINT* strides,
                                  const UINT* offsets) {
    // One vertex stream: slot 0.
    if (startSlot != 0 || count == 0 || buffers == nullptr || strides == nullptr || offsets == nullptr) return;
    // Further buffers in the same call are ignored. A null first entry unbinds the stream, and
    // Draw then does nothing.
    vertexBuffer_.Set(buffers[0]);
    stride_ = strides[0];
    offset_ = offsets[0];
}

void Pipeline::PSSetShaderResources(UINT startSlot, UINT count, ShaderResourceView* const* views) {
    if (views == nullptr || startSlot >= swd3d::kMaxResourceSlots) return;
    // Entries past the last slot are dropped without an error, and a null entry unbinds its slot.
    // Slots outside the given range keep what they had.
    for (UINT i = 0; i < count && startSlot + i < swd3d::kMaxResourceSlots; ++i)
        resources_[startSlot + i].Set(views[i]);
}

void Pipeline::PSSetSamplers(UINT startSlot, UINT count, SamplerState* const* samplers) {
    if (samplers == nullptr || startSlot >= swd3d::kMaxSamplerSlots) return;
    // Follows the same rules as the shader resources, against the smaller set of sampler bindings'
    // own limit.
    for (UINT i = 0; i < count && startSlot + i < swd3d::kMaxSamplerSlots; ++i) samplers_[startSlot + i].Set(samplers[i]);
}

void Pipeline::OMSetRenderTargets(UINT count, RenderTargetView* const* views, DepthStencilView* depth) {
    // A count of 0 or a null list unbinds the target, and Draw then returns early. The depth view
    // is replaced on every call, so leaving it null drops the old one.
    renderTarget_.Set(count > 0 && views != nullptr ? views[0] : nullptr);
    depthView_.Set(depth);
}

void Pipeline::ClearRenderTargetView(RenderTargetView* view, const FLOAT rgba[4]) {
    if (view == nullptr || rgba == nullptr) return;
    swd3d::Surface* surface = view->Target();
    // Clamps to 0..1 and rounds to the nearest step: 0.5 gives 127.5 and becomes 128, and 1.7
    // becomes 255.
    const auto channel = [](float value) {
        return static_cast<uint32_t>(std::lround(std::max(0.0f, std::min(1.0f, value)) * 255.0f));
    };
    const uint32_t r = channel(rgba[0]), g = channel(rgba[1]), b = channel(rgba[2]), a = channel(rgba[3]);
    // Opaque red shows the two orders: 0xFF0000FF for A8B8G8R8 and 0xFFFF0000 for A8R8G8B8.
    const uint32_t value = surface->GetFormat() == swd3d::Format::A8B8G8R8 ? (a << 24) | (b << 16) | (g << 8) | r
                                                                          : (a << 24) | (r << 16) | (g << 8) | b;
    // Fills row by row because rows may be padded. As in Direct3D, the clear covers the whole
    // surface whatever the viewport.
    for (int y = 0; y < surface->Height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(surface->Row(y));
        std::fill(row, row + surface->Width(), value);
    }
}

void Pipeline::ClearDepthStencilView(DepthStencilView* view, UINT flags, FLOAT depth, uint8_t stencil) {
    // An unknown flag cancels the whole clear, not just its own part.
    if (view == nullptr || (flags & ~(D3D10_CLEAR_DEPTH | D3D10_CLEAR_STENCIL)) != 0) return;
    // Written as a negated range so that NaN is refused along with values outside 0..1.
    if (!(depth >= 0.0f && depth <= 1.0f)) return;
    swd3d::Surface* surface = view->Target();
    const uint32_t bits = swd3d::DepthBits(depth);
    for (int y = 0; y < surface->Height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(surface->Row(y));
        for (int x = 0; x < surface->Width(); ++x) {
            uint32_t value = row[x];
            // Depth sits in the upper 24 bits and stencil in the lower 8, so one can be cleared
            // without the other. From 0x12345607, depth bits 0xFFFFFF give 0xFFFFFF07, and stencil
            // 5 then gives 0xFFFFFF05.
            if (flags & D3D10_CLEAR_DEPTH) value = (bits << 8) | (value & 0xFF);
            if (flags & D3D10_CLEAR_STENCIL) value = (value & ~0xFFu) | stencil;
            row[x] = value;
        }
    }
}

// Builds a fresh swd3d state from the bindings for each call, so nothing carries over from the
// previous draw except the bindings themselves.
void Pipeline::Draw(UINT vertexCount, UINT startVertex) {
    RenderTargetView* target = renderTarget_.Get();
    // With one of these missing the draw is skipped silently; the sign is that drawsDone_ does not
    // move.
    if (target == nullptr || !layout_.Get() || !vertexBuffer_.Get() || !vertexShader_.Get() || !pixelShader_.Get())
        return;
    swd3d::PipelineState state;
    state.layout = &layout_.Get()->Core();
    // These are plain pointers into the bound objects, good for this call only, so the state must
    // not be stored.
    state.vertices = vertexBuffer_.Get()->Bytes().data();
    state.vertexBytes = vertexBuffer_.Get()->Bytes().size();
    state.stride = stride_;
    state.offset = offset_;
    // The core gets just a yes or no for the triangle list; other topologies are not told apart.
    state.triangleList = topology_ == D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    state.vertexShader = &vertexShader_.Get()->Core();
    state.pixelShader = &pixelShader_.Get()->Core();
    for (UINT i = 0; i < swd3d::kMaxResourceSlots; ++i)
        if (resources_[i].Get() != nullptr) state.resources[i] = resources_[i].Get()->Core();
    for (UINT i = 0; i < swd3d::kMaxSamplerSlots; ++i)
        if (samplers_[i].Get() != nullptr) state.samplers[i] = samplers_[i].Get()->Core();
    state.viewport = viewport_;
    state.hasViewport = hasViewport_;
    // Direct3D 10's defaults: no blending, the depth test LESS with writes,
    // back faces (counter-clockwise on the screen) culled.
    swd3d::RenderStates& render = state.render;
    render.cullMode = swd3d::Cull::CounterClockwise;
    if (BlendState* blend = blend_.Get()) {
        const D3D10_BLEND_DESC& desc = blend->Desc();
        render.alphaBlendEnable = desc.BlendEnable != 0;
        render.srcBlend = CoreBlend(desc.SrcBlend);
        render.destBlend = CoreBlend(desc.DestBlend);
    }
    // With no state bound, the description's own initial values supply the depth defaults named
    // above, so changing those values changes such draws.
    const D3D10_DEPTH_STENCIL_DESC depthDesc =
        depthStencil_.Get() != nullptr ? depthStencil_.Get()->Desc() : D3D10_DEPTH_STENCIL_DESC{};
    render.zEnable = depthDesc.DepthEnable != 0;
    render.zWriteEnable = depthDesc.DepthWriteMask == D3D10_DEPTH_WRITE_MASK_ALL;
    // Another cast by number, which relies on the comparison functions being numbered alike on
    // both sides.
    render.zFunc = static_cast<swd3d::CmpFunc>(depthDesc.DepthFunc);

    // The depth surface may be null, for a draw without a depth buffer.
    swd3d::RasterTarget raster{target->Target(), depthView_.Get() != nullptr ? depthView_.Get()->Target() : nullptr};
    // Each resource must be free of a CPU mapping while it is drawn from.
    for (const auto& resource : state.resources)
        if (resource && resource->IsLocked()) return;
    // Counts the draws the core accepted. The scratch_ member is lent to the core for its working
    // data.
    if (swd3d::Succeeded(swd3d::DrawClipSpace(state, raster, vertexCount, startVertex, scratch_))) ++drawsDone_;
}

// Also lets go of the target view. Until that is released the back buffer stays shared and
// ResizeBuffers refuses to run, so this belongs before a resize.
void Pipeline::ClearState() {
    layout_.Set(nullptr);
    vertexBuffer_.Set(nullptr);
    stride_ = offset_ = 0;
    topology_ = D3D10_PRIMITIVE_TOPOLOGY_UNDEFINED;
    vertexShader_.Set(nullptr);
    pixelShader_.Set(nullptr);
    for (auto& resource : resources_) resource.Set(nullptr);
    for (auto& sampler : samplers_) sampler.Set(nullptr);
    renderTarget_.Set(nullptr);
    depthView_.Set(nullptr);
    blend_.Set(nullptr);
    depthStencil_.Set(nullptr);
    // Just the flag is reset; the old numbers stay in viewport_ but are not reported while it is
    // false. The draw count is kept.
    hasViewport_ = false;
}

// --- Devices ------------------------------------------------------------------------

void ID3D10Device::RSSetViewports(UINT count, const D3D10_VIEWPORT* viewports) {
    // One viewport is supported, so entries after the first are ignored, and an empty call keeps
    // the current one.
    if (count == 0 || viewports == nullptr) return;
    const D3D10_VIEWPORT& v = viewports[0];
    SetViewport({static_cast<float>(v.TopLeftX), static_cast<float>(v.TopLeftY), static_cast<float>(v.Width),
                 static_cast<float>(v.Height), v.MinDepth, v.MaxDepth});
}

void ID3D10Device::RSGetViewports(UINT* count, D3D10_VIEWPORT* viewports) {
    if (count == nullptr) return;
    // The count works both ways: on entry it is the room in the array, on return the number bound,
    // 0 or 1. A null array asks for the number alone.
    if (viewports != nullptr && *count > 0 && HasViewport()) {
        const swd3d::FloatViewport& v = BoundViewport();
        // Goes back from the stored floats to whole numbers, cutting fractions, the reverse of
        // RSSetViewports.
        viewports[0] = {static_cast<INT>(v.x), static_cast<INT>(v.y), static_cast<UINT>(v.width),
                        static_cast<UINT>(v.height), v.minZ, v.maxZ};
    }
    *count = HasViewport() ? 1 : 0;
}

void ID3D11DeviceContext::RSGetViewports(UINT* count, D3D11_VIEWPORT* viewports) {
    if (count == nullptr) return;
    if (viewports != nullptr && *count > 0 && HasViewport()) {
        const swd3d::FloatViewport& v = BoundViewport();
        // The stored floats fit the Direct3D 11 record as they are, so nothing is rounded.
        viewports[0] = {v.x, v.y, v.width, v.height, v.minZ, v.maxZ};
    }
    *count = HasViewport() ? 1 : 0;
}

void ID3D11DeviceContext::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
    if (count == 0 || viewports == nullptr) return;
    const D3D11_VIEWPORT& v = viewports[0];
    SetViewport({v.TopLeftX, v.TopLeftY, v.Width, v.Height, v.MinDepth, v.MaxDepth});
}

HRESULT ID3D11DeviceContext::Map(Resource* resource, UINT subresource, D3D1x_MAP type, UINT flags,
                                 D3D11_MAPPED_SUBRESOURCE* mapped) {
    // Textures are the one kind of resource that can be mapped; a vertex buffer fails the cast and
    // returns an error.
    auto* texture = dynamic_cast<Texture2D*>(resource);
    if (texture == nullptr || mapped == nullptr) return E_INVALIDARG;
    D3D10_MAPPED_TEXTURE2D rows;
    const HRESULT result = texture->Map(subresource, type, flags, &rows);
    mapped->pData = rows.pData;
    mapped->RowPitch = rows.RowPitch;
    // The size of the whole picture in bytes: a pitch of 1024 and 64 rows give 65,536. The top
    // level's height is enough because dynamic textures have a single level.
    mapped->DepthPitch = SUCCEEDED(result) ? rows.RowPitch * static_cast<UINT>(texture->Core()->Height()) : 0;
    return result;
}

void ID3D11DeviceContext::Unmap(Resource* resource, UINT subresource) {
    // A null resource or one that is not a texture is ignored, matching the refusal in Map.
    if (auto* texture = dynamic_cast<Texture2D*>(resource)) texture->Unmap(subresource);
}

ID3D11Device::ID3D11Device() : context_(new ID3D11DeviceContext()) {}

// Gives up the device's own reference. A caller that still holds one from GetImmediateContext
// keeps the context alive past the device.
ID3D11Device::~ID3D11Device() { context_->Release(); }

void ID3D11Device::GetImmediateContext(ID3D11DeviceContext** context) {
    if (context == nullptr) return;
    // The caller gets a reference of its own and has to release it; without this AddRef that
    // release would take the device's.
    context_->AddRef();
    *context = context_;
}

// --- Swap chain ---------------------------------------------------------------------

IDXGISwapChain::IDXGISwapChain(const DXGI_SWAP_CHAIN_DESC& desc, WindowInterface* window)
    : desc_(desc), window_(window), fullscreen_(!desc.Windowed) {
    // Runs on the description as given, so sizes and format must already have been through
    // CheckSwapChain.
    MakeBuffer();
}

IDXGISwapChain::~IDXGISwapChain() {
    // Reads the mode at the very end, so a SetFullscreenState(0) before the last release keeps
    // this chain out of the count.
    if (fullscreen_) ++releasedInFullScreen;
}

int IDXGISwapChain::ReleasedInFullScreen() { return releasedInFullScreen; }

void IDXGISwapChain::MakeBuffer() {
    swd3d::Format format = swd3d::Format::A8B8G8R8;
    // The result is not needed: an unknown format leaves the A8B8G8R8 default in place.
    CoreFormat(desc_.BufferDesc.Format, format);
    // Replaces the texture instead of resizing it, so the old picture is not carried over.
    backBuffer_ = std::make_shared<swd3d::Texture>(static_cast<int>(desc_.BufferDesc.Width),
                                                   static_cast<int>(desc_.BufferDesc.Height), 1, 0, format,
                                                   swd3d::Pool::Default);
}

HRESULT IDXGISwapChain::GetBuffer(UINT buffer, REFIID riid, void** surface) {
    if (surface == nullptr) return E_INVALIDARG;
    *surface = nullptr;
    // There is one back buffer to hand out, whatever BufferCount the description names.
    if (buffer != 0) return DXGI_ERROR_INVALID_CALL;
    // Both API versions use the same Texture2D class here, so either id returns the same kind of
    // object.
    if (riid != REFIID::ID3D10Texture2D && riid != REFIID::ID3D11Texture2D) return E_NOINTERFACE;
    const HRESULT injected = Injected(Call::GetBuffer);
    if (FAILED(injected)) return injected;
    // Builds a new Texture2D for each call over the shared back buffer, and the caller has to
    // release it. The description offers render-target binding alone, so a shader resource view of
    // the back buffer is refused.
    D3D10_TEXTURE2D_DESC desc;
    desc.Width = desc_.BufferDesc.Width;
    desc.Height = desc_.BufferDesc.Height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = desc_.BufferDesc.Format;
    desc.SampleDesc = desc_.SampleDesc;
    desc.BindFlags = D3D10_BIND_RENDER_TARGET;
    *surface = new Texture2D(desc, backBuffer_);
    return S_OK;
}

// Textures from GetBuffer and views made on them must be released first, including a view still
// bound in the pipeline; otherwise the call fails and changes nothing.
HRESULT IDXGISwapChain::ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) {
    // Views and references taken by GetBuffer keep the old buffer's memory.
    if (backBuffer_.use_count() > 1) return DXGI_ERROR_INVALID_CALL;
    // These checks run before desc_ is touched, so a refused resize leaves the old buffer and
    // description in use. A count of 0 passes and, as in DXGI, keeps the buffer count.
    if (count > 1 || width > kMaxDimension || height > kMaxDimension) return DXGI_ERROR_INVALID_CALL;
    swd3d::Format core;
    if (format != DXGI_FORMAT_UNKNOWN && (!CoreFormat(format, core) || core == swd3d::Format::D24S8))
        return DXGI_ERROR_INVALID_CALL;
    // Zero sizes take the window's.
    if (width == 0) width = window_ != nullptr ? static_cast<UINT>(std::max(1, window_->GetWidth())) : 1;
    // The lower bound of 1 covers a window with no height, as when minimized: 0 becomes 1, so the
    // texture never gets an empty side from here.
    if (height == 0) height = window_ != nullptr ? static_cast<UINT>(std::max(1, window_->GetHeight())) : 1;
    desc_.BufferDesc.Width = width;
    desc_.BufferDesc.Height = height;
    // UNKNOWN keeps the present format.
    if (format != DXGI_FORMAT_UNKNOWN) desc_.BufferDesc.Format = format;
    desc_.Flags = flags;
    // The caller has to fetch the new buffer and make a new target view before drawing again.
    MakeBuffer();
    return S_OK;
}

HRESULT IDXGISwapChain::SetFullscreenState(BOOL fullscreen, void* target) {
    // Choosing an output is not supported, so the target has to be null.
    if (target != nullptr) return DXGI_ERROR_INVALID_CALL;
    fullscreen_ = fullscreen != 0;
    // Kept in step with the flag so that GetDesc reports the current mode.
    desc_.Windowed = !fullscreen_;
    return S_OK;
}

HRESULT IDXGISwapChain::GetFullscreenState(BOOL* fullscreen, void** target) {
    // Either pointer may be null when the caller wants just the other answer; the target is always
    // reported as null.
    if (fullscreen != nullptr) *fullscreen = fullscreen_;
    if (target != nullptr) *target = nullptr;
    return S_OK;
}

HRESULT IDXGISwapChain::Present(UINT syncInterval, UINT flags) {
    // DXGI allows intervals from 0 to 4. The value is checked but then has no effect on timing.
    if (syncInterval > 4 || flags != 0) return DXGI_ERROR_INVALID_CALL;
    // The window paces frames; the frame is handed over at once.
    const swd3d::Surface& buffer = *backBuffer_->Level(0);
    // Without a window the frame is just counted. The pitch goes along because rows may be padded,
    // and the layout tells the window which of the two byte orders it gets.
    if (window_ != nullptr)
        window_->PresentPixels(buffer.Data(), buffer.Width(), buffer.Height(), buffer.Pitch(),
                               buffer.GetFormat() == swd3d::Format::A8B8G8R8 ? PixelLayout::RGBA : PixelLayout::BGRA);
    ++presented_;
    return S_OK;
}

// The sizes are the ones in effect: zeros given at creation or resize have already been replaced
// by the window's.
HRESULT IDXGISwapChain::GetDesc(DXGI_SWAP_CHAIN_DESC* desc) {
    if (desc == nullptr) return E_INVALIDARG;
    *desc = desc_;
    return S_OK;
}

// Works after Present as well, since presenting neither clears nor swaps the buffer.
bool IDXGISwapChain::SaveFramePng(const std::string& path) const { return backBuffer_->Level(0)->SavePng(path); }

// --- Creation -----------------------------------------------------------------------

namespace {

// The description as the swap chain keeps it; false for what it cannot be
// made with.
bool CheckSwapChain(const DXGI_SWAP_CHAIN_DESC* desc, DXGI_SWAP_CHAIN_DESC& out) {
    if (desc == nullptr || desc->OutputWindow == nullptr) return false;
    out = *desc;
    // The window handle field really carries a WindowInterface pointer. The cast cannot check
    // that, so callers must not put a native handle here.
    auto* window = static_cast<WindowInterface*>(desc->OutputWindow);
    // Sizes are filled in on the copy, so the caller's description keeps its zeros.
    if (out.BufferDesc.Width == 0) out.BufferDesc.Width = static_cast<UINT>(std::max(1, window->GetWidth()));
    if (out.BufferDesc.Height == 0) out.BufferDesc.Height = static_cast<UINT>(std::max(1, window->GetHeight()));
    swd3d::Format format;
    // D24S8 is known to CoreFormat but cannot be shown, so it is turned away separately.
    if (!CoreFormat(out.BufferDesc.Format, format) || format == swd3d::Format::D24S8) return false;
    if (out.BufferDesc.Width > kMaxDimension || out.BufferDesc.Height > kMaxDimension) return false;
    if (out.SampleDesc.Count != 1 || out.SampleDesc.Quality != 0 || out.BufferCount < 1 || out.BufferCount > 16)
        return false;
    // The render-target bit may come with other usage bits, but DISCARD is the one swap effect
    // accepted.
    return (out.BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT) != 0 && out.SwapEffect == DXGI_SWAP_EFFECT_DISCARD;
}

}  // namespace

HRESULT D3D10CreateDeviceAndSwapChain(void* adapter, D3D10_DRIVER_TYPE driverType, void* software, UINT flags,
                                      UINT sdkVersion, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain,
                                      ID3D10Device** device) {
    // Outputs are cleared ahead of the checks, so after a failure the caller finds null and not an
    // old pointer.
    if (swapChain != nullptr) *swapChain = nullptr;
    if (device != nullptr) *device = nullptr;
    if (swapChain == nullptr || device == nullptr || sdkVersion != D3D10_SDK_VERSION || adapter != nullptr ||
        software != nullptr || flags != 0)
        return E_INVALIDARG;
    // The accepted types all lead to the same software device; the choice has no further effect.
    if (driverType != D3D10_DRIVER_TYPE_HARDWARE && driverType != D3D10_DRIVER_TYPE_REFERENCE &&
        driverType != D3D10_DRIVER_TYPE_WARP)
        return E_INVALIDARG;
    DXGI_SWAP_CHAIN_DESC checked;
    if (!CheckSwapChain(desc, checked)) return DXGI_ERROR_INVALID_CALL;
    // Asked before either object exists, so an injected failure leaves nothing to release.
    const HRESULT injected = Injected(Call::CreateDevice);
    if (FAILED(injected)) return injected;
    *swapChain = new IDXGISwapChain(checked, static_cast<WindowInterface*>(checked.OutputWindow));
    *device = new ID3D10Device();
    return S_OK;
}

HRESULT D3D11CreateDeviceAndSwapChain(void* adapter, D3D_DRIVER_TYPE driverType, void* software, UINT flags,
                                      const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount,
                                      UINT sdkVersion, const DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain,
                                      ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                                      ID3D11DeviceContext** context) {
    if (swapChain != nullptr) *swapChain = nullptr;
    if (device != nullptr) *device = nullptr;
    if (context != nullptr) *context = nullptr;
    // The last test wants the list and its count to agree: both given or both absent.
    if (swapChain == nullptr || device == nullptr || sdkVersion != D3D11_SDK_VERSION || adapter != nullptr ||
        software != nullptr || flags != 0 || (featureLevels == nullptr) != (featureLevelCount == 0))
        return E_INVALIDARG;
    if (driverType != D3D_DRIVER_TYPE_HARDWARE && driverType != D3D_DRIVER_TYPE_REFERENCE &&
        driverType != D3D_DRIVER_TYPE_WARP)
        return E_INVALIDARG;
    // The device is of level 11.0; a list must name a level it can give.
    D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    // The first entry at or below 11.0 wins, in the caller's order and not by height: a list of
    // 11.1, 10.1, 11.0 gives 10.1. A list with nothing that low is refused.
    if (featureLevels != nullptr) {
        const D3D_FEATURE_LEVEL* end = featureLevels + featureLevelCount;
        const auto found = std::find_if(featureLevels, end, [](D3D_FEATURE_LEVEL l) { return l <= D3D_FEATURE_LEVEL_11_0; });
        if (found == end) return E_INVALIDARG;
        level = *found;
    }
    DXGI_SWAP_CHAIN_DESC checked;
    if (!CheckSwapChain(desc, checked)) return DXGI_ERROR_INVALID_CALL;
    const HRESULT injected = Injected(Call::CreateDevice);
    if (FAILED(injected)) return injected;
    *swapChain = new IDXGISwapChain(checked, static_cast<WindowInterface*>(checked.OutputWindow));
    *device = new ID3D11Device();
    if (featureLevel != nullptr) *featureLevel = level;
    // The context is optional; when asked for, it comes with its own reference next to the one the
    // device keeps.
    if (context != nullptr) (*device)->GetImmediateContext(context);
    return S_OK;
}

}  // namespace dx1x
}  // namespace ZORVA
