/*
 * A software device in the manner of Direct3D 9 that checks each call, keeps the current state and
 * draws into its own back buffer. Set calls write into state_, and draw calls turn vertices into
 * RasterVertex records that DrawTriangles paints with that state. State blocks copy state_ as a
 * whole. Draws need an open scene, and Present needs a closed one. Once the device is lost, draws
 * and clears succeed without touching pixels until Reset, which works only when no default-pool
 * resource is alive.
 */
#include "frontend/render/swd3d/Device.h"

#include <algorithm>
#include <cstring>

namespace ZORVA {
namespace swd3d {

namespace {

// Largest texture or back-buffer side the device takes.
constexpr int kMaxDimension = 8192;

// Both ends count: 1 and 8192 pass, 0 and 8193 do not. At the limit a surface of four-byte pixels
// takes 8192 * 8192 * 4 = 268435456 bytes, which still fits an int.
bool ValidDimension(int size) { return size >= 1 && size <= kMaxDimension; }

// Compares the raw number before it is cast to the enum, so no value outside the range reaches
// state_. It takes each number between first and last as valid, which holds only for enums without
// gaps.
template <typename Enum>
bool InRange(uint32_t value, Enum first, Enum last) {
    return value >= static_cast<uint32_t>(first) && value <= static_cast<uint32_t>(last);
}

// Bytes of one vertex: 16 for x, y, z and rhw, 4 for a diffuse colour and 8 for each texture
// coordinate pair. Position with one pair gives 24, with a colour as well 28. Zero means the
// format cannot be drawn, and callers test for it.
uint32_t VertexSize(uint32_t fvf) {
    uint32_t size = 0;
    switch (fvf & fvf::kPositionMask) {
    case fvf::kXyzRhw:
        size += 16;
        break;
    default:
        return 0;  // only vertices in window pixels are drawn here
    }
    if (fvf & fvf::kDiffuse) size += 4;
    size += ((fvf & fvf::kTexCountMask) >> fvf::kTexCountShift) * 8;
    return size;
}

}  // namespace

// --- StateBlock ----------------------------------------------------------------------

StateBlock::StateBlock(std::shared_ptr<Device*> device) : Resource(Pool::Default), device_(std::move(device)) {}

// The copy includes the bound textures and stream buffer, so the block keeps them alive as long as
// it holds them. The device is reached through a shared pointer cell that its destructor clears,
// so a block that outlives its device gets an error here.
Result StateBlock::Capture() {
    Device* device = device_ ? *device_ : nullptr;
    if (device == nullptr) return kErrInvalidCall;
    state_ = device->state_;
    return kOk;
}

// Replaces the whole state, bindings and viewport included; nothing set since the capture
// survives.
Result StateBlock::Apply() {
    Device* device = device_ ? *device_ : nullptr;
    if (device == nullptr) return kErrInvalidCall;
    device->state_ = state_;
    return kOk;
}

// --- Device --------------------------------------------------------------------------

Result Device::CheckParameters(const PresentParameters& parameters) {
    if (!ValidDimension(parameters.backBufferWidth) || !ValidDimension(parameters.backBufferHeight))
        return kErrInvalidCall;
    if (!Surface::IsColorFormat(parameters.backBufferFormat)) return kErrInvalidCall;
    // The depth format matters only when a depth buffer is asked for, so any value passes while
    // the flag is off.
    if (parameters.enableAutoDepthStencil && parameters.autoDepthStencilFormat != Format::D24S8)
        return kErrInvalidCall;
    return kOk;
}

// The parameters are checked before construction, as a constructor cannot return a Result. On
// failure out keeps what it held.
Result Device::Create(DeviceKind kind, const PresentParameters& parameters, PixelCentre centre,
                      std::unique_ptr<Device>& out) {
    const Result checked = CheckParameters(parameters);
    if (Failed(checked)) return checked;
    out.reset(new Device(kind, parameters, centre));
    return kOk;
}

Device::Device(DeviceKind kind, const PresentParameters& parameters, PixelCentre centre)
    : kind_(kind), parameters_(parameters), centre_(centre), self_(std::make_shared<Device*>(this)) {
    MakeBuffers();
}

// State blocks share this cell and may live longer than the device. Clearing it tells them that
// the device is gone.
Device::~Device() { *self_ = nullptr; }

// Used by the constructor and by Reset. The state is set last because its defaults depend on the
// new size and on whether a depth-stencil surface was made; render states and bindings from before
// are lost.
void Device::MakeBuffers() {
    const int width = parameters_.backBufferWidth;
    const int height = parameters_.backBufferHeight;
    backBuffer_ = std::make_unique<Surface>(width, height, parameters_.backBufferFormat);
    depthStencil_.reset();
    if (parameters_.enableAutoDepthStencil)
        depthStencil_ = std::make_unique<Surface>(width, height, parameters_.autoDepthStencilFormat);
    state_ = DeviceState::Defaults(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                   depthStencil_ != nullptr);
}

// Remembers default-pool resources, the only ones that block a Reset. The entries are weak so that
// the list does not keep a resource alive, and expired ones are removed on each call so that the
// list does not grow with every resource ever made.
void Device::Track(const std::shared_ptr<Resource>& resource) {
    if (resource->GetPool() != Pool::Default) return;
    defaultPool_.erase(std::remove_if(defaultPool_.begin(), defaultPool_.end(),
                                      [](const std::weak_ptr<Resource>& entry) { return entry.expired(); }),
                       defaultPool_.end());
    defaultPool_.push_back(resource);
}

size_t Device::LiveDefaultPoolResources() {
    return static_cast<size_t>(std::count_if(defaultPool_.begin(), defaultPool_.end(),
                                             [](const std::weak_ptr<Resource>& entry) { return !entry.expired(); }));
}

Result Device::CreateTexture(int width, int height, int levels, uint32_t usage, Format format, Pool pool,
                             std::shared_ptr<Texture>& out) {
    // Cleared first, so a refused call leaves the caller with null and not with an earlier
    // texture.
    out.reset();
    if (!ValidDimension(width) || !ValidDimension(height) || levels < 0 || levels > 16) return kErrInvalidCall;
    if (!Surface::IsColorFormat(format)) return kErrInvalidCall;
    if ((usage & ~usage::kDynamic) != 0) return kErrInvalidCall;
    // As in Direct3D 9, a dynamic texture cannot live in the managed pool.
    if ((usage & usage::kDynamic) != 0 && pool == Pool::Managed) return kErrInvalidCall;
    if (!InRange(static_cast<uint32_t>(pool), Pool::Default, Pool::Scratch)) return kErrInvalidCall;
    out = std::make_shared<Texture>(width, height, levels, usage, format, pool);
    Track(out);
    return kOk;
}

Result Device::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                  std::shared_ptr<VertexBuffer>& out) {
    out.reset();
    if (length == 0 || length > (64u << 20)) return kErrInvalidCall;
    if ((usage & ~usage::kDynamic) != 0) return kErrInvalidCall;
    // A format of zero means the buffer is not tied to one. Otherwise the format must be drawable
    // and the buffer must hold at least one vertex: 24 bytes for position and one texture pair.
    if (fvf != 0 && (VertexSize(fvf) == 0 || length < VertexSize(fvf))) return kErrInvalidCall;
    if (!InRange(static_cast<uint32_t>(pool), Pool::Default, Pool::Scratch)) return kErrInvalidCall;
    out = std::make_shared<VertexBuffer>(length, usage, fvf, pool);
    Track(out);
    return kOk;
}

Result Device::CreateStateBlock(std::shared_ptr<StateBlock>& out) {
    out = std::make_shared<StateBlock>(self_);
    // Captured at once, so Apply right after creation puts back the state of this moment. The
    // block is tracked like other default-pool resources and has to be released before a Reset.
    out->Capture();
    Track(out);
    return kOk;
}

// Numbers are checked before they are stored, so a refused call leaves the old state in force. The
// on/off states take any nonzero value as on, except ZEnable, which accepts just 0 and 1.
Result Device::SetRenderState(RenderStateType type, uint32_t value) {
    RenderStates& rs = state_.render;
    switch (type) {
    case RenderStateType::ZEnable:
        if (value > 1) return kErrInvalidCall;
        rs.zEnable = value != 0;
        return kOk;
    case RenderStateType::ZWriteEnable:
        rs.zWriteEnable = value != 0;
        return kOk;
    case RenderStateType::AlphaBlendEnable:
        rs.alphaBlendEnable = value != 0;
        return kOk;
    case RenderStateType::SrcBlend:
    case RenderStateType::DestBlend:
        if (!InRange(value, Blend::Zero, Blend::InvDestColor)) return kErrInvalidCall;
        (type == RenderStateType::SrcBlend ? rs.srcBlend : rs.destBlend) = static_cast<Blend>(value);
        return kOk;
    case RenderStateType::ZFunc:
        if (!InRange(value, CmpFunc::Never, CmpFunc::Always)) return kErrInvalidCall;
        rs.zFunc = static_cast<CmpFunc>(value);
        return kOk;
    case RenderStateType::CullMode:
        if (!InRange(value, Cull::None, Cull::CounterClockwise)) return kErrInvalidCall;
        rs.cullMode = static_cast<Cull>(value);
        return kOk;
    }
    return kErrInvalidCall;
}

// Reads back what SetRenderState stored; switches come back as 0 or 1, whatever nonzero value
// turned them on. For an unknown type value is left as it was.
Result Device::GetRenderState(RenderStateType type, uint32_t& value) const {
    const RenderStates& rs = state_.render;
    switch (type) {
    case RenderStateType::ZEnable:
        value = rs.zEnable;
        return kOk;
    case RenderStateType::ZWriteEnable:
        value = rs.zWriteEnable;
        return kOk;
    case RenderStateType::AlphaBlendEnable:
        value = rs.alphaBlendEnable;
        return kOk;
    case RenderStateType::SrcBlend:
        value = static_cast<uint32_t>(rs.srcBlend);
        return kOk;
    case RenderStateType::DestBlend:
        value = static_cast<uint32_t>(rs.destBlend);
        return kOk;
    case RenderStateType::ZFunc:
        value = static_cast<uint32_t>(rs.zFunc);
        return kOk;
    case RenderStateType::CullMode:
        value = static_cast<uint32_t>(rs.cullMode);
        return kOk;
    }
    return kErrInvalidCall;
}

Result Device::SetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t value) {
    if (sampler >= kMaxTextureStages) return kErrInvalidCall;
    SamplerState& s = state_.samplers[sampler];
    switch (type) {
    case SamplerStateType::AddressU:
    case SamplerStateType::AddressV:
        if (!InRange(value, TextureAddress::Wrap, TextureAddress::Clamp)) return kErrInvalidCall;
        (type == SamplerStateType::AddressU ? s.addressU : s.addressV) = static_cast<TextureAddress>(value);
        return kOk;
    case SamplerStateType::MagFilter:
    case SamplerStateType::MinFilter:
    case SamplerStateType::MipFilter:
        // Zero is allowed, so an upper limit is enough for this unsigned value. The three filters
        // share the check, and the type then picks the one field to write.
        if (value > static_cast<uint32_t>(TextureFilter::Linear)) return kErrInvalidCall;
        if (type == SamplerStateType::MagFilter) s.magFilter = static_cast<TextureFilter>(value);
        if (type == SamplerStateType::MinFilter) s.minFilter = static_cast<TextureFilter>(value);
        if (type == SamplerStateType::MipFilter) s.mipFilter = static_cast<TextureFilter>(value);
        return kOk;
    }
    return kErrInvalidCall;
}

