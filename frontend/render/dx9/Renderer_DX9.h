#pragma once
// The Direct3D 9 renderer: the main window, a device on it over the software
// device, frames presented at the end of Render, the UI kit's states kept
// apart with a state block, and device resets (asked for by the UI renderer
// or by a resize) that tell every render object before and after.
#include <functional>

#include "frontend/render/Renderer.h"
#include "frontend/render/dx9/D3D9Types.h"
#include "frontend/render/dx9/Direct3D9.h"
#include "frontend/render/dx9/Direct3DDevice9.h"

namespace ZORVA {

class WindowHost;

class ShaderManager_DX9 : public ShaderManager {
public:
    bool LoadShaders() override { return false; }
};

class Renderer_DX9 : public RendererCommon {
public:
    // Makes the main window (not yet created) for the renderer; the library
    // gives a pixel window, tests a headless one.
    using WindowFactory = std::function<WindowInterface*(Renderer_DX9& renderer, WindowHost* host)>;

    Renderer_DX9();
    ~Renderer_DX9() override;  // Shutdown()

    void SetWindowHost(WindowHost* host) override { host_ = host; }
    void SetWindowFactory(WindowFactory factory) { windowFactory_ = std::move(factory); }
    // The UI adapter asked whether the device needs a reset and told around
    // one (not owned; null: never).
    void SetUIRenderer(UIRenderer* uiRenderer) { uiRenderer_ = uiRenderer; }

    bool Init(ApplicationConfig& config) override;
    void Shutdown() override;
    void BeginFrame() override;
    void Render(uint64_t now, uint64_t delta) override;
    void EndFrame() override {}
    void Resize(int width, int height) override;
    WindowInterface* GetWindow() override { return window_; }
    ShaderManager* GetShaderManager() override { return &shaderManager_; }
    void SetViewport(int width, int height) override;
    void SaveState() override;
    void RestoreState() override;
    // B, G, R, A rows without padding.
    int GetVideoFrameFormat() override { return 4; }
    MovieSurface2D* NewMovieSurface2D() override;
    Texture2D* NewTexture2D() override;
    std::shared_ptr<KitRenderer> NewKitRenderer(std::shared_ptr<FontProvider> fonts) override;

    bool CreateRenderingDevice();
    void ResetDevice();
    static void LogDirect3DResult(dx9::HRESULT result);

    dx9::IDirect3DDevice9* GetDevice() const { return device_; }
    const dx9::D3DPRESENT_PARAMETERS& GetPresentParameters() const { return parameters_; }
    int GetViewportWidth() const { return viewportWidth_; }
    int GetViewportHeight() const { return viewportHeight_; }

private:
    ShaderManager_DX9 shaderManager_;
    int viewportWidth_ = 0;
    int viewportHeight_ = 0;
    WindowInterface* window_ = nullptr;
    dx9::IDirect3D9* d3d_ = nullptr;
    dx9::IDirect3DDevice9* device_ = nullptr;
    dx9::D3DPRESENT_PARAMETERS parameters_;
    dx9::IDirect3DStateBlock9* stateBlock_ = nullptr;
    UIRenderer* uiRenderer_ = nullptr;
    WindowHost* host_ = nullptr;
    WindowFactory windowFactory_;
};

}  // namespace ZORVA
