/*
 * Draws lists of screen-space triangles on the CPU into a 32-bit colour surface, with texture
 * stages, blending and an optional 24-bit depth test. One painter is built per call; it fixes the
 * clip rectangle, pixel formats and bound textures, then takes the triangles in order. Each pair
 * of neighbours is first offered to a row-copying rectangle path, and when that declines, the
 * first of the two goes through the general route: snap to sub-pixels, set up attribute planes,
 * solve three edges per row, fill a span. The span routines read what the triangle setup left in
 * the painter's members, so setup must come before them. The specialised paths handle common stage
 * and blend settings, and the general span handles the rest.
 */
#include "frontend/render/swd3d/Rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ZORVA {
namespace swd3d {

namespace {

// 8 bits of sub-pixel precision: vertex positions are snapped to 1/256 of a
// pixel, so coverage is decided with exact integers and two triangles that
// share an edge never both (or neither) cover a pixel on it.
constexpr int kSubBits = 8;
// Sub-pixel units per pixel, 256. An x of 10.5 becomes 2688 in the integer coordinates used for
// coverage.
constexpr int64_t kSub = 1 << kSubBits;
// Positions beyond this many pixels from the origin are held there (keeps
// the edge products inside 64 bits).
constexpr float kPositionLimit = 16384.0f;

// Its own inverse, so the same call serves for reading and for writing a surface in the other
// channel order: 0x11223344 becomes 0x11443322 and back. Alpha and green stay in place.
inline uint32_t SwapRedBlue(uint32_t v) {
    return (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
}

// a * b / 255, rounded, for 0..255.
inline uint32_t Mul8(uint32_t a, uint32_t b) {
    // Adding 128 rounds to nearest, and folding the high byte back in turns a division by 256 into
    // one by 255. For 255 * 255, t is 65153, t >> 8 is 254, and 65407 >> 8 gives 255, so white
    // times white stays white.
    const uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

// Multiplies two pixels channel by channel with the arithmetic of Mul8. Both pixels must be in the
// same channel order, since each byte meets the byte in the same place.
inline uint32_t Modulate(uint32_t a, uint32_t b) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i wa = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(a)), zero);
    const __m128i wb = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(b)), zero);
    // The largest sum reached here and in the next step is 65407, which still fits an unsigned
    // 16-bit lane. That is why the wrapping adds lose nothing and the shifts must be the logical
    // ones.
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(wa, wb), _mm_set1_epi16(128));
    const __m128i product = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(product, zero)));
#else
    return (Mul8(a >> 24, b >> 24) << 24) | (Mul8((a >> 16) & 0xFF, (b >> 16) & 0xFF) << 16) |
           (Mul8((a >> 8) & 0xFF, (b >> 8) & 0xFF) << 8) | Mul8(a & 0xFF, b & 0xFF);
#endif
}

// a + (b - a) * f / 256 on all four channels at once, f in 0..256.
inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t f) {
    // The weights add up to 256, so f = 0 returns a exactly and f = 256 returns b exactly.
    const uint32_t g = 256 - f;
    // Two channels travel in one word with eight free bits above each. A channel's weighted sum is
    // at most 255 * 256 = 65280, so it cannot carry into its neighbour, and the mask drops the
    // fraction bits that the shift moves down.
    const uint32_t rb = ((((a & 0x00FF00FFu) * g) + ((b & 0x00FF00FFu) * f)) >> 8) & 0x00FF00FFu;
    const uint32_t ag = (((((a >> 8) & 0x00FF00FFu) * g) + (((b >> 8) & 0x00FF00FFu) * f)) >> 8) & 0x00FF00FFu;
    return rb | (ag << 8);
}

// Bilinear mix of four texels: first between the rows by fy, then between
// the columns by fx (both 0..256), as Lerp does.
inline uint32_t Bilinear(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t fx, uint32_t fy) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // The left column's texel fills the low four lanes and the right column's the high four, so
    // one pair of multiplications mixes the rows of both columns.
    const __m128i top = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, static_cast<int>(t10), static_cast<int>(t00)), zero);
    const __m128i bottom =
        _mm_unpacklo_epi8(_mm_set_epi32(0, 0, static_cast<int>(t11), static_cast<int>(t01)), zero);
    // The weights sum to 256, so a lane never exceeds 65280 and unsigned 16 bits hold it. The
    // fraction is dropped after this step, so the order of the two mixes is part of the result:
    // the rectangle path also mixes rows first in order to match it.
    const __m128i column = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16(static_cast<short>(256 - fy))),
                      _mm_mullo_epi16(bottom, _mm_set1_epi16(static_cast<short>(fy)))),
        8);
    // Brings the right column's four channels down beside the left column's, ready for the mix by
    // fx.
    const __m128i right = _mm_srli_si128(column, 8);
    const __m128i mixed = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(column, _mm_set1_epi16(static_cast<short>(256 - fx))),
                      _mm_mullo_epi16(right, _mm_set1_epi16(static_cast<short>(fx)))),
        8);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(mixed, zero)));
#else
    return Lerp(Lerp(t00, t01, fy), Lerp(t10, t11, fy), fx);
#endif
}

// The cast truncates towards zero, so negative fractions need one step down: -0.25 casts to 0 and
// becomes -1. The value must fit an int.
inline int FloorToInt(float value) {
    const int i = static_cast<int>(value);
    return value < static_cast<float>(i) ? i - 1 : i;
}

// Integer division truncates towards zero, so a quotient with a remainder and operands of
// differing sign is lowered by one: -5 / 2 gives -2, then -3. It accepts a negative divisor, which
// the edge solving in Draw relies on; d must not be zero.
inline int64_t FloorDiv(int64_t n, int64_t d) {
    int64_t q = n / d;
    if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
    return q;
}

// The ceiling is the negated floor of the negated quotient: for 5 / 2, the floor of -2.5 is -3,
// giving 3.
inline int64_t CeilDiv(int64_t n, int64_t d) { return -FloorDiv(-n, d); }

// Brings a texel index that lies outside the texture back into 0..size-1 according to the address
// mode; an index already inside returns at once. size must be positive, as it is used as a
// divisor.
inline int Address(int i, int size, TextureAddress mode) {
    if (i >= 0 && i < size) return i;
    switch (mode) {
    case TextureAddress::Wrap: {
        // The remainder takes the sign of i, hence the correction: with size 4, index -1 leaves -1
        // and becomes 3, the last texel.
        const int m = i % size;
        return m < 0 ? m + size : m;
    }
    case TextureAddress::Mirror: {
        // The pattern repeats after twice the size, the second half running backwards. With size
        // 4, index 4 maps to 3, index 5 to 2, and index -1 becomes 7 and then 0, so edge texels
        // appear twice in a row.
        int m = i % (2 * size);
        if (m < 0) m += 2 * size;
        return m < size ? m : 2 * size - 1 - m;
    }
    // Any remaining mode holds the nearest edge texel.
    default:
        return i < 0 ? 0 : size - 1;
    }
}

// One texture stage's texture with its sampler state, ready to sample.
struct TextureUnit {
    // Borrowed from the texture's surface, not owned: the texture must stay alive and its pixels
    // must stay where they are while the unit is in use.
    const uint8_t* base = nullptr;
    // Distance between rows in bytes, not texels, so it is applied to the byte pointer before any
    // cast.
    int pitch = 0;
    int width = 1;
    int height = 1;
    // Texels have red and blue exchanged relative to the A, R, G, B words used in the
    // calculations; Finish puts them right.
    bool swap = false;
    // The format carries no alpha, so whatever its top byte holds is replaced by 255 in Finish.
    bool opaque = false;
    TextureAddress addressU = TextureAddress::Clamp;
    TextureAddress addressV = TextureAddress::Clamp;
    TextureFilter magFilter = TextureFilter::Point;
    TextureFilter minFilter = TextureFilter::Point;

    // Returns false for a null texture and leaves base null, so a caller must not sample a unit
    // whose Bind failed. Only level 0 is bound, so a minified texture changes filter but not
    // level. Texels are read as four bytes each in every format.
    bool Bind(const Texture* texture, const SamplerState& sampler) {
        if (texture == nullptr) return false;
        const Surface* level = texture->Level(0);
        base = level->Data();
        pitch = level->Pitch();
        width = level->Width();
        height = level->Height();
        swap = level->GetFormat() == Format::A8B8G8R8;
        opaque = level->GetFormat() == Format::X8R8G8B8;
        addressU = sampler.addressU;
        addressV = sampler.addressV;
        magFilter = sampler.magFilter;
        minFilter = sampler.minFilter;
        return true;
    }

    inline uint32_t Texel(int x, int y) const {
        uint32_t value;
        // Copying the bytes makes no demand on the alignment of the row. x and y must already have
        // passed through Address, as nothing is checked here.
        std::memcpy(&value, base + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * 4, 4);
        return value;
    }

    // Applied once to the filtered result instead of to each texel. That is equivalent because the
    // mixes treat all four channels alike, so exchanging two of them can wait until the end.
    inline uint32_t Finish(uint32_t value) const {
        if (swap) value = SwapRedBlue(value);
        if (opaque) value |= 0xFF000000u;
        return value;
    }

