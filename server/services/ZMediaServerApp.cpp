/*
 * Runs the life of the server process through one singleton. Init copies the settings, starts the
 * parts one after another, leaves through Fail at the first that does not start, and publishes the
 * in-process API once the host is up. Run tries one automatic login and then sleeps on a semaphore
 * until Stop sets a flag and posts it. The API pointer is shared with other threads under
 * apiMutex_; Shutdown withdraws it first and waits for borrowed copies to go before it destroys
 * the host.
 */
#include "services/ZMediaServerApp.h"

#include <cerrno>
#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "Logger.h"
#include "Utils.h"
#include "ZNetwork/DownloadManager.h"
#include "ZNetwork/HttpClient.h"
#include "database/DBInterface.h"
#include "library/manager/ImageDownloads.h"
#include "library/manager/MediaImportInterface.h"
#include "library/manager/MediaManager.h"
#include "library/readers/PatternManager.h"
#include "library/import/WatchFolderImporter.h"
#include "SecretStore.h"
#include "services/AccountManager.h"
#include "services/AccountService.h"
#include "services/ControllerService.h"
#include "services/api/AccountServiceApi.h"
#include "services/MediaService.h"
#include "services/MetaService.h"
#include "services/OnlineApiHelper.h"
#include "services/SocialService.h"
#include "services/StatusService.h"
#include "services/ZService.h"
#include "services/ZServiceNativeApi.h"

