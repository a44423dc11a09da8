/*
 * Owns the window, the Direct3D 10 or 11 device and the swap chain, and runs each frame on them.
 * Init creates the window, then the device with its swap chain, then the target and depth views.
 * For each frame BeginFrame clears and binds those views, and Render draws the layers and
 * presents. Resize replaces the views while device and context live on, so objects made from them
 * stay usable. Shutdown takes everything down in reverse, the window last.
 */
#include "frontend/render/dx1x/Renderer_DX1x.h"

#include "Logger.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/common/UserInterface.h"
#include "frontend/common/WindowInterface.h"
#include "frontend/render/FactoryWindow.h"
#include "frontend/render/dx1x/KitRenderer_DX1x.h"
#include "frontend/render/dx1x/MovieSurface2D_DX1x.h"
#include "frontend/render/dx1x/Texture2D_DX1x.h"

namespace ZORVA {

using namespace dx1x;

namespace {

// Looked up at each use and not stored, so a UI host that appears or goes away later is noticed.
// Null means there is none at the moment.
UserInterface* CurrentUI() {
    FrontEndContext* context = FrontEndContext::Instance();
    return context != nullptr ? context->GetUI() : nullptr;
}

}  // namespace

bool ShaderManager_DX11::LoadShaders() {
    struct Entry {
        const char* name;
        int kind;  // 1 vertex, 0 pixel
    };
    static const Entry kTable[] = {{"VS", 1}, {"PS", 0}, {"MultiTexPS", 0}};
    for (const Entry& entry : kTable)
        if (entry.kind != 0 && entry.kind != 1)
            Logger::Instance().Log(LogLevelError, "Wrong type of shader for '%s': %d", entry.name, entry.kind);
    return true;
}

template <typename Api>
Renderer_DX1x<Api>::Renderer_DX1x() = default;

template <typename Api>
Renderer_DX1x<Api>::~Renderer_DX1x() {
    Shutdown();
}

template <typename Api>
bool Renderer_DX1x<Api>::Init(ApplicationConfig& config) {
    Logger& logger = Logger::Instance();
    // A window is made only while there is none, so calling Init on a renderer that already has
    // one returns false and leaves that window alone.
    WindowInterface* made =
        window_ == nullptr ? CreateFactoryWindow(windowFactory_, *this, host_, config) : nullptr;
    if (made == nullptr) {
        logger.Log(LogLevelError, "Unable to create OS window");
        return false;
    }
    // Stored before the device is made, because CreateRenderingDevice reads the window's size from
    // it. If the device fails, the window stays here until Shutdown destroys it.
    window_ = made;
    if (!CreateRenderingDevice()) {
        logger.Log(LogLevelError, "Unable to create DX rendering device");
        return false;
    }
    // Shown only once there is a device to draw into it.
    window_->Show();
    capture_.LoadFromDebugConfig();
    return true;
}

template <typename Api>
bool Renderer_DX1x<Api>::CreateRenderingDevice() {
    if (window_ == nullptr) return false;
    // Kept as a member because CreateBuffers reads the sample settings again, on resizes as well.
    swapChainDesc_ = DXGI_SWAP_CHAIN_DESC{};
    swapChainDesc_.BufferDesc.Width = static_cast<UINT>(window_->GetWidth());
    swapChainDesc_.BufferDesc.Height = static_cast<UINT>(window_->GetHeight());
    swapChainDesc_.BufferDesc.RefreshRate.Numerator = 60;
    swapChainDesc_.BufferDesc.RefreshRate.Denominator = 1;
    swapChainDesc_.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    swapChainDesc_.SampleDesc.Count = 1;
    swapChainDesc_.SampleDesc.Quality = 0;
    swapChainDesc_.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    swapChainDesc_.BufferCount = 1;
    swapChainDesc_.OutputWindow = window_;
    // The swap chain takes the window's desktop full-screen state.
    swapChainDesc_.Windowed = !window_->IsFullScreen();
    swapChainDesc_.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    swapChainDesc_.Flags = 0;
    if (FAILED(Api::CreateDeviceAndSwapChain(swapChainDesc_, &swapChain_, &device_, &context_))) {
        // Null pointers mark the renderer as having no device, the state which
        // ReleaseRenderingDevice, CreateBuffers and BeginFrame test for.
        swapChain_ = nullptr;
        device_ = nullptr;
        context_ = nullptr;
        return false;
    }
    if (!CreateBuffers(window_->GetWidth(), window_->GetHeight())) {
        ReleaseRenderingDevice();
        return false;
    }
    return true;
}

template <typename Api>
bool Renderer_DX1x<Api>::CreateBuffers(int width, int height) {
    Logger& logger = Logger::Instance();
    // The view members must be empty on entry, since they are overwritten without a release;
    // Resize calls ReleaseBuffers first for that reason. After a failure the views already made
    // remain for ReleaseBuffers.
    if (swapChain_ == nullptr || device_ == nullptr) return false;
    dx1x::Texture2D* backBuffer = nullptr;
    if (FAILED(swapChain_->GetBuffer(0, Api::kTextureIid, reinterpret_cast<void**>(&backBuffer)))) {
        logger.Log(LogLevelError, "Renderer_DX failed to get Buffer");
        return false;
    }
    D3D10_RENDER_TARGET_VIEW_DESC targetDesc;
    targetDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    targetDesc.ViewDimension =
        swapChainDesc_.SampleDesc.Quality != 0 ? D3D10_RTV_DIMENSION_TEXTURE2DMS : D3D10_RTV_DIMENSION_TEXTURE2D;
    targetDesc.MipSlice = 0;
    const HRESULT target = device_->CreateRenderTargetView(backBuffer, &targetDesc, &renderTargetView_);
    // GetBuffer added a reference, and the view holds its own. Keeping this one would make a later
    // ResizeBuffers fail, as DXGI demands that all references to the back buffer are gone.
    backBuffer->Release();
    if (FAILED(target)) {
        logger.Log(LogLevelError, "Renderer_DX failed to create render target view");
        return false;
    }
    // A depth buffer bound together with a render target must match its size and sample settings,
    // hence the same width and height and the copied SampleDesc.
    D3D10_TEXTURE2D_DESC depthDesc;
    depthDesc.Width = static_cast<UINT>(width);
    depthDesc.Height = static_cast<UINT>(height);
    depthDesc.MipLevels = 1;
    depthDesc.ArraySize = 1;
    depthDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    depthDesc.SampleDesc = swapChainDesc_.SampleDesc;
    depthDesc.Usage = D3D10_USAGE_DEFAULT;
    depthDesc.BindFlags = D3D10_BIND_DEPTH_STENCIL;
    depthDesc.CPUAccessFlags = 0;
    depthDesc.MiscFlags = 0;
    if (FAILED(device_->CreateTexture2D(&depthDesc, nullptr, &depthStencil_))) {
        logger.Log(LogLevelError, "Renderer_DX failed to create 2d texture");
        return false;
    }
    D3D10_DEPTH_STENCIL_VIEW_DESC viewDesc;
    viewDesc.Format = depthDesc.Format;
    viewDesc.ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2D;
    viewDesc.Flags = 0;
    viewDesc.MipSlice = 0;
    if (FAILED(device_->CreateDepthStencilView(depthStencil_, &viewDesc, &depthStencilView_))) {
        logger.Log(LogLevelError, "Renderer_DX failed to created depth stencil view");
        return false;
    }
    logger.Log(LogLevelLog, "Renderer_DX successfully created buffers.");
    SetViewport(width, height);
    return true;
}

template <typename Api>
void Renderer_DX1x<Api>::ReleaseBuffers() {
    // The context holds references to bound views, so they are unbound first; otherwise the back
    // buffer would outlive the releases below and block ResizeBuffers. BeginFrame binds the new
    // views again.
    if (context_ != nullptr) {
        RenderTargetView* none = nullptr;
        context_->OMSetRenderTargets(1, &none, nullptr);
    }
    ReleaseAndClear(depthStencil_);
    ReleaseAndClear(depthStencilView_);
    ReleaseAndClear(renderTargetView_);
}

template <typename Api>
void Renderer_DX1x<Api>::ReleaseRenderingDevice() {
    // Without a device there is nothing to release, which makes a repeated call harmless.
    if (device_ == nullptr) return;
    // A swap chain must leave full-screen state before it goes.
    if (swapChain_ != nullptr) swapChain_->SetFullscreenState(0, nullptr);
    ReleaseBuffers();
    ReleaseAndClear(swapChain_);
    Api::ReleaseContext(context_);
    ReleaseAndClear(device_);
}

template <typename Api>
void Renderer_DX1x<Api>::Shutdown() {
    // The device goes first because its swap chain presents into this window.
    ReleaseRenderingDevice();
    if (window_ != nullptr) {
        window_->Destroy();
        delete window_;
        window_ = nullptr;
    }
}

template <typename Api>
void Renderer_DX1x<Api>::BeginFrame() {
    if (context_ == nullptr) return;
    // Clearing ignores the viewport and covers the whole target, so areas that no layer draws
    // over, such as the bars beside the movie, come out black.
    const FLOAT black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    context_->ClearRenderTargetView(renderTargetView_, black);
    context_->ClearDepthStencilView(depthStencilView_, D3D10_CLEAR_DEPTH, 1.0f, 0);
    context_->OMSetRenderTargets(1, &renderTargetView_, depthStencilView_);
    // A null state selects Direct3D's default depth test, undoing whatever the previous frame left
    // bound.
    context_->OMSetDepthStencilState(nullptr, 0);
}

template <typename Api>
void Renderer_DX1x<Api>::Render(uint64_t now, uint64_t delta) {
    // Wraps the context for the render objects, which cast it back to get at the drawing
    // interface. It lives on the stack, so they must not keep it beyond the call.
    typename Api::Payload payload(context_);
    // The order is the stacking order: render objects at the bottom, the UI above them, the
    // overlay on top.
    RenderObjects(now, delta, &payload);
    if (UserInterface* ui = CurrentUI()) ui->Render(now, delta);
    RenderOverlay(now, delta);
    if (swapChain_ == nullptr) return;
    // The capture reads the back buffer before Present, since the discard swap effect leaves its
    // contents undefined afterwards. The surface's format decides whether the bytes are passed on
    // as RGBA or BGRA.
    if (capture_.NextFrame()) {
        const swd3d::Surface& frame = swapChain_->BackBuffer();
        capture_.Write(frame.Data(), frame.Width(), frame.Height(), frame.Pitch(),
                       frame.GetFormat() == swd3d::Format::A8B8G8R8 ? PngPixels::RGBA : PngPixels::BGRA, false);
    }
    // An interval of 0 presents at once, without waiting for the vertical blank.
    swapChain_->Present(0, 0);
    NotePresent();
}

template <typename Api>
void Renderer_DX1x<Api>::Resize(int width, int height) {
    if (width == viewportWidth_ && height == viewportHeight_) return;
    UserInterface* ui = CurrentUI();
    // The order matters: the old views must go before the swap chain can resize, the new ones need
    // the resized back buffer, and the UI is told last, when the new buffers and viewport are in
    // place.
    ReleaseBuffers();
    if (swapChain_ != nullptr)
        swapChain_->ResizeBuffers(1, static_cast<UINT>(width), static_cast<UINT>(height), DXGI_FORMAT_R8G8B8A8_UNORM,
                                  DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH);
    CreateBuffers(width, height);
    if (ui != nullptr && ui->IsInitialized()) ui->OnResize(width, height);
}

template <typename Api>
void Renderer_DX1x<Api>::SetViewport(int width, int height) {
    // Direct3D 10's viewport sizes are unsigned: a negative one would become
    // a viewport four billion pixels wide.
    if (width < 0 || height < 0) return;
    // A zero in either dimension keeps the last usable size: after 1280 x 720, a call with 0 x 720
    // sets the viewport to 1280 x 720 again.
    if (width != 0 && height != 0) {
        viewportWidth_ = width;
        viewportHeight_ = height;
    }
    // The size is recorded even when there is no context to apply it to.
    if (context_ == nullptr) return;
    Api::SetViewport(context_, 0.0f, 0.0f, static_cast<float>(viewportWidth_), static_cast<float>(viewportHeight_));
}

template <typename Api>
MovieSurface2D* Renderer_DX1x<Api>::NewMovieSurface2D() {
    // The caller owns the surface, which keeps a reference to this renderer and therefore must not
    // outlive it.
    return new MovieSurface2D_DX1x<Api>(*this);
}

template <typename Api>
ZORVA::Texture2D* Renderer_DX1x<Api>::NewTexture2D() {
    return new Texture2D_DX1x<Api>(*this);
}

template <typename Api>
std::shared_ptr<KitRenderer> Renderer_DX1x<Api>::NewKitRenderer(std::shared_ptr<FontProvider> fonts) {
    // The kit renderer borrows both pointers without owning them, so it has to be unbound before
    // the device is released. A resize does not disturb it, as both survive that.
    if (device_ == nullptr || context_ == nullptr) return nullptr;
    auto kit = std::make_shared<KitRenderer_DX1x<Api>>(std::move(fonts));
    kit->SetDependentVideoMode(device_, context_);
    return kit;
}

// Other files see only the class declaration, so both instances are generated here, where the
// member bodies are.
template class Renderer_DX1x<Dx10Api>;
template class Renderer_DX1x<Dx11Api>;

}  // namespace ZORVA