    // Samples at one texture coordinate, where 0..1 spans the whole texture. The result is in A,
    // R, G, B order. The caller decides whether the texture is minified, as a single coordinate
    // does not tell.
    inline uint32_t Sample(float u, float v, bool minifying) const {
        // The order of the arguments matters: a NaN fails the comparison inside std::min, which
        // then returns 65536, so no NaN reaches the scaling below.
        u = std::max(-65536.0f, std::min(65536.0f, u));
        v = std::max(-65536.0f, std::min(65536.0f, v));
        const TextureFilter filter = minifying ? minFilter : magFilter;
        // Every filter other than Linear is sampled as a point.
        if (filter != TextureFilter::Linear) {
            const int x = Address(FloorToInt(u * width), width, addressU);
            const int y = Address(FloorToInt(v * height), height, addressV);
            return Finish(Texel(x, y));
        }
        // Texel centres lie at (i + 0.5) / size.
        const int tu = FloorToInt(u * static_cast<float>(width * 256) - 128.0f);
        const int tv = FloorToInt(v * static_cast<float>(height * 256) - 128.0f);
        // Shift and mask split a negative position correctly too: -128 gives texel -1 with weight
        // 128, not texel 0 with a negative weight.
        const int x0 = tu >> 8;
        const int y0 = tv >> 8;
        const uint32_t fx = static_cast<uint32_t>(tu & 255);
        const uint32_t fy = static_cast<uint32_t>(tv & 255);
        // Both neighbours are addressed on their own, so with Wrap the last column is mixed with
        // the first, and with Clamp an outside neighbour repeats the edge.
        const int xa = Address(x0, width, addressU);
        const int xb = Address(x0 + 1, width, addressU);
        const int ya = Address(y0, height, addressV);
        const int yb = Address(y0 + 1, height, addressV);
        const uint32_t top = Lerp(Texel(xa, ya), Texel(xb, ya), fx);
        const uint32_t bottom = Lerp(Texel(xa, yb), Texel(xb, yb), fx);
        return Finish(Lerp(top, bottom, fy));
    }
};

// Picks a stage input. Any argument other than Texture or Diffuse yields the result of the stage
// before it.
inline uint32_t Argument(TextureArg arg, uint32_t texel, uint32_t diffuse, uint32_t current) {
    switch (arg) {
    case TextureArg::Texture:
        return texel;
    case TextureArg::Diffuse:
        return diffuse;
    default:
        return current;
    }
}

// Every operation without a case of its own acts as SelectArg1.
inline uint32_t Operate(TextureOp op, uint32_t a1, uint32_t a2) {
    switch (op) {
    case TextureOp::SelectArg2:
        return a2;
    case TextureOp::Modulate:
        return Modulate(a1, a2);
    default:
        return a1;
    }
}

// Gives the blend factor for one channel as 0..255. src and dst are that channel's own values, so
// in the alpha channel the colour factors amount to the alpha ones.
inline uint32_t Factor(Blend blend, uint32_t src, uint32_t dst, uint32_t srcAlpha, uint32_t dstAlpha) {
    switch (blend) {
    case Blend::Zero:
        return 0;
    case Blend::One:
        return 255;
    case Blend::SrcColor:
        return src;
    case Blend::InvSrcColor:
        return 255 - src;
    case Blend::SrcAlpha:
        return srcAlpha;
    case Blend::InvSrcAlpha:
        return 255 - srcAlpha;
    case Blend::DestAlpha:
        return dstAlpha;
    case Blend::InvDestAlpha:
        return 255 - dstAlpha;
    case Blend::DestColor:
        return dst;
    case Blend::InvDestColor:
        return 255 - dst;
    }
    return 0;
}

// The reference blend for arbitrary factor pairs, with the same formula for colour and alpha. Both
// pixels must be in the same channel order with alpha in the top byte; callers exchange red and
// blue of the target beforehand where needed.
inline uint32_t BlendPixels(Blend srcBlend, Blend destBlend, uint32_t src, uint32_t dst) {
    const uint32_t sa = src >> 24;
    const uint32_t da = dst >> 24;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t s = (src >> shift) & 0xFF;
        const uint32_t d = (dst >> shift) & 0xFF;
        const uint32_t value =
            Mul8(s, Factor(srcBlend, s, d, sa, da)) + Mul8(d, Factor(destBlend, s, d, sa, da));
        // Each product is at most 255 but their sum is not: One with One on 200 and 100 gives 300.
        // Without the limit the excess would spill into the next channel.
        out |= std::min<uint32_t>(value, 255) << shift;
    }
    return out;
}

// Both depths are 24-bit values; callers shift the stored word right by 8 before passing it.
inline bool DepthPasses(CmpFunc func, uint32_t incoming, uint32_t stored) {
    switch (func) {
    case CmpFunc::Never:
        return false;
    case CmpFunc::Less:
        return incoming < stored;
    case CmpFunc::Equal:
        return incoming == stored;
    case CmpFunc::LessEqual:
        return incoming <= stored;
    case CmpFunc::Greater:
        return incoming > stored;
    case CmpFunc::NotEqual:
        return incoming != stored;
    case CmpFunc::GreaterEqual:
        return incoming >= stored;
    case CmpFunc::Always:
        return true;
    }
    return true;
}

// Whether every one of `count` stored depths lets `incoming` pass, the
// comparison chosen once for the whole row.
template <typename Compare>
bool AllPass(const uint32_t* depth, int count, Compare passes) {
    // Goes through the whole row without leaving early, so the loop has no branch that depends on
    // the data. An empty row passes.
    bool all = true;
    for (int i = 0; i < count; ++i) all &= passes(depth[i] >> 8);
    return all;
}

// True means that every pixel of the row passes. False only means that this is not established:
// Never, Equal and NotEqual land there unexamined, and the caller then has to test pixel by pixel.
bool RowPassesDepth(CmpFunc func, uint32_t incoming, const uint32_t* depth, int count) {
    switch (func) {
    case CmpFunc::Less:
        return AllPass(depth, count, [incoming](uint32_t stored) { return incoming < stored; });
    case CmpFunc::LessEqual:
        return AllPass(depth, count, [incoming](uint32_t stored) { return incoming <= stored; });
    case CmpFunc::Greater:
        return AllPass(depth, count, [incoming](uint32_t stored) { return incoming > stored; });
    case CmpFunc::GreaterEqual:
        return AllPass(depth, count, [incoming](uint32_t stored) { return incoming >= stored; });
    case CmpFunc::Always:
        return true;
    default:
        return false;
    }
}

// Classes of blend state that have their own inner loops. General covers the other factor pairs
// through BlendPixels, which would also serve for the named ones but looks up factors per channel.
enum class BlendKind { Replace, Multiply, AlphaOver, General };

BlendKind KindOf(const RenderStates& rs) {
    // One and Zero write the source unchanged, which is the same as no blending, so the target
    // need not be read.
    if (!rs.alphaBlendEnable || (rs.srcBlend == Blend::One && rs.destBlend == Blend::Zero)) return BlendKind::Replace;
    // Both factor pairs describe the same product of source and target, once as target times
    // source colour and once as source times target colour.
    if ((rs.srcBlend == Blend::Zero && rs.destBlend == Blend::SrcColor) ||
        (rs.srcBlend == Blend::DestColor && rs.destBlend == Blend::Zero))
        return BlendKind::Multiply;
    if (rs.srcBlend == Blend::SrcAlpha && rs.destBlend == Blend::InvSrcAlpha) return BlendKind::AlphaOver;
    return BlendKind::General;
}

// Whether a stage's result is the texel itself, colour and alpha.
bool TakesTexel(TextureOp op, TextureArg arg1, TextureArg arg2, bool whiteDiffuse) {
    // The second operand must leave the texel unchanged. White does, since Mul8(t, 255) is t.
    // Current counts as diffuse only because both callers ask about stage 0, where no earlier
    // stage has altered it; the test would not hold for a later stage.
    const auto other = [&](TextureArg arg) {
        return arg == TextureArg::Texture || ((arg == TextureArg::Diffuse || arg == TextureArg::Current) && whiteDiffuse);
    };
    switch (op) {
    case TextureOp::SelectArg1:
        return arg1 == TextureArg::Texture;
    case TextureOp::SelectArg2:
        return arg2 == TextureArg::Texture;
    case TextureOp::Modulate:
        return (arg1 == TextureArg::Texture && other(arg2)) || (arg2 == TextureArg::Texture && other(arg1));
    // This includes a disabled alpha operation. The alpha then comes from the diffuse colour
    // instead of the texel, so such a draw has to take the general span.
    default:
        return false;
    }
}

// A linear function of the sample point's window position.
struct Plane {
    float at0 = 0;  // value at (x0, y0)
    float dx = 0;
    float dy = 0;
};

// Geometry shared by all attribute planes of one triangle: vertex 0 and the two edge vectors
// leaving it, in pixels. Make solves for the slopes that reach a1 and a2 at the other two
// vertices. With vertices (0,0), (4,0), (0,4) and values 0, 8, 4, the determinant is 16, dx is 32
// / 16 = 2 and dy is 16 / 16 = 1. The determinant must not be zero; Draw returns earlier for an
// empty triangle.
struct Setup {
    float x0, y0, x10, y10, x20, y20, inverseDet;