namespace ZORVA {

namespace {

// The result is false in every case, so that Init can log the reason and leave in one return
// statement.
bool Fail(const char* message)
{
    Logger::Instance().Log(LogLevelFatal, "%s", message);
    return false;
}

}  // namespace

ZMediaServerApp& ZMediaServerApp::Instance()
{
    static ZMediaServerApp instance;
    return instance;
}

ZMediaServerApp::ZMediaServerApp()
{
    // The count starts at 0, so sem_wait blocks until Stop has posted; a post made before Run is
    // kept in the count and not lost.
    sem_init(&stopSignal_, 0, 0);
}

// The entry code shuts down before exit; by the time this static goes, the
// process-wide parts Shutdown would touch may be gone already.
ZMediaServerApp::~ZMediaServerApp()
{
    sem_destroy(&stopSignal_);
}

bool ZMediaServerApp::Init()
{
    return false;
}

bool ZMediaServerApp::Init(const ServerSettings& settings)
{
    if (initialized_)
        return false;
    Logger& log = Logger::Instance();
    settings_ = settings;
    log.Log(LogLevelLog, "[ZMediaServer] Initializing ...");

    log.Log(LogLevelLog, "_______________Initializing ZDownloadManager ...");
    DownloadManager* downloads = DownloadManager::GetInstance();
    if (downloads == nullptr || !downloads->Start(false))
        return Fail("    ERROR: Cannot initialize ZDownloadManager!");
    downloads->SetCallback(HandleDownloadCallback, &MediaManager::GetInstance());

    log.Log(LogLevelLog, "_______________Initializing ZPatternManager ...");
    if (!PatternManager::GetInstance().Initialize(settings_.AppName))
        return Fail("    ERROR: Cannot initialize ZPatternManager!");

    log.Log(LogLevelLog, "_______________Initializing ZMediaManager ...");
    MediaManager& media = MediaManager::GetInstance();
    // The library's background workers call the services in process; until
    // the API exists below, their calls fail and are tried again later.
    media.SetServiceApiProvider([this]() -> std::shared_ptr<ZServiceApi> { return GetServiceApi(); });
    if (!media.Initialize(settings_.DBFile))
        return Fail("    ERROR: Cannot initialize ZMediaManager!");
    // A limit of zero or less leaves the manager's own value in place.
    if (settings_.MaxPosters > 0)
        media.SetMaxPosters(settings_.MaxPosters);
    if (settings_.MaxBackdrops > 0)
        media.SetMaxBackdrops(settings_.MaxBackdrops);

    // The importer gets a raw pointer to this object, so it has to outlive the importer's use of
    // it; Shutdown therefore resets it after the importer has been shut down.
    if (!importInterface_)
        importInterface_ = std::make_unique<MediaImportInterface>();
    log.Log(LogLevelLog, "______________Initializing ZWatchFolderImporter ...");
    if (!WatchFolderImporter::GetInstance().Initialize(importInterface_.get(), nullptr, nullptr))
        return Fail("    ERROR: Cannot initialize WatchFolderImporter!");

    log.Log(LogLevelLog, "_______________Initializing ZService ...");
    host_ = std::make_unique<ZService>();
    OnlineApiHelper::SetBaseUrl(settings_.OnlineBaseUrl);
    // Registration has to come before the host's Init, which starts the registered services and
    // then opens the listener; AddService refuses names once the host is listening.
    RegisterServices();
    // Nothing on the service interface asks who is calling, so it is reachable
    // from this machine only, whatever the configuration says.
    settings_.ServerAddr = "127.0.0.1";
    if (!host_->Init(settings_.ServerAddr, settings_.ServerPort))
        return Fail("    ERROR: Cannot initialize ZService!");

    {
        std::lock_guard<std::mutex> lock(apiMutex_);
        // Created only after the host came up, so nobody can obtain an API whose host failed to
        // start. The lock pairs with GetServiceApi, which other threads may be calling.
        api_ = std::make_shared<ZServiceNativeApi>(host_.get());
    }

    // Set last, so that it is true only when all the steps above have succeeded.
    initialized_ = true;
    PrintBanner();
    log.Log(LogLevelLog, "\nZMediaServer Initialized Successfully!\n");
    return true;
}

// The host keeps plain pointers and owns none of these services, so each must live until the host
// has stopped. The two function statics last until the process exits, and meta_ is reset after
// host_ in Shutdown.
void ZMediaServerApp::RegisterServices()
{
    if (!host_)
        return;
    // Account, Controller, Meta, Social, Media, Status: those that exist.
    host_->AddService("Account", &AccountService::GetInstance());
    static ControllerService controller(this);
    host_->AddService("Controller", &controller);
    meta_ = std::make_unique<MetaService>(host_.get(), AccountManager::GetInstance(), MediaManager::GetInstance());
    host_->AddService("Meta", meta_.get());
    static SocialService social;
    host_->AddService("Social", &social);
    host_->AddService("Media", &MediaService::GetInstance());
    host_->AddService("Status", &StatusService::GetInstance());
}

void ZMediaServerApp::Run()
{
    running_ = true;
    Logger& log = Logger::Instance();
    try {
        log.Log(LogLevelLog, "[ZMediaServer] Trying to login automatically ...");
        if (!AutoLogin())
            log.Log(LogLevelLog, "[ZMediaServer] Cannot login!");
        log.Log(LogLevelLog, "[ZMediaServer] ZORVA Media Server is running ...\n");
        // Asleep until Stop: a server at rest costs its main thread nothing.
        while (!stopRequested_) {
            // A signal can interrupt sem_wait with EINTR, in which case the loop just tests the
            // flag again. Any other error sleeps 10 ms first, so that a wait that keeps failing
            // does not spin.
            if (sem_wait(&stopSignal_) != 0 && errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } catch (const std::exception& e) {
        log.Log(LogLevelError, "[ZMediaServer] Exception caught in ZMediaServerApp: %s", e.what());
    }
    running_ = false;
}

void ZMediaServerApp::Stop()
{
    // The flag is set before the post. The other way round, Run could wake, still find the flag
    // false and go back to sleep with the post used up.
    stopRequested_ = true;
    running_ = false;
    sem_post(&stopSignal_);
}

// Waits for the media library to become ready, reads the stored user name and password from its
// settings, and logs in through the in-process API. False covers every reason for not being logged
// in; Run logs it and carries on serving.
bool ZMediaServerApp::AutoLogin()
{
    Logger& log = Logger::Instance();
    MediaManager& media = MediaManager::GetInstance();
    int retries = 0;
    while (media.GetState() != MediaManagerStateReady) {
        // The count rises before the test: with 6 checks, the first five failures each wait about
        // a second and the sixth gives up, so the wait lasts about five seconds in all.
        if (++retries >= kLoginReadinessChecks) {
            log.Log(LogLevelError, "[ZMediaServer] Too many retries, aborting ...\n");
            return false;
        }
        log.Log(LogLevelWarn, "[ZMediaServer] MediaManager is not ready, retry in 1 second ...");
        // A stop request ends the wait early.
        for (int i = 0; i < 100 && !stopRequested_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (stopRequested_)
            return false;
    }

    std::string user;
    std::string stored;
    if (!media.GetSetting(AccountManager::kUserNameKey, user) ||
        !media.GetSetting(AccountManager::kPasswordKey, stored) || user.empty() || stored.empty())
        return false;
    // Sealed with this installation's key (older values were only scrambled).
    std::string password;
    if (!SecretStore::ForProgram(settings_.AppName).Open(stored, AccountManager::kPasswordKey, password))
        return false;

    // This copy is held until Login returns, which makes a Shutdown on another thread wait for the
    // login to finish before it destroys the host.
    std::shared_ptr<ZServiceNativeApi> api = GetServiceApi();
    if (!api || api->GetAccountServiceApi() == nullptr)
        return false;
    return api->GetAccountServiceApi()->Login(user, password);
}

void ZMediaServerApp::PrintBanner()
{
    std::string revision;
    // Without a database interface the revision stays empty and the rest of the banner is still
    // printed.
    if (DBInterface* db = MediaManager::GetInstance().GetDBInterface())
        db->GetDatabaseVersion(revision);
    const ServerSettings& s = settings_;
    std::string text = "\n ------------------ -------------------------";
    text += "\n          APP NAME : " + s.AppName;
    text += "\n           VERSION : " + s.Version;
    text += "\n LISTENING IP ADDR : " + s.ServerAddr;
    text += "\n    LISTENING PORT : " + std::to_string(host_ ? host_->GetPort() : s.ServerPort);
    // The configured address may carry a user name or a key.
    text += "\n        ONLINE API : " + HttpClient::UrlForLog(s.OnlineBaseUrl);
    text += "\n     DATABASE FILE : " + s.DBFile;
    text += "\n       DB REVISION : " + revision;
    text += "\n         LOG LEVEL : " + s.LogLevel;
    text += "\n          LOG FILE : " + (logTarget_.empty() ? s.LogFile : logTarget_);
    text += "\n\n";
    // The text goes through "%s" because paths and names in it may contain percent signs, which
    // would be read as conversions in a format string.
    Logger::Instance().Log(LogLevelDebug, "%s", text.c_str());
}

void ZMediaServerApp::Shutdown()
{
    Logger& log = Logger::Instance();
    log.Log(LogLevelLog, "[ZMediaServer] Shutting down ...");

    log.Log(LogLevelLog, "_______________Stopping ZService ...");
    MediaManager::GetInstance().SetServiceApiProvider(nullptr);
    // A weak pointer watches for the last copy without being one. A shared copy held here would
    // keep the API alive, and the wait below would never end.
    std::weak_ptr<ZServiceNativeApi> lastApi;
    {
        std::lock_guard<std::mutex> lock(apiMutex_);
        lastApi = api_;
        api_.reset();
    }
    // The API points at the host: a call still running on another thread
    // (a background worker of the library) ends before the host goes.
    while (!lastApi.expired())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (host_) {
        // Stop finishes the requests in progress and stops the services, which may still use the
        // importer, the library and the download manager; those are therefore shut down later.
        host_->Stop();
        host_.reset();
    }
    meta_.reset();  // stopped with the host; its own API pointed at it

    log.Log(LogLevelLog, "______________Stopping WatchFolderImporter ...");
    WatchFolderImporter::GetInstance().Shutdown();
    importInterface_.reset();

    log.Log(LogLevelLog, "_______________Stopping ZMediaManager ...");
    MediaManager::GetInstance().Shutdown();
    log.Log(LogLevelLog, "_______________Stopping ZPatternManager ...");
    PatternManager::GetInstance().Shutdown();
    log.Log(LogLevelLog, "_______________Stopping ZDownloadManager ...");
    if (DownloadManager* downloads = DownloadManager::GetInstance())
        downloads->Shutdown();

    initialized_ = false;
    log.Log(LogLevelLog, "[ZMediaServer] Server stopped gracefully.\n");
}

std::shared_ptr<ZServiceNativeApi> ZMediaServerApp::GetServiceApi() const
{
    // The returned copy is made before the lock is released, so it cannot collide with Init
    // setting api_ or Shutdown clearing it.
    std::lock_guard<std::mutex> lock(apiMutex_);
    return api_;
}

}  // namespace ZORVA