Result Device::SetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t value) {
    if (stage >= kMaxTextureStages) return kErrInvalidCall;
    TextureStageState& s = state_.stages[stage];
    switch (type) {
    case TextureStageStateType::ColorOp:
    case TextureStageStateType::AlphaOp:
        if (!InRange(value, TextureOp::Disable, TextureOp::Modulate)) return kErrInvalidCall;
        (type == TextureStageStateType::ColorOp ? s.colorOp : s.alphaOp) = static_cast<TextureOp>(value);
        return kOk;
    case TextureStageStateType::ColorArg1:
    case TextureStageStateType::ColorArg2:
    case TextureStageStateType::AlphaArg1:
    case TextureStageStateType::AlphaArg2: {
        // The four arguments share one range check; only the field named by the type changes.
        if (value > static_cast<uint32_t>(TextureArg::Texture)) return kErrInvalidCall;
        const auto arg = static_cast<TextureArg>(value);
        if (type == TextureStageStateType::ColorArg1) s.colorArg1 = arg;
        if (type == TextureStageStateType::ColorArg2) s.colorArg2 = arg;
        if (type == TextureStageStateType::AlphaArg1) s.alphaArg1 = arg;
        if (type == TextureStageStateType::AlphaArg2) s.alphaArg2 = arg;
        return kOk;
    }
    }
    return kErrInvalidCall;
}

