// Screen-aligned textured rectangles: the rasterizer draws two triangles that
// make one row by row, and the picture must be the one the triangles drawn
// one at a time give, for blits scaled and 1:1, blended, clipped at the
// edges of the viewport, of odd sizes, mirrored, wrapped and depth-tested.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frontend/render/swd3d/Rasterizer.h"

using namespace ZORVA::swd3d;

namespace {

// Varied pixels, the same for every run.
class Pattern {
public:
    explicit Pattern(uint32_t seed) : state_(seed) {}
    uint32_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ ^ (state_ >> 13);
    }

private:
    uint32_t state_;
};

// Noise: a background against which a pixel covered by one path and not
// the other stands out.
void FillNoise(Surface& surface, uint32_t seed) {
    Pattern pattern(seed);
    for (int y = 0; y < surface.Height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(surface.Row(y));
        for (int x = 0; x < surface.Width(); ++x) row[x] = pattern.Next();
    }
}

// A picture: channels that change by a few dozen steps from texel to texel,
// with noise, and stretches of fully clear and fully opaque texels (which
// take shortcuts of their own) between partly clear ones.
void FillPicture(Surface& surface, uint32_t seed) {
    Pattern pattern(seed);
    const auto wave = [](int value) { return std::abs(value % 512 - 256); };
    for (int y = 0; y < surface.Height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(surface.Row(y));
        for (int x = 0; x < surface.Width(); ++x) {
            uint32_t value = 0;
            for (int c = 0; c < 3; ++c) {
                const int channel = std::min(255, wave(x * (9 + 4 * c) + y * (13 - 3 * c) + 90 * c +
                                                       static_cast<int>(pattern.Next() % 24)));
                value |= static_cast<uint32_t>(channel) << (8 * c);
            }
            const int alpha = std::max(0, std::min(255, wave(x * 6 + y * 4) * 2 - 128));
            row[x] = value | static_cast<uint32_t>(alpha) << 24;
        }
    }
}

enum class Mix { Replace, AlphaOver, Multiply, General };

struct RectCase {
    const char* name;
    int targetWidth, targetHeight;
    int textureWidth, textureHeight;
    float x, y, w, h;          // the rectangle in window pixels
    float u0, v0, u1, v1;      // texture coordinates at its top-left and bottom-right
    TextureFilter filter;
    TextureAddress address;
    Mix mix;
    PixelCentre centre;
    Format format;             // of the texture (and the target unless given)
    bool depth;
    Format target = Format::Unknown;
    bool depthBehind = false;  // the whole depth buffer farther than the rectangle (else half of it)
};

void PrintTo(const RectCase& c, std::ostream* out) { *out << c.name; }

struct Drawn {
    std::unique_ptr<Surface> color;
    std::unique_ptr<Surface> depth;
    size_t rectangles = 0;
};

class RectangleTest : public ::testing::TestWithParam<RectCase> {
protected:
    void SetUp() override {
        const RectCase& c = GetParam();
        texture_ = std::make_shared<Texture>(c.textureWidth, c.textureHeight, 1, 0, c.format, Pool::Managed);
        FillPicture(*texture_->Level(0), 7);
        state_ = DeviceState::Defaults(static_cast<uint32_t>(c.targetWidth), static_cast<uint32_t>(c.targetHeight),
                                       c.depth);
        state_.textures[0] = texture_;
        state_.samplers[0].magFilter = state_.samplers[0].minFilter = c.filter;
        state_.samplers[0].addressU = state_.samplers[0].addressV = c.address;
        state_.stages[0].colorOp = TextureOp::Modulate;
        state_.stages[0].alphaOp = TextureOp::Modulate;
        state_.render.cullMode = Cull::None;
        state_.render.alphaBlendEnable = c.mix != Mix::Replace;
        switch (c.mix) {
        case Mix::Replace:
            break;
        case Mix::AlphaOver:
            state_.render.srcBlend = Blend::SrcAlpha;
            state_.render.destBlend = Blend::InvSrcAlpha;
            break;
        case Mix::Multiply:
            state_.render.srcBlend = Blend::Zero;
            state_.render.destBlend = Blend::SrcColor;
            break;
        case Mix::General:
            state_.render.srcBlend = Blend::SrcColor;
            state_.render.destBlend = Blend::InvSrcAlpha;
            break;
        }
        state_.render.zEnable = c.depth;
        state_.render.zFunc = CmpFunc::LessEqual;
    }

