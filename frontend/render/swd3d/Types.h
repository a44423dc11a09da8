#pragma once
// Values shared by the software Direct3D device and its API front-ends:
// result codes (the numbers Direct3D 9 programs know), formats, pools and
// the state values the device implements.
#include <cstdint>

namespace ZORVA {
namespace swd3d {

using Result = int32_t;

constexpr Result MakeError(uint32_t code) { return static_cast<Result>(0x88760000u | code); }
constexpr Result MakeStatus(uint32_t code) { return static_cast<Result>(0x08760000u | code); }

constexpr Result kOk = 0;
constexpr Result kErrOutOfVideoMemory = MakeError(380);
constexpr Result kErrWrongTextureFormat = MakeError(2072);
constexpr Result kErrNotFound = MakeError(2150);
constexpr Result kErrDeviceLost = MakeError(2152);
constexpr Result kErrDeviceNotReset = MakeError(2153);
constexpr Result kErrNotAvailable = MakeError(2154);
constexpr Result kErrInvalidCall = MakeError(2156);

// A depth in 0..1 as the 24 bits the depth buffer keeps.
inline uint32_t DepthBits(float z) {
    const double clamped = z < 0.0f ? 0.0 : (z > 1.0f ? 1.0 : static_cast<double>(z));
    return static_cast<uint32_t>(clamped * 16777215.0 + 0.5);
}

inline bool Succeeded(Result result) { return result >= 0; }
inline bool Failed(Result result) { return result < 0; }

// Pixel formats by their Direct3D 9 numbers; the names give the channels
// from the high bits down, so A8R8G8B8 is B, G, R, A in memory and A8B8G8R8
// (Direct3D 10's R8G8B8A8) is R, G, B, A.
enum class Format : uint32_t {
    Unknown = 0,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    A8B8G8R8 = 32,
    D24S8 = 75,
};

enum class Pool : uint32_t { Default = 0, Managed = 1, SystemMem = 2, Scratch = 3 };

namespace usage {
constexpr uint32_t kRenderTarget = 0x1;
constexpr uint32_t kDepthStencil = 0x2;
constexpr uint32_t kDynamic = 0x200;
}  // namespace usage

namespace lock {
constexpr uint32_t kReadOnly = 0x10;
constexpr uint32_t kNoOverwrite = 0x1000;
constexpr uint32_t kDiscard = 0x2000;
}  // namespace lock

namespace clear {
constexpr uint32_t kTarget = 0x1;
constexpr uint32_t kZBuffer = 0x2;
constexpr uint32_t kStencil = 0x4;
}  // namespace clear

// Vertex layouts: a position, then an optional diffuse colour (ARGB), then
// texture coordinate pairs.
namespace fvf {
constexpr uint32_t kXyz = 0x002;
constexpr uint32_t kXyzRhw = 0x004;
constexpr uint32_t kPositionMask = 0x00E;
constexpr uint32_t kDiffuse = 0x040;
constexpr uint32_t kTexCountMask = 0xF00;
constexpr uint32_t kTexCountShift = 8;
constexpr uint32_t kTex1 = 0x100;
constexpr uint32_t kTex2 = 0x200;
}  // namespace fvf

enum class PrimitiveType : uint32_t { PointList = 1, LineList = 2, LineStrip = 3, TriangleList = 4, TriangleStrip = 5 };

// Render states the device implements (Direct3D 9 numbers).
enum class RenderStateType : uint32_t {
    ZEnable = 7,
    ZWriteEnable = 14,
    SrcBlend = 19,
    DestBlend = 20,
    CullMode = 22,
    ZFunc = 23,
    AlphaBlendEnable = 27,
};

enum class Blend : uint32_t {
    Zero = 1,
    One = 2,
    SrcColor = 3,
    InvSrcColor = 4,
    SrcAlpha = 5,
    InvSrcAlpha = 6,
    DestAlpha = 7,
    InvDestAlpha = 8,
    DestColor = 9,
    InvDestColor = 10,
};

enum class CmpFunc : uint32_t {
    Never = 1,
    Less = 2,
    Equal = 3,
    LessEqual = 4,
    Greater = 5,
    NotEqual = 6,
    GreaterEqual = 7,
    Always = 8,
};

enum class Cull : uint32_t { None = 1, Clockwise = 2, CounterClockwise = 3 };

enum class SamplerStateType : uint32_t { AddressU = 1, AddressV = 2, MagFilter = 5, MinFilter = 6, MipFilter = 7 };
enum class TextureAddress : uint32_t { Wrap = 1, Mirror = 2, Clamp = 3 };
enum class TextureFilter : uint32_t { None = 0, Point = 1, Linear = 2 };

enum class TextureStageStateType : uint32_t {
    ColorOp = 1,
    ColorArg1 = 2,
    ColorArg2 = 3,
    AlphaOp = 4,
    AlphaArg1 = 5,
    AlphaArg2 = 6,
};
enum class TextureOp : uint32_t { Disable = 1, SelectArg1 = 2, SelectArg2 = 3, Modulate = 4 };
// Where a stage argument comes from.
enum class TextureArg : uint32_t { Diffuse = 0, Current = 1, Texture = 2 };

constexpr uint32_t kMaxTextureStages = 2;

}  // namespace swd3d
}  // namespace ZORVA