    Plane Make(float a0, float a1, float a2) const {
        Plane plane;
        plane.at0 = a0;
        const float d1 = a1 - a0;
        const float d2 = a2 - a0;
        plane.dx = (d1 * y20 - d2 * y10) * inverseDet;
        plane.dy = (d2 * x10 - d1 * x20) * inverseDet;
        return plane;
    }
};

// Takes out one channel as 0..255; shift 24 selects alpha and 0 blue.
inline float Channel(uint32_t argb, int shift) { return static_cast<float>((argb >> shift) & 0xFF); }

// Paints the triangles of one call. What is equal for all of them is fixed in the constructor; the
// per-triangle members are overwritten by each Draw. State and target are held by reference and
// must outlive the painter, and the scratch vectors are members so that their storage is reused
// from row to row and rectangle to rectangle.
class TrianglePainter {
public:
    // target.color must not be null, which DrawTriangles checks first. centre_ is the offset of a
    // pixel's sample point from its integer position, 0.5 or 0.
    TrianglePainter(const DeviceState& state, const RasterTarget& target, PixelCentre centre)
        : state_(state), target_(target), centre_(centre == PixelCentre::Half ? 0.5f : 0.0f) {
        const Viewport& vp = state.viewport;
        clipLeft_ = static_cast<int>(vp.x);
        clipTop_ = static_cast<int>(vp.y);
        // Right and bottom are inclusive and limited to the surface. The addition is done in 64
        // bits so that a large viewport cannot wrap. A viewport at x 100 and 640 wide on a
        // 640-wide target gives min(740, 640) - 1 = 639; an empty one ends before it starts and
        // draws nothing.
        clipRight_ = std::min<int64_t>(static_cast<int64_t>(vp.x) + vp.width, target.color->Width()) - 1;
        clipBottom_ = std::min<int64_t>(static_cast<int64_t>(vp.y) + vp.height, target.color->Height()) - 1;
        swapOut_ = target.color->GetFormat() == Format::A8B8G8R8;
        // Needed here and not just in Draw, because DrawRectangle reads it and may be the first to
        // run.
        blendKind_ = KindOf(state.render);
        depthTest_ = state.render.zEnable && target.depth != nullptr;
        // The first disabled stage ends the chain, whatever follows it. An active stage without a
        // texture still counts; its hasTexture_ stays false.
        for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
            if (state.stages[i].colorOp == TextureOp::Disable) break;
            hasTexture_[i] = units_[i].Bind(state.textures[i].get(), state.samplers[i]);
            activeStages_ = i + 1;
        }
    }

    // Two triangles that together make an axis-aligned rectangle, with flat
    // depth, w and colour and texture coordinates that follow x and y alone
    // (a picture or video frame blitted, scaled or not), showing one texture
    // as it is: drawn row by row from tables of texel columns made once.
    // Covers the pixels the two triangles would and samples the same texels
    // with the same weights; false (nothing drawn) for anything else.
    bool DrawRectangle(const RasterVertex* t) {
        // Snapped with the same rounding and limit as in Draw, so that both routes decide coverage
        // from the same integers.
        int64_t X[6], Y[6];
        for (int i = 0; i < 6; ++i) {
            if (!std::isfinite(t[i].x) || !std::isfinite(t[i].y)) return false;
            X[i] = std::llround(std::max(-kPositionLimit, std::min(kPositionLimit, t[i].x)) * kSub);
            Y[i] = std::llround(std::max(-kPositionLimit, std::min(kPositionLimit, t[i].y)) * kSub);
        }
        const int64_t minX = *std::min_element(X, X + 6), maxX = *std::max_element(X, X + 6);
        const int64_t minY = *std::min_element(Y, Y + 6), maxY = *std::max_element(Y, Y + 6);
        // A rectangle without area is left to Draw, which drops its triangles. This also keeps the
        // divisions by width and height below from dividing by zero.
        if (minX == maxX || minY == maxY) return false;
        // Corners: bit 0 right, bit 1 bottom. Each triangle takes three
        // corners, and the two miss opposite ones, so they share the diagonal
        // and tile the rectangle once.
        const RasterVertex* corner[4] = {nullptr, nullptr, nullptr, nullptr};
        // The one corner that each triangle does not touch.
        int missing[2];
        for (int tri = 0; tri < 2; ++tri) {
            int seen = 0;
            for (int k = 0; k < 3; ++k) {
                const int i = 3 * tri + k;
                // After snapping, each vertex has to sit on a corner of the common bounding box;
                // anything slanted or with a vertex in between is declined.
                if ((X[i] != minX && X[i] != maxX) || (Y[i] != minY && Y[i] != maxY)) return false;
                // The bottom left corner, for example, has x at the minimum and y at the maximum
                // and gets index 2.
                const int c = (X[i] == maxX ? 1 : 0) | (Y[i] == maxY ? 2 : 0);
                // The same corner twice within one triangle means that it has no area.
                if (seen & (1 << c)) return false;
                seen |= 1 << c;
                const RasterVertex& v = t[i];
                // The first triangle to reach a corner supplies its attributes. On the shared
                // diagonal the second must agree exactly, otherwise the pair is not one continuous
                // picture.
                if (corner[c] == nullptr) {
                    corner[c] = &v;
                } else if (corner[c]->u != v.u || corner[c]->v != v.v || corner[c]->z != v.z ||
                           corner[c]->rhw != v.rhw || corner[c]->diffuse != v.diffuse) {
                    return false;
                }
            }
            // Three distinct corners are marked by now, so one bit remains: corners 0, 1 and 2
            // give 7 and leave 8.
            missing[tri] = (~seen) & 15;
            // Both triangles must survive culling.
            const int64_t area = (X[3 * tri + 1] - X[3 * tri]) * (Y[3 * tri + 2] - Y[3 * tri]) -
                                 (Y[3 * tri + 1] - Y[3 * tri]) * (X[3 * tri + 2] - X[3 * tri]);
            // If either one is culled the pair is declined, and Draw then judges each triangle by
            // itself.
            const Cull cull = state_.render.cullMode;
            if ((cull == Cull::CounterClockwise && area < 0) || (cull == Cull::Clockwise && area > 0)) return false;
        }
        // The missing corners must be top left with bottom right, or top right with bottom left.
        // Two triangles missing the same corner leave a single bit and fail, as do two missing
        // adjacent corners.
        if ((missing[0] | missing[1]) != (1 | 8) && (missing[0] | missing[1]) != (2 | 4)) return false;
        const RasterVertex& tl = *corner[0];
        const RasterVertex& tr = *corner[1];
        const RasterVertex& bl = *corner[2];
        const RasterVertex& br = *corner[3];
        // Equal rhw at the four corners makes the perspective division cancel out, so texture
        // coordinates are linear on the screen.
        if (tl.rhw != tr.rhw || tl.rhw != bl.rhw || tl.rhw != br.rhw) return false;
        if (tl.diffuse != tr.diffuse || tl.diffuse != bl.diffuse || tl.diffuse != br.diffuse) return false;
        // Depth matters only when it is tested; without the test, corners of differing depth still
        // qualify.
        if (depthTest_ && (tl.z != tr.z || tl.z != bl.z || tl.z != br.z)) return false;
        // No rotation: u along x, v along y only.
        if (tl.u != bl.u || tr.u != br.u || tl.v != tr.v || bl.v != br.v) return false;

        const TextureStageState& stage = state_.stages[0];
        const bool white = tl.diffuse == 0xFFFFFFFFu;
        // Exactly one stage may be active, and it must pass on its texel in both colour and alpha.
        if (activeStages_ != 1 || !hasTexture_[0] || !TakesTexel(stage.colorOp, stage.colorArg1, stage.colorArg2, white) ||
            !TakesTexel(stage.alphaOp, stage.alphaArg1, stage.alphaArg2, white))
            return false;

        const int64_t off = centre_ > 0 ? kSub / 2 : 0;
        // Top-left rule: a pixel's sample point lies on or right of the left
        // edge and left of the right one (and the same downwards).
        const int64_t left = std::max<int64_t>(CeilDiv(minX - off, kSub), clipLeft_);
        // Taking off one unit more leaves out a sample that lies exactly on the right edge. For
        // edges at 0 and 10 pixels (0 and 2560) with half centres, left is the ceiling of -128 /
        // 256 = 0 and right the floor of 2431 / 256 = 9, ten columns in all.
        const int64_t right = std::min<int64_t>(FloorDiv(maxX - off - 1, kSub), clipRight_);
        const int64_t top = std::max<int64_t>(CeilDiv(minY - off, kSub), clipTop_);
        const int64_t bottom = std::min<int64_t>(FloorDiv(maxY - off - 1, kSub), clipBottom_);
        // Nothing visible, yet true: the pair has been dealt with, and the caller must not draw it
        // again.
        if (left > right || top > bottom) return true;

        const TextureUnit& unit = units_[0];
        const double width = static_cast<double>(maxX - minX);
        const double height = static_cast<double>(maxY - minY);
        const double uPerSub = (static_cast<double>(tr.u) - tl.u) / width;
        const double vPerSub = (static_cast<double>(bl.v) - tl.v) / height;
        // Texels stepped per pixel in each direction. As u depends on x alone and v on y alone,
        // these equal the gradient lengths that Draw compares with 1, so both pick the same
        // filter.
        const float du = std::fabs(static_cast<float>(uPerSub * kSub) * static_cast<float>(unit.width));
        const float dv = std::fabs(static_cast<float>(vPerSub * kSub) * static_cast<float>(unit.height));
        const bool minifying = std::max(du, dv) > 1.0f;
        const bool linear = (minifying ? unit.minFilter : unit.magFilter) == TextureFilter::Linear;

        // Texel positions in 1/256 texel (linear, centres at i + 0.5) or in
        // texels (point), on a 16.16 grid, floored.
        const double su = linear ? unit.width * 256.0 : unit.width;
        const double sv = linear ? unit.height * 256.0 : unit.height;
        const double bias = linear ? -128.0 : 0.0;
        // Rounds to 1/65536 before flooring, so that a value a hair below a whole number through
        // floating-point error counts as that number: 2.999999999 gives 3, not 2. The limit keeps
        // the scaled value inside 64 bits and the result inside an int.
        const auto position = [](double value) {
            const double limit = 1.0e9;
            const auto fixed = static_cast<int64_t>(std::floor(std::max(-limit, std::min(limit, value)) * 65536.0 + 0.5));
            return static_cast<int>(fixed >> 16);
        };
        const int count = static_cast<int>(right - left + 1);
        columns_.resize(static_cast<size_t>(count));
        // The range of texel columns that any pixel of a row will touch, started inside out so
        // that the first column sets both ends. MixRows mixes just this part of the rows.
        int firstTexel = unit.width, lastTexel = 0;
        for (int i = 0; i < count; ++i) {
            // Distance of the sample point from the left edge in sub-pixel units. It is worked out
            // afresh for each column, so no stepping error builds up across a wide picture.
            const int64_t sx = (left + i) * kSub + off - minX;
            // For a 4-texel row on 4 pixels with half centres, column 1 has sx = 384, so u is
            // 0.375 and p is 384 - 128 = 256: texel 1 with weight 0, an exact hit.
            const int p = position((tl.u + uPerSub * static_cast<double>(sx)) * su + bias);
            Column& column = columns_[static_cast<size_t>(i)];
            if (linear) {
                column.fx = static_cast<uint32_t>(p & 255);
                // The multiplication copies fx into four 16-bit lanes; being below 256 it cannot
                // carry. A weight of 5 becomes 0x0005000500050005.
                column.weights = column.fx * 0x0001000100010001ull;
                column.a = p >> 8;
                column.b = column.a + 1;
                // Interior columns need no addressing; only when one neighbour falls outside do
                // both go through the address mode.
                if (column.a < 0 || column.b >= unit.width) {
                    column.a = Address(column.a, unit.width, unit.addressU);
                    column.b = Address(column.b, unit.width, unit.addressU);
                }
            } else {
                column.fx = 0;
                column.a = column.b = Address(p, unit.width, unit.addressU);
                column.weights = 0;
            }
            firstTexel = std::min({firstTexel, column.a, column.b});
            lastTexel = std::max({lastTexel, column.a, column.b});
        }
        // Pixel for pixel on texel centres (the movie frame): each pixel is
        // the next texel of the row, which is then read as it is.
        columnsInOrder_ = true;
        // Holds for texel columns such as 3, 4, 5 with no mixing weight, under either filter. A
        // repeated texel, a skipped one or a wrap back to column 0 ends it.
        for (int i = 0; i < count && columnsInOrder_; ++i) {
            const Column& column = columns_[static_cast<size_t>(i)];
            columnsInOrder_ = column.fx == 0 && column.a == columns_[0].a + i;
        }

        const uint32_t flatDepth = DepthValue(tl.z);
        for (int64_t py = top; py <= bottom; ++py) {
            const int64_t sy = py * kSub + off - minY;
            const int p = position((tl.v + vPerSub * static_cast<double>(sy)) * sv + bias);
            const uint32_t* source;
            if (linear) {
                int ya = p >> 8, yb = ya + 1;
                const uint32_t fy = static_cast<uint32_t>(p & 255);
                if (ya < 0 || yb >= unit.height) {
                    ya = Address(ya, unit.height, unit.addressV);
                    yb = Address(yb, unit.height, unit.addressV);
                }
                const auto* rowA = reinterpret_cast<const uint32_t*>(unit.base + static_cast<size_t>(ya) * unit.pitch);
                const auto* rowB = reinterpret_cast<const uint32_t*>(unit.base + static_cast<size_t>(yb) * unit.pitch);
                // With no weight on the second row the first is used directly, without a copy.
                if (fy == 0) {
                    source = rowA;
                } else {
                    // The rows mixed by fy once per texel, as the bilinear
                    // sample does first; the columns are mixed per pixel.
                    mixed_.resize(static_cast<size_t>(unit.width));
                    // The result keeps the texture's column numbers, so the a and b of each column
                    // index it just like a texture row. That is why mixed_ has the full width
                    // although only firstTexel..lastTexel is filled.
                    MixRows(rowA, rowB, fy, firstTexel, lastTexel, mixed_.data());
                    source = mixed_.data();
                }
            } else {
                source = reinterpret_cast<const uint32_t*>(
                    unit.base + static_cast<size_t>(Address(p, unit.height, unit.addressV)) * unit.pitch);
            }
            RectangleRow(static_cast<int>(py), static_cast<int>(left), count, source, flatDepth);
        }
        return true;
    }

    // Draws one triangle: it rejects and orients it, derives edges and attribute planes, chooses
    // one of three span routines, then solves each row for its first and last covered pixel. The
    // planes and path flags it stores in members are valid for that triangle only.
    void Draw(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
        const RasterVertex* v[3] = {&a, &b, &c};
        int64_t X[3], Y[3];
        for (int i = 0; i < 3; ++i) {
            // A NaN or infinite position drops the triangle, as it cannot be snapped.
            if (!std::isfinite(v[i]->x) || !std::isfinite(v[i]->y)) return;
            X[i] = std::llround(std::max(-kPositionLimit, std::min(kPositionLimit, v[i]->x)) * kSub);
            Y[i] = std::llround(std::max(-kPositionLimit, std::min(kPositionLimit, v[i]->y)) * kSub);
        }
        int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
        // Besides skipping degenerate triangles, this guarantees a determinant other than zero for
        // the setup below.
        if (area == 0) return;
        // Positive area: clockwise on the screen (y grows downwards).
        const Cull cull = state_.render.cullMode;
        if ((cull == Cull::CounterClockwise && area < 0) || (cull == Cull::Clockwise && area > 0)) return;
        // From here on the winding is clockwise, so the inside is where all three edge functions
        // are non-negative. The vertex pointers are exchanged along with the coordinates to keep
        // attributes with their corners.
        if (area < 0) {
            std::swap(v[1], v[2]);
            std::swap(X[1], X[2]);
            std::swap(Y[1], Y[2]);
            area = -area;
        }

        // An edge by its direction and starting point in sub-pixel units, with the bias that
        // settles samples lying exactly on it.
        struct Edge {
            int64_t dx, dy, xa, ya, bias;
        } edges[3];
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3;
            Edge& e = edges[i];
            e.dx = X[j] - X[i];
            e.dy = Y[j] - Y[i];
            e.xa = X[i];
            e.ya = Y[i];
            // With clockwise winding and y growing downwards, a top edge runs to the right and a
            // left edge runs upwards.
            const bool topLeft = (e.dy == 0 && e.dx > 0) || e.dy < 0;
            // In integers, -1 turns the test E >= 0 into E > 0. A sample on an edge shared by two
            // triangles thus belongs to the one for which it is a top or left edge, and is not
            // blended twice.
            e.bias = topLeft ? 0 : -1;
        }

        const int64_t off = centre_ > 0 ? kSub / 2 : 0;
        const int64_t minX = std::min({X[0], X[1], X[2]});
        const int64_t maxX = std::max({X[0], X[1], X[2]});
        const int64_t minY = std::min({Y[0], Y[1], Y[2]});
        const int64_t maxY = std::max({Y[0], Y[1], Y[2]});
        const int64_t left = std::max<int64_t>(CeilDiv(minX - off, kSub), clipLeft_);
        // Unlike in DrawRectangle, samples on the far edges stay in the range here, because the
        // edge bias removes them later.
        const int64_t right = std::min<int64_t>(FloorDiv(maxX - off, kSub), clipRight_);
        const int64_t top = std::max<int64_t>(CeilDiv(minY - off, kSub), clipTop_);
        const int64_t bottom = std::min<int64_t>(FloorDiv(maxY - off, kSub), clipBottom_);
        if (left > right || top > bottom) return;

        // Attribute planes over the snapped positions, in pixels.
        Setup setup;
        // The planes are built from the snapped positions and not the original ones, so attributes
        // line up with the coverage.
        setup.x0 = static_cast<float>(X[0]) / kSub;
        setup.y0 = static_cast<float>(Y[0]) / kSub;
        setup.x10 = static_cast<float>(X[1] - X[0]) / kSub;
        setup.y10 = static_cast<float>(Y[1] - Y[0]) / kSub;
        setup.x20 = static_cast<float>(X[2] - X[0]) / kSub;
        setup.y20 = static_cast<float>(Y[2] - Y[0]) / kSub;
        setup.inverseDet = 1.0f / (setup.x10 * setup.y20 - setup.x20 * setup.y10);

        // Equal rhw needs no perspective: the weights become 1, and u and v can be interpolated
        // directly.
        perspective_ = !(v[0]->rhw == v[1]->rhw && v[1]->rhw == v[2]->rhw);
        const float w0 = perspective_ ? v[0]->rhw : 1.0f;
        const float w1 = perspective_ ? v[1]->rhw : 1.0f;
        const float w2 = perspective_ ? v[2]->rhw : 1.0f;
        // Depth is already linear on the screen, so it is not weighted by rhw. Texture coordinates
        // and colours are, because only their products with rhw are linear; Span divides them by
        // q_ afterwards.
        z_ = setup.Make(v[0]->z, v[1]->z, v[2]->z);
        q_ = setup.Make(w0, w1, w2);
        u_ = setup.Make(v[0]->u * w0, v[1]->u * w1, v[2]->u * w2);
        v_ = setup.Make(v[0]->v * w0, v[1]->v * w1, v[2]->v * w2);
        flatDiffuse_ = v[0]->diffuse == v[1]->diffuse && v[1]->diffuse == v[2]->diffuse;
        diffuse_ = v[0]->diffuse;
        // The colour planes are made only when the corners differ; with a flat colour they keep
        // old values and must not be read. Index 0 is alpha, then red, green and blue.
        if (!flatDiffuse_) {
            for (int c = 0; c < 4; ++c) {
                const int shift = 24 - 8 * c;
                color_[c] = setup.Make(Channel(v[0]->diffuse, shift) * w0, Channel(v[1]->diffuse, shift) * w1,
                                       Channel(v[2]->diffuse, shift) * w2);
            }
        }
        // A texture drawn smaller than its size is minified.
        for (uint32_t i = 0; i < activeStages_; ++i) {
            if (!hasTexture_[i]) continue;
            // du is the number of texels crossed by a step to the right, dv by a step down. With
            // equal rhw, a 256-texel picture spread over 128 pixels gives 2 and counts as
            // minified.
            const float du = std::hypot(u_.dx * units_[i].width, v_.dx * units_[i].height);
            const float dv = std::hypot(u_.dy * units_[i].width, v_.dy * units_[i].height);
            minifying_[i] = std::max(du, dv) > 1.0f;
        }
        // The planes are relative to vertex 0, so spans subtract this origin from their sample
        // points.
        x0_ = setup.x0;
        y0_ = setup.y0;

        // Most draws show one texture as it is: those take a path that steps
        // texel coordinates in fixed point.
        const TextureStageState& stage = state_.stages[0];
        const bool white = flatDiffuse_ && diffuse_ == 0xFFFFFFFFu;
        texelPath_ = !perspective_ && activeStages_ == 1 && hasTexture_[0] &&
                     TakesTexel(stage.colorOp, stage.colorArg1, stage.colorArg2, white) &&
                     TakesTexel(stage.alphaOp, stage.alphaArg1, stage.alphaArg2, white);
        blendKind_ = KindOf(state_.render);
        // The product of two textures (a video frame and its vignette) takes
        // a path of its own too.
        const TextureStageState& second = state_.stages[1];
        // The second stage has to multiply its texture by the running result, in either order. As
        // stage 0 is required to yield its bare texel, the outcome is the product of two texels.
        const auto productArgs = [](TextureOp op, TextureArg a1, TextureArg a2) {
            return op == TextureOp::Modulate && ((a1 == TextureArg::Texture && a2 == TextureArg::Current) ||
                                                 (a2 == TextureArg::Texture && a1 == TextureArg::Current));
        };
        productPath_ = !perspective_ && activeStages_ == 2 && hasTexture_[0] && hasTexture_[1] &&
                       TakesTexel(stage.colorOp, stage.colorArg1, stage.colorArg2, white) &&
                       TakesTexel(stage.alphaOp, stage.alphaArg1, stage.alphaArg2, white) &&
                       productArgs(second.colorOp, second.colorArg1, second.colorArg2) &&
                       productArgs(second.alphaOp, second.alphaArg1, second.alphaArg2);

        for (int64_t py = top; py <= bottom; ++py) {
            const int64_t sy = py * kSub + off;
            int64_t lo = left;
            int64_t hi = right;
            for (const Edge& e : edges) {
                // E(px) = dx * (sy - ya) - dy * (px * kSub + off - xa) = k - d * px
                const int64_t k = e.dx * (sy - e.ya) - e.dy * (off - e.xa) + e.bias;
                const int64_t d = e.dy * kSub;
                // A horizontal edge has the same value along the whole row, so it either allows
                // all of it or empties it.
                if (d == 0) {
                    if (k < 0) lo = hi + 1;
                } else if (d > 0) {
                    // k - d * px >= 0 means px <= k / d for a positive d, so the quotient is
                    // rounded down: k = 1000 and d = 256 allow columns up to 3. Dividing by a
                    // negative d reverses the inequality, giving a lower bound that is rounded up.
                    hi = std::min(hi, FloorDiv(k, d));
                } else {
                    lo = std::max(lo, CeilDiv(k, d));
                }
            }
            if (lo > hi) continue;
            if (texelPath_)
                TexelSpan(static_cast<int>(py), static_cast<int>(lo), static_cast<int>(hi));
            else if (productPath_)
                ProductSpan(static_cast<int>(py), static_cast<int>(lo), static_cast<int>(hi));
            else
                Span(static_cast<int>(py), static_cast<int>(lo), static_cast<int>(hi));
        }
    }

