// The software Direct3D device: sampling and blending values, coverage of
// shared edges, row pitches, depth, clears inside the viewport, state
// blocks, the lost-device model with its reset rule, the checks every call
// makes, presenting and PNG dumps.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "ImageLibrary.h"
#include "frontend/render/swd3d/Device.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::swd3d;
using namespace ZORVA::test;

namespace {

// The field order is the memory layout that kQuadFvf describes: position with rhw, then colour,
// then one pair of texture coordinates. The vertices are handed over as raw bytes with
// sizeof(QuadVertex), 28, as the stride, so a field moved or added here must be matched in the
// format.
struct QuadVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};
constexpr uint32_t kQuadFvf = fvf::kXyzRhw | fvf::kDiffuse | fvf::kTex1;

// Two triangles in the order the renderers use: top-left, top-right,
// bottom-left; top-right, bottom-right, bottom-left.
std::array<QuadVertex, 6> Quad(float x, float y, float w, float h, float z = 0.0f, uint32_t diffuse = 0xFFFFFFFFu) {
    // Both triangles run clockwise on a screen whose y grows downwards, so they survive the
    // default culling. They share the edge from top-right to bottom-left. Positions are already in
    // pixels, and rhw 1 means no perspective.
    return {{{x, y, z, 1, diffuse, 0, 0},
             {x + w, y, z, 1, diffuse, 1, 0},
             {x, y + h, z, 1, diffuse, 0, 1},
             {x + w, y, z, 1, diffuse, 1, 0},
             {x + w, y + h, z, 1, diffuse, 1, 1},
             {x, y + h, z, 1, diffuse, 0, 1}}};
}

// The shift picks the channel of an ARGB value: 24 alpha, 16 red, 8 green, 0 blue.
uint32_t Channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

