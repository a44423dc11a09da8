#pragma once
// The Direct3D 10 and 11 devices over the software device: resource
// creation, the drawing state (input assembly, the two shader stages, the
// output merger, the viewport) and draws through the software device's
// programmable stage, and the DXGI swap chain presenting to the front-end's
// window (its PresentPixels, RGBA rows). Every call checks its arguments.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/render/dx1x/D3D1xObjects.h"
#include "frontend/render/dx1x/D3D1xTypes.h"

namespace ZORVA {

class WindowInterface;

namespace dx1x {

// Holds one reference to an object for as long as it is bound.
template <typename T>
class Bound {
public:
    Bound() = default;
    ~Bound() { Set(nullptr); }
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;
    void Set(T* object) {
        if (object != nullptr) object->AddRef();
        if (object_ != nullptr) object_->Release();
        object_ = object;
    }
    T* Get() const { return object_; }

private:
    T* object_ = nullptr;
};

// Creation shared by the Direct3D 10 device and the Direct3D 11 device.
class DeviceBase : public swd3d::RefCounted {
public:
    HRESULT CreateBuffer(const D3D10_BUFFER_DESC* desc, const D3D10_SUBRESOURCE_DATA* initial, Buffer** buffer);
    HRESULT CreateTexture2D(const D3D10_TEXTURE2D_DESC* desc, const D3D10_SUBRESOURCE_DATA* initial,
                            Texture2D** texture);
    // A null description views the whole texture in its own format.
    HRESULT CreateShaderResourceView(Resource* resource, const void* desc, ShaderResourceView** view);
    HRESULT CreateRenderTargetView(Resource* resource, const D3D10_RENDER_TARGET_VIEW_DESC* desc,
                                   RenderTargetView** view);
    HRESULT CreateDepthStencilView(Resource* resource, const D3D10_DEPTH_STENCIL_VIEW_DESC* desc,
                                   DepthStencilView** view);
    // The elements must give the vertex program's inputs: a POSITION of 2 to
    // 4 floats and a TEXCOORD of 2 floats, per vertex, in slot 0.
    HRESULT CreateInputLayout(const D3D10_INPUT_ELEMENT_DESC* elements, UINT count, const void* code, SIZE_T size,
                              InputLayout** layout);
    HRESULT CreateVertexShader(const void* code, SIZE_T size, VertexShader** shader);
    HRESULT CreatePixelShader(const void* code, SIZE_T size, PixelShader** shader);
    // Direct3D 11's forms (no class linkage is taken).
    HRESULT CreateVertexShader(const void* code, SIZE_T size, void* linkage, VertexShader** shader);
    HRESULT CreatePixelShader(const void* code, SIZE_T size, void* linkage, PixelShader** shader);
    HRESULT CreateSamplerState(const D3D10_SAMPLER_DESC* desc, SamplerState** state);
    HRESULT CreateBlendState(const D3D10_BLEND_DESC* desc, BlendState** state);
    HRESULT CreateDepthStencilState(const D3D10_DEPTH_STENCIL_DESC* desc, DepthStencilState** state);
};

// The drawing state and draws: the Direct3D 10 device and the Direct3D 11
// immediate context.
class Pipeline {
public:
    virtual ~Pipeline() = default;

    void IASetInputLayout(InputLayout* layout) { layout_.Set(layout); }
    void IASetVertexBuffers(UINT startSlot, UINT count, Buffer* const* buffers, const UINT* strides,
                            const UINT* offsets);
    void IASetPrimitiveTopology(D3D1x_PRIMITIVE_TOPOLOGY topology) { topology_ = topology; }
    void VSSetShader(VertexShader* shader, void* const* classInstances = nullptr, UINT instanceCount = 0) {
        vertexShader_.Set(shader);
    }
    void PSSetShader(PixelShader* shader, void* const* classInstances = nullptr, UINT instanceCount = 0) {
        pixelShader_.Set(shader);
    }
    void PSSetShaderResources(UINT startSlot, UINT count, ShaderResourceView* const* views);
    void PSSetSamplers(UINT startSlot, UINT count, SamplerState* const* samplers);
    // One render target at most; a null first view unbinds.
    void OMSetRenderTargets(UINT count, RenderTargetView* const* views, DepthStencilView* depth);
    // Null: no blending.
    void OMSetBlendState(BlendState* state, const FLOAT blendFactor[4], UINT sampleMask) { blend_.Set(state); }
    // Null: the depth test LESS with depth writes.
    void OMSetDepthStencilState(DepthStencilState* state, UINT stencilRef) { depthStencil_.Set(state); }
    void ClearRenderTargetView(RenderTargetView* view, const FLOAT rgba[4]);
    void ClearDepthStencilView(DepthStencilView* view, UINT flags, FLOAT depth, uint8_t stencil);
    void Draw(UINT vertexCount, UINT startVertex);
    // Unbinds everything.
    void ClearState();

