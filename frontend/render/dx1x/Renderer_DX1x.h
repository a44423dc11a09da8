#pragma once
// The Direct3D 10 and 11 renderers, one design over the two APIs: the main
// window, device and swap chain made in one call, render-target and
// depth-stencil views of the back buffer, resizes that resize the buffers in
// place, frames presented at once after the UI, and no lost devices.
// Renderer_DX10 and Renderer_DX11 are its two builds.
#include <functional>

#include "frontend/render/Renderer.h"
#include "frontend/render/dx1x/Api_DX1x.h"

namespace ZORVA {

class WindowHost;

class ShaderManager_DX10 : public ShaderManager {
public:
    bool LoadShaders() override { return false; }
};

// Checks its table of the three shader programs and their kinds.
class ShaderManager_DX11 : public ShaderManager {
public:
    bool LoadShaders() override;
};

template <typename Api>
struct ShaderManagerOf;
template <>
struct ShaderManagerOf<Dx10Api> {
    using Type = ShaderManager_DX10;
};
template <>
struct ShaderManagerOf<Dx11Api> {
    using Type = ShaderManager_DX11;
};

template <typename Api>
class Renderer_DX1x : public RendererCommon {
public:
    using Device = typename Api::Device;
    using Context = typename Api::Context;
    // Makes the main window (not yet created) for the renderer; the library
    // gives a pixel window, tests a headless one.
    using WindowFactory = std::function<WindowInterface*(Renderer& renderer, WindowHost* host)>;

    Renderer_DX1x();
    ~Renderer_DX1x() override;  // Shutdown()

    void SetWindowHost(WindowHost* host) override { host_ = host; }
    void SetWindowFactory(WindowFactory factory) { windowFactory_ = std::move(factory); }

    bool Init(ApplicationConfig& config) override;
    void Shutdown() override;
    void BeginFrame() override;
    void Render(uint64_t now, uint64_t delta) override;
    void EndFrame() override {}
    void Resize(int width, int height) override;
    WindowInterface* GetWindow() override { return window_; }
    ShaderManager* GetShaderManager() override { return &shaderManager_; }
    void SetViewport(int width, int height) override;
    void SaveState() override {}
    void RestoreState() override {}
    // R, G, B, A rows without padding.
    int GetVideoFrameFormat() override { return 1; }
    MovieSurface2D* NewMovieSurface2D() override;
    Texture2D* NewTexture2D() override;
    std::shared_ptr<KitRenderer> NewKitRenderer(std::shared_ptr<FontProvider> fonts) override;

    bool CreateRenderingDevice();
    bool CreateBuffers(int width, int height);
    void ReleaseBuffers();
    void ReleaseRenderingDevice();

    Device* GetDevice() const { return device_; }
    // The Direct3D 10 device or the Direct3D 11 immediate context.
    Context* GetContext() const { return context_; }
    dx1x::IDXGISwapChain* GetSwapChain() const { return swapChain_; }
    const dx1x::DXGI_SWAP_CHAIN_DESC& GetSwapChainDesc() const { return swapChainDesc_; }
    dx1x::RenderTargetView* GetRenderTargetView() const { return renderTargetView_; }
    dx1x::DepthStencilView* GetDepthStencilView() const { return depthStencilView_; }
    int GetViewportWidth() const { return viewportWidth_; }
    int GetViewportHeight() const { return viewportHeight_; }

private:
    typename ShaderManagerOf<Api>::Type shaderManager_;
    int viewportWidth_ = 0;
    int viewportHeight_ = 0;
    WindowInterface* window_ = nullptr;
    dx1x::DXGI_SWAP_CHAIN_DESC swapChainDesc_;
    dx1x::IDXGISwapChain* swapChain_ = nullptr;
    Device* device_ = nullptr;
    Context* context_ = nullptr;
    dx1x::RenderTargetView* renderTargetView_ = nullptr;
    dx1x::DepthStencilView* depthStencilView_ = nullptr;
    dx1x::Texture2D* depthStencil_ = nullptr;
    WindowHost* host_ = nullptr;
    WindowFactory windowFactory_;
};

using Renderer_DX10 = Renderer_DX1x<Dx10Api>;
using Renderer_DX11 = Renderer_DX1x<Dx11Api>;

extern template class Renderer_DX1x<Dx10Api>;
extern template class Renderer_DX1x<Dx11Api>;

}  // namespace ZORVA