Result Device::SetTexture(uint32_t stage, std::shared_ptr<Texture> texture) {
    if (stage >= kMaxTextureStages) return kErrInvalidCall;
    // The device shares ownership, so a texture its creator has let go stays alive until another
    // one or null is bound here, or until Reset clears the state.
    state_.textures[stage] = std::move(texture);
    return kOk;
}

Result Device::SetStreamSource(uint32_t stream, std::shared_ptr<VertexBuffer> buffer, uint32_t offset,
                               uint32_t stride) {
    if (stream != 0) return kErrInvalidCall;
    // A null buffer unbinds the stream and needs no valid stride. Whether the buffer is long
    // enough is decided in DrawPrimitive, where the vertex format and count are known.
    if (buffer && (stride == 0 || offset >= buffer->Length())) return kErrInvalidCall;
    state_.stream.buffer = std::move(buffer);
    state_.stream.offset = offset;
    state_.stream.stride = stride;
    return kOk;
}

Result Device::SetFvf(uint32_t fvf) {
    if (fvf != 0 && VertexSize(fvf) == 0) return kErrInvalidCall;
    state_.fvf = fvf;
    return kOk;
}

Result Device::SetViewport(const Viewport& viewport) {
    // Added in 64 bits so that the sum cannot wrap: x 4294967295 with width 2 gives 4294967297 and
    // is refused, where a 32-bit sum would be 1 and pass.
    const uint64_t right = static_cast<uint64_t>(viewport.x) + viewport.width;
    const uint64_t bottom = static_cast<uint64_t>(viewport.y) + viewport.height;
    if (right > static_cast<uint64_t>(backBuffer_->Width()) || bottom > static_cast<uint64_t>(backBuffer_->Height()))
        return kErrInvalidCall;
    // Written as a negated test so that a NaN depth, for which each comparison is false, is
    // refused too.
    if (!(viewport.minZ >= 0.0f && viewport.minZ <= 1.0f && viewport.maxZ >= 0.0f && viewport.maxZ <= 1.0f))
        return kErrInvalidCall;
    state_.viewport = viewport;
    return kOk;
}

