/*
 * Owns the kit's OpenGL renderer and shares it through the caller's holder, with a bound flag that
 * follows the video mode, while an atomic pointer names the installed adapter without owning it.
 */
#include "frontend/render/ScaleformRenderer_GL.h"

#include <atomic>

#include "frontend/common/UserData.h"
#include "frontend/kit/KitRenderer_GL.h"

namespace ZORVA {

namespace {
std::atomic<UIRenderer*> g_uiRenderer{nullptr};
}

UIRenderer* UIRendererInstance() { return g_uiRenderer.load(); }
void SetUIRendererInstance(UIRenderer* renderer) { g_uiRenderer.store(renderer); }

ScaleformRenderer_GL::ScaleformRenderer_GL() = default;

ScaleformRenderer_GL::~ScaleformRenderer_GL() { Shutdown(); }

bool ScaleformRenderer_GL::Init(UserData* holder) {
    // A holder filled by an earlier Init may keep the old renderer alive, so its textures are
    // released explicitly.
    if (renderer_) renderer_->ReleaseTextures();
    renderer_ = std::make_shared<KitRenderer_GL>();
    SetDependentVideoMode();
    // A null holder or one of another type is skipped, and Init still succeeds.
    if (auto* config = dynamic_cast<SimpleDataHolder<KitRenderConfig>*>(holder)) {
        config->Get().renderer = renderer_;
        config->Get().flags = 17;
    }
    return true;
}

void ScaleformRenderer_GL::Shutdown() {
    if (renderer_) renderer_->ReleaseTextures();
    renderer_.reset();
    bound_ = false;
}

bool ScaleformRenderer_GL::SetDependentVideoMode() {
    bound_ = renderer_ != nullptr;
    return true;
}

void ScaleformRenderer_GL::ResetVideoMode() {
    // Textures live in the context, which stays; only the binding ends.
    bound_ = false;
}

}  // namespace ZORVA