// Each channel within `tolerance`.
::testing::AssertionResult Near(uint32_t actual, uint32_t expected, int tolerance) {
    // Channels are compared one by one because a difference of the whole words would let a small
    // step in red outweigh a large one in blue.
    for (int shift = 0; shift < 32; shift += 8) {
        // Signed values are needed for the difference, which would wrap around in unsigned
        // arithmetic whenever the actual channel is the smaller one.
        const int a = static_cast<int>(Channel(actual, shift));
        const int e = static_cast<int>(Channel(expected, shift));
        if (std::abs(a - e) > tolerance) {
            char text[96];
            std::snprintf(text, sizeof text, "0x%08X is not 0x%08X within %d", actual, expected, tolerance);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// Shared helpers for the device tests. Each test makes its own device, so states set through the
// helpers last until the end of that device and do not reach another test.
class DeviceTest : public ::testing::Test {
protected:
    // The defaults give a software device with whole-number pixel centres, an ARGB back buffer and
    // no depth buffer.
    std::unique_ptr<Device> Make(int width, int height, bool depth = false, PixelCentre centre = PixelCentre::Integer,
                                 DeviceKind kind = DeviceKind::Software, Format format = Format::A8R8G8B8) {
        PresentParameters parameters;
        parameters.backBufferWidth = width;
        parameters.backBufferHeight = height;
        parameters.backBufferFormat = format;
        parameters.enableAutoDepthStencil = depth;
        std::unique_ptr<Device> device;
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot stand
        // in a function that returns one.
        EXPECT_EQ(Device::Create(kind, parameters, centre, device), kOk);
        return device;
    }

    // A dynamic default-pool texture holding `argb` pixels (row by row).
    std::shared_ptr<Texture> MakeTexture(Device& device, int width, int height, const std::vector<uint32_t>& argb,
                                         Format format = Format::A8R8G8B8) {
        std::shared_ptr<Texture> texture;
        // Dynamic usage is what allows the discard lock below; the invalid cases further down show
        // that a static texture refuses it.
        EXPECT_EQ(device.CreateTexture(width, height, 1, usage::kDynamic, format, Pool::Default, texture), kOk);
        LockedRect locked;
        EXPECT_EQ(texture->LockRect(0, locked, nullptr, lock::kDiscard), kOk);
        for (int y = 0; y < height; ++y) {
            // The pitch counts bytes and may exceed width * 4, so the row start is found with a
            // byte pointer before the cast to pixels.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch);
            for (int x = 0; x < width; ++x) {
                uint32_t value = argb[y * width + x];
                // Red and blue change places while alpha and green stay, so callers can give ARGB
                // whatever the format: 0xFF336699 is stored as 0xFF996633.
                if (format == Format::A8B8G8R8)
                    value = (value & 0xFF00FF00u) | ((value >> 16) & 0xFFu) | ((value & 0xFFu) << 16);
                row[x] = value;
            }
        }
        // The lock has to end before the texture is drawn, because a draw with a locked texture is
        // refused.
        EXPECT_EQ(texture->UnlockRect(0), kOk);
        return texture;
    }

    // Opens and closes its own scene, so it must not be called between BeginScene and EndScene. A
    // failed assertion leaves this helper but not the calling test, which goes on and then fails
    // on its pixels as well.
    void DrawQuad(Device& device, float x, float y, float w, float h, float z = 0.0f,
                  uint32_t diffuse = 0xFFFFFFFFu) {
        const auto quad = Quad(x, y, w, h, z, diffuse);
        ASSERT_EQ(device.SetFvf(kQuadFvf), kOk);
        ASSERT_EQ(device.BeginScene(), kOk);
        ASSERT_EQ(device.DrawPrimitiveUp(PrimitiveType::TriangleList, 2, quad.data(), sizeof(QuadVertex)), kOk);
        ASSERT_EQ(device.EndScene(), kOk);
    }

    // Sets sampler 0 for both enlarging and shrinking, so a test need not care which of the two
    // its quad causes.
    static void Filter(Device& device, TextureFilter filter, TextureAddress address = TextureAddress::Clamp) {
        device.SetSamplerState(0, SamplerStateType::MagFilter, static_cast<uint32_t>(filter));
        device.SetSamplerState(0, SamplerStateType::MinFilter, static_cast<uint32_t>(filter));
        device.SetSamplerState(0, SamplerStateType::AddressU, static_cast<uint32_t>(address));
        device.SetSamplerState(0, SamplerStateType::AddressV, static_cast<uint32_t>(address));
    }

    // Takes the colour of stage 0 from the texture alone, leaving the vertex colour out. The alpha
    // states are not touched.
    static void SelectTexture(Device& device) {
        device.SetTextureStageState(0, TextureStageStateType::ColorOp, static_cast<uint32_t>(TextureOp::SelectArg1));
        device.SetTextureStageState(0, TextureStageStateType::ColorArg1, static_cast<uint32_t>(TextureArg::Texture));
    }

    // Blending applies the two factors to alpha as well as to colour, which the expected values in
    // the tests take into account.
    static void BlendWith(Device& device, Blend src, Blend dest) {
        device.SetRenderState(RenderStateType::AlphaBlendEnable, 1);
        device.SetRenderState(RenderStateType::SrcBlend, static_cast<uint32_t>(src));
        device.SetRenderState(RenderStateType::DestBlend, static_cast<uint32_t>(dest));
    }
};

// --- Sampling ------------------------------------------------------------------------

struct SampleCase {
    const char* name;
    PixelCentre centre;
    TextureFilter filter;
};

void PrintTo(const SampleCase& c, std::ostream* out) { *out << c.name; }

// Joins the device helpers with a parameter; WithParamInterface is used because the fixture
// already gets ::testing::Test from DeviceTest.
class SamplingTest : public DeviceTest, public ::testing::WithParamInterface<SampleCase> {};

// A 2 x 2 texture drawn over 4 x 4 pixels, against a reference of the
// sampling rules: texel centres at (i + 0.5) / size, clamped addresses,
// sample points at the pixel's integer coordinate (Direct3D 9) or centre.
TEST_P(SamplingTest, TwoByTwoOverFourByFour) {
    const SampleCase& c = GetParam();
    auto device = Make(4, 4, false, c.centre);
    // Black and red in the upper row, green and blue in the lower, so a swap of columns, of rows
    // or of channels changes the result.
    const std::vector<uint32_t> texels{0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    auto texture = MakeTexture(*device, 2, 2, texels);
    device->SetTexture(0, texture);
    SelectTexture(*device);
    Filter(*device, c.filter);
    DrawQuad(*device, 0, 0, 4, 4);

    // Moves the sample point by half a pixel between the two conventions. Pixel 1 of 4 gets u =
    // 0.25 with whole-number centres and 0.375 with half ones.
    const double offset = c.centre == PixelCentre::Half ? 0.5 : 0.0;
    for (int py = 0; py < 4; ++py) {
        for (int px = 0; px < 4; ++px) {
            const double u = (px + offset) / 4.0;
            const double v = (py + offset) / 4.0;
            uint32_t expected = 0;
            if (c.filter == TextureFilter::Point) {
                // The nearest texel is the one whose cell holds the point: u = 0.25 gives
                // floor(0.5) = 0, u = 0.5 gives floor(1.0) = 1.
                const int x = std::min(1, static_cast<int>(std::floor(u * 2)));
                const int y = std::min(1, static_cast<int>(std::floor(v * 2)));
                expected = texels[y * 2 + x];
            } else {
                // Subtracting 0.5 makes whole numbers fall on texel centres. With whole-number
                // pixel centres, pixels 0 to 3 give -0.5, 0, 0.5 and 1, so pixel 1 is pure texel 0
                // and pixel 2 an even mix of both.
                const double tu = u * 2 - 0.5;
                const double tv = v * 2 - 0.5;
                // Rounds down and not towards zero. At pixel 0 the value -0.5 must give -1 with a
                // fraction of 0.5; a plain cast would give 0 with a fraction of -0.5 and weights
                // outside 0 to 1.
                const int x0 = static_cast<int>(std::floor(tu));
                const int y0 = static_cast<int>(std::floor(tv));
                const double fx = tu - x0;
                const double fy = tv - y0;
                // Clamps both neighbours into the texture, so index -1 reads texel 0 and index 2
                // reads texel 1.
                auto texel = [&](int x, int y) {
                    return texels[std::max(0, std::min(1, y)) * 2 + std::max(0, std::min(1, x))];
                };
                for (int shift = 0; shift < 32; shift += 8) {
                    // Mixes along x in the upper and the lower row, then along y between the two
                    // results, for each channel apart.
                    const double top = Channel(texel(x0, y0), shift) * (1 - fx) + Channel(texel(x0 + 1, y0), shift) * fx;
                    const double bottom =
                        Channel(texel(x0, y0 + 1), shift) * (1 - fx) + Channel(texel(x0 + 1, y0 + 1), shift) * fx;
                    expected |= static_cast<uint32_t>(std::lround(top * (1 - fy) + bottom * fy)) << shift;
                }
            }
            // One step per channel is allowed, as the device may round a half differently from
            // lround.
            EXPECT_TRUE(Near(device->BackBuffer().ReadArgb(px, py), expected, 1)) << "pixel " << px << "," << py;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, SamplingTest,
                         ::testing::Values(SampleCase{"IntegerBilinear", PixelCentre::Integer, TextureFilter::Linear},
                                           SampleCase{"IntegerPoint", PixelCentre::Integer, TextureFilter::Point},
                                           SampleCase{"HalfBilinear", PixelCentre::Half, TextureFilter::Linear},
                                           SampleCase{"HalfPoint", PixelCentre::Half, TextureFilter::Point}),
                         [](const ::testing::TestParamInfo<SampleCase>& info) { return std::string(info.param.name); });

// Calls the sampler directly, without a draw, at the left border of a red and a blue texel. There
// u * 2 - 0.5 = -0.5, halfway between texel -1 and texel 0, so the address mode decides what texel
// -1 is.
TEST_F(DeviceTest, WrapAndClampDifferAtTheEdge) {
    auto device = Make(8, 8);
    auto texture = MakeTexture(*device, 2, 1, {0xFFFF0000u, 0xFF0000FFu});
    SamplerState sampler;
    sampler.magFilter = TextureFilter::Linear;
    sampler.addressU = sampler.addressV = TextureAddress::Clamp;
    // With clamping texel -1 is texel 0 again, and a mix of red with itself must be exactly red,
    // hence no tolerance. v = 0.5 is the centre of the single row.
    EXPECT_TRUE(Near(SampleTexture(*texture, sampler, 0.0f, 0.5f, false), 0xFFFF0000u, 0));
    sampler.addressU = TextureAddress::Wrap;
    // Half of the first texel, half of the last one wrapped around.
    EXPECT_TRUE(Near(SampleTexture(*texture, sampler, 0.0f, 0.5f, false), 0xFF7F007Fu, 1));
}

// --- Blending ------------------------------------------------------------------------

struct BlendCase {
    const char* name;
    Blend src;
    Blend dest;
    // Gives the wanted result for a source over a background, both ARGB. A plain function pointer
    // is enough because the lambdas below capture nothing.
    uint32_t (*expect)(uint32_t src, uint32_t dst);
};

void PrintTo(const BlendCase& c, std::ostream* out) { *out << c.name; }

// Applies one blend formula to all four channels, alpha included. The channel values run from 0 to
// 255 while sa runs from 0 to 1. For source 0x80FF8000 over 0xFF4080C0 with the alpha formula, red
// is 255 * 0.502 + 64 * 0.498, about 160, and the whole result is 0xBFA08060.
uint32_t PerChannel(uint32_t s, uint32_t d, double (*f)(double s, double d, double sa)) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // The source alpha goes to the formula for each channel, since the factor is the same for
        // colour and alpha.
        const double value = f(Channel(s, shift), Channel(d, shift), Channel(s, 24) / 255.0);
        // The limit keeps a sum above 255 from spilling into the next channel when it is shifted
        // into place.
        out |= static_cast<uint32_t>(std::lround(std::min(255.0, value))) << shift;
    }
    return out;
}

class BlendTest : public DeviceTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(BlendTest, CombinesWithTheBackground) {
    const BlendCase& c = GetParam();
    const uint32_t background = 0xFF4080C0u;
    // Alpha values of half, full, zero and three quarters. With the alpha factors the zero one
    // must leave the background as it was, while One and Zero must still write its colour.
    const uint32_t sources[] = {0x80FF8000u, 0xFFFFFFFFu, 0x00102030u, 0xC0336699u};
    for (const uint32_t source : sources) {
        auto device = Make(4, 4);
        device->Clear(0, nullptr, clear::kTarget, background, 1.0f, 0);
        // The source colour comes from a single texel. The quad's vertex colour is white, so the
        // default product of texture and vertex colour leaves the texel unchanged.
        auto texture = MakeTexture(*device, 1, 1, {source});
        device->SetTexture(0, texture);
        BlendWith(*device, c.src, c.dest);
        DrawQuad(*device, 0, 0, 4, 4);
        EXPECT_TRUE(Near(device->BackBuffer().ReadArgb(2, 2), c.expect(source, background), 1))
            << std::hex << source;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Factors, BlendTest,
    ::testing::Values(
        BlendCase{"OneZero", Blend::One, Blend::Zero, [](uint32_t s, uint32_t) { return s; }},
        BlendCase{"ZeroSrcColor", Blend::Zero, Blend::SrcColor,
                  [](uint32_t s, uint32_t d) {
                      // The source factor is zero, so only the background times the source colour
                      // remains. A product of two values up to 255 is divided by 255 to return to
                      // that range: green 0x80 times 0x80 gives 64.
                      return PerChannel(s, d, [](double s, double d, double) { return s * d / 255.0; });
                  }},
        BlendCase{"SrcAlphaInvSrcAlpha", Blend::SrcAlpha, Blend::InvSrcAlpha,
                  [](uint32_t s, uint32_t d) {
                      // A weighted mean of source and background, the usual transparency; the
                      // weights a and 1 - a add up to 1, so the limit in PerChannel is never
                      // reached.
                      return PerChannel(s, d, [](double s, double d, double a) { return s * a + d * (1 - a); });
                  }}),
    [](const ::testing::TestParamInfo<BlendCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceTest, SharedEdgesAreCoveredOnceAndNeverMissed) {
    // Half-transparent white over black: a pixel drawn twice would be
    // lighter, a pixel missed black.
    auto device = Make(37, 23);
    device->Clear(0, nullptr, clear::kTarget, 0xFF000000u, 1.0f, 0);
    device->SetTexture(0, nullptr);
    // Makes a second write visible: white at half strength over black gives 0x80, and a second
    // layer would raise it to about 0xC0.
    BlendWith(*device, Blend::SrcAlpha, Blend::InvSrcAlpha);
    // There is no texture here, so the alpha of 0x80 has to be taken from the vertex colour.
    device->SetTextureStageState(0, TextureStageStateType::AlphaArg1, static_cast<uint32_t>(TextureArg::Diffuse));
    DrawQuad(*device, 0.3f, 0.7f, 36.4f, 21.9f, 0.0f, 0x80FFFFFFu);
    // One pixel serves as the reference. It is checked against the calculated value with a
    // tolerance, and the others must then equal it exactly, so rounding cannot hide a pixel drawn
    // twice.
    const uint32_t expected = device->BackBuffer().ReadArgb(10, 10);
    // Alpha blends with the same factors: 0x80 x 0x80 + 0xFF x 0x7F.
    EXPECT_TRUE(Near(expected, 0xBF808080u, 1));
    int covered = 0;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            const uint32_t pixel = device->BackBuffer().ReadArgb(x, y);
            // Untouched pixels are skipped here, not failed; the count at the end catches any that
            // should have been covered.
            if (pixel == 0xFF000000u) continue;
            ++covered;
            EXPECT_EQ(pixel, expected) << x << "," << y;
        }
    // Pixel coordinates 1..36 and 1..22 lie inside (0.3, 36.7) x (0.7, 22.6).
    EXPECT_EQ(covered, 36 * 22);
}

TEST_F(DeviceTest, StagesModulateTextureAndDiffuseOrTwoTextures) {
    auto device = Make(4, 4);
    // Grey 0x80 halves whatever it is multiplied with, so 0xFF becomes 0x80 and 0x80 becomes 0x40
    // in both products below.
    auto first = MakeTexture(*device, 1, 1, {0xFF808080u});
    auto second = MakeTexture(*device, 1, 1, {0xFFFF8000u});
    device->SetTexture(0, first);
    DrawQuad(*device, 0, 0, 4, 4, 0, 0xFF00FF80u);  // the default stage: texture x diffuse
    EXPECT_TRUE(Near(device->BackBuffer().ReadArgb(1, 1), 0xFF008040u, 1));

    // Stage 0 now passes the first texture on alone, and stage 1 multiplies it by the second: 0x80
    // by 0xFF, 0x80 and 0x00 gives 0x80, 0x40 and 0x00. The draw replaces the earlier pixels
    // because blending is off.
    SelectTexture(*device);
    device->SetTexture(1, second);
    device->SetTextureStageState(1, TextureStageStateType::ColorOp, static_cast<uint32_t>(TextureOp::Modulate));
    DrawQuad(*device, 0, 0, 4, 4);
    EXPECT_TRUE(Near(device->BackBuffer().ReadArgb(1, 1), 0xFF804000u, 1));
}

// --- Row pitch, formats --------------------------------------------------------------

TEST_F(DeviceTest, RowsAreReadThroughTheirPitch) {
    // Both channel orders must give the same picture, since MakeTexture stores the same ARGB
    // colours in either format.
    for (const Format format : {Format::A8R8G8B8, Format::A8B8G8R8}) {
        auto device = Make(100, 6);
        std::vector<uint32_t> pixels(100 * 6);
        // The multiplication scatters the index over the colour bits, so a row read from the wrong
        // offset shows up as different colours. The OR forces alpha to full.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
        auto texture = MakeTexture(*device, 100, 6, pixels, format);
        LockedRect locked;
        // Taken only to read the pitch; nothing is written. The draw below still expects the
        // earlier pixels, so a discard lock on this device has to keep the old contents.
        ASSERT_EQ(texture->LockRect(0, locked, nullptr, lock::kDiscard), kOk);
        // Each row carries 112 bytes of padding. Code that stepped by width * 4 would drift by
        // that much with every row.
        EXPECT_EQ(locked.pitch, 512) << "rows of 400 bytes are laid out 512 apart";
        texture->UnlockRect(0);
        device->SetTexture(0, texture);
        SelectTexture(*device);
        Filter(*device, TextureFilter::Point);
        // Moved by half a pixel, each pixel's sample point is a texel centre.
        DrawQuad(*device, -0.5f, -0.5f, 100, 6);
        // The match is exact: point sampling at texel centres copies pixels without any mixing, so
        // there is no rounding to allow for.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 100; ++x)
                ASSERT_EQ(device->BackBuffer().ReadArgb(x, y), pixels[y * 100 + x]) << x << "," << y;
    }
    Surface even(640, 2, Format::A8R8G8B8);
    EXPECT_EQ(even.Pitch(), 640 * 4) << "a row that fills whole blocks has no padding";
}

// --- Depth, viewport, culling --------------------------------------------------------

TEST_F(DeviceTest, DepthTestWithLess) {
    // The depth buffer comes with the device. The test sets no state to switch depth testing on,
    // so it relies on a device made this way testing and writing depth by default.
    auto device = Make(8, 8, true);
    device->Clear(0, nullptr, clear::kTarget | clear::kZBuffer, 0xFF000000u, 1.0f, 0);
    // Less draws a pixel only where its depth is below the stored one. The clear to 1.0 lets the
    // first quad through, which leaves 0.5 behind for the next ones.
    device->SetRenderState(RenderStateType::ZFunc, static_cast<uint32_t>(CmpFunc::Less));
    DrawQuad(*device, 0, 0, 8, 8, 0.5f, 0xFFFF0000u);
    DrawQuad(*device, 0, 0, 4, 8, 0.7f, 0xFF00FF00u);  // behind: hidden
    DrawQuad(*device, 4, 0, 4, 8, 0.5f, 0xFF0000FFu);  // equal: hidden with LESS
    DrawQuad(*device, 0, 0, 2, 2, 0.2f, 0xFFFFFFFFu);  // in front
    EXPECT_EQ(device->BackBuffer().ReadArgb(3, 3), 0xFFFF0000u);
    EXPECT_EQ(device->BackBuffer().ReadArgb(6, 6), 0xFFFF0000u);
    EXPECT_EQ(device->BackBuffer().ReadArgb(1, 1), 0xFFFFFFFFu);
    // The same blue quad at the same depth now passes, as 0.5 is not below but equal to the stored
    // 0.5.
    device->SetRenderState(RenderStateType::ZFunc, static_cast<uint32_t>(CmpFunc::LessEqual));
    DrawQuad(*device, 4, 0, 4, 8, 0.5f, 0xFF0000FFu);
    EXPECT_EQ(device->BackBuffer().ReadArgb(6, 6), 0xFF0000FFu);
}

TEST_F(DeviceTest, ClearAndDrawingStayInsideTheViewport) {
    auto device = Make(8, 8);
    device->Clear(0, nullptr, clear::kTarget, 0xFF000000u, 1.0f, 0);
    // Covers pixels 2 to 5 in both directions. The checks use its first and last pixel, (2,2) and
    // (5,5), and points outside it.
    Viewport viewport;
    viewport.x = 2;
    viewport.y = 2;
    viewport.width = 4;
    viewport.height = 4;
    ASSERT_EQ(device->SetViewport(viewport), kOk);
    device->Clear(0, nullptr, clear::kTarget, 0xFF102030u, 1.0f, 0);
    EXPECT_EQ(device->BackBuffer().ReadArgb(1, 1), 0xFF000000u);
    EXPECT_EQ(device->BackBuffer().ReadArgb(2, 2), 0xFF102030u);
    // The vertices are already in screen pixels, so the viewport cuts the quad off but neither
    // moves nor scales it.
    DrawQuad(*device, 0, 0, 8, 8, 0, 0xFFFFFFFFu);
    EXPECT_EQ(device->BackBuffer().ReadArgb(7, 7), 0xFF000000u);
    EXPECT_EQ(device->BackBuffer().ReadArgb(5, 5), 0xFFFFFFFFu);

    // Starts again from the defaults, which puts x and y back to 0. Pixel (0,0) would then be the
    // first to change if a zero width were taken as the full width.
    viewport = Viewport{};
    viewport.height = 8;  // zero width: allowed, touches nothing
    ASSERT_EQ(device->SetViewport(viewport), kOk);
    device->Clear(0, nullptr, clear::kTarget, 0xFF00FF00u, 1.0f, 0);
    DrawQuad(*device, 0, 0, 8, 8, 0, 0xFF00FF00u);
    EXPECT_EQ(device->BackBuffer().ReadArgb(0, 0), 0xFF000000u);
}

TEST_F(DeviceTest, CounterClockwiseTrianglesAreCulledByDefault) {
    auto device = Make(4, 4);
    device->Clear(0, nullptr, clear::kTarget, 0xFF000000u, 1.0f, 0);
    // Top-left, bottom-left, top-right: the first triangle of Quad with two corners exchanged,
    // which turns it counter-clockwise. Pixel (1,1) lies well inside.
    const std::array<QuadVertex, 3> reversed{
        {{0, 0, 0, 1, 0xFFFFFFFFu, 0, 0}, {0, 4, 0, 1, 0xFFFFFFFFu, 0, 1}, {4, 0, 0, 1, 0xFFFFFFFFu, 1, 0}}};
    device->SetFvf(kQuadFvf);
    device->BeginScene();
    device->DrawPrimitiveUp(PrimitiveType::TriangleList, 1, reversed.data(), sizeof(QuadVertex));
    // Read while the scene is still open, so a draw has to be finished in the back buffer when its
    // call returns.
    EXPECT_EQ(device->BackBuffer().ReadArgb(1, 1), 0xFF000000u);
    // The second draw differs in this one state, so the changed pixel proves that culling, and not
    // the vertex data, hid the first.
    device->SetRenderState(RenderStateType::CullMode, static_cast<uint32_t>(Cull::None));
    device->DrawPrimitiveUp(PrimitiveType::TriangleList, 1, reversed.data(), sizeof(QuadVertex));
    device->EndScene();
    EXPECT_EQ(device->BackBuffer().ReadArgb(1, 1), 0xFFFFFFFFu);
}

// --- State blocks --------------------------------------------------------------------

TEST_F(DeviceTest, StateBlockPutsEveryStateBack) {
    auto device = Make(4, 4);
    // The two textures differ in colour and alpha, so a draw with the wrong one left in place
    // cannot give the expected pixel.
    auto picture = MakeTexture(*device, 1, 1, {0xFF336699u});
    auto other = MakeTexture(*device, 1, 1, {0x40FFFFFFu});
    device->SetTexture(0, picture);
    SelectTexture(*device);
    std::shared_ptr<StateBlock> block;
    ASSERT_EQ(device->CreateStateBlock(block), kOk);
    // Fixes the moment to return to: the picture is bound, stage 0 passes its colour through, and
    // the remaining states are still the defaults.
    ASSERT_EQ(block->Capture(), kOk);

    // What a UI renderer sets for itself.
    BlendWith(*device, Blend::SrcAlpha, Blend::InvSrcAlpha);
    Filter(*device, TextureFilter::Linear, TextureAddress::Wrap);
    device->SetTexture(0, other);
    device->SetRenderState(RenderStateType::CullMode, static_cast<uint32_t>(Cull::None));
    ASSERT_EQ(block->Apply(), kOk);

    uint32_t value = 0;
    device->GetRenderState(RenderStateType::AlphaBlendEnable, value);
    // The test did not touch blending or culling before the capture, so the values that come back
    // are the device's defaults.
    EXPECT_EQ(value, 0u);
    device->GetRenderState(RenderStateType::CullMode, value);
    EXPECT_EQ(value, static_cast<uint32_t>(Cull::CounterClockwise));
    EXPECT_EQ(device->State().samplers[0].magFilter, TextureFilter::Point);
    // Compares the pointers: the same texture object has to be bound again, not one with equal
    // contents.
    EXPECT_EQ(device->State().textures[0], picture);
    device->Clear(0, nullptr, clear::kTarget, 0xFF000000u, 1.0f, 0);
    // Besides the single states read above, a draw has to give the picture's own colour, which
    // also depends on the stage states.
    DrawQuad(*device, 0, 0, 4, 4);
    EXPECT_EQ(device->BackBuffer().ReadArgb(2, 2), 0xFF336699u);
}

// --- Lost device and reset -----------------------------------------------------------

TEST_F(DeviceTest, LostDeviceWaitsForAResetThatNoDefaultPoolResourceBlocks) {
    auto device = Make(8, 8, true);
    // Notes the width of each picture handed over, which shows both whether a present got through
    // and at which size.
    std::vector<int> presented;
    device->SetPresentTarget([&](const uint8_t*, int width, int, int, Format) { presented.push_back(width); });
    auto texture = MakeTexture(*device, 2, 2, {0, 0, 0, 0});
    std::shared_ptr<Texture> managed;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, Format::A8R8G8B8, Pool::Managed, managed), kOk);
    // Stays bound during the whole test; nothing sets stage 0 back to null before the reset.
    device->SetTexture(0, texture);

    EXPECT_EQ(device->TestCooperativeLevel(), kOk);
    device->LoseDevice();
    // The first question after the loss answers that the device is lost, the following ones that
    // it waits for a reset. Asking therefore moves the state on, and the order of these two lines
    // matters.
    EXPECT_EQ(device->TestCooperativeLevel(), kErrDeviceLost);
    EXPECT_EQ(device->TestCooperativeLevel(), kErrDeviceNotReset);
    EXPECT_EQ(device->Present(), kErrDeviceLost);
    EXPECT_TRUE(presented.empty());

    // A changed width lets the checks after the reset tell new buffers from old ones.
    PresentParameters parameters = device->Parameters();
    parameters.backBufferWidth = 16;
    EXPECT_EQ(device->Reset(parameters), kErrInvalidCall) << "a default-pool texture still lives";
    // A refused reset changes nothing: the device still waits and may be reset again.
    EXPECT_EQ(device->TestCooperativeLevel(), kErrDeviceNotReset);
    // Drops the test's own reference. The texture is still set at stage 0, so the reset has to
    // succeed although the device was using it, while a reference held outside blocks it.
    texture.reset();
    EXPECT_EQ(device->Reset(parameters), kOk) << "managed textures survive a reset";
    EXPECT_EQ(device->TestCooperativeLevel(), kOk);
    EXPECT_EQ(device->BackBuffer().Width(), 16);
    // A reset also returns the viewport to the full new back buffer.
    EXPECT_EQ(device->GetViewport().width, 16u);
    EXPECT_EQ(device->Present(), kOk);
    // A single entry, so the present refused during the loss was not made up for later.
    EXPECT_EQ(presented, std::vector<int>{16});

    std::shared_ptr<StateBlock> block;
    // With the texture gone, the live block is the new obstacle: the same parameters were accepted
    // a moment ago.
    device->CreateStateBlock(block);
    EXPECT_EQ(device->Reset(parameters), kErrInvalidCall) << "state blocks live in the default pool too";
}

// --- Checked calls -------------------------------------------------------------------

struct InvalidCase {
    const char* name;
    // Puts the device into the needed state and returns the result of the last call, the one that
    // has to be refused. Results of the preparing calls are dropped, so a case should leave just
    // one thing wrong.
    std::function<Result(Device&)> call;
};

void PrintTo(const InvalidCase& c, std::ostream* out) { *out << c.name; }

class InvalidCallTest : public DeviceTest, public ::testing::WithParamInterface<InvalidCase> {};

TEST_P(InvalidCallTest, AnswersInvalidCall) {
    // Cases depend on this device: 16 x 16 pixels, no depth buffer, no open scene, and nothing
    // bound.
    auto device = Make(16, 16);
    EXPECT_EQ(GetParam().call(*device), kErrInvalidCall);
}

// A single level of 4 x 4 pixels that may be locked, with or without discarding.
std::shared_ptr<Texture> DynamicTexture(Device& device) {
    std::shared_ptr<Texture> texture;
    device.CreateTexture(4, 4, 1, usage::kDynamic, Format::A8R8G8B8, Pool::Default, texture);
    return texture;
}

// Room for exactly this many vertices, so six hold one quad and bytes are counted as 6 * 28 = 168.
std::shared_ptr<VertexBuffer> Buffer(Device& device, uint32_t vertices) {
    std::shared_ptr<VertexBuffer> buffer;
    device.CreateVertexBuffer(vertices * sizeof(QuadVertex), 0, kQuadFvf, Pool::Default, buffer);
    return buffer;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, InvalidCallTest,
    ::testing::Values(
        InvalidCase{"LockMissingLevel",
                    [](Device& d) {
                        LockedRect r;
                        // The texture has one level, level 0, so level 1 does not exist.
                        return DynamicTexture(d)->LockRect(1, r, nullptr, 0);
                    }},
        InvalidCase{"LockTwice",
                    [](Device& d) {
                        auto t = DynamicTexture(d);
                        LockedRect r;
                        // This lock is left open on purpose; the second one on the same level must
                        // be refused and not nested.
                        t->LockRect(0, r, nullptr, 0);
                        return t->LockRect(0, r, nullptr, 0);
                    }},
        InvalidCase{"UnlockUnlocked", [](Device& d) { return DynamicTexture(d)->UnlockRect(0); }},
        InvalidCase{"LockRectOutside",
                    [](Device& d) {
                        LockedRect r;
                        // The 5 reaches past the texture's 4 pixels, though the rectangle starts
                        // inside it.
                        Rect outside{2, 2, 5, 3};
                        return DynamicTexture(d)->LockRect(0, r, &outside, 0);
                    }},
        InvalidCase{"DiscardStaticTexture",
                    [](Device& d) {
                        std::shared_ptr<Texture> t;
                        d.CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, t);
                        LockedRect r;
                        // Discarding is meant for dynamic textures, and this one was created
                        // without that usage.
                        return t->LockRect(0, r, nullptr, lock::kDiscard);
                    }},
        InvalidCase{"LockDefaultPoolStatic",
                    [](Device& d) {
                        std::shared_ptr<Texture> t;
                        d.CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Default, t);
                        LockedRect r;
                        // In the default pool a texture can be locked only with dynamic usage,
                        // which is missing here.
                        return t->LockRect(0, r, nullptr, 0);
                    }},
        InvalidCase{"TextureWithoutSize",
                    [](Device& d) {
                        std::shared_ptr<Texture> t;
                        return d.CreateTexture(0, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, t);
                    }},
        InvalidCase{"TextureOfDepthFormat",
                    [](Device& d) {
                        std::shared_ptr<Texture> t;
                        return d.CreateTexture(4, 4, 1, 0, Format::D24S8, Pool::Managed, t);
                    }},
        InvalidCase{"ViewportOutside",
                    [](Device& d) {
                        Viewport v;
                        // 8 + 9 = 17 goes one pixel past the 16 of the back buffer; the height
                        // fits, so the width alone is at fault.
                        v.x = 8;
                        v.width = 9;
                        v.height = 16;
                        return d.SetViewport(v);
                    }},
        InvalidCase{"ViewportDepthRange",
                    [](Device& d) {
                        Viewport v;
                        v.width = 16;
                        v.height = 16;
                        // Depth runs from 0 to 1, so an upper end of 2 is refused even though the
                        // size is right.
                        v.maxZ = 2.0f;
                        return d.SetViewport(v);
                    }},
        InvalidCase{"ClearDepthWithoutBuffer",
                    [](Device& d) { return d.Clear(0, nullptr, clear::kZBuffer, 0, 1.0f, 0); }},
        InvalidCase{"ClearRectsNull", [](Device& d) { return d.Clear(2, nullptr, clear::kTarget, 0, 1.0f, 0); }},
        InvalidCase{"DrawWithoutBuffer",
                    [](Device& d) {
                        // Format and scene are in place, which leaves the missing stream source as
                        // the reason for the refusal.
                        d.SetFvf(kQuadFvf);
                        d.BeginScene();
                        return d.DrawPrimitive(PrimitiveType::TriangleList, 0, 2);
                    }},
        InvalidCase{"DrawOutsideScene",
                    [](Device& d) {
                        auto b = Buffer(d, 6);
                        d.SetStreamSource(0, b, 0, sizeof(QuadVertex));
                        d.SetFvf(kQuadFvf);
                        // Buffer, stride and format are valid here; just BeginScene was left out.
                        return d.DrawPrimitive(PrimitiveType::TriangleList, 0, 2);
                    }},
        InvalidCase{"DrawPastTheBuffer",
                    [](Device& d) {
                        auto b = Buffer(d, 6);
                        d.SetStreamSource(0, b, 0, sizeof(QuadVertex));
                        d.SetFvf(kQuadFvf);
                        d.BeginScene();
                        // Two triangles from vertex 1 need vertices 1 to 6, but the buffer ends
                        // with vertex 5.
                        return d.DrawPrimitive(PrimitiveType::TriangleList, 1, 2);
                    }},
        InvalidCase{"DrawWithLockedTexture",
                    [](Device& d) {
                        auto t = DynamicTexture(d);
                        LockedRect r;
                        // The lock is still open at the draw. Binding such a texture is not what
                        // is tested; the draw has to notice it.
                        t->LockRect(0, r, nullptr, 0);
                        d.SetTexture(0, t);
                        auto quad = Quad(0, 0, 4, 4);
                        d.SetFvf(kQuadFvf);
                        d.BeginScene();
                        return d.DrawPrimitiveUp(PrimitiveType::TriangleList, 2, quad.data(), sizeof(QuadVertex));
                    }},
        InvalidCase{"DrawNullVertices",
                    [](Device& d) {
                        d.SetFvf(kQuadFvf);
                        d.BeginScene();
                        return d.DrawPrimitiveUp(PrimitiveType::TriangleList, 2, nullptr, sizeof(QuadVertex));
                    }},
        InvalidCase{"DrawStrip",
                    [](Device& d) {
                        auto quad = Quad(0, 0, 4, 4);
                        d.SetFvf(kQuadFvf);
                        d.BeginScene();
                        // Six vertices are more than the four a strip of two triangles needs, so
                        // the refusal is about the primitive type and not the amount of data.
                        return d.DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, quad.data(), sizeof(QuadVertex));
                    }},
        InvalidCase{"StrideTooShort",
                    [](Device& d) {
                        auto quad = Quad(0, 0, 4, 4);
                        d.SetFvf(kQuadFvf);
                        d.BeginScene();
                        // 16 bytes hold the position and rhw, but the format also asks for colour
                        // and texture coordinates, 28 bytes in all.
                        return d.DrawPrimitiveUp(PrimitiveType::TriangleList, 2, quad.data(), 16);
                    }},
        InvalidCase{"StreamStrideZero", [](Device& d) { return d.SetStreamSource(0, Buffer(d, 6), 0, 0); }},
        InvalidCase{"SecondStream",
                    [](Device& d) { return d.SetStreamSource(1, Buffer(d, 6), 0, sizeof(QuadVertex)); }},
        InvalidCase{"UntransformedFvf", [](Device& d) { return d.SetFvf(fvf::kXyz | fvf::kTex1); }},
        InvalidCase{"BeginSceneTwice",
                    [](Device& d) {
                        d.BeginScene();
                        return d.BeginScene();
                    }},
        InvalidCase{"EndSceneWithoutBegin", [](Device& d) { return d.EndScene(); }},
        InvalidCase{"PresentInsideScene",
                    [](Device& d) {
                        d.BeginScene();
                        return d.Present();
                    }},
        InvalidCase{"SamplerOutOfRange",
                    [](Device& d) { return d.SetSamplerState(2, SamplerStateType::MagFilter, 2); }},
        InvalidCase{"BlendValue", [](Device& d) { return d.SetRenderState(RenderStateType::SrcBlend, 99); }},
        InvalidCase{"StageArgument",
                    [](Device& d) { return d.SetTextureStageState(0, TextureStageStateType::ColorArg1, 7); }},
        InvalidCase{"TextureStage", [](Device& d) { return d.SetTexture(2, nullptr); }},
        InvalidCase{"VertexBufferLockPastEnd",
                    [](Device& d) {
                        void* bits = nullptr;
                        // An offset of 100 and a length of 100 end at byte 200, past the 168 bytes
                        // of the buffer, although each number alone would fit.
                        return Buffer(d, 6)->Lock(100, 100, &bits, 0);
                    }},
        InvalidCase{"VertexBufferLockNullOut", [](Device& d) { return Buffer(d, 6)->Lock(0, 0, nullptr, 0); }},
        InvalidCase{"ResetToNothing",
                    [](Device& d) {
                        PresentParameters p;
                        // The parameters carry no back buffer size. No resource is alive here that
                        // could block the reset, so the parameters themselves are refused.
                        return d.Reset(p);
                    }}),
    [](const ::testing::TestParamInfo<InvalidCase>& info) { return std::string(info.param.name); });

