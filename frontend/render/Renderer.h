#pragma once
// The renderer as the rest of the front-end sees it: a list of render objects
// drawn before the UI each frame, video surfaces with letterboxing and a
// vignette, full-viewport pictures, the adapter of the UI kit's renderer, and
// the picture loader. Each backend (OpenGL, the software Direct3D devices)
// implements these classes.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frontend/common/IDHolder.h"
#include "frontend/render/FrameCapture.h"

namespace ZORVA {

class ApplicationConfig;
class FontProvider;
class KitRenderer;
class UserData;
class WindowInterface;
class MovieSurface2D;
class Texture2D;

class ShaderManager {
public:
    virtual ~ShaderManager() = default;
    virtual bool LoadShaders() = 0;
};

class RenderObject {
public:
    virtual ~RenderObject() = default;
    virtual void Render(uint64_t now, uint64_t delta, UserData* payload) = 0;
    virtual void SetVisible(bool visible) {
        if (visible != visible_) changed_ = true;
        visible_ = visible;
    }
    virtual bool IsVisible() const { return visible_; }
    virtual void OnDeviceReset() { changed_ = true; }
    virtual void OnDeviceLost() {}

    // What the object draws changed (a new video frame, new text): the frame
    // loop draws the next frame. A new object counts as changed.
    void MarkChanged() { changed_ = true; }
    // Whether it changed since the last call.
    bool TakeChanged() {
        const bool changed = changed_;
        changed_ = false;
        return changed;
    }

private:
    bool visible_ = true;
    bool changed_ = true;
};

// A video frame surface: the frame is shown at its own aspect ratio, centred,
// with bars of the clear colour on the other sides.
class MovieSurface2D : public RenderObject {
public:
    virtual bool Create(int videoWidth, int videoHeight) = 0;
    virtual void Destroy() = 0;
    // One whole frame in the renderer's frame format; false (nothing changed)
    // when `size` is not the frame's size.
    virtual bool UploadFrame(const uint8_t* data, size_t size) = 0;
    virtual void SetVignette(bool on) { vignette_ = on; }
    virtual bool HasVignette() const { return vignette_; }

    int GetVideoWidth() const { return videoWidth_; }
    int GetVideoHeight() const { return videoHeight_; }

protected:
    int videoWidth_ = 0;
    int videoHeight_ = 0;
    float scale_ = 1.0f;
    float sx_ = 1.0f;
    float sy_ = 1.0f;
    bool vignette_ = false;
};

// A picture over the whole viewport.
class Texture2D : public RenderObject {
public:
    virtual bool Create(const std::string& path, int width, int height) = 0;
    virtual void Destroy() = 0;

protected:
    std::string path_;
    int width_ = 0;
    int height_ = 0;
};

// Connects the UI kit's own renderer to the device.
class UIRenderer {
public:
    virtual ~UIRenderer() = default;
    virtual bool Init(UserData* holder) = 0;
    virtual void Shutdown() = 0;
    virtual bool SetDependentVideoMode() = 0;
    virtual void ResetVideoMode() = 0;
    virtual bool NeedsReset() { return false; }
};

class WindowHost;

class Renderer : public IDHolder {
public:
    ~Renderer() override = default;
    // The loop the renderer's window reports to; set before Init.
    virtual void SetWindowHost(WindowHost* host) {}
    virtual bool Init(ApplicationConfig& config) = 0;
    virtual void Shutdown() = 0;
    virtual void BeginFrame() = 0;
    virtual void Render(uint64_t now, uint64_t delta) = 0;
    virtual void EndFrame() = 0;
    virtual void Resize(int width, int height) = 0;
    virtual WindowInterface* GetWindow() = 0;
    virtual ShaderManager* GetShaderManager() = 0;
    virtual void Reserved(int, int) {}
    virtual void SetViewport(int width, int height) = 0;
    virtual void SaveState() = 0;
    virtual void RestoreState() = 0;
    // 0: 24-bit RGB rows, top row first.
    virtual int GetVideoFrameFormat() = 0;
    virtual void AddRenderObject(RenderObject* object) = 0;
    virtual void RemoveRenderObject(RenderObject* object) = 0;
    // Whether the picture this renderer drew last is out of date: a render
    // object changed, came or went, the window was resized or exposed, or a
    // captured frame is due. The frame loop draws and presents only then;
    // the answer is taken (asking again says false until the next change).
    virtual bool NeedsFrame() { return true; }
    // The frame loop let a frame pass without drawing it.
    virtual void FrameSkipped() {}
    // The whole window must be drawn again (resized, exposed, device reset).
    virtual void Invalidate() {}
    // Frames presented (swapped, shown) so far.
    virtual uint64_t PresentCount() const { return 0; }
    // Drawn each frame after the UI and its on-screen texts (the debug
    // console's strip); not owned, null removes it.
    virtual void SetOverlay(RenderObject* overlay) {}
    virtual RenderObject* GetOverlay() const { return nullptr; }
    // A kit renderer of this backend for drawing outside the movie (owned by
    // the caller); null when the backend has none.
    virtual std::shared_ptr<KitRenderer> NewKitRenderer(std::shared_ptr<FontProvider> fonts) { return nullptr; }

