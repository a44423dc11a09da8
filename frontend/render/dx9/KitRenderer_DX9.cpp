/*
 * Draws a display pass as textured or plain quads through the Direct3D 9 device.
 * SetDependentVideoMode binds a device, BeginDisplay sets the stage-to-window mapping and the
 * device states, and the draw calls work only from then until EndDisplay. Pictures, texts and the
 * movie frame go through Upload into textures that are cached by path, by serial and version, and
 * by frame version. The renderer owns these textures and gives them back in ReleaseTextures.
 */
#include "frontend/render/dx9/KitRenderer_DX9.h"

#include <cstring>
#include <vector>

#include "ImageLibrary.h"
#include "frontend/kit/DrawText.h"

namespace ZORVA {

using namespace dx9;

namespace {

// The field order is the one Direct3D reads for kKitFvf: position with rhw, diffuse colour, then
// one texture coordinate pair, 28 bytes in all. Changing either one means changing the other.
struct KitVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
constexpr DWORD kKitFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

}  // namespace

KitRenderer_DX9::KitRenderer_DX9(std::shared_ptr<FontProvider> fonts) : fonts_(std::move(fonts)) {}

KitRenderer_DX9::~KitRenderer_DX9() { ReleaseTextures(); }

// Null entries stand for failed uploads and are skipped. Afterwards the caches are empty, so the
// next draw of each item builds its texture anew.
void KitRenderer_DX9::ReleaseTextures() {
    for (auto& image : images_)
        if (image.second != nullptr) image.second->Release();
    for (auto& text : texts_)
        if (text.second.texture != nullptr) text.second.texture->Release();
    images_.clear();
    texts_.clear();
    if (frameTexture_ != nullptr) frameTexture_->Release();
    frameTexture_ = nullptr;
}

// Binding the same device again keeps the cached textures. Null also keeps them, along with the
// device pointer, and only stops later passes. In each case a pass still open ends here.
void KitRenderer_DX9::SetDependentVideoMode(IDirect3DDevice9* device) {
    // Textures belong to the device that made them.
    if (device != device_ && device != nullptr && device_ != nullptr) ReleaseTextures();
    if (device != nullptr) device_ = device;
    inPass_ = false;
    bound_ = device != nullptr;
}

// Asks the last device bound; results other than the two lost states count as usable.
int KitRenderer_DX9::GetDisplayStatus() {
    if (device_ == nullptr) return kDisplayUnavailable;
    const HRESULT state = device_->TestCooperativeLevel();
    if (state == D3DERR_DEVICELOST) return kDisplayUnavailable;
    if (state == D3DERR_DEVICENOTRESET) return kDisplayNeedsReset;
    return kDisplayOk;
}

void KitRenderer_DX9::Map(float x, float y, float width, float height, float out[4]) const {
    // Half a pixel back: Direct3D 9 samples at whole pixel coordinates, so
    // texels land on pixels one to one and edges cover what they would in
    // the other renderers.
    out[0] = left_ + x * scaleX_ - 0.5f;
    out[1] = top_ + y * scaleY_ - 0.5f;
    out[2] = width * scaleX_;
    out[3] = height * scaleY_;
}

void KitRenderer_DX9::BeginDisplay(int left, int top, int width, int height, float stageWidth, float stageHeight,
                                   uint32_t backgroundArgb) {
    // Every draw call tests this flag, so a pass begun without a bound device draws nothing.
    inPass_ = bound_ && device_ != nullptr;
    if (!inPass_) return;
    left_ = static_cast<float>(left);
    top_ = static_cast<float>(top);
    // A stage 640 wide shown in 1280 pixels gives a scale of 2. An empty stage gets 1, which
    // avoids dividing by zero.
    scaleX_ = stageWidth > 0 ? width / stageWidth : 1.0f;
    scaleY_ = stageHeight > 0 ? height / stageHeight : 1.0f;
    // With no depth test, later items cover earlier ones, so call order is drawing order.
    device_->SetRenderState(D3DRS_ZENABLE, 0);
    device_->SetRenderState(D3DRS_CULLMODE, 1);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // Texture and vertex colour are multiplied, so white 0xFFFFFFFF leaves a picture as it is.
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    // Ends the stage chain after stage 0, so states left in later stages have no effect.
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device_->SetFVF(kKitFvf);
    // Comes last because it already needs the mapping, the states and the open pass. A background
    // with zero alpha would not show and is skipped.
    if ((backgroundArgb >> 24) != 0) DrawRect(0, 0, stageWidth, stageHeight, backgroundArgb);
}

void KitRenderer_DX9::Quad(IDirect3DTexture9* texture, float x, float y, float width, float height, uint32_t argb) {
    Quad(texture, x, y, width, height, argb, 0, 0, 1, 1);
}

void KitRenderer_DX9::Quad(IDirect3DTexture9* texture, float x, float y, float width, float height, uint32_t argb,
                           float u0, float v0, float u1, float v1) {
    float r[4];
    Map(x, y, width, height, r);
    // Two triangles that share a diagonal, three vertices each, as a triangle list needs. The
    // vertices are already in window pixels, so rhw is 1 and no transform applies.
    const KitVertex quad[6] = {{r[0], r[1], 0, 1, argb, u0, v0},
                               {r[0] + r[2], r[1], 0, 1, argb, u1, v0},
                               {r[0], r[1] + r[3], 0, 1, argb, u0, v1},
                               {r[0] + r[2], r[1], 0, 1, argb, u1, v0},
                               {r[0] + r[2], r[1] + r[3], 0, 1, argb, u1, v1},
                               {r[0], r[1] + r[3], 0, 1, argb, u0, v1}};
    // Without a texture the stage takes white, so the colour is the vertex's.
    device_->SetTexture(0, texture);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(KitVertex));
}