    // The two triangles in one call (`together`) or one call each.
    Drawn Draw(bool together) const {
        const RectCase& c = GetParam();
        Drawn drawn;
        drawn.color = std::make_unique<Surface>(c.targetWidth, c.targetHeight,
                                                c.target == Format::Unknown ? c.format : c.target);
        FillNoise(*drawn.color, 11);
        if (c.depth) {
            // Half the depth buffer nearer than the rectangle, half farther.
            drawn.depth = std::make_unique<Surface>(c.targetWidth, c.targetHeight, Format::D24S8);
            for (int y = 0; y < c.targetHeight; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(drawn.depth->Row(y));
                for (int x = 0; x < c.targetWidth; ++x)
                    row[x] = DepthBits((x + y) % 2 == 0 && !c.depthBehind ? 0.25f : 0.75f) << 8 | (x & 0xFF);
            }
        }
        const float z = 0.5f;
        const RasterVertex quad[6] = {
            {c.x, c.y, z, 1, 0xFFFFFFFFu, c.u0, c.v0},
            {c.x + c.w, c.y, z, 1, 0xFFFFFFFFu, c.u1, c.v0},
            {c.x, c.y + c.h, z, 1, 0xFFFFFFFFu, c.u0, c.v1},
            {c.x + c.w, c.y, z, 1, 0xFFFFFFFFu, c.u1, c.v0},
            {c.x + c.w, c.y + c.h, z, 1, 0xFFFFFFFFu, c.u1, c.v1},
            {c.x, c.y + c.h, z, 1, 0xFFFFFFFFu, c.u0, c.v1},
        };
        const RasterTarget target{drawn.color.get(), drawn.depth.get()};
        if (together) {
            drawn.rectangles = DrawTriangles(state_, target, quad, 2, c.centre);
        } else {
            drawn.rectangles += DrawTriangles(state_, target, quad, 1, c.centre);
            drawn.rectangles += DrawTriangles(state_, target, quad + 3, 1, c.centre);
        }
        return drawn;
    }

    std::shared_ptr<Texture> texture_;
    DeviceState state_;
};

TEST_P(RectangleTest, DrawsWhatTheTwoTrianglesDraw) {
    const RectCase& c = GetParam();
    const Drawn rectangle = Draw(true);
    const Drawn triangles = Draw(false);
    EXPECT_EQ(rectangle.rectangles, 1u) << "the pair was not drawn as a rectangle";
    EXPECT_EQ(triangles.rectangles, 0u);

    // Each channel within 3: the triangles find their texel position in
    // single precision and can land 1/256 texel short of a texel centre (a
    // weight of 255 on the neighbour, rounded down, then blended) where the
    // rectangle lands on it (PixelForPixelIsTheTexture below). A pixel
    // covered by one path and not the other shows as a far larger
    // difference against the noise behind.
    int differing = 0;
    char first[128] = "";
    for (int y = 0; y < c.targetHeight; ++y) {
        for (int x = 0; x < c.targetWidth; ++x) {
            const uint32_t a = rectangle.color->ReadArgb(x, y);
            const uint32_t b = triangles.color->ReadArgb(x, y);
            bool near = true;
            for (int shift = 0; shift < 32; shift += 8) {
                const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
                if (d > 3 || d < -3) near = false;
            }
            if (near) continue;
            if (differing++ == 0)
                std::snprintf(first, sizeof first, "first at %d,%d: 0x%08X against 0x%08X", x, y, a, b);
        }
    }
    EXPECT_EQ(differing, 0) << first;
    if (c.depth) {
        for (int y = 0; y < c.targetHeight; ++y)
            ASSERT_EQ(0, std::memcmp(rectangle.depth->Row(y), triangles.depth->Row(y),
                                     static_cast<size_t>(c.targetWidth) * 4))
                << "depth row " << y;
    }
}