private:
    static float At(const Plane& plane, float dx, float dy) { return plane.at0 + plane.dx * dx + plane.dy * dy; }

    static uint32_t DepthValue(float z) { return DepthBits(z); }


    // Chooses the filter and blend kind once per span, so that inside the loop they are
    // compile-time constants. Draw must have set minifying_ and the planes beforehand.
    void TexelSpan(int py, int x0, int x1) {
        const bool linear = (minifying_[0] ? units_[0].minFilter : units_[0].magFilter) == TextureFilter::Linear;
        switch (blendKind_) {
        case BlendKind::Replace:
            return linear ? TexelSpanT<BlendKind::Replace, true>(py, x0, x1)
                          : TexelSpanT<BlendKind::Replace, false>(py, x0, x1);
        case BlendKind::Multiply:
            return linear ? TexelSpanT<BlendKind::Multiply, true>(py, x0, x1)
                          : TexelSpanT<BlendKind::Multiply, false>(py, x0, x1);
        case BlendKind::AlphaOver:
            return linear ? TexelSpanT<BlendKind::AlphaOver, true>(py, x0, x1)
                          : TexelSpanT<BlendKind::AlphaOver, false>(py, x0, x1);
        case BlendKind::General:
            return linear ? TexelSpanT<BlendKind::General, true>(py, x0, x1)
                          : TexelSpanT<BlendKind::General, false>(py, x0, x1);
        }
    }

    template <BlendKind kBlend, bool kLinear>
    void TexelSpanT(int py, int x0, int x1) {
        const TextureUnit& unit = units_[0];
        // Position of the first pixel's sample point relative to vertex 0, the origin of the
        // planes.
        const float sx = static_cast<float>(x0) + centre_ - x0_;
        const float sy = static_cast<float>(py) + centre_ - y0_;
        // Texel coordinates (x 256 for the bilinear weights) in 16.16 fixed
        // point; texel centres lie at (i + 0.5) / size.
        const double su = kLinear ? unit.width * 256.0 : unit.width;
        const double sv = kLinear ? unit.height * 256.0 : unit.height;
        const double bias = kLinear ? -128.0 : 0.0;
        const double limit = 1.0e9;
        // The limit is applied before scaling so that the 16.16 value fits 64 bits with ample room
        // for the steps added to it.
        const auto fixed = [&](double value) {
            return static_cast<int64_t>(std::max(-limit, std::min(limit, value)) * 65536.0);
        };
        int64_t tu = fixed(At(u_, sx, sy) * su + bias);
        int64_t tv = fixed(At(v_, sx, sy) * sv + bias);
        const int64_t du = fixed(u_.dx * su);
        const int64_t dv = fixed(v_.dx * sv);
        const float zStart = At(z_, sx, sy);

        auto* out = reinterpret_cast<uint32_t*>(target_.color->Row(py)) + x0;
        uint32_t* depth = depthTest_ ? reinterpret_cast<uint32_t*>(target_.depth->Row(py)) + x0 : nullptr;
        const RenderStates& rs = state_.render;
        const int count = x1 - x0 + 1;
        // With v constant along the span, as on an upright picture, the two source rows can be
        // looked up a single time.
        const bool flatV = dv == 0;
        bool rowsFixed = false;
        const uint8_t* rowA = nullptr;
        const uint8_t* rowB = nullptr;
        uint32_t fy = 0;
        // Turns a v position in 1/256 texel into the two rows to mix and the weight of the second,
        // going through the address mode only at the border.
        const auto FindRows = [&unit](int iv, const uint8_t*& a, const uint8_t*& b, uint32_t& weight) {
            const int ya = iv >> 8;
            weight = static_cast<uint32_t>(iv & 255);
            int va = ya, vb = ya + 1;
            if (va < 0 || vb >= unit.height) {
                va = Address(va, unit.height, unit.addressV);
                vb = Address(vb, unit.height, unit.addressV);
            }
            a = unit.base + static_cast<size_t>(va) * unit.pitch;
            b = unit.base + static_cast<size_t>(vb) * unit.pitch;
        };
        const bool flatZ = z_.dx == 0.0f;
        const uint32_t flatDepth = DepthValue(zStart);
        // The coordinates advance in the loop header, so a pixel skipped by the depth test still
        // moves them on.
        for (int i = 0; i < count; ++i, tu += du, tv += dv) {
            if (depth != nullptr) {
                const uint32_t incoming = flatZ ? flatDepth : DepthValue(zStart + z_.dx * static_cast<float>(i));
                if (!DepthPasses(rs.zFunc, incoming, depth[i] >> 8)) continue;
                // Depth occupies the upper 24 bits; the lower 8 are not part of it and are
                // preserved.
                if (rs.zWriteEnable) depth[i] = (incoming << 8) | (depth[i] & 0xFF);
            }
            const int iu = static_cast<int>(tu >> 16);
            uint32_t texel;
            if (kLinear) {
                const int xa = iu >> 8;
                const uint32_t fx = static_cast<uint32_t>(iu & 255);
                int ua = xa, ub = xa + 1;
                if (ua < 0 || ub >= unit.width) {
                    ua = Address(ua, unit.width, unit.addressU);
                    ub = Address(ub, unit.width, unit.addressU);
                }
                // Rows of an axis-aligned quad keep one v: its rows are
                // found once per span.
                if (!rowsFixed) FindRows(static_cast<int>(tv >> 16), rowA, rowB, fy);
                // Set only after the first lookup, and only when v does not move; otherwise the
                // rows are found again for each pixel.
                rowsFixed = flatV;
                uint32_t t00, t10, t01, t11;
                std::memcpy(&t00, rowA + 4 * ua, 4);
                std::memcpy(&t10, rowA + 4 * ub, 4);
                std::memcpy(&t01, rowB + 4 * ua, 4);
                std::memcpy(&t11, rowB + 4 * ub, 4);
                texel = unit.Finish(Bilinear(t00, t10, t01, t11, fx, fy));
            } else {
                const int iv = static_cast<int>(tv >> 16);
                texel = unit.Finish(unit.Texel(Address(iu, unit.width, unit.addressU),
                                               Address(iv, unit.height, unit.addressV)));
            }
            uint32_t dst = 0;
            // The target is brought into the texel's channel order before the two are combined,
            // and the result is turned back on writing. A plain replacement never reads the
            // target.
            if (kBlend != BlendKind::Replace) dst = swapOut_ ? SwapRedBlue(out[i]) : out[i];
            uint32_t result;
            switch (kBlend) {
            case BlendKind::Replace:
                result = texel;
                break;
            case BlendKind::Multiply:
                result = Modulate(texel, dst);
                break;
            case BlendKind::AlphaOver: {
                const uint32_t a = texel >> 24;
                // Adding the top bit stretches 0..255 to 0..256, the range Lerp expects: 255
                // becomes 256 and yields the texel exactly, 128 becomes 129, and 0 leaves the
                // target alone.
                const uint32_t rgb = Lerp(dst, texel, a + (a >> 7));
                // The alpha channel blends with the same factors.
                const uint32_t alpha = Mul8(a, a) + Mul8(dst >> 24, 255 - a);
                result = (rgb & 0x00FFFFFFu) | (std::min<uint32_t>(alpha, 255) << 24);
                break;
            }
            default:
                result = BlendPixels(rs.srcBlend, rs.destBlend, texel, dst);
                break;
            }
            out[i] = swapOut_ ? SwapRedBlue(result) : result;
        }
    }

    // Where one pixel column of a rectangle reads its row. The indices have already been through
    // the address mode and are reused for every row.
    struct Column {
        int a = 0, b = 0;  // texel columns mixed by fx (the same when fx is 0)
        uint32_t fx = 0;
        uint64_t weights = 0;  // fx in each of four 16-bit lanes
    };

    // The texels of a row of pixels: source[a] and source[b] of each column
    // mixed by its fx, as Lerp does.
    void SampleRow(const uint32_t* source, int count, uint32_t* into) const {
        const Column* columns = columns_.data();
        int i = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i full = _mm_set1_epi16(256);
        // Two pixels per step; a last odd one falls to the scalar loop, which does the same
        // arithmetic.
        for (; i + 2 <= count; i += 2) {
            const Column& c0 = columns[i];
            const Column& c1 = columns[i + 1];
            const __m128i a = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(source[c0.a])),
                                                                   _mm_cvtsi32_si128(static_cast<int>(source[c1.a]))),
                                                zero);
            const __m128i b = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(source[c0.b])),
                                                                   _mm_cvtsi32_si128(static_cast<int>(source[c1.b]))),
                                                zero);
            // Puts the first pixel's four weights in the low lanes and the second's in the high
            // ones, matching how a and b are laid out.
            const __m128i f = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&c0.weights)),
                                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&c1.weights)));
            const __m128i mixed =
                _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, _mm_sub_epi16(full, f)), _mm_mullo_epi16(b, f)), 8);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(into + i), _mm_packus_epi16(mixed, zero));
        }