    // What is bound (tests).
    InputLayout* BoundInputLayout() const { return layout_.Get(); }
    Buffer* BoundVertexBuffer() const { return vertexBuffer_.Get(); }
    UINT BoundStride() const { return stride_; }
    UINT BoundOffset() const { return offset_; }
    D3D1x_PRIMITIVE_TOPOLOGY BoundTopology() const { return topology_; }
    VertexShader* BoundVertexShader() const { return vertexShader_.Get(); }
    PixelShader* BoundPixelShader() const { return pixelShader_.Get(); }
    ShaderResourceView* BoundResource(UINT slot) const {
        return slot < swd3d::kMaxResourceSlots ? resources_[slot].Get() : nullptr;
    }
    SamplerState* BoundSampler(UINT slot) const {
        return slot < swd3d::kMaxSamplerSlots ? samplers_[slot].Get() : nullptr;
    }
    RenderTargetView* BoundRenderTarget() const { return renderTarget_.Get(); }
    DepthStencilView* BoundDepthStencil() const { return depthView_.Get(); }
    BlendState* BoundBlendState() const { return blend_.Get(); }
    DepthStencilState* BoundDepthStencilState() const { return depthStencil_.Get(); }
    const swd3d::FloatViewport& BoundViewport() const { return viewport_; }
    bool HasViewport() const { return hasViewport_; }
    // Draws that reached the rasteriser.
    int DrawsDone() const { return drawsDone_; }

protected:
    void SetViewport(const swd3d::FloatViewport& viewport) {
        viewport_ = viewport;
        hasViewport_ = true;
    }

private:
    Bound<InputLayout> layout_;
    Bound<Buffer> vertexBuffer_;
    UINT stride_ = 0;
    UINT offset_ = 0;
    D3D1x_PRIMITIVE_TOPOLOGY topology_ = D3D10_PRIMITIVE_TOPOLOGY_UNDEFINED;
    Bound<VertexShader> vertexShader_;
    Bound<PixelShader> pixelShader_;
    Bound<ShaderResourceView> resources_[swd3d::kMaxResourceSlots];
    Bound<SamplerState> samplers_[swd3d::kMaxSamplerSlots];
    Bound<RenderTargetView> renderTarget_;
    Bound<DepthStencilView> depthView_;
    Bound<BlendState> blend_;
    Bound<DepthStencilState> depthStencil_;
    swd3d::FloatViewport viewport_;
    bool hasViewport_ = false;
    int drawsDone_ = 0;
    std::vector<swd3d::RasterVertex> scratch_;
};

class ID3D10Device : public DeviceBase, public Pipeline {
public:
    // The first viewport counts.
    void RSSetViewports(UINT count, const D3D10_VIEWPORT* viewports);
    // *count in: room; out: viewports set (0 or 1).
    void RSGetViewports(UINT* count, D3D10_VIEWPORT* viewports);

protected:
    ~ID3D10Device() override { ClearState(); }
};

class ID3D11DeviceContext : public swd3d::RefCounted, public Pipeline {
public:
    void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports);
    void RSGetViewports(UINT* count, D3D11_VIEWPORT* viewports);
    // Textures: as Texture2D::Map.
    HRESULT Map(Resource* resource, UINT subresource, D3D1x_MAP type, UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped);
    void Unmap(Resource* resource, UINT subresource);

protected:
    ~ID3D11DeviceContext() override { ClearState(); }
};

class ID3D11Device : public DeviceBase {
public:
    ID3D11Device();
    // Adds a reference to the immediate context.
    void GetImmediateContext(ID3D11DeviceContext** context);

protected:
    ~ID3D11Device() override;

private:
    ID3D11DeviceContext* context_;
};

// The swap chain of one window: one back buffer in the description's format,
// presented whole to the window. Its buffers resize only while nobody holds
// them (views, GetBuffer references).
class IDXGISwapChain : public swd3d::RefCounted {
public:
    IDXGISwapChain(const DXGI_SWAP_CHAIN_DESC& desc, WindowInterface* window);

    HRESULT GetBuffer(UINT buffer, REFIID riid, void** surface);
    HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags);
    HRESULT SetFullscreenState(BOOL fullscreen, void* target);
    HRESULT GetFullscreenState(BOOL* fullscreen, void** target);
    // Sync intervals 0 to 4; flags 0.
    HRESULT Present(UINT syncInterval, UINT flags);
    HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc);

    // The back buffer as a PNG (frame dumps).
    bool SaveFramePng(const std::string& path) const;
    const swd3d::Surface& BackBuffer() const { return *backBuffer_->Level(0); }
    int PresentedFrames() const { return presented_; }

    // Swap chains destroyed while in full-screen state, which Direct3D
    // forbids (tests).
    static int ReleasedInFullScreen();

protected:
    ~IDXGISwapChain() override;

private:
    void MakeBuffer();

    DXGI_SWAP_CHAIN_DESC desc_;
    WindowInterface* window_;
    std::shared_ptr<swd3d::Texture> backBuffer_;
    bool fullscreen_ = false;
    int presented_ = 0;
};

// The device calls a test may make fail.
enum class Call {
    CreateDevice,
    GetBuffer,
    CreateRenderTargetView,
    CreateTexture2D,
    CreateDepthStencilView,
    CreateVertexShader,
    CreateInputLayout,
    CreatePixelShader,
    CreateBuffer,
    CreateSamplerState,
    CreateShaderResourceView,
};
// The hook sees each such call (with how many of that kind came before) and
// answers S_OK to let it go on or the failure to report. An empty hook
// removes it.
using FailureHook = std::function<HRESULT(Call call, int earlier)>;
void SetFailureHook(FailureHook hook);

// The hardware, reference and WARP driver types are the software device.
// The swap chain description's output window is a WindowInterface*.
HRESULT D3D10CreateDeviceAndSwapChain(void* adapter, D3D10_DRIVER_TYPE driverType, void* software, UINT flags,
                                      UINT sdkVersion, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain,
                                      ID3D10Device** device);
HRESULT D3D11CreateDeviceAndSwapChain(void* adapter, D3D_DRIVER_TYPE driverType, void* software, UINT flags,
                                      const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount,
                                      UINT sdkVersion, const DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain,
                                      ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                                      ID3D11DeviceContext** context);

}  // namespace dx1x
}  // namespace ZORVA