Result Device::Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t argb, float z,
                     uint32_t stencil) {
    if ((rectCount > 0) != (rects != nullptr)) return kErrInvalidCall;
    if (flags == 0 || (flags & ~(clear::kTarget | clear::kZBuffer | clear::kStencil)) != 0) return kErrInvalidCall;
    // A clear that names depth or stencil without such a surface fails before any pixel is
    // written, the colour part included.
    if ((flags & (clear::kZBuffer | clear::kStencil)) != 0 && !depthStencil_) return kErrInvalidCall;
    if (!(z >= 0.0f && z <= 1.0f)) return kErrInvalidCall;
    // Comes after the argument checks, so a wrong call is reported even when the device is lost or
    // of the null kind.
    if (cooperation_ != Cooperation::Ok || kind_ == DeviceKind::Null) return kOk;

    const Viewport& vp = state_.viewport;
    const Rect whole{static_cast<int>(vp.x), static_cast<int>(vp.y), static_cast<int>(vp.x + vp.width),
                     static_cast<int>(vp.y + vp.height)};
    // For the A8B8G8R8 format red and blue change places while alpha and green stay: 0xFF112233
    // becomes 0xFF332211.
    const uint32_t color = backBuffer_->GetFormat() == Format::A8B8G8R8
                               ? ((argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16))
                               : argb;
    const uint32_t depth = DepthBits(z);
    const uint32_t count = rectCount == 0 ? 1 : rectCount;
    for (uint32_t r = 0; r < count; ++r) {
        Rect area = whole;
        if (rectCount > 0) {
            // Each rectangle is cut to the viewport, which SetViewport keeps inside the back
            // buffer. With a viewport from 0 to 640, a rectangle from 600 to 700 clears 600 to
            // 640.
            area.left = std::max(area.left, rects[r].left);
            area.top = std::max(area.top, rects[r].top);
            area.right = std::min(area.right, rects[r].right);
            area.bottom = std::min(area.bottom, rects[r].bottom);
        }
        for (int y = area.top; y < area.bottom; ++y) {
            if (flags & clear::kTarget) {
                auto* row = reinterpret_cast<uint32_t*>(backBuffer_->Row(y));
                // A rectangle wholly outside the viewport can end up with right below left. Taking
                // the larger of the two gives an empty range, where std::fill would otherwise run
                // on past its end.
                std::fill(row + area.left, row + std::max(area.left, area.right), color);
            }
            if (flags & (clear::kZBuffer | clear::kStencil)) {
                auto* row = reinterpret_cast<uint32_t*>(depthStencil_->Row(y));
                if ((flags & clear::kZBuffer) && (flags & clear::kStencil)) {
                    // A pixel holds depth in the upper 24 bits and stencil in the low 8, so depth
                    // 0xFFFFFF with stencil 0 is stored as 0xFFFFFF00. With both parts replaced
                    // there is no need to read the old value.
                    std::fill(row + area.left, row + std::max(area.left, area.right), (depth << 8) | (stencil & 0xFF));
                    continue;
                }
                for (int x = area.left; x < area.right; ++x) {
                    uint32_t value = row[x];
                    // When only one part is cleared, the other must be carried over from the old
                    // pixel.
                    if (flags & clear::kZBuffer) value = (depth << 8) | (value & 0xFF);
                    if (flags & clear::kStencil) value = (value & ~0xFFu) | (stencil & 0xFF);
                    row[x] = value;
                }
            }
        }
    }
    return kOk;
}

