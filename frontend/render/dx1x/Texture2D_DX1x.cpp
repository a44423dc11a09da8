/*
 * Loads an image file into a shader resource view and draws it as a textured quad. Create records
 * the path and size, and Build makes the shaders, quad, sampler and view in that order from the
 * renderer's current device and window. Render binds these to the context carried by the payload.
 * The quad's edges are computed only in Build, so a later change of window size does not move
 * them.
 */
#include "frontend/render/dx1x/Texture2D_DX1x.h"

#include "Logger.h"
#include "frontend/common/WindowInterface.h"
#include "frontend/render/dx1x/Renderer_DX1x.h"

namespace ZORVA {

using dx1x::FAILED;
using dx1x::ReleaseAndClear;

template <typename Api>
bool Texture2D_DX1x<Api>::Create(const std::string& path, int width, int height) {
    path_ = path;
    width_ = width;
    height_ = height;
    return Build();
}

template <typename Api>
bool Texture2D_DX1x<Api>::Build() {
    typename Api::Device* device = renderer_.GetDevice();
    WindowInterface* window = renderer_.GetWindow();
    // The window's size is needed for the quad as much as the device, so the renderer must be
    // initialised before Create.
    if (device == nullptr || window == nullptr) return false;
    if (!quad_.BuildShaders(device)) return false;
    // The top vh rows over the UI's columns (the whole width when the UI is
    // as wide as the window), as the Direct3D 9 picture covers the UI
    // viewport.
    int vw = 0, vh = 0;
    UiViewportSize(window, vw, vh);
    const int windowWidth = window->GetWidth();
    const int windowHeight = window->GetHeight();
    // A window without height or width gets the fraction 1, which avoids dividing by zero and
    // spans the whole axis.
    const float f = windowHeight > 0 ? static_cast<float>(vh) / windowHeight : 1.0f;
    const float g = windowWidth > 0 ? static_cast<float>(vw) / windowWidth : 1.0f;
    // Clip space runs from -1 to 1, two units per axis. A 960x540 UI in a 1280x720 window gives g
    // = f = 0.75, so right is 0.5 and bottom is -0.5.
    edges_.left = -1.0f;
    edges_.right = -1.0f + 2.0f * g;
    edges_.top = 1.0f;
    edges_.bottom = 1.0f - 2.0f * f;
    if (!quad_.BuildQuad(device, edges_)) return false;
    if (!quad_.BuildSampler(device)) return false;

    dx1x::D3DX10_IMAGE_LOAD_INFO load;
    // Negative sizes are turned into 0 before the cast, since they would otherwise wrap to huge
    // unsigned values.
    load.Width = static_cast<dx1x::UINT>(width_ > 0 ? width_ : 0);
    load.Height = static_cast<dx1x::UINT>(height_ > 0 ? height_ : 0);
    load.Depth = 0;
    load.FirstMipLevel = 0;
    load.MipLevels = 1;
    load.Usage = dx1x::D3D10_USAGE_DEFAULT;
    load.BindFlags = dx1x::D3D10_BIND_SHADER_RESOURCE;
    load.CpuAccessFlags = 0;
    load.MiscFlags = 0;
    load.Format = dx1x::DXGI_FORMAT_R8G8B8A8_UNORM;
    load.Filter = 0;
    load.MipFilter = 0;
    load.pSrcInfo = nullptr;
    if (FAILED(Api::LoadView(device, path_.c_str(), &load, &imageView_))) {
        Logger::Instance().Log(LogLevelError, "Failed to create shader resource view");
        return false;
    }
    return true;
}

template <typename Api>
void Texture2D_DX1x<Api>::Destroy() {
    ReleaseAndClear(quad_.sampler);
    ReleaseAndClear(imageView_);
    quad_.Release();
}

template <typename Api>
void Texture2D_DX1x<Api>::Render(uint64_t, uint64_t, UserData* payload) {
    // A payload of another type, or none, gives a null context and the draw is skipped.
    auto* holder = dynamic_cast<typename Api::Payload*>(payload);
    typename Api::Context* context = holder != nullptr ? holder->Get() : nullptr;
    if (context == nullptr) return;
    quad_.BindGeometry(context);
    if (imageView_ == nullptr) return;
    context->VSSetShader(quad_.vertexShader);
    context->PSSetShader(quad_.pixelShader);
    context->PSSetShaderResources(0, 1, &imageView_);
    context->PSSetSamplers(0, 1, &quad_.sampler);
    context->Draw(6, 0);
}

template class Texture2D_DX1x<Dx10Api>;
template class Texture2D_DX1x<Dx11Api>;

}  // namespace ZORVA