#endif
        for (; i < count; ++i) {
            const Column& column = columns[i];
            into[i] = Lerp(source[column.a], source[column.b], column.fx);
        }
    }

    // Two rows of texels mixed by fy, texels first..last.
    static void MixRows(const uint32_t* rowA, const uint32_t* rowB, uint32_t fy, int first, int last, uint32_t* into) {
        int x = first;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i f = _mm_set1_epi16(static_cast<short>(fy));
        const __m128i g = _mm_set1_epi16(static_cast<short>(256 - fy));
        // Runs only while four whole texels remain in first..last, so the 16-byte loads do not
        // read past the last one.
        for (; x + 3 <= last; x += 4) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowA + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowB + x));
            const __m128i lo = _mm_srli_epi16(
                _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), g), _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), f)),
                8);
            const __m128i hi = _mm_srli_epi16(
                _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), g), _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), f)),
                8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(into + x), _mm_packus_epi16(lo, hi));
        }
#endif
        for (; x <= last; ++x) into[x] = Lerp(rowA[x], rowB[x], fy);
    }

    void RectangleRow(int py, int x0, int count, const uint32_t* source, uint32_t flatDepth) {
        switch (blendKind_) {
        case BlendKind::Replace:
            return RectangleRowT<BlendKind::Replace>(py, x0, count, source, flatDepth);
        case BlendKind::Multiply:
            return RectangleRowT<BlendKind::Multiply>(py, x0, count, source, flatDepth);
        case BlendKind::AlphaOver:
            return RectangleRowT<BlendKind::AlphaOver>(py, x0, count, source, flatDepth);
        case BlendKind::General:
            return RectangleRowT<BlendKind::General>(py, x0, count, source, flatDepth);
        }
    }

    // Draws one row of a rectangle by the shortest route that applies: a direct copy, then the
    // SSE2 loops for Replace and AlphaOver, then the scalar loop. The last finishes what the SSE2
    // loops leave over and does all the work where a pixel-by-pixel depth test or another blend is
    // needed. The columns must be filled in first.
    template <BlendKind kBlend>
    void RectangleRowT(int py, int x0, int count, const uint32_t* source, uint32_t flatDepth) {
        const TextureUnit& unit = units_[0];
        auto* out = reinterpret_cast<uint32_t*>(target_.color->Row(py)) + x0;
        uint32_t* depth = depthTest_ ? reinterpret_cast<uint32_t*>(target_.depth->Row(py)) + x0 : nullptr;
        const RenderStates& rs = state_.render;
        // A row that passes the depth test everywhere (a flat picture over a
        // cleared buffer) writes its depth in one go and is then drawn as one
        // without the test.
        if (depth != nullptr && RowPassesDepth(rs.zFunc, flatDepth, depth, count)) {
            if (rs.zWriteEnable) {
                // Writing depth ahead of colour changes nothing, as no later step in this row
                // rejects a pixel.
                for (int i = 0; i < count; ++i) depth[i] = (flatDepth << 8) | (depth[i] & 0xFF);
            }
            // A null pointer tells everything below that no test is left to do, which opens the
            // faster routes.
            depth = nullptr;
        }
        // A plain copy lands straight in the target.
        if (kBlend == BlendKind::Replace && depth == nullptr && !unit.swap && !unit.opaque && !swapOut_) {
            // Formats agree here and alpha needs no filling, so the sampled words are final and no
            // scratch row is needed.
            if (columnsInOrder_)
                std::memcpy(out, source + columns_[0].a, static_cast<size_t>(count) * sizeof(uint32_t));
            else
                SampleRow(source, count, out);
            return;
        }
        // When the columns follow one another the source row itself serves as the sampled row,
        // shifted to its first texel. Otherwise the samples go into scratch storage. Neither has
        // been through Finish yet.
        const uint32_t* sampled = source + columns_[0].a;
        if (!columnsInOrder_) {
            sampled_.resize(static_cast<size_t>(count));
            SampleRow(source, count, sampled_.data());
            sampled = sampled_.data();
        }
        // The number of pixels finished by the SSE2 loops; the scalar loop carries on from there.
        int start = 0;
#if defined(__SSE2__)
        // Alpha made opaque, for the texels of formats without one.
        const __m128i opaqueBits = _mm_set1_epi32(unit.opaque ? static_cast<int>(0xFF000000u) : 0);
        // A copy with red and blue trading places (texels and target in
        // different orders) or alpha made opaque, four pixels at a time.
        if (kBlend == BlendKind::Replace && depth == nullptr) {
            // If texture and target both have red and blue exchanged, the two exchanges cancel and
            // the words can be copied as they are.
            const bool exchange = unit.swap != swapOut_;
            const __m128i greenAlpha = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
            const __m128i lowByte = _mm_set1_epi32(0xFF);
            for (; start + 4 <= count; start += 4) {
                __m128i texel = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sampled + start));
                if (exchange)
                    texel = _mm_or_si128(_mm_and_si128(texel, greenAlpha),
                                         _mm_or_si128(_mm_and_si128(_mm_srli_epi32(texel, 16), lowByte),
                                                      _mm_slli_epi32(_mm_and_si128(texel, lowByte), 16)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + start), _mm_or_si128(texel, opaqueBits));
            }
        }
        // Source alpha over the target, two pixels at a time, with the same
        // arithmetic as below; a target in R, G, B, A order is read and
        // written with red and blue exchanged.
        if (kBlend == BlendKind::AlphaOver && depth == nullptr) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i full = _mm_set1_epi16(256);
            const __m128i round = _mm_set1_epi16(128);
            const __m128i max = _mm_set1_epi16(255);
            // Selects lanes 3 and 7, the alpha of each of the two pixels.
            const __m128i alphaLane = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
            for (; start + 2 <= count; start += 2) {
                __m128i texel = _mm_unpacklo_epi8(
                    _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sampled + start)), opaqueBits), zero);
                // Exchanges lanes 0 and 2 of each pixel, blue and red, and leaves green and alpha
                // where they are.
                if (unit.swap)
                    texel = _mm_shufflehi_epi16(_mm_shufflelo_epi16(texel, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
                __m128i dst = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + start)), zero);
                if (swapOut_)
                    dst = _mm_shufflehi_epi16(_mm_shufflelo_epi16(dst, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
                // Copies each pixel's alpha into all four of its lanes, so it can weight every
                // channel.
                const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(texel, 0xFF), 0xFF);
                const __m128i f = _mm_add_epi16(a, _mm_srli_epi16(a, 7));
                const __m128i rgb =
                    _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(dst, _mm_sub_epi16(full, f)), _mm_mullo_epi16(texel, f)), 8);
                // Mul8(a, a) + Mul8(dst alpha, 255 - a), at most 255.
                const __m128i da = _mm_shufflehi_epi16(_mm_shufflelo_epi16(dst, 0xFF), 0xFF);
                __m128i t1 = _mm_add_epi16(_mm_mullo_epi16(a, a), round);
                t1 = _mm_srli_epi16(_mm_add_epi16(t1, _mm_srli_epi16(t1, 8)), 8);
                __m128i t2 = _mm_add_epi16(_mm_mullo_epi16(da, _mm_sub_epi16(max, a)), round);
                t2 = _mm_srli_epi16(_mm_add_epi16(t2, _mm_srli_epi16(t2, 8)), 8);
                const __m128i alpha = _mm_min_epi16(_mm_add_epi16(t1, t2), max);
                // Colour comes from the 256-based mix and alpha from the 255-based products,
                // joined lane by lane as the scalar code does with its masks.
                __m128i result = _mm_or_si128(_mm_andnot_si128(alphaLane, rgb), _mm_and_si128(alphaLane, alpha));
                if (swapOut_)
                    result = _mm_shufflehi_epi16(_mm_shufflelo_epi16(result, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + start), _mm_packus_epi16(result, zero));
            }
        }