Result Device::BeginScene() {
    // Scenes do not nest: a second begin is refused and the first stays open.
    if (inScene_) return kErrInvalidCall;
    inScene_ = true;
    return kOk;
}

Result Device::EndScene() {
    if (!inScene_) return kErrInvalidCall;
    inScene_ = false;
    return kOk;
}

bool Device::BoundResourceLocked() const {
    // Looks at every texture stage, whether or not the stage operations would read it, so a
    // forgotten lock on any bound texture stops the draw.
    for (const auto& texture : state_.textures)
        if (texture && texture->IsLocked()) return true;
    return state_.stream.buffer && state_.stream.buffer->IsLocked();
}

Result Device::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    if (!inScene_ || type != PrimitiveType::TriangleList || primitiveCount == 0) return kErrInvalidCall;
    const StreamSource& stream = state_.stream;
    if (!stream.buffer) return kErrInvalidCall;
    const uint32_t size = VertexSize(state_.fvf);
    if (size == 0 || stream.stride < size) return kErrInvalidCall;
    const uint64_t first = stream.offset + static_cast<uint64_t>(startVertex) * stream.stride;
    const uint64_t needed = static_cast<uint64_t>(primitiveCount) * 3 * stream.stride;
    // The last vertex needs only its own bytes, not the padding after it. One triangle of 24-byte
    // vertices at stride 32 needs 96 - 8 = 88 bytes; the two-triangle quad at stride 24 needs 144,
    // the whole of its buffer. The stride check above keeps the subtraction from going below zero.
    if (first + needed - (stream.stride - size) > stream.buffer->Length()) return kErrInvalidCall;
    if (BoundResourceLocked()) return kErrInvalidCall;
    return DrawVertices(stream.buffer->Data() + first, stream.stride, state_.fvf, primitiveCount);
}

// Takes no buffer length, so the caller must provide primitiveCount * 3 vertices at the given
// stride. They are read during the call and need not outlive it.
Result Device::DrawPrimitiveUp(PrimitiveType type, uint32_t primitiveCount, const void* vertices, uint32_t stride) {
    if (!inScene_ || type != PrimitiveType::TriangleList || primitiveCount == 0 || vertices == nullptr)
        return kErrInvalidCall;
    const uint32_t size = VertexSize(state_.fvf);
    if (size == 0 || stride < size) return kErrInvalidCall;
    if (BoundResourceLocked()) return kErrInvalidCall;
    // Drawing from memory leaves no stream source bound.
    state_.stream = StreamSource{};
    return DrawVertices(static_cast<const uint8_t*>(vertices), stride, state_.fvf, primitiveCount);
}

