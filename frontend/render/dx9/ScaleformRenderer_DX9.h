#pragma once
// The UI renderer adapter of the Direct3D 9 build: binds the kit's Direct3D 9
// renderer to the renderer's device, unbinds it around device resets and
// tells the renderer when the device needs one.
#include <memory>

#include "frontend/render/Renderer.h"
#include "frontend/render/dx9/KitRenderer_DX9.h"

namespace ZORVA {

class FontProvider;
class Renderer_DX9;

class ScaleformRenderer_DX9 : public UIRenderer {
public:
    explicit ScaleformRenderer_DX9(Renderer_DX9& renderer, std::shared_ptr<FontProvider> fonts = nullptr);
    ~ScaleformRenderer_DX9() override;

    // Makes the kit renderer (replacing one made before) and binds it; the
    // UI host's SimpleDataHolder<KitRenderConfig> gets it with render flags
    // 17. True.
    bool Init(UserData* holder) override;
    void Shutdown() override;
    // False without a kit renderer.
    bool SetDependentVideoMode() override;
    void ResetVideoMode() override;
    // Display unavailable: waits 10 ms and answers false; a device waiting
    // for its reset: true.
    bool NeedsReset() override;

    std::shared_ptr<KitRenderer_DX9> GetKitRenderer() const { return kit_; }

private:
    Renderer_DX9& renderer_;
    std::shared_ptr<FontProvider> fonts_;
    std::shared_ptr<KitRenderer_DX9> kit_;
};

}  // namespace ZORVA
