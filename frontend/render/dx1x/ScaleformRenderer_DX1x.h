#pragma once
// The UI renderer adapters of the Direct3D 10 and 11 builds: bind the kit's
// renderer for the API to the renderer's device (Direct3D 11: the device and
// its immediate context). There are no lost devices, so no reset is ever
// needed.
#include <memory>

#include "frontend/render/Renderer.h"
#include "frontend/render/dx1x/KitRenderer_DX1x.h"
#include "frontend/render/dx1x/Renderer_DX1x.h"

namespace ZORVA {

class FontProvider;

template <typename Api>
class ScaleformRenderer_DX1x : public UIRenderer {
public:
    explicit ScaleformRenderer_DX1x(Renderer_DX1x<Api>& renderer, std::shared_ptr<FontProvider> fonts = nullptr);
    ~ScaleformRenderer_DX1x() override;

    // Makes the kit renderer (replacing one made before) and binds it; the
    // UI host's SimpleDataHolder<KitRenderConfig> gets it with render flags
    // 17. True.
    bool Init(UserData* holder) override;
    void Shutdown() override;
    // False without a kit renderer.
    bool SetDependentVideoMode() override;
    void ResetVideoMode() override;

    std::shared_ptr<KitRenderer_DX1x<Api>> GetKitRenderer() const { return kit_; }

private:
    Renderer_DX1x<Api>& renderer_;
    std::shared_ptr<FontProvider> fonts_;
    std::shared_ptr<KitRenderer_DX1x<Api>> kit_;
};

using ScaleformRenderer_DX10 = ScaleformRenderer_DX1x<Dx10Api>;
using ScaleformRenderer_DX11 = ScaleformRenderer_DX1x<Dx11Api>;

extern template class ScaleformRenderer_DX1x<Dx10Api>;
extern template class ScaleformRenderer_DX1x<Dx11Api>;

}  // namespace ZORVA
