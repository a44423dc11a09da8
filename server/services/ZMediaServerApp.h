#pragma once
// The media server's application object: brings the download manager, the
// pattern manager, the media library, the watch-folder importer and the service
// host up in that order, keeps the main thread in Run until Stop, and takes
// everything down in the reverse order.
//
//   ZMediaServerApp& app = ZMediaServerApp::Instance();
//   if (app.Init(settings)) app.Run();   // Run returns after Stop
//   app.Shutdown();                      // also after a failed Init
#include <semaphore.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "services/ServerSettings.h"
#include "services/ZApplication.h"

namespace ZORVA {

class MediaImportInterface;
class MetaService;
class ZService;
class ZServiceNativeApi;

class ZMediaServerApp : public ZApplication {
public:
    static ZMediaServerApp& Instance();
    ~ZMediaServerApp() override;

    ZMediaServerApp(const ZMediaServerApp&) = delete;
    ZMediaServerApp& operator=(const ZMediaServerApp&) = delete;

    // Always false: the server needs its settings.
    bool Init() override;
    // False when already initialised or when a part fails to start (logged at
    // FATAL); the parts that did start keep running until Shutdown.
    bool Init(const ServerSettings& settings);
    // Safe after a partial Init and more than once.
    void Shutdown() override;
    // The automatic login, then waits until Stop.
    void Run() override;
    // Only sets flags: async-signal-safe, any thread. A stop requested while
    // Init runs, or before Run, makes Run return at once.
    void Stop() override;

    bool IsInitialized() const { return initialized_.load(); }
    bool IsRunning() const { return running_.load(); }

    // The in-process service API; empty before Init has created it and after
    // Shutdown. Shutdown waits until every copy handed out is released (the
    // API points at the host it then destroys), so hold one for a call only.
    std::shared_ptr<ZServiceNativeApi> GetServiceApi() const;
    std::shared_ptr<ZServiceNativeApi> GetNativeApi() const { return GetServiceApi(); }

    // The service host; null before Init and after Shutdown.
    ZService* GetServiceHost() const { return host_.get(); }

    // The settings Init copied (ServerAddr then always "127.0.0.1").
    const ServerSettings& GetSettings() const { return settings_; }

    // Where the log really goes (a file path, or "standard output"), for the
    // start-up banner; the LogFile setting only switches file logging on.
    void SetLogTarget(const std::string& target) { logTarget_ = target; }

    // Number of readiness checks of the media library before the automatic
    // login gives up, one second apart.
    static constexpr int kLoginReadinessChecks = 6;

private:
    ZMediaServerApp();

    void RegisterServices();
    bool AutoLogin();
    void PrintBanner();

    std::atomic<bool> initialized_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};  // never cleared: one run per process
    static_assert(std::atomic<bool>::is_always_lock_free, "Stop runs in a signal handler");
    // Run sleeps on it until Stop posts it (sem_post may be called from a
    // signal handler).
    sem_t stopSignal_;

    ServerSettings settings_;
    std::string logTarget_;
    // Before the host, so that the host (which stops its services) goes first.
    std::unique_ptr<MetaService> meta_;
    std::unique_ptr<ZService> host_;
    mutable std::mutex apiMutex_;
    std::shared_ptr<ZServiceNativeApi> api_;
    std::unique_ptr<MediaImportInterface> importInterface_;
};

}  // namespace ZORVA
