/*
 * Runs the Direct3D 9 frame loop and owns the window, the device and a state block. Init makes the
 * window first, because the device is created on it. In each frame BeginFrame carries out a
 * pending reset and clears, then Render draws the render objects, the UI and the overlay and
 * presents. Resize and the UI renderer's request both end in ResetDevice, which has device objects
 * released before the reset and rebuilt after it.
 */
#include "frontend/render/dx9/Renderer_DX9.h"

#include "Logger.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/render/FactoryWindow.h"
#include "frontend/common/UserInterface.h"
#include "frontend/render/dx9/KitRenderer_DX9.h"
#include "frontend/common/WindowInterface.h"
#include "frontend/render/dx9/Direct3DResultText.h"
#include "frontend/render/dx9/MovieSurface2D_DX9.h"
#include "frontend/render/dx9/Texture2D_DX9.h"

namespace ZORVA {

using namespace dx9;

namespace {

UserInterface* CurrentUI() {
    FrontEndContext* context = FrontEndContext::Instance();
    return context != nullptr ? context->GetUI() : nullptr;
}

}  // namespace

Renderer_DX9::Renderer_DX9() = default;

Renderer_DX9::~Renderer_DX9() { Shutdown(); }

bool Renderer_DX9::Init(ApplicationConfig& config) {
    Logger& logger = Logger::Instance();
    if (d3d_ == nullptr) d3d_ = Direct3DCreate9(D3D_SDK_VERSION);

    WindowInterface* made =
        window_ == nullptr ? CreateFactoryWindow(windowFactory_, *this, host_, config) : nullptr;
    if (made == nullptr) {
        logger.Log(LogLevelError, "Unable to create OS window");
        return false;
    }
    window_ = made;
    if (!CreateRenderingDevice()) {
        logger.Log(LogLevelError, "Unable to create DX rendering device");
        return false;
    }
    // The window is shown only once a device exists. Until then Resize ignores size reports, as it
    // asks IsShown first.
    window_->Show();
    capture_.LoadFromDebugConfig();
    return true;
}

bool Renderer_DX9::CreateRenderingDevice() {
    if (d3d_ == nullptr || window_ == nullptr) return false;
    parameters_ = D3DPRESENT_PARAMETERS{};
    parameters_.BackBufferWidth = static_cast<UINT>(window_->GetWidth());
    parameters_.BackBufferHeight = static_cast<UINT>(window_->GetHeight());
    parameters_.BackBufferFormat = D3DFMT_A8R8G8B8;
    parameters_.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters_.Windowed = 1;
    parameters_.EnableAutoDepthStencil = 1;
    parameters_.AutoDepthStencilFormat = D3DFMT_D24S8;

    // The second attempt is a hardware device with mixed vertex processing:
    // a null reference device would start a front-end that draws nothing.
    HRESULT result = d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_,
                                        D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters_, &device_);
    if (FAILED(result))
        result = d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_, D3DCREATE_MIXED_VERTEXPROCESSING,
                                    &parameters_, &device_);
    if (FAILED(result)) {
        // The last attempt goes without a depth-stencil buffer. The flag stays in parameters_,
        // where BeginFrame reads it to choose what to clear and ResetDevice passes it on again.
        parameters_.EnableAutoDepthStencil = 0;
        result = d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_REF, window_,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters_, &device_);
    }
    if (FAILED(result)) return false;
    device_->CreateStateBlock(D3DSBT_ALL, &stateBlock_);
    SetViewport(window_->GetWidth(), window_->GetHeight());
    return true;
}

// Releases in reverse order of creation: the state block belongs to the device, the device to the
// Direct3D object, and the window it was made on goes last. Each pointer is cleared, so the
// destructor can call this again after an explicit Shutdown.
void Renderer_DX9::Shutdown() {
    if (stateBlock_ != nullptr) {
        stateBlock_->Release();
        stateBlock_ = nullptr;
    }
    if (device_ != nullptr) {
        device_->Release();
        device_ = nullptr;
    }
    if (d3d_ != nullptr) {
        d3d_->Release();
        d3d_ = nullptr;
    }
    if (window_ != nullptr) {
        window_->Destroy();
        delete window_;
        window_ = nullptr;
    }
}

void Renderer_DX9::BeginFrame() {
    // The reset comes before the clear and outside a scene, so the frame that follows draws with
    // rebuilt objects.
    if (uiRenderer_ != nullptr && uiRenderer_->NeedsReset()) ResetDevice();
    if (device_ == nullptr) return;
    // Without a depth-stencil buffer (the reference device of the last
    // creation attempt) a clear that names one would fail whole and leave
    // the last frame's pixels.
    const DWORD flags = parameters_.EnableAutoDepthStencil
                            ? D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL
                            : D3DCLEAR_TARGET;
    device_->Clear(0, nullptr, flags, 0xFF000000u, 1.0f, 0);
}

