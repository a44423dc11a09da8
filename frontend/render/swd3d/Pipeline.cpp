/*
 * Runs a Direct3D 10 or 11 style draw on the fixed-function rasteriser. DrawClipSpace checks the
 * pipeline state, turns each vertex into a window-space RasterVertex in the caller's scratch, then
 * expresses the pixel program as one or two texture stages of a temporary DeviceState for
 * DrawTriangles. The shader bytecode is not interpreted here: its profile, program kind and slots
 * select the setup. CopyScaledRgba is separate and fills a surface from a picture.
 */
#include "frontend/render/swd3d/Pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ZORVA {
namespace swd3d {

namespace {

// What an unbound texture register gives: (0, 0, 0, 0).
std::shared_ptr<Texture> Transparent() {
    static const std::shared_ptr<Texture> texture = std::make_shared<Texture>(1, 1, 1, 0, Format::A8R8G8B8, Pool::Managed);
    return texture;
}

// Slots come from the compiled shader, so a negative or too large one is treated like an unbound
// one and the stage still gets a texture.
std::shared_ptr<Texture> BoundTexture(const PipelineState& state, int slot) {
    if (slot < 0 || slot >= static_cast<int>(kMaxResourceSlots) || !state.resources[slot]) return Transparent();
    return state.resources[slot];
}

SamplerState Sampler(const PipelineState& state, int slot) {
    if (slot < 0 || slot >= static_cast<int>(kMaxSamplerSlots)) return SamplerState{};
    return state.samplers[slot];
}

void TakeTexture(TextureStageState& stage) {
    stage.colorOp = TextureOp::SelectArg1;
    stage.colorArg1 = TextureArg::Texture;
    stage.alphaOp = TextureOp::SelectArg1;
    stage.alphaArg1 = TextureArg::Texture;
}

// Current is the previous stage's result, so after TakeTexture on stage 0 this yields sample 0
// times sample 1, alpha included.
void MultiplyTexture(TextureStageState& stage) {
    stage.colorOp = TextureOp::Modulate;
    stage.colorArg1 = TextureArg::Texture;
    stage.colorArg2 = TextureArg::Current;
    stage.alphaOp = TextureOp::Modulate;
    stage.alphaArg1 = TextureArg::Texture;
    stage.alphaArg2 = TextureArg::Current;
}

}  // namespace

// With three position floats at offset 0 and the coordinate at 12, this is max(12, 20) = 20.
// Offsets must already be known to be non-negative.
uint32_t InputLayout::MinimumStride() const {
    const int position = positionOffset + 4 * positionComponents;
    const int texCoord = texCoordOffset + 8;
    return static_cast<uint32_t>(std::max(position, texCoord));
}

Result DrawClipSpace(const PipelineState& state, const RasterTarget& target, uint32_t vertexCount,
                     uint32_t startVertex, std::vector<RasterVertex>& scratch) {
    if (target.color == nullptr || !Surface::IsColorFormat(target.color->GetFormat())) return kErrInvalidCall;
    // Depth may be larger than colour but not smaller, because one pixel position addresses both.
    if (target.depth != nullptr && (target.depth->Width() < target.color->Width() ||
                                    target.depth->Height() < target.color->Height()))
        return kErrInvalidCall;
    const InputLayout* layout = state.layout;
    if (layout == nullptr || layout->positionOffset < 0 || layout->positionComponents < 2 ||
        layout->positionComponents > 4 || layout->texCoordOffset < 0)
        return kErrInvalidCall;
    if (!state.triangleList || state.vertices == nullptr || state.stride < layout->MinimumStride())
        return kErrInvalidCall;
    const CompiledShader* vs = state.vertexShader;
    const CompiledShader* ps = state.pixelShader;
    if (vs == nullptr || ps == nullptr || vs->profile != "vs_4_0" || ps->profile != "ps_4_0") return kErrInvalidCall;
    if (!state.hasViewport) return kErrInvalidCall;
    // Leftover vertices are dropped: 7 vertices make 2 triangles.
    const uint32_t triangles = vertexCount / 3;
    if (triangles == 0) return kOk;
    const uint64_t first = state.offset + static_cast<uint64_t>(startVertex) * state.stride;
    // The last vertex needs only its used bytes, not a full stride: 3 vertices of stride 24 and
    // minimum 20 end at 2 * 24 + 20 = 68.
    const uint64_t last = first + static_cast<uint64_t>(triangles * 3 - 1) * state.stride + layout->MinimumStride();
    if (last > state.vertexBytes) return kErrInvalidCall;

    // The vertex program copies position and coordinate; the viewport
    // transform puts clip space (-1..1, y up) onto window pixels.
    const FloatViewport& vp = state.viewport;
    scratch.resize(static_cast<size_t>(triangles) * 3);
    for (size_t i = 0; i < scratch.size(); ++i) {
        const uint8_t* vertex = state.vertices + first + i * state.stride;
        // Components the layout lacks keep these values, so a two-float position gets z 0 and w 1.
        float position[4] = {0, 0, 0, 1};
        std::memcpy(position, vertex + layout->positionOffset, 4 * static_cast<size_t>(layout->positionComponents));
        float uv[2];
        std::memcpy(uv, vertex + layout->texCoordOffset, sizeof uv);
        RasterVertex& out = scratch[i];
        const float w = position[3];
        // Behind the eye: the rasteriser drops vertices that are not finite.
        const float inverseW = w > 0.0f ? 1.0f / w : NAN;
        // In an 800 x 600 viewport at the origin, x = y = 0.5 with w = 1 lands on (600, 150).
        out.x = vp.x + (position[0] * inverseW + 1.0f) * 0.5f * vp.width;
        out.y = vp.y + (1.0f - position[1] * inverseW) * 0.5f * vp.height;
        out.z = vp.minZ + position[2] * inverseW * (vp.maxZ - vp.minZ);
        out.rhw = inverseW;
        out.u = uv[0];
        out.v = uv[1];
        out.diffuse = 0xFFFFFFFFu;
    }

    // The viewport's depth range stays at its default 0 to 1, since minZ and maxZ are already
    // applied to out.z.
    DeviceState raster;
    raster.render = state.render;
    // Pixels whose centres lie inside the viewport.
    const auto edge = [](float value) { return std::max(0.0f, std::ceil(value - 0.5f)); };
    // For x = 10.5 and width 4 the edges are 10 and 14, so columns 10 to 13 are drawn: a centre on
    // the left edge counts, one on the right does not.
    const float left = edge(vp.x), top = edge(vp.y);
    const float right = edge(vp.x + vp.width), bottom = edge(vp.y + vp.height);
    if (!(right > left && bottom > top)) return kOk;
    // Capping both edges keeps the conversions in range and the differences from going below zero.
    raster.viewport.x = static_cast<uint32_t>(std::min(left, 16384.0f));
    raster.viewport.y = static_cast<uint32_t>(std::min(top, 16384.0f));
    raster.viewport.width = static_cast<uint32_t>(std::min(right, 16384.0f)) - raster.viewport.x;
    raster.viewport.height = static_cast<uint32_t>(std::min(bottom, 16384.0f)) - raster.viewport.y;

    raster.textures[0] = BoundTexture(state, ps->textureSlots[0]);
    raster.samplers[0] = Sampler(state, ps->samplerSlot);
    TakeTexture(raster.stages[0]);
    // For any other program stage 1 keeps its default Disable operation, leaving the single sample
    // as the result.
    if (ps->program == ShaderProgram::SampleProduct) {
        raster.textures[1] = BoundTexture(state, ps->textureSlots[1]);
        raster.samplers[1] = raster.samplers[0];
        MultiplyTexture(raster.stages[1]);
    }
    DrawTriangles(raster, target, scratch.data(), triangles, PixelCentre::Half);
    return kOk;
}

void CopyScaledRgba(const uint8_t* rgba, int pitch, int width, int height, Surface& out) {
    const int targetWidth = out.Width();
    const int targetHeight = out.Height();
    const bool bgra = out.GetFormat() != Format::A8B8G8R8;
    for (int y = 0; y < targetHeight; ++y) {
        // Scaling rounds down, so 4 source rows onto 2 target rows take rows 0 and 2; the 64-bit
        // product avoids overflow.
        const int sy = static_cast<int>(static_cast<int64_t>(y) * height / targetHeight);
        uint8_t* row = out.Row(y);
        for (int x = 0; x < targetWidth; ++x) {
            const int sx = static_cast<int>(static_cast<int64_t>(x) * width / targetWidth);
            const uint8_t* in = rgba + static_cast<size_t>(sy) * pitch + static_cast<size_t>(sx) * 4;
            row[4 * x + 0] = bgra ? in[2] : in[0];
            row[4 * x + 1] = in[1];
            row[4 * x + 2] = bgra ? in[0] : in[2];
            row[4 * x + 3] = in[3];
        }
    }
}

}  // namespace swd3d
}  // namespace ZORVA
