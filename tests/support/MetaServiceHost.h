#pragma once
// The Meta service's pipeline in the test process: the process's media manager
// on a new library in a temporary APPDATA with its metadata updater running
// fast (the checker idle), a service host with the Account, Meta and Media
// services on a free loopback port, the in-process API as the library's
// service provider, the download manager, and a stand-in online service that
// knows one account and the metadata fixtures. One per test.
//
//   MetaServiceHost host;
//   ASSERT_TRUE(host.Start());
//   ASSERT_TRUE(host.LogIn());
//   host.Online().ScriptRecognition("Heat.1995.mkv", {...});
//   int id = host.AddVideo("Heat.1995.mkv", "Heat");
//   host.ResumeLibrary();   // the updater picks the object up
#include <memory>
#include <string>

#include "services/MetaService.h"
#include "support/StandInOnlineApi.h"
#include "support/TestSupport.h"

namespace ZORVA {

class AccountManager;
class AccountService;
class MediaManager;
class ZService;
class ZServiceNativeApi;

namespace test {

class MetaServiceHost {
public:
    static constexpr const char* kUser = "dave";
    static constexpr const char* kPassword = "m3ta-Pa55word";

    // Waits of a few milliseconds.
    static MetaTimings FastTimings();

    // `libraryAtItsOwnPace`: the metadata updater keeps its own timings (a
    // benchmark); otherwise it runs fast.
    explicit MetaServiceHost(const MetaTimings& timings = FastTimings(),
                             int queueCapacity = MetaService::kQueueCapacity, bool libraryAtItsOwnPace = false);
    ~MetaServiceHost();
    MetaServiceHost(const MetaServiceHost&) = delete;
    MetaServiceHost& operator=(const MetaServiceHost&) = delete;

    // Before Start: the media checker runs its album pass `firstSeconds` after
    // the start and then every `intervalSeconds` (it idles otherwise).
    void EnableAlbumPasses(int firstSeconds, int intervalSeconds);

    // The library starts paused (ResumeLibrary lets the updater run).
    bool Start();
    bool LogIn();
    void ResumeLibrary();

    StandInOnlineApi& Online() { return online_; }
    MediaManager& Media();
    MetaService& Meta() { return *meta_; }
    AccountManager& Accounts() { return *accounts_; }
    ZServiceNativeApi& Api() { return *api_; }
    ZService& Host() { return *host_; }
    int Port() const { return port_; }
    const TempAppData& AppData() const { return appData_; }

    // An imported video with its detail; its file a sparse file of `size`
    // bytes under the test folder. A series name makes it an episode.
    int AddVideo(const std::string& fileName, const std::string& title, const std::string& series = "",
                 int season = 0, int episode = 0, uint64_t size = 200 * 1024);
    // A tagged tone made by ffmpeg in `folder` under the media folder, imported
    // as the library imports files (known albums start "ready"); its object id.
    int ImportTrack(const std::string& folder, const std::string& fileName, const std::string& title,
                    const std::string& artist, const std::string& album, int trackNo);
    // An imported track with its detail; its file a tagged tone made by ffmpeg.
    int AddTrack(const std::string& fileName, const std::string& title, const std::string& artist,
                 const std::string& album, int trackNo);
    int StatusOf(int objectId);
    // The id of the object's active metadata row, 0 when none.
    int ActiveMetaId(int objectId);
    std::string MediaFolder() const { return appData_.Join("media"); }

private:
    TempAppData appData_;
    StandInOnlineApi online_;
    std::unique_ptr<AccountManager> accounts_;
    std::unique_ptr<AccountService> accountService_;
    std::unique_ptr<MetaService> meta_;
    std::unique_ptr<ZService> host_;
    std::shared_ptr<ZServiceNativeApi> api_;
    MetaTimings timings_;
    int queueCapacity_;
    bool libraryAtItsOwnPace_;
    int albumFirstSeconds_ = -1;  // no album passes
    int albumIntervalSeconds_ = 0;
    bool libraryStarted_ = false;
    bool paused_ = false;
    int port_ = 0;
};

}  // namespace test
}  // namespace ZORVA