void KitRenderer_DX9::DrawRect(float x, float y, float width, float height, uint32_t argb) {
    if (!inPass_) return;
    Quad(nullptr, x, y, width, height, argb);
}

// Expects width * height * 4 bytes in R, G, B, A order. Returns null on failure; otherwise the
// caller owns the texture and must release it.
IDirect3DTexture9* KitRenderer_DX9::Upload(const uint8_t* rgba, int width, int height) {
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device_->CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1, 0, D3DFMT_A8B8G8R8,
                                      D3DPOOL_MANAGED, &texture, nullptr)))
        return nullptr;
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) {
        texture->Release();
        return nullptr;
    }
    // Copied row by row because the texture's pitch may be larger than width * 4.
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                    rgba + static_cast<size_t>(y) * width * 4, static_cast<size_t>(width) * 4);
    texture->UnlockRect(0);
    return texture;
}

bool KitRenderer_DX9::DrawImage(const std::string& path, float x, float y, float width, float height) {
    // True outside a pass, so that false always means the picture could not be loaded.
    if (!inPass_) return true;
    auto it = images_.find(path);
    if (it == images_.end()) {
        DecodedPicture picture;
        std::string error;
        IDirect3DTexture9* texture = nullptr;
        if (DecodePictureFile(path, {"PNG", "JPEG"}, 4, picture, error))
            texture = Upload(picture.pixels.data(), picture.width, picture.height);
        // A failure is stored as null too, so a bad file is not decoded again on each draw until
        // ReleaseTextures clears the cache.
        it = images_.emplace(path, texture).first;
    }
    if (it->second == nullptr) return false;
    Quad(it->second, x, y, width, height, 0xFFFFFFFFu);
    return true;
}

void KitRenderer_DX9::DrawFrame(const uint8_t* pixels, int width, int height, uint64_t version, float x, float y,
                                float stageWidth, float stageHeight) {
    if (!inPass_ || pixels == nullptr || width <= 0 || height <= 0) return;
    // An unchanged version reuses the texture, so new pixels must come with a new version to be
    // seen. After a failed upload the texture is null and the next draw tries again.
    if (frameTexture_ == nullptr || version != frameVersion_) {
        if (frameTexture_ != nullptr) frameTexture_->Release();
        FrameToStraightRgba(pixels, width, height, frameRgba_);
        frameTexture_ = Upload(frameRgba_.data(), width, height);
        frameVersion_ = version;
        ++frameUploads_;
        // Worked out together with the upload, so the rectangles always belong to the version last
        // taken.
        VisibleFrameRects(pixels, width, height, frameRects_);
    }
    if (frameTexture_ == nullptr) return;
    // Clear parts of the frame are left out: blending them changes nothing.
    const float scaleX = stageWidth / static_cast<float>(width);
    const float scaleY = stageHeight / static_cast<float>(height);
    // A part at x 50, 100 wide, in a frame 200 wide drawn at stage width 400 lands at x + 100, 200
    // wide, and takes u from 0.25 to 0.75.
    for (const FrameRect& rect : frameRects_) {
        Quad(frameTexture_, x + rect.x * scaleX, y + rect.y * scaleY, rect.width * scaleX, rect.height * scaleY,
             0xFFFFFFFFu, static_cast<float>(rect.x) / width, static_cast<float>(rect.y) / height,
             static_cast<float>(rect.x + rect.width) / width, static_cast<float>(rect.y + rect.height) / height);
    }
}

void KitRenderer_DX9::EndDisplay() { inPass_ = false; }

void KitRenderer_DX9::DrawTextItem(DrawText& text) {
    if (!inPass_ || !fonts_) return;
    // A new serial gets an empty entry here, whose null texture forces the first rasterizing.
    TextTexture& cached = texts_[text.Serial()];
    if (cached.version != text.Version() || cached.texture == nullptr) {
        if (cached.texture != nullptr) cached.texture->Release();
        cached.texture = nullptr;
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        // When there is nothing to rasterize or the upload fails, the texture stays null, and the
        // next draw tries again even at the same version.
        if (text.Rasterize(*fonts_, rgba, width, height)) cached.texture = Upload(rgba.data(), width, height);
        cached.version = text.Version();
    }
    if (cached.texture == nullptr) return;
    const TextRect& rect = text.GetRect();
    Quad(cached.texture, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, 0xFFFFFFFFu);
}

}  // namespace ZORVA
