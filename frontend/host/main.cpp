// ZFrontEndHost: the front-end's window and frame loop with the background
// picture and no UI movie. Starts the media server beside it like the
// front-end does; Escape or closing the window ends it.
#include <memory>
#include <string>

#include "Logger.h"
#include "frontend/app/WinApplication.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/render/Renderer.h"
#include "frontend/window/Renderer_GL_Win.h"

using namespace ZORVA;

namespace {

class HostContext : public FrontEndContext {
public:
    bool Init(ApplicationConfig& config) override {
        config_ = &config;
        background_.reset(CreateTexture2D());
        if (background_ && background_->Create(config.BGImage, 0, 0)) {
            Renderer::Instance()->AddRenderObject(background_.get());
        } else {
            background_.reset();
        }
        return true;
    }
    bool Update(uint64_t, uint64_t) override { return true; }
    void Shutdown() override {
        if (!background_) return;
        Renderer::Instance()->RemoveRenderObject(background_.get());
        background_->Destroy();
        background_.reset();
    }
    ApplicationConfig& GetConfig() override { return *config_; }
    UserInterface* GetUI() override { return nullptr; }
    bool OnKeyUp(int key) override {
        if (key != 27) return false;
        if (Renderer::Instance()->GetWindow()) Renderer::Instance()->GetWindow()->Close();
        return true;
    }

private:
    ApplicationConfig* config_ = nullptr;
    std::unique_ptr<Texture2D> background_;
};

}  // namespace

int main(int argc, char** argv) {
    Renderer_GL_Win renderer;
    Renderer::SetInstance(&renderer);
    HostContext context;
    FrontEndContext::SetInstance(&context);
    WinApplication& application = WinApplication::Instance();
    const std::string launchPath = argc > 0 ? argv[0] : "";
    const std::string os;
    if (!application.Init(nullptr, &launchPath, &os, true)) {
        application.Shutdown();
        return 1;
    }
    application.Run();
    application.Shutdown();
    FrontEndContext::SetInstance(nullptr);
    Renderer::SetInstance(nullptr);
    return 0;
}
