/*
 * Ties the lifetime of the kit renderer to the renderer's device. Init makes and binds it, and
 * around a device reset ResetVideoMode must come before and SetDependentVideoMode after, the order
 * Renderer_DX9::ResetDevice keeps.
 */
#include "frontend/render/dx9/ScaleformRenderer_DX9.h"

#include <chrono>
#include <thread>

#include "frontend/common/UserData.h"
#include "frontend/kit/KitSystem.h"
#include "frontend/render/dx9/Renderer_DX9.h"

namespace ZORVA {

ScaleformRenderer_DX9::ScaleformRenderer_DX9(Renderer_DX9& renderer, std::shared_ptr<FontProvider> fonts)
    : renderer_(renderer), fonts_(std::move(fonts)) {}

ScaleformRenderer_DX9::~ScaleformRenderer_DX9() { Shutdown(); }

bool ScaleformRenderer_DX9::Init(UserData* holder) {
    kit_ = std::make_shared<KitRenderer_DX9>(fonts_);
    SetDependentVideoMode();
    // A null holder or one of another type is passed over, and Init still succeeds. The config
    // shares ownership of the kit renderer, so Shutdown drops only this adapter's reference.
    if (auto* config = dynamic_cast<SimpleDataHolder<KitRenderConfig>*>(holder)) {
        config->Get().renderer = kit_;
        config->Get().flags = 17;
    }
    return true;
}

void ScaleformRenderer_DX9::Shutdown() { kit_.reset(); }

bool ScaleformRenderer_DX9::SetDependentVideoMode() {
    if (!kit_) return false;
    kit_->SetDependentVideoMode(renderer_.GetDevice());
    return true;
}

void ScaleformRenderer_DX9::ResetVideoMode() {
    if (kit_) kit_->ResetVideoMode();
}

bool ScaleformRenderer_DX9::NeedsReset() {
    if (!kit_) return false;
    switch (kit_->GetDisplayStatus()) {
    case KitRenderer_DX9::kDisplayUnavailable:
        // The pause keeps the frame loop from spinning while the display is away. Renderer_DX9 can
        // ask twice in a frame, which then takes about 20 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return false;
    case KitRenderer_DX9::kDisplayNeedsReset:
        return true;
    default:
        return false;
    }
}

}  // namespace ZORVA
