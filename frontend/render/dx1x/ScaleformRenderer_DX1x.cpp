/*
 * Makes the kit renderer, hands it to the UI through the holder given to Init, and ties it to the
 * device and context of a renderer kept by reference, which must outlive this object.
 */
#include "frontend/render/dx1x/ScaleformRenderer_DX1x.h"

#include "frontend/common/UserData.h"
#include "frontend/kit/KitSystem.h"

namespace ZORVA {

template <typename Api>
ScaleformRenderer_DX1x<Api>::ScaleformRenderer_DX1x(Renderer_DX1x<Api>& renderer, std::shared_ptr<FontProvider> fonts)
    : renderer_(renderer), fonts_(std::move(fonts)) {}

template <typename Api>
ScaleformRenderer_DX1x<Api>::~ScaleformRenderer_DX1x() {
    Shutdown();
}

template <typename Api>
bool ScaleformRenderer_DX1x<Api>::Init(UserData* holder) {
    kit_ = std::make_shared<KitRenderer_DX1x<Api>>(fonts_);
    // The kit renderer was made just above, so this call cannot return false and its result is not
    // tested.
    SetDependentVideoMode();
    if (auto* config = dynamic_cast<SimpleDataHolder<KitRenderConfig>*>(holder)) {
        config->Get().renderer = kit_;
        config->Get().flags = 17;
    }
    return true;
}

template <typename Api>
void ScaleformRenderer_DX1x<Api>::Shutdown() {
    // Drops this object's share only; copies handed out by GetKitRenderer keep the kit renderer
    // alive.
    kit_.reset();
}

template <typename Api>
bool ScaleformRenderer_DX1x<Api>::SetDependentVideoMode() {
    if (!kit_) return false;
    kit_->SetDependentVideoMode(renderer_.GetDevice(), renderer_.GetContext());
    return true;
}

template <typename Api>
void ScaleformRenderer_DX1x<Api>::ResetVideoMode() {
    if (kit_) kit_->ResetVideoMode();
}

template class ScaleformRenderer_DX1x<Dx10Api>;
template class ScaleformRenderer_DX1x<Dx11Api>;

}  // namespace ZORVA
