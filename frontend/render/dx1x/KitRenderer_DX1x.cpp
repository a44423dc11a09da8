/*
 * Draws a stage of rectangles, pictures, text and video frames as textured quads, with one
 * template serving both Direct3D versions. SetDependentVideoMode supplies the device and context,
 * BeginDisplay opens a pass by making the shared objects if needed and setting the drawing state,
 * and EndDisplay closes it. Between the two, each draw call finds or uploads a texture and passes
 * it to Quad, which maps stage coordinates to the viewport. The textures are cached by path, text
 * serial or colour and belong to the current device, so they are released when the device changes.
 */
#include "frontend/render/dx1x/KitRenderer_DX1x.h"

#include <vector>

#include "ImageLibrary.h"
#include "frontend/kit/DrawText.h"
#include "frontend/render/dx1x/ShaderPrograms_DX1x.h"

namespace ZORVA {

using namespace dx1x;

namespace {

// Colours a pass may keep as textures before they are made anew.
constexpr size_t kMaxColours = 256;

// The viewport of the drawing interface, whichever record type it takes.
bool GetViewport(ID3D10Device* context, float out[4]) {
    // Goes in as the room in the array and comes back as the number of viewports set, so 0 means
    // there was none. The output values count only when the answer is true.
    UINT count = 1;
    D3D10_VIEWPORT viewport;
    context->RSGetViewports(&count, &viewport);
    out[0] = static_cast<float>(viewport.TopLeftX);
    out[1] = static_cast<float>(viewport.TopLeftY);
    out[2] = static_cast<float>(viewport.Width);
    out[3] = static_cast<float>(viewport.Height);
    return count == 1;
}

// The Direct3D 11 record already holds floats, so no casts are needed; otherwise this matches the
// overload above, and the context's type picks between them.
bool GetViewport(ID3D11DeviceContext* context, float out[4]) {
    UINT count = 1;
    D3D11_VIEWPORT viewport;
    context->RSGetViewports(&count, &viewport);
    out[0] = viewport.TopLeftX;
    out[1] = viewport.TopLeftY;
    out[2] = viewport.Width;
    out[3] = viewport.Height;
    return count == 1;
}

}  // namespace

template <typename Api>
KitRenderer_DX1x<Api>::KitRenderer_DX1x(std::shared_ptr<FontProvider> fonts) : fonts_(std::move(fonts)) {}

template <typename Api>
KitRenderer_DX1x<Api>::~KitRenderer_DX1x() {
    // The cached objects go before the context and the device that made them.
    ReleaseResources();
    ReleaseAndClear(context_);
    ReleaseAndClear(device_);
}

template <typename Api>
void KitRenderer_DX1x<Api>::ReleaseResources() {
    // The maps hold raw counted pointers, so each view has to be released before clear() discards
    // the entries. Views may be null here, since failed uploads are cached too.
    for (auto& image : images_) ReleaseAndClear(image.second);
    for (auto& text : texts_) ReleaseAndClear(text.second.view);
    for (auto& colour : colours_) ReleaseAndClear(colour.second);
    ReleaseAndClear(frame_);
    images_.clear();
    texts_.clear();
    colours_.clear();
    ReleaseAndClear(vertexShader_);
    ReleaseAndClear(pixelShader_);
    ReleaseAndClear(inputLayout_);
    ReleaseAndClear(sampler_);
    ReleaseAndClear(blend_);
    ReleaseAndClear(noDepth_);
    // Lets the next pass build the shared objects again; Prepare sets it back after a failure.
    prepared_ = false;
}

template <typename Api>
void KitRenderer_DX1x<Api>::SetDependentVideoMode(typename Api::Device* device, typename Api::Context* context) {
    // Resources belong to the device that made them. The kit holds the
    // device and the drawing interface it is bound to, so a renderer that
    // lets go of them first leaves it nothing released to draw with.
    if (device != nullptr && device != device_) {
        // Runs while the old device is still held. The same device passed again skips this block
        // and keeps its caches.
        ReleaseResources();
        device->AddRef();
        ReleaseAndClear(device_);
        device_ = device;
    }
    // The new reference is taken before the old one is dropped: when both are the same context,
    // the reverse order could destroy it in between.
    if (device != nullptr && context != nullptr) context->AddRef();
    ReleaseAndClear(context_);
    // Without a device the context is dropped too, and BeginDisplay then opens no pass. The old
    // device and its resources stay, ready for the same device to be set again.
    context_ = device != nullptr ? context : nullptr;
    inPass_ = false;
}

template <typename Api>
bool KitRenderer_DX1x<Api>::Prepare() {
    // The work is tried once per device. After a failure the vertex shader is null, so later calls
    // answer false without compiling again.
    if (prepared_) return vertexShader_ != nullptr;
    prepared_ = true;
    const std::string& source = ShaderSource_DX1x();
    ID3DBlob* vs = nullptr;
    ID3DBlob* ps = nullptr;
    bool made = CompileShaderFromMemory(source, "VS", "vs_4_0", false, &vs) &&
                CompileShaderFromMemory(source, "PS", "ps_4_0", false, &ps);
    if (made) {
        D3D10_INPUT_ELEMENT_DESC layout[2];
        layout[0].SemanticName = "POSITION";
        layout[0].Format = DXGI_FORMAT_R32G32B32_FLOAT;
        layout[1].SemanticName = "TEXCOORD";
        layout[1].Format = DXGI_FORMAT_R32G32_FLOAT;
        // The texture coordinates follow three position floats of 4 bytes each, so they start at
        // byte 12. Quad's vertices must keep this arrangement.
        layout[1].AlignedByteOffset = 12;
        D3D10_SAMPLER_DESC sampler;
        sampler.Filter = D3D10_FILTER_MIN_MAG_MIP_LINEAR;
        sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D10_TEXTURE_ADDRESS_CLAMP;
        D3D10_BLEND_DESC blend;
        // The source colour is weighted by its alpha and the target by the rest: at alpha 0.25 the
        // result is a quarter source and three quarters target. Textures must therefore hold
        // colours not already multiplied by alpha.
        blend.BlendEnable = 1;
        blend.SrcBlend = D3D10_BLEND_SRC_ALPHA;
        blend.DestBlend = D3D10_BLEND_INV_SRC_ALPHA;
        blend.SrcBlendAlpha = D3D10_BLEND_SRC_ALPHA;
        blend.DestBlendAlpha = D3D10_BLEND_INV_SRC_ALPHA;
        D3D10_DEPTH_STENCIL_DESC depth;
        // Quads cover each other in the order they are drawn, all at depth 0, and the depth buffer
        // is left as it was.
        depth.DepthEnable = 0;
        depth.DepthWriteMask = D3D10_DEPTH_WRITE_MASK_ZERO;
        // The chain stops at the first failure, leaving later pointers unset; the release below
        // deals with whatever was made.
        made = SUCCEEDED(Api::CreateVertexShader(device_, vs, &vertexShader_)) &&
               SUCCEEDED(Api::CreatePixelShader(device_, ps, &pixelShader_)) &&
               SUCCEEDED(device_->CreateInputLayout(layout, 2, vs->GetBufferPointer(), vs->GetBufferSize(),
                                                    &inputLayout_)) &&
               SUCCEEDED(device_->CreateSamplerState(&sampler, &sampler_)) &&
               SUCCEEDED(device_->CreateBlendState(&blend, &blend_)) &&
               SUCCEEDED(device_->CreateDepthStencilState(&depth, &noDepth_));
    }
    ReleaseAndClear(vs);
    ReleaseAndClear(ps);
    if (!made) {
        // Also sets prepared_ to false, which is why the flag has to be set again after it.
        ReleaseResources();
        prepared_ = true;  // not again for this device
    }
    return made;
}

template <typename Api>
void KitRenderer_DX1x<Api>::BeginDisplay(int left, int top, int width, int height, float stageWidth,
                                         float stageHeight, uint32_t backgroundArgb) {
    // The draw calls and EndDisplay test this flag, so a pass that could not start draws nothing
    // and restores nothing.
    inPass_ = context_ != nullptr && device_ != nullptr && Prepare();
    if (!inPass_) return;
    // Quad divides by these sizes, so zero or negative ones are replaced by 1.
    stageWidth_ = stageWidth > 0 ? stageWidth : 1.0f;
    stageHeight_ = stageHeight > 0 ? stageHeight : 1.0f;
    // Saved before the pass sets its own viewport, for EndDisplay to put back.
    hadViewport_ = GetViewport(context_, saved_);
    const float originX = hadViewport_ ? saved_[0] : 0.0f;
    const float originY = hadViewport_ ? saved_[1] : 0.0f;
    // The pass's rectangle is relative to the viewport already set: with that at 100, 50 and a
    // left and top of 10, 20, the pass starts at 110, 70.
    Api::SetViewport(context_, originX + static_cast<float>(left), originY + static_cast<float>(top),
                     static_cast<float>(width), static_cast<float>(height));
    const FLOAT factor[4] = {0, 0, 0, 0};
    context_->OMSetBlendState(blend_, factor, 0xFFFFFFFFu);
    context_->OMSetDepthStencilState(noDepth_, 0);
    context_->IASetInputLayout(inputLayout_);
    context_->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->VSSetShader(vertexShader_);
    context_->PSSetShader(pixelShader_);
    context_->PSSetSamplers(0, 1, &sampler_);
    // A background with zero alpha is skipped, so what was drawn earlier shows through. It comes
    // last because DrawRect needs the state set above.
    if ((backgroundArgb >> 24) != 0) DrawRect(0, 0, stageWidth, stageHeight, backgroundArgb);
}

template <typename Api>
void KitRenderer_DX1x<Api>::EndDisplay() {
    if (!inPass_) return;
    inPass_ = false;
    const FLOAT factor[4] = {0, 0, 0, 0};
    // Null brings back no blending and the default depth test. Shaders, layout, sampler and
    // topology stay bound, so the next user of the context must set its own.
    context_->OMSetBlendState(nullptr, factor, 0xFFFFFFFFu);
    context_->OMSetDepthStencilState(nullptr, 0);
    if (hadViewport_) Api::SetViewport(context_, saved_[0], saved_[1], saved_[2], saved_[3]);
}

template <typename Api>
void KitRenderer_DX1x<Api>::Quad(ShaderResourceView* view, float x, float y, float width, float height) {
    // Stage coordinates to clip space of the pass's viewport.
    const float left = -1.0f + 2.0f * x / stageWidth_;
    // On a 640 by 480 stage, a quad at 320, 120 sized 160 by 240 gets left 0, right 0.5, top 0.5
    // and bottom -0.5. The vertical sign is turned because stage y grows downwards and clip-space
    // y upwards.
    const float right = -1.0f + 2.0f * (x + width) / stageWidth_;
    const float top = 1.0f - 2.0f * y / stageHeight_;
    const float bottom = 1.0f - 2.0f * (y + height) / stageHeight_;
    // Two triangles sharing the diagonal from top left to bottom right. Each row is x, y, z, u, v,
    // with v 0 at the top to match pictures stored top row first.
    const float vertices[6][5] = {{left, top, 0, 0, 0},     {right, top, 0, 1, 0},   {right, bottom, 0, 1, 1},
                                  {left, top, 0, 0, 0},     {right, bottom, 0, 1, 1}, {left, bottom, 0, 0, 1}};
    D3D10_BUFFER_DESC desc;
    desc.ByteWidth = sizeof vertices;
    desc.BindFlags = D3D10_BIND_VERTEX_BUFFER;
    D3D10_SUBRESOURCE_DATA initial;
    initial.pSysMem = vertices;
    Buffer* buffer = nullptr;
    if (FAILED(device_->CreateBuffer(&desc, &initial, &buffer))) return;
    // Five floats of 4 bytes make one vertex.
    const UINT stride = 20, offset = 0;
    context_->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    context_->PSSetShaderResources(0, 1, &view);
    context_->Draw(6, 0);
    // Drops only this method's reference; the context holds its own while the buffer is bound.
    buffer->Release();
}

template <typename Api>
ShaderResourceView* KitRenderer_DX1x<Api>::Upload(const uint8_t* rgba, int width, int height) {
    D3D10_TEXTURE2D_DESC desc;
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BindFlags = D3D10_BIND_SHADER_RESOURCE;
    D3D10_SUBRESOURCE_DATA initial;
    initial.pSysMem = rgba;
    // Rows must be tightly packed, four bytes per pixel with no padding.
    initial.SysMemPitch = static_cast<UINT>(width) * 4;
    dx1x::Texture2D* texture = nullptr;
    if (FAILED(device_->CreateTexture2D(&desc, &initial, &texture))) return nullptr;
    ShaderResourceView* view = nullptr;
    device_->CreateShaderResourceView(texture, nullptr, &view);
    // The view keeps the pixels, so the texture object can go. If making the view failed, this
    // frees the texture and null is returned; otherwise the caller owns the view.
    texture->Release();
    return view;
}

template <typename Api>
void KitRenderer_DX1x<Api>::DrawRect(float x, float y, float width, float height, uint32_t argb) {
    if (!inPass_) return;
    auto it = colours_.find(argb);
    if (it == colours_.end()) {
        // Animated colours could otherwise add textures without end. At 256 entries the whole
        // cache is emptied, and colours still in use are uploaded again when next drawn.
        if (colours_.size() >= kMaxColours) {
            for (auto& colour : colours_) ReleaseAndClear(colour.second);
            colours_.clear();
        }
        // Reorders the packed colour into R, G, B, A bytes: 0x80FF4000 becomes FF, 40, 00, 80. One
        // texel is enough, since the quad stretches it.
        const uint8_t texel[4] = {static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
                                  static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 24)};
        it = colours_.emplace(argb, Upload(texel, 1, 1)).first;
    }
    if (it->second != nullptr) Quad(it->second, x, y, width, height);
}

