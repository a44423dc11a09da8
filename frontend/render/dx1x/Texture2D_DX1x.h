#pragma once
// The Direct3D 10 and 11 picture: an image file drawn over the UI viewport's
// part of the window with the library's PS program.
#include <string>

#include "frontend/render/Renderer.h"
#include "frontend/render/dx1x/MovieSurface2D_DX1x.h"

namespace ZORVA {

template <typename Api>
class Texture2D_DX1x : public Texture2D {
public:
    explicit Texture2D_DX1x(Renderer_DX1x<Api>& renderer) : renderer_(renderer) {}
    // Frees only the path: the owner calls Destroy first.
    ~Texture2D_DX1x() override = default;

    void Render(uint64_t now, uint64_t delta, UserData* payload) override;
    // The picture is loaded at the given size (0: the file's own).
    bool Create(const std::string& path, int width, int height) override;
    void Destroy() override;

    const QuadEdges& Edges() const { return edges_; }
    dx1x::ShaderResourceView* ImageView() const { return imageView_; }

private:
    bool Build();

    Renderer_DX1x<Api>& renderer_;
    QuadProgram<Api> quad_;
    dx1x::ShaderResourceView* imageView_ = nullptr;
    QuadEdges edges_;
};

using Texture2D_DX10 = Texture2D_DX1x<Dx10Api>;
using Texture2D_DX11 = Texture2D_DX1x<Dx11Api>;

extern template class Texture2D_DX1x<Dx10Api>;
extern template class Texture2D_DX1x<Dx11Api>;

}  // namespace ZORVA