#endif
        // Starts at 0 when no SSE2 loop applied. flatDepth serves for all pixels, since a
        // rectangle reaches this path with depth only if its corners agree.
        for (int i = start; i < count; ++i) {
            if (depth != nullptr) {
                if (!DepthPasses(rs.zFunc, flatDepth, depth[i] >> 8)) continue;
                if (rs.zWriteEnable) depth[i] = (flatDepth << 8) | (depth[i] & 0xFF);
            }
            const uint32_t texel = unit.Finish(sampled[i]);
            switch (kBlend) {
            case BlendKind::Replace:
                out[i] = swapOut_ ? SwapRedBlue(texel) : texel;
                break;
            case BlendKind::AlphaOver: {
                const uint32_t a = texel >> 24;
                // Clear texels leave the pixel as it is and opaque ones
                // replace it, exactly as the blend below would.
                if (a == 0) break;
                if (a == 255) {
                    out[i] = swapOut_ ? SwapRedBlue(texel) : texel;
                    break;
                }
                const uint32_t dst = swapOut_ ? SwapRedBlue(out[i]) : out[i];
                const uint32_t rgb = Lerp(dst, texel, a + (a >> 7));
                const uint32_t alpha = Mul8(a, a) + Mul8(dst >> 24, 255 - a);
                const uint32_t result = (rgb & 0x00FFFFFFu) | (std::min<uint32_t>(alpha, 255) << 24);
                out[i] = swapOut_ ? SwapRedBlue(result) : result;
                break;
            }
            case BlendKind::Multiply: {
                const uint32_t dst = swapOut_ ? SwapRedBlue(out[i]) : out[i];
                const uint32_t result = Modulate(texel, dst);
                out[i] = swapOut_ ? SwapRedBlue(result) : result;
                break;
            }
            default: {
                const uint32_t dst = swapOut_ ? SwapRedBlue(out[i]) : out[i];
                const uint32_t result = BlendPixels(rs.srcBlend, rs.destBlend, texel, dst);
                out[i] = swapOut_ ? SwapRedBlue(result) : result;
                break;
            }
            }
        }
    }

    // Texel coordinates of a unit along a span, in 16.16 fixed point (x 256
    // for the bilinear weights); texel centres lie at (i + 0.5) / size.
    struct Stepper {
        int64_t tu = 0, tv = 0, du = 0, dv = 0;
        bool linear = false;
    };

    // Prepares a stage's coordinates for the first pixel of a span. All stages read the same u and
    // v planes, but each scales them by its own texture size and filter, so each needs its own
    // stepper.
    Stepper Start(uint32_t stage, float sx, float sy) const {
        const TextureUnit& unit = units_[stage];
        Stepper step;
        step.linear = (minifying_[stage] ? unit.minFilter : unit.magFilter) == TextureFilter::Linear;
        const double su = step.linear ? unit.width * 256.0 : unit.width;
        const double sv = step.linear ? unit.height * 256.0 : unit.height;
        const double bias = step.linear ? -128.0 : 0.0;
        const double limit = 1.0e9;
        const auto fixed = [&](double value) {
            return static_cast<int64_t>(std::max(-limit, std::min(limit, value)) * 65536.0);
        };
        step.tu = fixed(At(u_, sx, sy) * su + bias);
        step.tv = fixed(At(v_, sx, sy) * sv + bias);
        step.du = fixed(u_.dx * su);
        step.dv = fixed(v_.dx * sv);
        return step;
    }

    // Samples at the stepper's position without advancing it; the caller adds the steps. Linear
    // filtering goes through Bilinear, rows first, as in the single-texture span.
    static inline uint32_t Fetch(const TextureUnit& unit, const Stepper& step) {
        const int iu = static_cast<int>(step.tu >> 16);
        const int iv = static_cast<int>(step.tv >> 16);
        if (!step.linear)
            return unit.Finish(unit.Texel(Address(iu, unit.width, unit.addressU), Address(iv, unit.height, unit.addressV)));
        int xa = iu >> 8, xb = xa + 1, ya = iv >> 8, yb = ya + 1;
        if (xa < 0 || xb >= unit.width) {
            xa = Address(xa, unit.width, unit.addressU);
            xb = Address(xb, unit.width, unit.addressU);
        }
        if (ya < 0 || yb >= unit.height) {
            ya = Address(ya, unit.height, unit.addressV);
            yb = Address(yb, unit.height, unit.addressV);
        }
        return unit.Finish(Bilinear(unit.Texel(xa, ya), unit.Texel(xb, ya), unit.Texel(xa, yb), unit.Texel(xb, yb),
                                    static_cast<uint32_t>(iu & 255), static_cast<uint32_t>(iv & 255)));
    }

    // Fills a span with the product of two textures. It is valid only when productPath_ is set,
    // since it ignores the diffuse colour and the stage settings.
    void ProductSpan(int py, int x0, int x1) {
        const float sx = static_cast<float>(x0) + centre_ - x0_;
        const float sy = static_cast<float>(py) + centre_ - y0_;
        Stepper first = Start(0, sx, sy);
        Stepper second = Start(1, sx, sy);
        const float zStart = At(z_, sx, sy);
        auto* out = reinterpret_cast<uint32_t*>(target_.color->Row(py)) + x0;
        uint32_t* depth = depthTest_ ? reinterpret_cast<uint32_t*>(target_.depth->Row(py)) + x0 : nullptr;
        const RenderStates& rs = state_.render;
        const int count = x1 - x0 + 1;
        // Both steppers advance in the loop header, so pixels rejected by the depth test do not
        // put them out of step.
        for (int i = 0; i < count; ++i, first.tu += first.du, first.tv += first.dv, second.tu += second.du,
                 second.tv += second.dv) {
            if (depth != nullptr) {
                const uint32_t incoming = DepthValue(zStart + z_.dx * static_cast<float>(i));
                if (!DepthPasses(rs.zFunc, incoming, depth[i] >> 8)) continue;
                if (rs.zWriteEnable) depth[i] = (incoming << 8) | (depth[i] & 0xFF);
            }
            const uint32_t texel = Modulate(Fetch(units_[0], first), Fetch(units_[1], second));
            uint32_t result = texel;
            if (blendKind_ != BlendKind::Replace) {
                const uint32_t dst = swapOut_ ? SwapRedBlue(out[i]) : out[i];
                result = BlendPixels(rs.srcBlend, rs.destBlend, texel, dst);
            }
            out[i] = swapOut_ ? SwapRedBlue(result) : result;
        }
    }

    // The general span, for perspective, varying colours and arbitrary stage chains. Attributes
    // are evaluated in floating point per pixel, as start value plus slope times the index, so
    // rounding does not accumulate along the row.
    void Span(int py, int x0, int x1) {
        const float sx = static_cast<float>(x0) + centre_ - x0_;
        const float sy = static_cast<float>(py) + centre_ - y0_;
        const float zStart = At(z_, sx, sy);
        const float qStart = At(q_, sx, sy);
        const float uStart = At(u_, sx, sy);
        const float vStart = At(v_, sx, sy);
        float cStart[4] = {0, 0, 0, 0};
        if (!flatDiffuse_)
            for (int c = 0; c < 4; ++c) cStart[c] = At(color_[c], sx, sy);

        auto* out = reinterpret_cast<uint32_t*>(target_.color->Row(py)) + x0;
        uint32_t* depth =
            depthTest_ ? reinterpret_cast<uint32_t*>(target_.depth->Row(py)) + x0 : nullptr;
        const RenderStates& rs = state_.render;
        const int count = x1 - x0 + 1;
        for (int i = 0; i < count; ++i) {
            const float fi = static_cast<float>(i);
            if (depthTest_) {
                const uint32_t incoming = DepthBits(zStart + z_.dx * fi);
                const uint32_t stored = depth[i] >> 8;
                if (!DepthPasses(rs.zFunc, incoming, stored)) continue;
                if (rs.zWriteEnable) depth[i] = (incoming << 8) | (depth[i] & 0xFF);
            }
            float u = uStart + u_.dx * fi;
            float v = vStart + v_.dx * fi;
            float inverseQ = 1.0f;
            if (perspective_) {
                const float q = qStart + q_.dx * fi;
                // A q of zero has no reciprocal; using 0 sends the coordinates to 0 instead of
                // infinity.
                inverseQ = q != 0.0f ? 1.0f / q : 0.0f;
                u *= inverseQ;
                v *= inverseQ;
            }
            uint32_t diffuse = diffuse_;
            if (!flatDiffuse_) {
                diffuse = 0;
                for (int c = 0; c < 4; ++c) {
                    const float value = (cStart[c] + color_[c].dx * fi) * inverseQ;
                    // Adding 0.5 rounds to nearest, and the limits catch values that
                    // floating-point error pushes just outside the channel's range before they are
                    // packed.
                    const uint32_t channel = static_cast<uint32_t>(std::max(0.0f, std::min(255.0f, value + 0.5f)));
                    diffuse |= channel << (24 - 8 * c);
                }
            }
            // The first stage sees the diffuse colour as its running result, and with no active
            // stage it is the final colour.
            uint32_t current = diffuse;
            for (uint32_t s = 0; s < activeStages_; ++s) {
                const TextureStageState& stage = state_.stages[s];
                // A stage without a texture sees opaque white, so modulating by it leaves the
                // other argument unchanged.
                const uint32_t texel = hasTexture_[s] ? units_[s].Sample(u, v, minifying_[s]) : 0xFFFFFFFFu;
                const uint32_t rgb = Operate(stage.colorOp, Argument(stage.colorArg1, texel, diffuse, current),
                                             Argument(stage.colorArg2, texel, diffuse, current));
                // A disabled alpha operation passes on the alpha of the previous stage, or the
                // diffuse alpha in stage 0.
                const uint32_t alpha =
                    stage.alphaOp == TextureOp::Disable
                        ? current
                        : Operate(stage.alphaOp, Argument(stage.alphaArg1, texel, diffuse, current),
                                  Argument(stage.alphaArg2, texel, diffuse, current));
                // Both operations work on whole pixels; the colour bytes of one and the alpha byte
                // of the other are kept.
                current = (rgb & 0x00FFFFFFu) | (alpha & 0xFF000000u);
            }
            uint32_t result = current;
            if (rs.alphaBlendEnable) {
                const uint32_t dst = swapOut_ ? SwapRedBlue(out[i]) : out[i];
                result = BlendPixels(rs.srcBlend, rs.destBlend, current, dst);
            }
            out[i] = swapOut_ ? SwapRedBlue(result) : result;
        }
    }

    const DeviceState& state_;
    const RasterTarget& target_;
    const float centre_;
    // All four bounds are inclusive pixel positions.
    int clipLeft_ = 0, clipTop_ = 0;
    int64_t clipRight_ = -1, clipBottom_ = -1;
    bool swapOut_ = false;
    bool depthTest_ = false;
    TextureUnit units_[kMaxTextureStages];
    bool hasTexture_[kMaxTextureStages] = {false, false};
    bool minifying_[kMaxTextureStages] = {false, false};
    uint32_t activeStages_ = 0;

    // This and the members down to the planes describe the triangle Draw is working on and are
    // read by its spans. DrawRectangle uses none of them but blendKind_.
    bool perspective_ = false;
    bool texelPath_ = false;
    bool productPath_ = false;
    BlendKind blendKind_ = BlendKind::Replace;
    bool flatDiffuse_ = true;
    uint32_t diffuse_ = 0xFFFFFFFFu;
    float x0_ = 0, y0_ = 0;
    // Depth, perspective weight, texture coordinates and colour channels, all relative to (x0_,
    // y0_).
    Plane z_, q_, u_, v_, color_[4];
    std::vector<Column> columns_;
    bool columnsInOrder_ = false;  // each column the next texel, unmixed
    // Scratch rows for DrawRectangle: mixed_ is indexed by texel column, sampled_ by pixel within
    // the row.
    std::vector<uint32_t> mixed_;
    std::vector<uint32_t> sampled_;
};

}  // namespace

