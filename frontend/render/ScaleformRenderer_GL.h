#pragma once
// The OpenGL backend's adapter for the UI kit: the kit's OpenGL renderer on
// the current context, handed to the UI host as a render configuration.
#include <memory>

#include "frontend/kit/KitSystem.h"
#include "frontend/render/Renderer.h"

namespace ZORVA {

class KitRenderer_GL;

class ScaleformRenderer_GL : public UIRenderer {
public:
    ScaleformRenderer_GL();
    ~ScaleformRenderer_GL() override;
    // Fills a SimpleDataHolder<KitRenderConfig> with render flags 17.
    bool Init(UserData* holder) override;
    void Shutdown() override;
    bool SetDependentVideoMode() override;
    void ResetVideoMode() override;
    bool NeedsReset() override { return false; }

    std::shared_ptr<KitRenderer_GL> GetKitRenderer() const { return renderer_; }
    bool IsBound() const { return bound_; }

private:
    std::shared_ptr<KitRenderer_GL> renderer_;
    bool bound_ = false;
};

// The library's UI adapter; null until one is installed.
UIRenderer* UIRendererInstance();
void SetUIRendererInstance(UIRenderer* renderer);

}  // namespace ZORVA