void Renderer_DX9::Render(uint64_t now, uint64_t delta) {
    if (device_ == nullptr) return;
    device_->BeginScene();
    RenderObjects(now, delta, nullptr);
    // The UI draws with its own device states. Capturing before and applying after keeps them from
    // leaking into the overlay and the next frame's objects.
    SaveState();
    if (UserInterface* ui = CurrentUI()) ui->Render(now, delta);
    RestoreState();
    RenderOverlay(now, delta);
    device_->EndScene();
    // A device that waits for a reset is not presented; the next BeginFrame resets it.
    if (uiRenderer_ != nullptr && uiRenderer_->NeedsReset()) return;
    // The capture reads the back buffer after the scene is complete but before Present, since the
    // discard swap effect promises nothing about its content afterwards.
    if (capture_.NextFrame()) {
        const swd3d::Surface& frame = device_->Core().BackBuffer();
        capture_.Write(frame.Data(), frame.Width(), frame.Height(), frame.Pitch(),
                       frame.GetFormat() == swd3d::Format::A8B8G8R8 ? PngPixels::RGBA : PngPixels::BGRA, false);
    }
    device_->Present(nullptr, nullptr, nullptr, nullptr);
    NotePresent();
}

void Renderer_DX9::ResetDevice() {
    // What the device showed is gone with it.
    Invalidate();
    if (uiRenderer_ != nullptr) uiRenderer_->ResetVideoMode();
    // The block holds references to the textures and buffers bound when it was captured. Kept
    // alive, it would count as a default-pool resource and make the software device refuse the
    // reset.
    if (stateBlock_ != nullptr) {
        stateBlock_->Release();
        stateBlock_ = nullptr;
    }
    NotifyDeviceLost();
    if (device_ == nullptr) return;
    const HRESULT result = device_->Reset(&parameters_);
    // After a failure the render objects stay released and the state block stays null, so
    // SaveState and RestoreState do nothing until a later reset succeeds.
    if (FAILED(result)) {
        LogDirect3DResult(result);
        Logger::Instance().Log(LogLevelError, "Renderer_DX9::ResetDevice FAILED.");
        return;
    }
    NotifyDeviceReset();
    device_->CreateStateBlock(D3DSBT_ALL, &stateBlock_);
    SaveState();
    if (uiRenderer_ != nullptr) uiRenderer_->SetDependentVideoMode();
}

void Renderer_DX9::Resize(int width, int height) {
    // Sizes reported while the window is made come before the device.
    if (window_ == nullptr || !window_->IsShown()) return;
    SetViewport(width, height);
    UserInterface* ui = CurrentUI();
    // The UI learns its new size before the reset, because movie surfaces and pictures lay out
    // their quads from the UI viewport when they are rebuilt.
    if (ui != nullptr && ui->IsInitialized()) ui->SetViewport(width, height);
    parameters_.BackBufferWidth = static_cast<UINT>(width);
    parameters_.BackBufferHeight = static_cast<UINT>(height);
    ResetDevice();
}

void Renderer_DX9::SetViewport(int width, int height) {
    if (width < 0 || height < 0) return;
    // A zero side, as a minimised window may report, leaves the remembered viewport size at its
    // last usable value. Negative sizes are refused above.
    if (width != 0 && height != 0) {
        viewportWidth_ = width;
        viewportHeight_ = height;
    }
    if (device_ == nullptr) return;
    D3DVIEWPORT9 viewport;
    viewport.Width = static_cast<DWORD>(width);
    viewport.Height = static_cast<DWORD>(height);
    viewport.MinZ = 0.0f;
    viewport.MaxZ = 1.0f;
    device_->SetViewport(&viewport);
}

void Renderer_DX9::SaveState() {
    if (stateBlock_ != nullptr) stateBlock_->Capture();
}

void Renderer_DX9::RestoreState() {
    if (stateBlock_ != nullptr) stateBlock_->Apply();
}

MovieSurface2D* Renderer_DX9::NewMovieSurface2D() { return new MovieSurface2D_DX9(*this); }

Texture2D* Renderer_DX9::NewTexture2D() { return new Texture2D_DX9(*this); }

std::shared_ptr<KitRenderer> Renderer_DX9::NewKitRenderer(std::shared_ptr<FontProvider> fonts) {
    // The kit renderer is bound to the device as it is made, so without a device the caller gets
    // null.
    if (device_ == nullptr) return nullptr;
    auto kit = std::make_shared<KitRenderer_DX9>(std::move(fonts));
    kit->SetDependentVideoMode(device_);
    return kit;
}

void Renderer_DX9::LogDirect3DResult(HRESULT result) { dx9::LogDirect3DResult(result); }

}  // namespace ZORVA
