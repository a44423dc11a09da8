#pragma once
// The programmable stage of the Direct3D 10 and 11 front-ends: vertices in
// clip space read through an input layout, run through a compiled vertex
// program, mapped onto the viewport with pixel centres at +0.5, and shaded
// by a compiled pixel program, which runs on the rasteriser's texture stages
// (one sample, or the product of two). Blending and the depth test are the
// rasteriser's.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "frontend/render/swd3d/DeviceState.h"
#include "frontend/render/swd3d/Rasterizer.h"
#include "frontend/render/swd3d/ShaderCompiler.h"
#include "frontend/render/swd3d/Texture.h"
#include "frontend/render/swd3d/Types.h"

namespace ZORVA {
namespace swd3d {

constexpr uint32_t kMaxResourceSlots = 8;
constexpr uint32_t kMaxSamplerSlots = 8;

// Where a vertex's position (2 to 4 floats; a missing w is 1) and texture
// coordinate (2 floats) lie inside it.
struct InputLayout {
    int positionOffset = -1;
    int positionComponents = 0;
    int texCoordOffset = -1;
    // The bytes one vertex needs at least.
    uint32_t MinimumStride() const;
};

struct FloatViewport {
    float x = 0, y = 0, width = 0, height = 0;
    float minZ = 0, maxZ = 1;
};

struct PipelineState {
    const InputLayout* layout = nullptr;
    const uint8_t* vertices = nullptr;  // the bound vertex buffer
    size_t vertexBytes = 0;
    uint32_t stride = 0;
    uint32_t offset = 0;
    bool triangleList = false;
    const CompiledShader* vertexShader = nullptr;
    const CompiledShader* pixelShader = nullptr;
    std::shared_ptr<Texture> resources[kMaxResourceSlots];
    SamplerState samplers[kMaxSamplerSlots];
    FloatViewport viewport;
    bool hasViewport = false;
    RenderStates render;  // blending, depth, culling
};

// Draws `vertexCount` vertices from `startVertex` as a triangle list into the
// target. Missing pieces (layout, buffer, shaders, viewport) or a buffer too
// short for the vertices draw nothing and answer kErrInvalidCall; an unbound
// texture samples as transparent black. `scratch` keeps its memory between
// draws.
Result DrawClipSpace(const PipelineState& state, const RasterTarget& target, uint32_t vertexCount,
                     uint32_t startVertex, std::vector<RasterVertex>& scratch);

// Fills a colour surface from RGBA pixels of another size, taking the nearest
// source pixel (the picture loaders of every front-end).
void CopyScaledRgba(const uint8_t* rgba, int pitch, int width, int height, Surface& out);

}  // namespace swd3d
}  // namespace ZORVA
