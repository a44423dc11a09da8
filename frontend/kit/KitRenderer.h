#pragma once
// What the kit draws with: one small renderer per backend. A display pass
// maps the stage onto a viewport of the window; items are given in stage
// coordinates.
#include <cstdint>
#include <string>
#include <vector>

namespace ZORVA {

class DrawText;

class KitRenderer {
public:
    virtual ~KitRenderer() = default;
    // Starts a pass over the window's viewport (pixels, top left origin);
    // the stage of stageWidth x stageHeight fills it. Background alpha 0
    // leaves what was drawn before visible.
    virtual void BeginDisplay(int left, int top, int width, int height, float stageWidth, float stageHeight,
                              uint32_t backgroundArgb) = 0;
    // argb: alpha << 24 | red << 16 | green << 8 | blue.
    virtual void DrawRect(float x, float y, float width, float height, uint32_t argb) = 0;
    // A picture file stretched over the rectangle; false when it cannot be
    // read (the caller logs once).
    virtual bool DrawImage(const std::string& path, float x, float y, float width, float height) = 0;
    // A text in its own rectangle (stage coordinates).
    virtual void DrawTextItem(DrawText& text) = 0;
    // A movie frame of width x height pixels (premultiplied alpha, 32 bits a
    // pixel, blue green red alpha in memory, rows packed) stretched over the
    // stage rectangle. `version` changes whenever the pixels do: the renderer
    // keeps its copy while it stays the same.
    virtual void DrawFrame(const uint8_t* pixels, int width, int height, uint64_t version, float x, float y,
                           float stageWidth, float stageHeight) {}
    virtual void EndDisplay() = 0;
    // How often frame pixels were copied to the device.
    virtual uint64_t FrameUploads() const { return 0; }
};

// A movie frame (premultiplied, blue green red alpha) as straight-alpha red
// green blue alpha pixels, for renderers that blend straight alpha.
void FrameToStraightRgba(const uint8_t* pixels, int width, int height, std::vector<uint8_t>& rgba);

// A rectangle of frame pixels.
struct FrameRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Rectangles of a movie frame (as DrawFrame takes it) that hold every pixel
// whose alpha is not 0: squares of kFrameTile pixels, those of a row that
// follow each other joined. A square counts when it or the pixel around it
// shows anything, so that filtering at its edges never misses a neighbour.
// Over a background the movie leaves clear, only these need blending.
constexpr int kFrameTile = 32;
void VisibleFrameRects(const uint8_t* pixels, int width, int height, std::vector<FrameRect>& rects);

// Draws nothing; counts what it was given.
class NullKitRenderer : public KitRenderer {
public:
    void BeginDisplay(int, int, int, int, float, float, uint32_t) override { ++passes; }
    void DrawRect(float, float, float, float, uint32_t) override { ++rects; }
    bool DrawImage(const std::string&, float, float, float, float) override {
        ++images;
        return true;
    }
    void DrawTextItem(DrawText&) override { ++texts; }
    void DrawFrame(const uint8_t*, int, int, uint64_t version, float, float, float, float) override {
        ++frames;
        if (version != lastVersion) ++uploads;
        lastVersion = version;
    }
    void EndDisplay() override {}
    uint64_t FrameUploads() const override { return uploads; }
    int frames = 0;
    uint64_t uploads = 0;
    uint64_t lastVersion = 0;
    int passes = 0;
    int rects = 0;
    int images = 0;
    int texts = 0;
};

}  // namespace ZORVA
