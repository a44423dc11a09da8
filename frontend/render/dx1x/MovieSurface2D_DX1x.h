#pragma once
// The Direct3D 10 and 11 video surface: a dynamic R8G8B8A8 frame texture
// drawn letterboxed inside the UI viewport by the programs of the library's
// shader text, multiplied by the vignette picture in the same draw when the
// vignette is on.
#include "frontend/render/Renderer.h"
#include "frontend/render/dx1x/Api_DX1x.h"

namespace ZORVA {

template <typename Api>
class Renderer_DX1x;

// The quad's clip-space corners.
struct QuadEdges {
    float left = 0, right = 0, top = 0, bottom = 0;
};

// The compiled programs and the quad both render objects draw with.
template <typename Api>
struct QuadProgram {
    dx1x::VertexShader* vertexShader = nullptr;
    dx1x::InputLayout* inputLayout = nullptr;
    dx1x::Buffer* vertexBuffer = nullptr;
    dx1x::PixelShader* pixelShader = nullptr;
    dx1x::SamplerState* sampler = nullptr;

    // VS, its input layout and PS, logged as their steps fail.
    bool BuildShaders(typename Api::Device* device);
    // The quad's vertex buffer.
    bool BuildQuad(typename Api::Device* device, const QuadEdges& edges);
    bool BuildSampler(typename Api::Device* device);
    // Layout, buffer and topology.
    void BindGeometry(typename Api::Context* context);
    void Release();
};

template <typename Api>
class MovieSurface2D_DX1x : public MovieSurface2D {
public:
    explicit MovieSurface2D_DX1x(Renderer_DX1x<Api>& renderer) : renderer_(renderer) {}
    // Releases nothing: the owner calls Destroy first.
    ~MovieSurface2D_DX1x() override = default;

    void Render(uint64_t now, uint64_t delta, UserData* payload) override;
    // True also without a vignette picture (a warning is logged).
    bool Create(int videoWidth, int videoHeight) override;
    void Destroy() override;
    // Frames of width x height R, G, B, A pixels. A frame shorter than the
    // texture needs is dropped with a warning (true); false when the frame
    // texture cannot be written.
    bool UploadFrame(const uint8_t* data, size_t size) override;

    const QuadEdges& Edges() const { return edges_; }
    dx1x::Texture2D* FrameTexture() const { return frameTexture_; }
    dx1x::ShaderResourceView* FrameView() const { return frameView_; }
    dx1x::ShaderResourceView* VignetteView() const { return vignetteView_; }
    dx1x::PixelShader* PixelShader() const { return quad_.pixelShader; }
    dx1x::PixelShader* MultiTexPixelShader() const { return multiTexShader_; }

private:
    Renderer_DX1x<Api>& renderer_;
    QuadProgram<Api> quad_;
    dx1x::PixelShader* multiTexShader_ = nullptr;
    dx1x::Texture2D* frameTexture_ = nullptr;
    dx1x::ShaderResourceView* frameView_ = nullptr;
    dx1x::ShaderResourceView* vignetteView_ = nullptr;
    QuadEdges edges_;
};

using MovieSurface2D_DX10 = MovieSurface2D_DX1x<Dx10Api>;
using MovieSurface2D_DX11 = MovieSurface2D_DX1x<Dx11Api>;

extern template struct QuadProgram<Dx10Api>;
extern template struct QuadProgram<Dx11Api>;
extern template class MovieSurface2D_DX1x<Dx10Api>;
extern template class MovieSurface2D_DX1x<Dx11Api>;

// The UI host's viewport size; the window's size while there is no UI host.
void UiViewportSize(WindowInterface* window, int& width, int& height);

}  // namespace ZORVA