template <typename Api>
bool KitRenderer_DX1x<Api>::DrawImage(const std::string& path, float x, float y, float width, float height) {
    // Outside a pass nothing is tried, so the answer is not false, which stands for a picture that
    // could not be decoded or uploaded.
    if (!inPass_) return true;
    auto it = images_.find(path);
    if (it == images_.end()) {
        DecodedPicture picture;
        std::string error;
        ShaderResourceView* view = nullptr;
        if (DecodePictureFile(path, {"PNG", "JPEG"}, 4, picture, error))
            view = Upload(picture.pixels.data(), picture.width, picture.height);
        // A failure is stored as null, so a bad file is not read again on each draw; it gets
        // another try once the resources have been released.
        it = images_.emplace(path, view).first;
    }
    if (it->second == nullptr) return false;
    Quad(it->second, x, y, width, height);
    return true;
}

template <typename Api>
void KitRenderer_DX1x<Api>::DrawTextItem(DrawText& text) {
    if (!inPass_ || !fonts_) return;
    // The first use of a serial adds an entry without a view, which the test below treats as out
    // of date.
    TextTexture& cached = texts_[text.Serial()];
    if (cached.version != text.Version() || cached.view == nullptr) {
        ReleaseAndClear(cached.view);
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        if (text.Rasterize(*fonts_, rgba, width, height)) cached.view = Upload(rgba.data(), width, height);
        // Recorded even when no view was made, but the null view still causes a new attempt at the
        // next draw.
        cached.version = text.Version();
    }
    if (cached.view == nullptr) return;
    const TextRect& rect = text.GetRect();
    Quad(cached.view, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

template <typename Api>
void KitRenderer_DX1x<Api>::DrawFrame(const uint8_t* pixels, int width, int height, uint64_t version, float x,
                                      float y, float stageWidth, float stageHeight) {
    if (!inPass_ || pixels == nullptr || width <= 0 || height <= 0) return;
    // The version alone tells whether the pixels changed, so a caller must give a new one with new
    // content or a new size. A failed upload leaves frame_ null and is tried again.
    if (frame_ == nullptr || version != frameVersion_) {
        ReleaseAndClear(frame_);
        FrameToStraightRgba(pixels, width, height, frameRgba_);
        frame_ = Upload(frameRgba_.data(), width, height);
        frameVersion_ = version;
        ++frameUploads_;
    }
    // Here stageWidth and stageHeight are the size of the quad in stage units, which may differ
    // from the frame's pixel size.
    if (frame_ != nullptr) Quad(frame_, x, y, stageWidth, stageHeight);
}

// The member bodies are in this source file, so both versions are instantiated here for other
// files to link against. A further Api type would need its own line.
template class KitRenderer_DX1x<Dx10Api>;
template class KitRenderer_DX1x<Dx11Api>;

}  // namespace ZORVA