constexpr auto kLinear = TextureFilter::Linear;
constexpr auto kPoint = TextureFilter::Point;
constexpr auto kClamp = TextureAddress::Clamp;
constexpr auto kWrap = TextureAddress::Wrap;
constexpr auto kMirror = TextureAddress::Mirror;
constexpr auto kInteger = PixelCentre::Integer;
constexpr auto kHalf = PixelCentre::Half;
constexpr auto kArgb = Format::A8R8G8B8;
constexpr auto kAbgr = Format::A8B8G8R8;

INSTANTIATE_TEST_SUITE_P(
    Blits, RectangleTest,
    ::testing::Values(
        // A video frame scaled three times over the window, as the video surface draws it.
        RectCase{"VideoScaledThreeTimes", 192, 108, 64, 36, 0, 0, 192, 108, 0, 0, 1, 1, kLinear, kClamp, Mix::Replace,
                 kInteger, kArgb, false},
        // The movie frame pixel for pixel, half a pixel back, blended over the video.
        RectCase{"OneToOneBlended", 80, 60, 50, 30, 9.5f, 4.5f, 50, 30, 0, 0, 1, 1, kLinear, kClamp,
                 Mix::AlphaOver, kInteger, kArgb, false},
        // A part of the movie frame (texture coordinates inside it), channels in R, G, B, A order.
        RectCase{"PartOfTheFrame", 64, 48, 50, 30, 6.5f, 2.5f, 22, 16, 7.0f / 50, 3.0f / 30, 29.0f / 50, 19.0f / 30,
                 kLinear, kClamp, Mix::AlphaOver, kInteger, kAbgr, false},
        // The kit's frame (R, G, B, A texels) over the back buffer (B, G, R, A).
        RectCase{"FrameOverTheBackBuffer", 64, 48, 50, 30, 6.5f, 2.5f, 50, 30, 0, 0, 1, 1, kLinear, kClamp,
                 Mix::AlphaOver, kInteger, kAbgr, false, kArgb},
        // Pixel for pixel, copied, and copied from the middle of the texture.
        RectCase{"OneToOneCopied", 80, 60, 50, 30, 9.5f, 4.5f, 50, 30, 0, 0, 1, 1, kLinear, kClamp, Mix::Replace,
                 kInteger, kArgb, false},
        RectCase{"OneToOneFromInside", 64, 48, 50, 30, 6.5f, 2.5f, 22, 16, 7.0f / 50, 3.0f / 30, 29.0f / 50,
                 19.0f / 30, kPoint, kClamp, Mix::AlphaOver, kInteger, kArgb, false},
        RectCase{"ClippedAtEveryEdge", 64, 48, 40, 30, -7.3f, -5.6f, 80, 61, 0, 0, 1, 1, kLinear, kClamp,
                 Mix::AlphaOver, kInteger, kArgb, false},
        RectCase{"OddSizesHalfCentre", 71, 37, 37, 23, 3.25f, 2.75f, 61, 29, 0, 0, 1, 1, kLinear, kClamp,
                 Mix::Replace, kHalf, kArgb, false},
        RectCase{"Minified", 40, 30, 64, 48, 1, 2, 21, 17, 0, 0, 1, 1, kLinear, kClamp, Mix::AlphaOver, kInteger,
                 kArgb, false},
        RectCase{"PointScaled", 48, 36, 13, 7, 2.4f, 1.6f, 40, 30, 0, 0, 1, 1, kPoint, kClamp, Mix::Replace,
                 kInteger, kArgb, false},
        RectCase{"MirroredAndMultiplied", 48, 36, 16, 12, 4, 3, 33, 27, 1, 1, 0, 0, kLinear, kClamp, Mix::Multiply,
                 kHalf, kArgb, false},
        RectCase{"WrappedBeyondOne", 48, 36, 9, 5, 0, 0, 47, 35, -0.3f, 0.2f, 2.5f, 3.1f, kPoint, kWrap,
                 Mix::General, kInteger, kArgb, false},
        RectCase{"MirrorAddressing", 48, 36, 9, 5, 1, 1, 45, 33, -1.2f, -0.4f, 1.7f, 2.3f, kLinear, kMirror,
                 Mix::AlphaOver, kHalf, kAbgr, false},
        RectCase{"DepthTested", 40, 30, 20, 15, 2, 3, 33, 21, 0, 0, 1, 1, kLinear, kClamp, Mix::AlphaOver, kInteger,
                 kArgb, true},
        // Over a depth buffer that lets every pixel pass (the video over a cleared buffer).
        RectCase{"VideoOverAClearedDepthBuffer", 192, 108, 64, 36, 0, 0, 192, 108, 0, 0, 1, 1, kLinear, kClamp,
                 Mix::Replace, kInteger, kArgb, true, Format::Unknown, true},
        RectCase{"BlendedOverAClearedDepthBuffer", 40, 30, 20, 15, 2, 3, 33, 21, 0, 0, 1, 1, kLinear, kClamp,
                 Mix::AlphaOver, kInteger, kAbgr, true, Format::Unknown, true},
        RectCase{"RowsHalfBehind", 40, 30, 20, 15, 2, 3, 33, 21, 0, 0, 1, 1, kLinear, kClamp, Mix::Replace, kInteger,
                 kArgb, true},
        // The video frame and the movie frame into a back buffer in R, G, B, A order (the Direct3D 10 and 11
        // devices), from texels in either order, and texels without alpha.
        RectCase{"VideoIntoAnRgbaTarget", 192, 108, 64, 36, 0, 0, 192, 108, 0, 0, 1, 1, kLinear, kClamp, Mix::Replace,
                 kInteger, kAbgr, false},
        RectCase{"BgraVideoIntoAnRgbaTarget", 71, 37, 23, 13, 1.5f, 0.5f, 69, 35, 0, 0, 1, 1, kLinear, kClamp,
                 Mix::Replace, kHalf, kArgb, false, kAbgr},
        RectCase{"FrameOverAnRgbaBackBuffer", 64, 48, 50, 30, 6.5f, 2.5f, 50, 30, 0, 0, 1, 1, kLinear, kClamp,
                 Mix::AlphaOver, kInteger, kArgb, false, kAbgr},
        RectCase{"OpaqueTexelsCopied", 48, 36, 13, 7, 2.4f, 1.6f, 41, 30, 0, 0, 1, 1, kPoint, kClamp, Mix::Replace,
                 kInteger, Format::X8R8G8B8, false, kArgb},
        RectCase{"OpaqueTexelsOverAnRgbaTarget", 48, 36, 13, 7, 2.4f, 1.6f, 41, 30, 0, 0, 1, 1, kLinear, kClamp,
                 Mix::AlphaOver, kInteger, Format::X8R8G8B8, false, kAbgr}),
    [](const ::testing::TestParamInfo<RectCase>& info) { return std::string(info.param.name); });

