#pragma once
// The kit's OpenGL renderer: draws a display pass with the fixed-function
// pipeline on the current context (depth test off, blending on). Pictures
// and rasterised texts are kept as textures until they change.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontend/kit/KitRenderer.h"

namespace ZORVA {

class FontProvider;

class KitRenderer_GL : public KitRenderer {
public:
    explicit KitRenderer_GL(std::shared_ptr<FontProvider> fonts = nullptr);
    ~KitRenderer_GL() override;  // the GL context must still be current

    void SetFontProvider(std::shared_ptr<FontProvider> fonts) { fonts_ = std::move(fonts); }

    void BeginDisplay(int left, int top, int width, int height, float stageWidth, float stageHeight,
                      uint32_t backgroundArgb) override;
    void DrawRect(float x, float y, float width, float height, uint32_t argb) override;
    bool DrawImage(const std::string& path, float x, float y, float width, float height) override;
    void DrawTextItem(DrawText& text) override;
    void DrawFrame(const uint8_t* pixels, int width, int height, uint64_t version, float x, float y,
                   float stageWidth, float stageHeight) override;
    void EndDisplay() override;
    uint64_t FrameUploads() const override { return frameUploads_; }

    // Drops every texture (before the context goes away).
    void ReleaseTextures();
    size_t CachedTextures() const { return images_.size() + texts_.size(); }

private:
    struct TextTexture {
        uint64_t version = 0;
        unsigned texture = 0;
        uint64_t lastPass = 0;
    };
    void TexturedQuad(unsigned texture, float x, float y, float width, float height);

    std::shared_ptr<FontProvider> fonts_;
    std::map<std::string, unsigned> images_;  // 0: the file cannot be read
    std::map<uint64_t, TextTexture> texts_;
    // The movie frame's texture and what it holds.
    unsigned frameTexture_ = 0;
    int frameWidth_ = 0, frameHeight_ = 0;
    uint64_t frameVersion_ = 0;
    uint64_t frameUploads_ = 0;
    // The parts of the frame that show anything (the rest is not blended).
    std::vector<FrameRect> frameRects_;
    int passWidth_ = 0;
    int passHeight_ = 0;
    uint64_t pass_ = 0;
    bool inPass_ = false;
};

}  // namespace ZORVA