// The block is held by the test and lives longer than the device, so it has to find out that the
// device is gone before it touches any state.
TEST_F(DeviceTest, StateBlockOutlivingItsDeviceIsRefused) {
    std::shared_ptr<StateBlock> block;
    {
        auto device = Make(4, 4);
        device->CreateStateBlock(block);
        // Works without a Capture before it, so a block already holds the states from its
        // creation.
        EXPECT_EQ(block->Apply(), kOk);
    }
    EXPECT_EQ(block->Capture(), kErrInvalidCall);
    EXPECT_EQ(block->Apply(), kErrInvalidCall);
}

// --- Null device, present, PNG -------------------------------------------------------

TEST_F(DeviceTest, NullDeviceAcceptsEverythingAndDrawsNothing) {
    auto device = Make(4, 4, true, PixelCentre::Integer, DeviceKind::Null);
    bool presented = false;
    device->SetPresentTarget([&](const uint8_t*, int, int, int, Format) { presented = true; });
    EXPECT_EQ(device->Clear(0, nullptr, clear::kTarget | clear::kZBuffer, 0xFFFFFFFFu, 1.0f, 0), kOk);
    DrawQuad(*device, 0, 0, 4, 4, 0, 0xFFFF0000u);
    EXPECT_EQ(device->Present(), kOk);
    // Even the clear to white left no trace: the pixel reads as zero.
    EXPECT_EQ(device->BackBuffer().ReadArgb(1, 1), 0u);
    // Present succeeds without calling the target, so a caller cannot count on one picture per
    // present.
    EXPECT_FALSE(presented);
}