// The movie frame drawn pixel for pixel, half a pixel back as the Direct3D 9
// renderers place it: every pixel is its texel, unfiltered.
TEST(RectangleSampling, PixelForPixelIsTheTexture) {
    auto texture = std::make_shared<Texture>(50, 30, 1, 0, Format::A8R8G8B8, Pool::Managed);
    FillNoise(*texture->Level(0), 5);
    DeviceState state = DeviceState::Defaults(64, 40, false);
    state.textures[0] = texture;
    state.samplers[0].magFilter = state.samplers[0].minFilter = TextureFilter::Linear;
    state.samplers[0].addressU = state.samplers[0].addressV = TextureAddress::Clamp;
    state.stages[0].colorOp = TextureOp::Modulate;
    state.stages[0].alphaOp = TextureOp::Modulate;
    Surface color(64, 40, Format::A8R8G8B8);
    const RasterTarget target{&color, nullptr};
    const float x = 6.5f, y = 3.5f, w = 50, h = 30;
    const RasterVertex quad[6] = {{x, y, 0, 1, 0xFFFFFFFFu, 0, 0},         {x + w, y, 0, 1, 0xFFFFFFFFu, 1, 0},
                                  {x, y + h, 0, 1, 0xFFFFFFFFu, 0, 1},     {x + w, y, 0, 1, 0xFFFFFFFFu, 1, 0},
                                  {x + w, y + h, 0, 1, 0xFFFFFFFFu, 1, 1}, {x, y + h, 0, 1, 0xFFFFFFFFu, 0, 1}};
    ASSERT_EQ(DrawTriangles(state, target, quad, 2, PixelCentre::Integer), 1u);
    int wrong = 0;
    for (int ty = 0; ty < 30; ++ty)
        for (int tx = 0; tx < 50; ++tx)
            if (color.ReadArgb(7 + tx, 4 + ty) != texture->Level(0)->ReadArgb(tx, ty)) ++wrong;
    EXPECT_EQ(wrong, 0);
}

