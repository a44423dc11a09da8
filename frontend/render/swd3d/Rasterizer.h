#pragma once
// Draws triangles of vertices already in window pixels into a colour surface
// (and a depth-stencil surface), with the device's texture stages, sampling,
// depth test and blending.
#include <cstddef>
#include <cstdint>

#include "frontend/render/swd3d/DeviceState.h"
#include "frontend/render/swd3d/Surface.h"

namespace ZORVA {
namespace swd3d {

struct RasterVertex {
    float x = 0, y = 0, z = 0, rhw = 1;
    uint32_t diffuse = 0xFFFFFFFFu;  // ARGB
    float u = 0, v = 0;
};

struct RasterTarget {
    Surface* color = nullptr;
    Surface* depth = nullptr;  // may be null
};

// Where a pixel's sample point lies: Direct3D 9 samples at the integer
// pixel coordinate, Direct3D 10 and 11 at its centre (+0.5).
enum class PixelCentre { Integer, Half };

// Triangles of three vertices each; covered pixels follow the top-left rule,
// so triangles that share an edge touch each pixel once. Drawing stays inside
// the viewport. Two triangles in a row that make a screen-aligned textured
// rectangle are drawn as one, row by row, to the same pixels; the answer is
// how many such pairs there were.
size_t DrawTriangles(const DeviceState& state, const RasterTarget& target, const RasterVertex* vertices,
                     size_t triangleCount, PixelCentre centre);

// A sample of the texture at (u, v) under the sampler state, as ARGB; the
// filter is the magnification one unless `minifying`. Exposed for tests.
uint32_t SampleTexture(const Texture& texture, const SamplerState& sampler, float u, float v, bool minifying);

}  // namespace swd3d
}  // namespace ZORVA