    // New render objects of this backend (owned by the caller).
    virtual MovieSurface2D* NewMovieSurface2D() = 0;
    virtual Texture2D* NewTexture2D() = 0;

    // The library's renderer; null until one is installed.
    static Renderer* Instance();
    static void SetInstance(Renderer* renderer);
};

// The render-object list every backend shares.
class RendererCommon : public Renderer {
public:
    ~RendererCommon() override;
    void AddRenderObject(RenderObject* object) override;
    void RemoveRenderObject(RenderObject* object) override;

    void SetOverlay(RenderObject* overlay) override {
        if (overlay != overlay_) invalid_ = true;
        overlay_ = overlay;
    }
    RenderObject* GetOverlay() const override { return overlay_; }

    bool NeedsFrame() override;
    void FrameSkipped() override { capture_.SkipFrame(); }
    void Invalidate() override { invalid_ = true; }
    uint64_t PresentCount() const override { return presents_; }

    // Chosen frames written as PNG ("CaptureFrames" in debug.conf).
    FrameCapture& GetFrameCapture() { return capture_; }

    void RenderObjects(uint64_t now, uint64_t delta, UserData* payload);
    // The overlay, when there is one and it is visible, between SaveState
    // and RestoreState.
    void RenderOverlay(uint64_t now, uint64_t delta);
    void NotifyDeviceLost();
    void NotifyDeviceReset();

    const std::vector<RenderObject*>& GetRenderObjects() const { return objects_; }

protected:
    // Each backend calls it as it presents a frame.
    void NotePresent() { ++presents_; }

    FrameCapture capture_;

private:
    std::vector<RenderObject*> objects_;  // not owned; registration order, duplicates allowed
    RenderObject* overlay_ = nullptr;     // not owned
    bool invalid_ = true;                 // nothing drawn yet
    uint64_t presents_ = 0;
};

// Factories of the installed renderer (null without one).
MovieSurface2D* CreateMovieSurface2D();
Texture2D* CreateTexture2D();

// Scale factors for a quad spanning -sx..sx, -sy..sy that shows content of
// the given size at its own aspect ratio inside the target; the larger factor
// is 1.
std::pair<float, float> ComputeAspectScale(int targetWidth, int targetHeight, int contentWidth, int contentHeight);

// A picture in memory.
class Image {
public:
    virtual ~Image() = default;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual int GetPitch() const = 0;
    virtual const uint8_t* GetData() const = 0;
    virtual size_t GetDataSize() const = 0;
    // 1 read as PNG, 2 read as JPEG.
    virtual int GetSourceType() const = 0;
    // 3 (RGB) or 4 (RGBA) bytes a pixel.
    virtual int GetBytesPerPixel() const = 0;
};

// Reads a PNG or JPEG file (a relative name is looked up among the
// front-end's data files): format 0 gives 32-bit pixels with alpha, 1 24-bit
// RGB, anything else the picture as stored. Null (logged) on failure; the
// caller owns the result.
Image* LoadImage(const std::string& path, int format);

}  // namespace ZORVA