TEST_F(DeviceTest, PresentHandsOverTheRowsAndPngDumpShowsThem) {
    auto device = Make(100, 3);
    device->Clear(0, nullptr, clear::kTarget, 0xFF204060u, 1.0f, 0);
    // Paints the left 50 columns orange by clearing through a viewport and leaves the right half
    // blue. Two different halves show whether columns, rows and channels arrive in the right
    // place.
    Viewport left;
    left.width = 50;
    left.height = 3;
    device->SetViewport(left);
    device->Clear(0, nullptr, clear::kTarget, 0xFFFF8000u, 1.0f, 0);

    std::vector<uint8_t> rows;
    int width = 0, height = 0, pitch = 0;
    Format format = Format::Unknown;
    device->SetPresentTarget([&](const uint8_t* data, int w, int h, int p, Format f) {
        // Copies the rows, padding included, so that the checks after the call do not use the
        // device's memory. The size is height times pitch, 3 * 512 bytes, not width times 4.
        rows.assign(data, data + static_cast<size_t>(h) * p);
        width = w;
        height = h;
        pitch = p;
        format = f;
    });
    ASSERT_EQ(device->Present(), kOk);
    EXPECT_EQ(width, 100);
    EXPECT_EQ(height, 3);
    // The pitch handed over is that of the back buffer: 400 bytes of pixels laid out 512 apart.
    EXPECT_EQ(pitch, 512);
    EXPECT_EQ(format, Format::A8R8G8B8);
    // B, G, R, A in memory.
    EXPECT_EQ(rows[2 * pitch + 0], 0x00);
    EXPECT_EQ(rows[2 * pitch + 1], 0x80);
    EXPECT_EQ(rows[2 * pitch + 2], 0xFF);
    // The last pixel of the last row, at byte 2 * 512 + 396. It shows the blue 0x60 of the right
    // half, so the rows were stepped by the right distance.
    EXPECT_EQ(rows[2 * pitch + 99 * 4 + 0], 0x60);

    TempDir folder("zorva-swd3d");
    const std::string png = folder.Join("frame.png");
    ASSERT_TRUE(device->SaveBackBufferPng(png));
    DecodedPicture picture;
    std::string error;
    ASSERT_TRUE(DecodePictureFile(png, {"PNG"}, 3, picture, error)) << error;
    ASSERT_EQ(picture.width, 100);
    ASSERT_EQ(picture.height, 3);
    // The decoded picture has three bytes per pixel and no padding, so pixel 10 of row 1 starts at
    // byte (100 + 10) * 3 = 330. Columns 10 and 90 lie clearly in the left and the right half.
    const uint8_t* first = &picture.pixels[(1 * 100 + 10) * 3];
    const uint8_t* last = &picture.pixels[(1 * 100 + 90) * 3];
    // Red comes first in the decoded picture, while the back buffer has blue first, so the dump
    // has to swap the two.
    EXPECT_EQ((std::vector<int>{first[0], first[1], first[2]}), (std::vector<int>{0xFF, 0x80, 0x00}));
    EXPECT_EQ((std::vector<int>{last[0], last[1], last[2]}), (std::vector<int>{0x20, 0x40, 0x60}));
}

// Clear takes ARGB colours and ReadArgb returns them whatever the back buffer format; just the
// bytes in memory differ. Pure red tells the orders apart, since with blue first the first byte
// would be 0.
TEST_F(DeviceTest, RgbaBackBufferKeepsRedFirst) {
    auto device = Make(2, 2, false, PixelCentre::Half, DeviceKind::Software, Format::A8B8G8R8);
    device->Clear(0, nullptr, clear::kTarget, 0xFFFF0000u, 1.0f, 0);
    EXPECT_EQ(device->BackBuffer().Data()[0], 0xFF);
    EXPECT_EQ(device->BackBuffer().ReadArgb(0, 0), 0xFFFF0000u);
}

}  // namespace
