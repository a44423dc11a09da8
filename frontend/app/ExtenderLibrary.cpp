#include "frontend/app/ExtenderLibrary.h"

#include <curl/curl.h>

#include <atomic>
#include <string>

#include "Logger.h"
#include "SharedLogStream.h"
#include "frontend/app/RendererBackend.h"
#include "frontend/app/WinApplication.h"
#include "frontend/app/ZORVAExtender.h"
#include "frontend/bridge/ActionScriptInterface.h"
#include "frontend/bridge/UICommands.h"
#include "frontend/bridge/Events.h"
#include "frontend/bridge/MetadataManagerSF.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/media/MediaPlayerSF.h"
#include "frontend/render/Renderer.h"
#include "frontend/render/ScaleformRenderer_GL.h"
#include "frontend/ui/UIHostParts.h"
#include "platform/InstanceLock.h"
#include "platform/IpcName.h"

namespace ZORVA {

namespace {

// The bridge's parts the UI host takes: the script interface over the
// movie, the media player with the main object's console commands and the
// metadata manager on the movie view.
void InstallBridgeParts(ZORVAExtender& extender) {
    UIBridgeFactory& factory = UIBridgeFactory::Instance();
    factory.createScriptInterface = [] { return std::make_unique<ActionScriptInterface>(); };
    // A host that registers its own commands (tests driving the events
    // themselves) keeps them.
    if (!factory.registerCommands) factory.registerCommands = RegisterUICommands;
    factory.createMediaPlayerUI = [&extender]() -> MediaPlayerUI* {
        return new MediaPlayerSF(extender.GetCommandProcessor());
    };
    factory.createMetadataManager = [](MovieView* view) -> MetadataManager* { return new MetadataManagerSF(view); };
}

}  // namespace

void OnExtenderLibraryLoad() {
    static std::atomic<bool> done{false};
    if (done.exchange(true)) return;
    RegisterEventTypes();
}

ExtenderLibrary& ExtenderLibrary::Instance() {
    static ExtenderLibrary library(WinApplication::Instance(), ZORVAExtender::Instance());
    return library;
}

ExtenderLibrary::ExtenderLibrary(WinApplication& application, ZORVAExtender& extender)
    : application_(application), extender_(extender) {}

ExtenderLibrary::~ExtenderLibrary() = default;

bool ExtenderLibrary::Init(void* instance, const char* launchPath, const char* osDescription, bool hosted) {
    const std::string launch = launchPath ? launchPath : "";
    const std::string os = osDescription ? osDescription : "";
    if (initCalled_) return application_.Init(instance, &launch, &os, hosted);  // refused and logged there
    initCalled_ = true;
    OnExtenderLibraryLoad();

    // A queue left by a front-end that was killed (perhaps while its log
    // server waited on it) would hold up every line of this run.
    const std::string& streamName = application_.GetLogStream().GetName();
    logLock_ = std::make_unique<InstanceLock>(QualifyIpcName(streamName + "-log"));
    if (logLock_->TryTake() == InstanceLock::Outcome::kTaken) SharedLogStream::RemoveQueue(streamName);

    // Before any thread of the library starts.
    httpLibraryStarted_ = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    extender_.SetHttpLibraryReady(httpLibraryStarted_);
    extender_.SetApplication(&application_);

    const RendererBackend backend = GetRendererBackend();
    Renderer::SetInstance(backend.renderer);
    SetUIRendererInstance(backend.uiRenderer);
    FrontEndContext::SetInstance(&extender_);
    InstallBridgeParts(extender_);

    const bool started = application_.Init(instance, &launch, &os, hosted);
    if (!started && !httpLibraryStarted_) {
        Logger::Instance().Log(LogLevelError, "Cannot initialize the HTTP library");
    }
    return started;
}

void ExtenderLibrary::Run() { application_.Run(); }

void ExtenderLibrary::Shutdown() {
    application_.Shutdown();
    if (FrontEndContext::Instance() == &extender_) FrontEndContext::SetInstance(nullptr);
    UIBridgeFactory::Instance() = UIBridgeFactory();
    SetUIRendererInstance(nullptr);
    Renderer::SetInstance(nullptr);
    if (httpLibraryStarted_) {
        curl_global_cleanup();
        httpLibraryStarted_ = false;
    }
    logLock_.reset();
}

}  // namespace ZORVA