// What is not a screen-aligned rectangle keeps the general path.
TEST(RectangleShapes, OtherPairsAreDrawnAsTriangles) {
    auto texture = std::make_shared<Texture>(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed);
    FillPicture(*texture->Level(0), 3);
    DeviceState state = DeviceState::Defaults(16, 16, false);
    state.textures[0] = texture;
    state.stages[0].colorOp = TextureOp::Modulate;
    state.stages[0].alphaOp = TextureOp::Modulate;
    state.render.cullMode = Cull::None;
    Surface color(16, 16, Format::A8R8G8B8);
    const RasterTarget target{&color, nullptr};
    const auto quad = [](float u1, float v1, float rhw, uint32_t diffuse, float shift) {
        return std::array<RasterVertex, 6>{{{1, 1, 0, 1, diffuse, 0, 0},
                                            {13, 1, 0, 1, diffuse, u1, 0},
                                            {1 + shift, 13, 0, 1, diffuse, 0, v1},
                                            {13, 1, 0, 1, diffuse, u1, 0},
                                            {13 + shift, 13, 0, rhw, diffuse, 1, 1},
                                            {1 + shift, 13, 0, 1, diffuse, 0, v1}}};
    };
    EXPECT_EQ(DrawTriangles(state, target, quad(1, 1, 1, 0xFFFFFFFFu, 0).data(), 2, PixelCentre::Integer), 1u);
    // Sheared, in perspective, rotated texture coordinates, tinted.
    EXPECT_EQ(DrawTriangles(state, target, quad(1, 1, 1, 0xFFFFFFFFu, 2).data(), 2, PixelCentre::Integer), 0u);
    EXPECT_EQ(DrawTriangles(state, target, quad(1, 1, 0.5f, 0xFFFFFFFFu, 0).data(), 2, PixelCentre::Integer), 0u);
    EXPECT_EQ(DrawTriangles(state, target, quad(0, 1, 1, 0xFFFFFFFFu, 0).data(), 2, PixelCentre::Integer), 0u);
    EXPECT_EQ(DrawTriangles(state, target, quad(1, 1, 1, 0x80FFFFFFu, 0).data(), 2, PixelCentre::Integer), 0u);
    // The same triangle twice covers half the rectangle.
    auto twice = quad(1, 1, 1, 0xFFFFFFFFu, 0);
    std::copy(twice.begin(), twice.begin() + 3, twice.begin() + 3);
    EXPECT_EQ(DrawTriangles(state, target, twice.data(), 2, PixelCentre::Integer), 0u);
}

}  // namespace
