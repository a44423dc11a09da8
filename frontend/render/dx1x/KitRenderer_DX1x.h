#pragma once
// The kit's Direct3D 10 and 11 renderer: draws a display pass through the
// drawing interface with the library's VS and PS programs, one textured quad
// per item (pictures, texts, and rectangles as one-texel textures of their
// colour), blending source alpha over what is there with the depth test off.
// The renderer draws the UI without saving its state, so the pass puts back
// the viewport it found and leaves blending and the depth state at their
// defaults: the next frame's video and picture draw opaque.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontend/kit/KitRenderer.h"
#include "frontend/render/dx1x/Api_DX1x.h"

namespace ZORVA {

class FontProvider;

template <typename Api>
class KitRenderer_DX1x : public KitRenderer {
public:
    explicit KitRenderer_DX1x(std::shared_ptr<FontProvider> fonts = nullptr);
    ~KitRenderer_DX1x() override;

    // Binds the renderer to a device and its drawing interface (not owned;
    // null unbinds).
    void SetDependentVideoMode(typename Api::Device* device, typename Api::Context* context);
    void ResetVideoMode() { SetDependentVideoMode(nullptr, nullptr); }

    void BeginDisplay(int left, int top, int width, int height, float stageWidth, float stageHeight,
                      uint32_t backgroundArgb) override;
    void DrawRect(float x, float y, float width, float height, uint32_t argb) override;
    bool DrawImage(const std::string& path, float x, float y, float width, float height) override;
    void DrawTextItem(DrawText& text) override;
    void DrawFrame(const uint8_t* pixels, int width, int height, uint64_t version, float x, float y,
                   float stageWidth, float stageHeight) override;
    uint64_t FrameUploads() const override { return frameUploads_; }
    void EndDisplay() override;

    void ReleaseResources();
    size_t CachedTextures() const { return images_.size() + texts_.size() + colours_.size(); }

private:
    struct TextTexture {
        uint64_t version = 0;
        dx1x::ShaderResourceView* view = nullptr;
    };
    // Shaders and states, once per device; false when they cannot be made.
    bool Prepare();
    void Quad(dx1x::ShaderResourceView* view, float x, float y, float width, float height);
    dx1x::ShaderResourceView* Upload(const uint8_t* rgba, int width, int height);

    std::shared_ptr<FontProvider> fonts_;
    typename Api::Device* device_ = nullptr;
    typename Api::Context* context_ = nullptr;
    bool prepared_ = false;
    dx1x::VertexShader* vertexShader_ = nullptr;
    dx1x::PixelShader* pixelShader_ = nullptr;
    dx1x::InputLayout* inputLayout_ = nullptr;
    dx1x::SamplerState* sampler_ = nullptr;
    dx1x::BlendState* blend_ = nullptr;
    dx1x::DepthStencilState* noDepth_ = nullptr;
    std::map<std::string, dx1x::ShaderResourceView*> images_;  // null: the file cannot be read
    std::map<uint64_t, TextTexture> texts_;
    std::map<uint32_t, dx1x::ShaderResourceView*> colours_;
    // The movie frame's texture and what it holds.
    dx1x::ShaderResourceView* frame_ = nullptr;
    uint64_t frameVersion_ = 0;
    uint64_t frameUploads_ = 0;
    std::vector<uint8_t> frameRgba_;
    bool inPass_ = false;
    float stageWidth_ = 1, stageHeight_ = 1;
    // The viewport found at the start of the pass.
    float saved_[4] = {0, 0, 0, 0};
    bool hadViewport_ = false;
};

using KitRenderer_DX10 = KitRenderer_DX1x<Dx10Api>;
using KitRenderer_DX11 = KitRenderer_DX1x<Dx11Api>;

extern template class KitRenderer_DX1x<Dx10Api>;
extern template class KitRenderer_DX1x<Dx11Api>;

}  // namespace ZORVA