// Draws the triangles in list order, three vertices each without indices. The result counts the
// pairs taken as rectangles, including any that were clipped away entirely, not the triangles
// drawn; without a colour target or vertices it is 0.
size_t DrawTriangles(const DeviceState& state, const RasterTarget& target, const RasterVertex* vertices,
                     size_t triangleCount, PixelCentre centre) {
    if (target.color == nullptr || vertices == nullptr) return 0;
    TrianglePainter painter(state, target, centre);
    size_t rectangles = 0;
    for (size_t t = 0; t < triangleCount; ++t) {
        // The rectangle test reads six vertices, so the last triangle of the list is never offered
        // to it. After a refusal only one triangle is consumed: if 0 and 1 do not match, 1 and 2
        // are tried next.
        if (t + 1 < triangleCount && painter.DrawRectangle(vertices + 3 * t)) {
            ++rectangles;
            // Together with the loop's own increment this skips the second triangle of the pair.
            ++t;
            continue;
        }
        painter.Draw(vertices[3 * t], vertices[3 * t + 1], vertices[3 * t + 2]);
    }
    return rectangles;
}

// Samples a texture with the same code as the general span, outside any draw. The result is in A,
// R, G, B order, with alpha 255 for a format that has none.
uint32_t SampleTexture(const Texture& texture, const SamplerState& sampler, float u, float v, bool minifying) {
    TextureUnit unit;
    unit.Bind(&texture, sampler);
    return unit.Sample(u, v, minifying);
}

}  // namespace swd3d
}  // namespace ZORVA
