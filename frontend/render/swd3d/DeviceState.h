#pragma once
// Everything a draw depends on, as one value: state blocks capture and apply
// it whole.
#include <cstdint>
#include <memory>

#include "frontend/render/swd3d/Texture.h"
#include "frontend/render/swd3d/Types.h"
#include "frontend/render/swd3d/VertexBuffer.h"

namespace ZORVA {
namespace swd3d {

struct Viewport {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

struct RenderStates {
    bool zEnable = false;
    bool zWriteEnable = true;
    CmpFunc zFunc = CmpFunc::LessEqual;
    bool alphaBlendEnable = false;
    Blend srcBlend = Blend::One;
    Blend destBlend = Blend::Zero;
    Cull cullMode = Cull::CounterClockwise;
};

struct SamplerState {
    TextureAddress addressU = TextureAddress::Wrap;
    TextureAddress addressV = TextureAddress::Wrap;
    TextureFilter magFilter = TextureFilter::Point;
    TextureFilter minFilter = TextureFilter::Point;
    TextureFilter mipFilter = TextureFilter::None;
};

struct TextureStageState {
    TextureOp colorOp = TextureOp::Disable;
    TextureArg colorArg1 = TextureArg::Texture;
    TextureArg colorArg2 = TextureArg::Current;
    TextureOp alphaOp = TextureOp::Disable;
    TextureArg alphaArg1 = TextureArg::Texture;
    TextureArg alphaArg2 = TextureArg::Current;
};

struct StreamSource {
    std::shared_ptr<VertexBuffer> buffer;
    uint32_t offset = 0;
    uint32_t stride = 0;
};

struct DeviceState {
    RenderStates render;
    SamplerState samplers[kMaxTextureStages];
    TextureStageState stages[kMaxTextureStages];
    std::shared_ptr<Texture> textures[kMaxTextureStages];
    StreamSource stream;
    uint32_t fvf = 0;
    Viewport viewport;

    // A new device's state: the first stage modulates its texture with the
    // diffuse colour and takes the texture's alpha, the second is off; the
    // depth test is on when there is a depth buffer; the viewport covers the
    // back buffer.
    static DeviceState Defaults(uint32_t width, uint32_t height, bool depthBuffer);
};

}  // namespace swd3d
}  // namespace ZORVA
