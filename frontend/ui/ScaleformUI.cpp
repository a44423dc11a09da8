/*
 * Hosts the UI movie from loading to teardown. Init equips the loader first and loads the movie
 * last, since the movie is created from what the loader holds at that time. In each frame Advance
 * moves the movie's time and Render draws it, with the text manager's output on top; a flag shared
 * by the two keeps time from moving twice. Shutdown undoes the setup in an order that lets go of
 * borrowed pointers before their owners are destroyed.
 */
#include "frontend/ui/ScaleformUI.h"

#include <cstring>

#include "Logger.h"
#include "frontend/bridge/ASCommand.h"
#include "frontend/bridge/ScaleformUtils.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/UserData.h"
#include "frontend/common/WindowInterface.h"
#include "frontend/kit/CallRecorder.h"
#include "frontend/kit/KitEvent.h"
#include "frontend/kit/KitRenderer_GL.h"
#include "frontend/render/Renderer.h"
#include "frontend/render/ScaleformRenderer_GL.h"
#include "frontend/ui/TextManager.h"

namespace ZORVA {

// As a base class of ScaleformUI this runs before the loader and the other members are
// constructed, and its destructor runs after they are gone, so the kit is up for their whole life.
ScaleformSystemManager::ScaleformSystemManager() {
    Logger::Instance().Log(LogLevelLog, "Initializing GFxSystem ...");
    KitSystem::Start();
}

ScaleformSystemManager::~ScaleformSystemManager() { KitSystem::Stop(); }

void ScaleformLog::LogMessage(const std::string& text) {
    char buffer[2048];
    // strncpy writes no terminator when the text fills the space, so the last byte is set by hand;
    // longer messages are cut.
    std::strncpy(buffer, text.c_str(), sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
    Logger::Instance().Log(LogLevelLog, "GFx: %s ", buffer);
}

ScaleformUI::ScaleformUI() = default;

ScaleformUI::~ScaleformUI() {
    // Init marks the host initialized before it loads the movie, so a failed load is still cleaned
    // up here.
    if (initialized_ || view_) Shutdown();
}

bool ScaleformUI::Init(EventHandler* handler, const std::string& uiFile) {
    loader_.SetLog(std::make_shared<ScaleformLog>());
    // The loader gets the recorder only here; one set after Init is not used.
    if (recorder_) loader_.SetRecorder(recorder_);
    Renderer* renderer = Renderer::Instance();
    if (renderer && renderer->GetWindow()) {
        // Without a renderer window the size stays 0 by 0 until OnResize brings a real one.
        viewportWidth_ = renderer->GetWindow()->GetWidth();
        viewportHeight_ = renderer->GetWindow()->GetHeight();
    }
    if (UIRenderer* uiRenderer = UIRendererInstance()) {
        SimpleDataHolder<KitRenderConfig> holder;
        if (uiRenderer->Init(&holder)) {
            renderConfig_ = holder.Get();
            loader_.SetRenderer(renderConfig_.renderer);
        }
    }
    ScaleformUtils::SetWin32FontProvider(loader_);
    if (!loader_.GetFontProvider()) {
        Logger::Instance().Log(LogLevelWarn, "No font provider was set, TextManager won't be available!");
    } else if (auto gl = std::dynamic_pointer_cast<KitRenderer_GL>(renderConfig_.renderer)) {
        // The GL renderer needs the same font provider as the loader; other renderer types are
        // left as they are.
        gl->SetFontProvider(loader_.GetFontProvider());
    }
    commands_ = std::make_unique<ASCommandManager>();
    commands_->SetEventHandler(handler);
    loader_.SetExternalInterface(commands_.get());
    UIBridgeFactory& factory = UIBridgeFactory::Instance();
    // The factory's hooks are optional. Without them the movie still loads, but with no commands
    // registered and no script interface.
    if (factory.registerCommands) factory.registerCommands(*commands_);
    if (factory.createScriptInterface) script_ = factory.createScriptInterface();
    initialized_ = true;
    return LoadMovie(uiFile);
}

bool ScaleformUI::LoadMovie(const std::string& file) {
    if (file.empty()) {
        Logger::Instance().Log(LogLevelError, "Invalid UI filename, cannot load UI");
        return false;
    }
    std::string path = file;
    unsigned flags = kLoadFlags;
    std::string override;
    // A configured override needs consent: Yes loads it with its own flags, No goes on with the
    // normal file, and Cancel makes the whole load fail.
    if (GetDebugString("OverrideUI", override)) {
        ConfirmDialog& dialog = dialog_ ? *dialog_ : ConfirmDialog::System();
        switch (dialog.Ask("ZORVA - Warning", "You are about to load the UI file '" + override + "'. Proceed?")) {
        case ConfirmDialog::Yes:
            Logger::Instance().Log(LogLevelLog, "Overriding UI file with '%s'", override.c_str());
            path = override;
            flags = kOverrideLoadFlags;
            break;
        case ConfirmDialog::No:
            break;
        case ConfirmDialog::Cancel:
            return false;
        }
    }
    // The viewport divides by the stage size: a movie without one is refused.
    if (!loader_.GetMovieInfo(path, &info_) || info_.width <= 0 || info_.height <= 0) {
        Logger::Instance().Log(LogLevelError, "Unable to get movie info for '%s'", path.c_str());
        return false;
    }
    definition_ = loader_.CreateMovie(path, flags);
    if (!definition_) {
        Logger::Instance().Log(LogLevelError, "Unable to load UI file '%s'", path.c_str());
        return false;
    }
    Logger::Instance().Log(LogLevelLog, "Successfully loaded UI file '%s'", path.c_str());
    view_ = definition_->CreateInstance();
    if (!view_) {
        Logger::Instance().Log(LogLevelError, "Unable to create UI instance");
        return false;
    }
    // The script interface gets a plain pointer to the view, which is why Shutdown has it release
    // the movie before the view is destroyed.
    if (script_) script_->SetMovie(view_.get());
    SetViewport(viewportWidth_, viewportHeight_);
    view_->SetBackgroundAlpha(0.0f);
    view_->SetActive(true);
    return true;
}

// Fits the movie into the given size without distorting it. For a 1280 by 720 movie the aspect is
// 0.5625: a 1280 by 600 window is too low, so the height stays 600 and the width becomes 1066; a
// 1000 by 1000 window keeps its width and gets height 562.
void ScaleformUI::SetViewport(int width, int height) {
    if (!view_ || info_.width <= 0) return;
    const float aspect = static_cast<float>(info_.height) / static_cast<float>(info_.width);
    int w = width, h = height;
    if (static_cast<float>(height) < static_cast<float>(width) * aspect) {
        w = static_cast<int>(static_cast<float>(height) / aspect);
        h = height;
    } else {
        w = width;
        h = static_cast<int>(static_cast<float>(width) * aspect);
    }
    // From here on the members hold the fitted size, not the window's, and GetViewportSize reports
    // that.
    viewportWidth_ = w;
    viewportHeight_ = h;
    view_->SetViewport(w, h, 0, 0, w, h);
}

void ScaleformUI::GetViewportSize(int* width, int* height) {
    if (width) *width = viewportWidth_;
    if (height) *height = viewportHeight_;
}

void ScaleformUI::OnResize(int width, int height) {
    if (!view_) return;
    if (UIRenderer* uiRenderer = UIRendererInstance()) {
        uiRenderer->ResetVideoMode();
        uiRenderer->SetDependentVideoMode();
    }
    SetViewport(width, height);
}

void ScaleformUI::Start() {
    // A step of zero seconds lets the movie run its first frame without its time moving on.
    if (view_) view_->Advance(0.0f);
}

void ScaleformUI::Advance(uint64_t, uint64_t delta) {
    // The frame clock counts milliseconds, the movie takes seconds: a delta of 16 becomes 0.016.
    if (view_) view_->Advance(static_cast<float>(delta) / 1000.0f);
    advanced_ = true;
}

bool ScaleformUI::NeedsRender(uint64_t now) {
    // Asked before the other conditions so that the text manager gets the current time on every
    // call; inside the || chain it could be skipped.
    const bool texts = TextManagerSF::Instance().NeedsRender(now);
    return texts || !view_ || view_->NeedsDisplay();
}

void ScaleformUI::Render(uint64_t now, uint64_t delta) {
    Renderer* renderer = Renderer::Instance();
    // The movie and the texts change render state, so it is saved around both for the other
    // drawing code.
    if (renderer) renderer->SaveState();
    if (view_) {
        // Covers callers that render without a separate Advance; when Advance has already run for
        // this frame, the same delta must not be applied again.
        if (!advanced_) view_->Advance(static_cast<float>(delta) / 1000.0f);
        view_->Display();
    }
    advanced_ = false;
    int width = 0, height = 0;
    if (renderer && renderer->GetWindow()) renderer->GetWindow()->GetSize(width, height);
    TextManagerSF::Instance().Render(now, delta, width, height);
    if (renderer) renderer->RestoreState();
}

bool ScaleformUI::HandleEvent(UserData* event) {
    if (!view_) return false;
    if (auto* holder = dynamic_cast<SimpleRefDataHolder<KitEvent>*>(event)) view_->HandleEvent(holder->Get());
    // The result is false even when the movie was given the event, so the caller cannot tell from
    // it whether the input was used. Events of another type are ignored.
    return false;
}

MediaPlayerUI* ScaleformUI::CreateMediaPlayerUI() {
    UIBridgeFactory& factory = UIBridgeFactory::Instance();
    return factory.createMediaPlayerUI ? factory.createMediaPlayerUI() : nullptr;
}

MetadataManager* ScaleformUI::CreateMetadataManager() {
    UIBridgeFactory& factory = UIBridgeFactory::Instance();
    // The manager is given the current view, which is null before a movie is loaded.
    return factory.createMetadataManager ? factory.createMetadataManager(view_.get()) : nullptr;
}

void ScaleformUI::Shutdown() {
    if (script_) {
        script_->ReleaseMovie();
        script_.reset();
    }
    loader_.SetLog(nullptr);
    loader_.SetFontProvider(nullptr);
    // The loader holds only a plain pointer to the command manager, so it is cleared before the
    // manager is destroyed.
    loader_.SetExternalInterface(nullptr);
    if (commands_) {
        commands_->RemoveAllCommands();
        commands_.reset();
    }
    // The view goes before the definition it was created from, and both before the renderer is
    // shut down.
    view_.reset();
    definition_.reset();
    if (UIRenderer* uiRenderer = UIRendererInstance()) uiRenderer->Shutdown();
    renderConfig_ = KitRenderConfig();
    loader_.SetRenderer(nullptr);
    initialized_ = false;
}

}  // namespace ZORVA
