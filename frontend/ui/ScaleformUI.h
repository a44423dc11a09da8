#pragma once
// The UI host: starts the kit, installs the states the program needs on the
// loader (log, renderer configuration, fonts, the command manager as the
// external interface), loads the UI movie, keeps its viewport at the movie's
// aspect ratio at the window's top left, advances and draws it each frame
// over the render objects, passes it the window's input and hands out the
// script interface.
#include <cstdint>
#include <memory>
#include <string>

#include "frontend/common/UserInterface.h"
#include "frontend/kit/KitSystem.h"
#include "frontend/kit/Movie.h"
#include "frontend/ui/UIHostParts.h"

namespace ZORVA {

class ASCommandManager;

// Starts the kit for as long as it lives.
class ScaleformSystemManager {
public:
    ScaleformSystemManager();
    virtual ~ScaleformSystemManager();
};

// The kit's log sink: each message as LOG "GFx: %s " (at most 2047 characters).
class ScaleformLog : public KitLog {
public:
    void LogMessage(const std::string& text) override;
};

class ScaleformUI : public UserInterface, public ScaleformSystemManager {
public:
    static constexpr unsigned kLoadFlags = 0x90082;
    static constexpr unsigned kOverrideLoadFlags = 0x82;

    ScaleformUI();
    ~ScaleformUI() override;

    bool Init(EventHandler* handler, const std::string& uiFile) override;
    void Shutdown() override;
    void Start() override;
    void OnResize(int width, int height) override;
    void SetViewport(int width, int height) override;
    bool HandleEvent(UserData* event) override;
    void Render(uint64_t now, uint64_t delta) override;
    void Advance(uint64_t now, uint64_t delta) override;
    bool NeedsRender(uint64_t now) override;
    UIScriptInterface* GetScriptInterface() override { return script_.get(); }
    bool IsInitialized() override { return initialized_; }
    void GetViewportSize(int* width, int* height) override;
    MediaPlayerUI* CreateMediaPlayerUI() override;
    MetadataManager* CreateMetadataManager() override;

    MovieLoader& GetLoader() { return loader_; }
    const KitRenderConfig& GetRenderConfig() const { return renderConfig_; }
    MovieView* GetView() { return view_.get(); }
    ASCommandManager* GetCommandManager() { return commands_.get(); }

    // The confirmation of a "OverrideUI" movie (default: the system's box).
    void SetConfirmDialog(ConfirmDialog* dialog) { dialog_ = dialog; }
    // Calls into and out of the movie are recorded here when set before Init.
    void SetRecorder(std::shared_ptr<CallRecorder> recorder) { recorder_ = std::move(recorder); }

private:
    bool LoadMovie(const std::string& file);

    bool initialized_ = false;
    MovieLoader loader_;
    std::shared_ptr<MovieDefinition> definition_;
    std::unique_ptr<MovieView> view_;
    KitRenderConfig renderConfig_;
    MovieInfo info_;
    std::unique_ptr<ASCommandManager> commands_;
    std::unique_ptr<MovieScriptInterface> script_;
    std::shared_ptr<CallRecorder> recorder_;
    ConfirmDialog* dialog_ = nullptr;
    int viewportWidth_ = 0;
    int viewportHeight_ = 0;
    bool advanced_ = false;  // the movie's time moved on for the coming Render
};

}  // namespace ZORVA
