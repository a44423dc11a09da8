/*
 * Holds what the backends share: the pointer to the installed renderer, the list of render
 * objects, the decision whether a frame must be drawn, and the picture loader. Changes reach
 * NeedsFrame from two sides, the renderer's own invalid flag and the changed flag of each object,
 * and asking clears both. Drawing then goes through RenderObjects and RenderOverlay. Neither the
 * list nor the instance pointer owns what it points to.
 */
#include "frontend/render/Renderer.h"

#include <algorithm>
#include <atomic>

#include "ImageLibrary.h"
#include "Logger.h"
#include "frontend/common/DataFile.h"

namespace ZORVA {

namespace {

std::atomic<Renderer*> g_renderer{nullptr};

// Owns the decoded pixels, so the pointer from GetData is good only as long as the image lives.
// The pitch has no row padding: 100 pixels of 3 bytes give 300.
class ImageGfx : public Image {
public:
    ImageGfx(DecodedPicture picture, int sourceType) : picture_(std::move(picture)), sourceType_(sourceType) {}
    int GetWidth() const override { return picture_.width; }
    int GetHeight() const override { return picture_.height; }
    int GetPitch() const override { return picture_.width * picture_.channels; }
    const uint8_t* GetData() const override { return picture_.pixels.data(); }
    size_t GetDataSize() const override { return picture_.pixels.size(); }
    int GetSourceType() const override { return sourceType_; }
    int GetBytesPerPixel() const override { return picture_.channels; }

private:
    DecodedPicture picture_;
    int sourceType_;
};

}  // namespace

Renderer* Renderer::Instance() { return g_renderer.load(); }
void Renderer::SetInstance(Renderer* renderer) { g_renderer.store(renderer); }

RendererCommon::~RendererCommon() {
    if (!objects_.empty()) Logger::Instance().Log(LogLevelError, "RenderObjects not cleaned up properly!");
}

void RendererCommon::AddRenderObject(RenderObject* object) {
    objects_.push_back(object);
    invalid_ = true;
}

// Takes out the first match only; an object added twice is drawn twice and needs two removals. An
// unknown object changes nothing and asks for no frame.
void RendererCommon::RemoveRenderObject(RenderObject* object) {
    auto it = std::find(objects_.begin(), objects_.end(), object);
    if (it == objects_.end()) return;
    objects_.erase(it);
    invalid_ = true;
}

bool RendererCommon::NeedsFrame() {
    // NextIsDue looks one past the counter, so this has to be asked before the frame is counted:
    // with frame 60 chosen, it is true once 59 frames have been counted.
    bool needed = invalid_ || capture_.NextIsDue();
    invalid_ = false;
    // Every object's flag is taken, also when the answer is known already:
    // a change drawn now must not ask for another frame.
    for (RenderObject* object : objects_) needed = object->TakeChanged() || needed;
    if (overlay_) needed = overlay_->TakeChanged() || needed;
    return needed;
}

void RendererCommon::RenderObjects(uint64_t now, uint64_t delta, UserData* payload) {
    // Later objects are drawn over earlier ones. The loop walks the live list, so an object's
    // Render must not add or remove render objects.
    for (RenderObject* object : objects_) {
        if (object->IsVisible()) object->Render(now, delta, payload);
    }
}

void RendererCommon::RenderOverlay(uint64_t now, uint64_t delta) {
    if (!overlay_ || !overlay_->IsVisible()) return;
    SaveState();
    overlay_->Render(now, delta, nullptr);
    RestoreState();
}

void RendererCommon::NotifyDeviceLost() {
    for (RenderObject* object : objects_) object->OnDeviceLost();
}

void RendererCommon::NotifyDeviceReset() {
    for (RenderObject* object : objects_) object->OnDeviceReset();
}

MovieSurface2D* CreateMovieSurface2D() {
    Renderer* renderer = Renderer::Instance();
    return renderer ? renderer->NewMovieSurface2D() : nullptr;
}

Texture2D* CreateTexture2D() {
    Renderer* renderer = Renderer::Instance();
    return renderer ? renderer->NewTexture2D() : nullptr;
}

std::pair<float, float> ComputeAspectScale(int targetWidth, int targetHeight, int contentWidth, int contentHeight) {
    // A size of zero or less, such as a viewport not yet set, would lead to a division by zero;
    // the content then fills the target.
    if (targetWidth <= 0 || targetHeight <= 0 || contentWidth <= 0 || contentHeight <= 0) return {1.0f, 1.0f};
    float sx = static_cast<float>(contentWidth) / static_cast<float>(targetWidth);
    float sy = static_cast<float>(contentHeight) / static_cast<float>(targetHeight);
    // Dividing by the larger ratio makes the content touch two opposite edges. For 640x480 in
    // 1920x1080 the ratios are 0.333 and 0.444, which gives 0.75 and 1: a picture 1440 pixels wide
    // with bars left and right.
    const float m = std::max(sx, sy);
    return {sx / m, sy / m};
}

Image* LoadImage(const std::string& path, int format) {
    if (path.empty()) {
        Logger::Instance().Log(LogLevelError, "Unable to load image - missing filename");
        return nullptr;
    }
    const std::string file = ResolveFrontendDataFile(path);
    DecodedPicture picture;
    std::string error;
    int channels = format == 0 ? 4 : 3;
    if (format != 0 && format != 1) {
        // As stored: keep an alpha channel when the file has one.
        channels = 4;
    }
    if (!DecodePictureFile(file, {"PNG", "JPEG"}, channels, picture, error)) {
        Logger::Instance().Log(LogLevelError, "Unable to load image '%s'", path.c_str());
        Logger::Instance().Log(LogLevelDebug, "Image '%s': %s", file.c_str(), error.c_str());
        return nullptr;
    }
    if (picture.pixels.empty()) {
        Logger::Instance().Log(LogLevelError, "Trying to create image from bad data");
        return nullptr;
    }
    const int sourceType = picture.format == "PNG" ? 1 : 2;
    return new ImageGfx(std::move(picture), sourceType);
}

}  // namespace ZORVA
