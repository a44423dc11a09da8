#pragma once
// The kit's Direct3D 9 renderer: draws a display pass through the device
// with pre-transformed quads (rectangles, pictures, texts), blending source
// alpha over what is there, with sampler and stage states of its own (the
// renderer's state block puts its states back afterwards). Pictures and
// texts are kept as managed textures, so they outlive device resets.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontend/kit/KitRenderer.h"
#include "frontend/render/dx9/Direct3DDevice9.h"

namespace ZORVA {

class FontProvider;

class KitRenderer_DX9 : public KitRenderer {
public:
    // Display states as the UI adapter reads them.
    static constexpr int kDisplayOk = 0;
    static constexpr int kDisplayUnavailable = 2;  // the device is lost for now
    static constexpr int kDisplayNeedsReset = 3;   // the device waits for a reset

    explicit KitRenderer_DX9(std::shared_ptr<FontProvider> fonts = nullptr);
    ~KitRenderer_DX9() override;

    // Binds the renderer to a device (not owned; null unbinds).
    void SetDependentVideoMode(dx9::IDirect3DDevice9* device);
    void ResetVideoMode() { SetDependentVideoMode(nullptr); }
    int GetDisplayStatus();

    void BeginDisplay(int left, int top, int width, int height, float stageWidth, float stageHeight,
                      uint32_t backgroundArgb) override;
    void DrawRect(float x, float y, float width, float height, uint32_t argb) override;
    bool DrawImage(const std::string& path, float x, float y, float width, float height) override;
    void DrawTextItem(DrawText& text) override;
    void DrawFrame(const uint8_t* pixels, int width, int height, uint64_t version, float x, float y,
                   float stageWidth, float stageHeight) override;
    void EndDisplay() override;
    uint64_t FrameUploads() const override { return frameUploads_; }

    void ReleaseTextures();
    size_t CachedTextures() const { return images_.size() + texts_.size(); }

private:
    struct TextTexture {
        uint64_t version = 0;
        dx9::IDirect3DTexture9* texture = nullptr;
    };
    // The stage rectangle in window pixels.
    void Map(float x, float y, float width, float height, float out[4]) const;
    void Quad(dx9::IDirect3DTexture9* texture, float x, float y, float width, float height, uint32_t argb);
    // The part u0..u1, v0..v1 of the texture.
    void Quad(dx9::IDirect3DTexture9* texture, float x, float y, float width, float height, uint32_t argb, float u0,
              float v0, float u1, float v1);
    dx9::IDirect3DTexture9* Upload(const uint8_t* rgba, int width, int height);

    std::shared_ptr<FontProvider> fonts_;
    dx9::IDirect3DDevice9* device_ = nullptr;
    std::map<std::string, dx9::IDirect3DTexture9*> images_;  // null: the file cannot be read
    std::map<uint64_t, TextTexture> texts_;
    // The movie frame's texture and what it holds.
    dx9::IDirect3DTexture9* frameTexture_ = nullptr;
    uint64_t frameVersion_ = 0;
    uint64_t frameUploads_ = 0;
    std::vector<uint8_t> frameRgba_;
    // The parts of the frame that show anything (the rest is not blended).
    std::vector<FrameRect> frameRects_;
    bool inPass_ = false;
    bool bound_ = false;
    float left_ = 0, top_ = 0, scaleX_ = 1, scaleY_ = 1;
};

}  // namespace ZORVA