Result Device::DrawVertices(const uint8_t* data, uint32_t stride, uint32_t fvfCode, uint32_t primitiveCount) {
    if (cooperation_ != Cooperation::Ok || kind_ == DeviceKind::Null) return kOk;
    const size_t count = static_cast<size_t>(primitiveCount) * 3;
    // Kept as a member so that its memory is used again from draw to draw.
    scratch_.resize(count);
    const bool diffuse = (fvfCode & fvf::kDiffuse) != 0;
    const bool textured = ((fvfCode & fvf::kTexCountMask) >> fvf::kTexCountShift) > 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* vertex = data + i * stride;
        RasterVertex& out = scratch_[i];
        float position[4];
        // Copied byte by byte because the source may have any alignment and stride.
        std::memcpy(position, vertex, sizeof position);
        out.x = position[0];
        out.y = position[1];
        out.z = position[2];
        out.rhw = position[3];
        size_t at = 16;
        // Opaque white stands in when the vertex has no colour, so modulating with it leaves a
        // texture unchanged.
        out.diffuse = 0xFFFFFFFFu;
        if (diffuse) {
            std::memcpy(&out.diffuse, vertex + at, 4);
            at += 4;
        }
        out.u = out.v = 0;
        // The first pair follows the position and the optional colour: offset 16 without a colour,
        // 20 with one. Further pairs are not read; the stride steps over them.
        if (textured) {
            float uv[2];
            std::memcpy(uv, vertex + at, sizeof uv);
            out.u = uv[0];
            out.v = uv[1];
        }
    }
    RasterTarget target{backBuffer_.get(), depthStencil_.get()};
    DrawTriangles(state_, target, scratch_.data(), primitiveCount, centre_);
    return kOk;
}

// Takes vertices already in raster form, three for each triangle, so neither the vertex format nor
// the stream matters and the bound stream stays as it is. Textures and render states still come
// from state_.
Result Device::DrawRasterTriangles(const RasterVertex* vertices, size_t triangleCount) {
    if (!inScene_ || vertices == nullptr || triangleCount == 0) return kErrInvalidCall;
    if (BoundResourceLocked()) return kErrInvalidCall;
    if (cooperation_ != Cooperation::Ok || kind_ == DeviceKind::Null) return kOk;
    RasterTarget target{backBuffer_.get(), depthStencil_.get()};
    DrawTriangles(state_, target, vertices, triangleCount, centre_);
    return kOk;
}

Result Device::Present() {
    // Loss is reported ahead of an open scene, so a caller that presents at the wrong time still
    // learns that the device is gone.
    if (cooperation_ != Cooperation::Ok) return kErrDeviceLost;
    if (inScene_) return kErrInvalidCall;
    // The callback gets a pointer into the back buffer, not a copy. It is good only until a Reset
    // replaces the surface.
    if (presentTarget_ && kind_ != DeviceKind::Null)
        presentTarget_(backBuffer_->Data(), backBuffer_->Width(), backBuffer_->Height(), backBuffer_->Pitch(),
                       backBuffer_->GetFormat());
    return kOk;
}

void Device::LoseDevice() {
    cooperation_ = Cooperation::Lost;
    // The open scene ends with the loss, so a later EndScene is refused.
    inScene_ = false;
}

// After LoseDevice the first call answers kErrDeviceLost and the following ones
// kErrDeviceNotReset, until a successful Reset brings back kOk. Asking therefore changes the
// state.
Result Device::TestCooperativeLevel() {
    switch (cooperation_) {
    case Cooperation::Ok:
        return kOk;
    case Cooperation::Lost:
        // The loss is seen once; from then on the device waits for Reset.
        cooperation_ = Cooperation::NotReset;
        return kErrDeviceLost;
    case Cooperation::NotReset:
        return kErrDeviceNotReset;
    }
    return kOk;
}

Result Device::Reset(const PresentParameters& parameters) {
    const Result checked = CheckParameters(parameters);
    // Bad parameters are refused before anything changes: bindings, buffers and the cooperation
    // state stay as they were.
    if (Failed(checked)) return checked;
    // The device lets go of what it has bound; what others still hold keeps
    // device memory that a reset would pull from under them.
    state_ = DeviceState{};
    // Counted after the bindings are dropped, so a texture that only the device held does not
    // block the reset. One that a caller or a state block still holds does, and the device then
    // draws nothing until a later Reset succeeds.
    if (LiveDefaultPoolResources() > 0) {
        cooperation_ = Cooperation::NotReset;
        return kErrInvalidCall;
    }
    // Stored only now, so a refused reset keeps the old parameters with the old buffers;
    // MakeBuffers reads the new ones from here.
    parameters_ = parameters;
    MakeBuffers();
    inScene_ = false;
    cooperation_ = Cooperation::Ok;
    return kOk;
}

}  // namespace swd3d
}  // namespace ZORVA
