#include "support/MetaServiceHost.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "SecretStore.h"
#include "ZNetwork/DownloadManager.h"
#include "database/DBInterface.h"
#include "FileSystem.h"
#include "database/MediaRecords.h"
#include "library/manager/ImageDownloads.h"
#include "library/manager/MediaManager.h"
#include "services/AccountManager.h"
#include "services/AccountService.h"
#include "services/MediaService.h"
#include "services/OnlineApiHelper.h"
#include "services/ZService.h"
#include "services/ZServiceNativeApi.h"
#include "services/api/AccountServiceApi.h"
#include "support/MediaFixtures.h"

namespace ZORVA {
namespace test {

MetaTimings MetaServiceHost::FastTimings()
{
    MetaTimings timings;
    timings.idleWaitMs = 5;
    timings.retryWaitMs = 20;
    timings.backoffUnitMs = 10;
    timings.detailMissingLimitMs = 200;
    timings.stepIntervalMs = 1;
    return timings;
}

MetaServiceHost::MetaServiceHost(const MetaTimings& timings, int queueCapacity, bool libraryAtItsOwnPace)
    : timings_(timings), queueCapacity_(queueCapacity), libraryAtItsOwnPace_(libraryAtItsOwnPace)
{
}

MetaServiceHost::~MetaServiceHost()
{
    MediaManager& media = MediaManager::GetInstance();
    // Taken away first, so the library stops getting the in-process API before the host behind it
    // goes.
    media.SetServiceApiProvider(nullptr);
    // The host was given plain pointers to the account and metadata services, so it is stopped
    // while both still exist.
    if (host_)
        host_->Stop();
    host_.reset();
    api_.reset();
    meta_.reset();
    if (libraryStarted_) {
        // Still set when the test never called ResumeLibrary; the pause made in Start is then
        // undone here, before the shutdown.
        if (paused_)
            media.ResumeBackgroundTasks();
        media.Shutdown();
    }
    if (DownloadManager* downloads = DownloadManager::GetInstance()) {
        downloads->SetCallback(nullptr, nullptr);
        downloads->Shutdown();
    }
    OnlineApiHelper::ClearCache();
}

MediaManager& MetaServiceHost::Media() { return MediaManager::GetInstance(); }

bool MetaServiceHost::Start()
{
    if (!online_.IsRunning())
        return false;
    online_.ServeAccounts();
    online_.AddAccount(kUser, "dave@example.org", kPassword);
    if (!online_.ServeMetadata(SourceDir() + "/tests/fixtures/metadata"))
        return false;
    OnlineApiHelper::SetBaseUrl(online_.BaseUrl());
    // The cache is static and outlives a single host, so replies kept from an earlier test could
    // otherwise be served here.
    OnlineApiHelper::ClearCache();
    std::filesystem::create_directories(MediaFolder());

    DownloadManager* downloads = DownloadManager::GetInstance();
    DownloadManager::Timings downloadTimings;
    downloadTimings.workerPauseMs = 1;
    downloadTimings.workerIntervalMs = 1;
    downloadTimings.http.connectTimeout = 5;
    // Set before Start, so the download workers begin with the short waits.
    downloads->SetTimings(downloadTimings);
    if (!downloads->Start(false))
        return false;

    MediaManager& media = MediaManager::GetInstance();
    MediaManager::BackgroundTimings background;
    // At its own pace the library keeps the default updater timings; only the checker's waits
    // below are changed.
    if (!libraryAtItsOwnPace_) {
        background.updaterNotReadyWaitMs = 5;
        background.updaterErrorWaitMs = 5;
        background.updaterSecondMs = 10;  // the default interval of 5 becomes 50 ms
        background.updaterWorkerIntervalMs = 1;
        background.updaterCallFailedWaitMs = 5;
    }
    // The checker would send "searching" objects back; it waits out the tests.
    background.checkerNotReadyWaitMs = 600000;
    // 600000 ms is ten minutes, for this wait and the one above.
    background.checkerStepWaitMs = 600000;
    // The field is -1 unless EnableAlbumPasses was called, so 0 counts as a real request. The
    // short waits replace the ten-minute ones to get the checker going, while its virtual folder
    // pass is put off by an hour to leave the album pass alone.
    if (albumFirstSeconds_ >= 0) {
        background.checkerNotReadyWaitMs = 5;
        background.checkerStepWaitMs = 20;
        background.checkerVirtualFoldersFirstSeconds = 3600;
        background.checkerAlbumsFirstSeconds = albumFirstSeconds_;
        background.checkerAlbumsIntervalSeconds = albumIntervalSeconds_;
    }
    media.SetBackgroundTimings(background);
    // Paused before Initialize, so that background work cannot start on the new library until
    // ResumeLibrary is called.
    media.PauseBackgroundTasks();
    paused_ = true;
    if (!media.Initialize(appData_.Join("zorva.db")))
        return false;
    libraryStarted_ = true;
    // Installed once the library is open, because the callback gets the media manager as its
    // context.
    downloads->SetCallback(&HandleDownloadCallback, &media);

    accounts_ = std::make_unique<AccountManager>(media, SecretStore(appData_.Join("secret.key")));
    accountService_ = std::make_unique<AccountService>(*accounts_);
    host_ = std::make_unique<ZService>();
    // The metadata service needs the host's pointer, and the host then registers the service, so
    // the host object must exist first. Init comes after all three AddService calls, so the host
    // does not listen with a service still unregistered.
    meta_ = std::make_unique<MetaService>(host_.get(), *accounts_, media, queueCapacity_, timings_);
    if (!host_->AddService("Account", accountService_.get()) || !host_->AddService("Meta", meta_.get()) ||
        !host_->AddService("Media", &MediaService::GetInstance()) || !host_->Init("127.0.0.1", 0))
        return false;
    port_ = host_->GetPort();
    api_ = std::make_shared<ZServiceNativeApi>(host_.get());
    // The media manager keeps the lambda, so a shared pointer in it would keep the API alive
    // beyond this host. With the weak one, lock() gives null once `api_` is reset.
    std::weak_ptr<ZServiceNativeApi> weak = api_;
    media.SetServiceApiProvider([weak]() -> std::shared_ptr<ZServiceApi> { return weak.lock(); });
    return port_ > 0;
}

void MetaServiceHost::EnableAlbumPasses(int firstSeconds, int intervalSeconds)
{
    // Only stored here; Start reads the values when it builds the background timings, so a later
    // call changes nothing.
    albumFirstSeconds_ = firstSeconds;
    albumIntervalSeconds_ = intervalSeconds;
}

// Takes the library's own import path, unlike AddTrack, which writes the rows itself. The object
// id is then looked up by file path. Gives -1 when the tone cannot be made or the import fails.
int MetaServiceHost::ImportTrack(const std::string& folder, const std::string& fileName, const std::string& title,
                                 const std::string& artist, const std::string& album, int trackNo)
{
    const std::string dir = JoinPath(MediaFolder(), folder);
    std::filesystem::create_directories(dir);
    const std::string path = JoinPath(dir, fileName);
    ToneTags tags;
    tags.title = title;
    tags.artist = artist;
    tags.album = album;
    tags.track = trackNo;
    MediaManager& media = MediaManager::GetInstance();
    if (!MakeTone(path, tags, "", 0.5) || !media.AddMusicTrack(path))
        return -1;
    return media.FindObjectByFilePath(path);
}

bool MetaServiceHost::LogIn()
{
    return api_ && api_->GetAccountServiceApi()->Login(kUser, kPassword);
}

void MetaServiceHost::ResumeLibrary()
{
    // Makes a second call do nothing, and clearing the flag tells the destructor that no pause is
    // left to undo.
    if (paused_) {
        MediaManager::GetInstance().ResumeBackgroundTasks();
        paused_ = false;
    }
}

// Makes the file and inserts its rows straight into the database, without an import, so the object
// is there with exactly the given details. Gives -1 when the file or the insertion fails.
int MetaServiceHost::AddVideo(const std::string& fileName, const std::string& title, const std::string& series,
                              int season, int episode, uint64_t size)
{
    MediaObject object;
    object.filepath = JoinPath(MediaFolder(), fileName);
    object.class_id = 7;
    object.status = MediaStatusImported;
    object.filesize = size;
    object.update_time = "2024-01-01T00:00:00Z";
    // With the default size, "Heat.mkv" becomes 8 bytes of name followed by zeros up to 204800
    // bytes. Keep `size` at least as long as the name: a smaller one cuts it, and names with the
    // same beginning could then give equal files.
    const int fd = ::open(object.filepath.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // A sparse file whose first bytes differ per name, so hashes differ too.
    const bool written = ::pwrite(fd, fileName.data(), fileName.size(), 0) == static_cast<ssize_t>(fileName.size()) &&
                         ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    if (!written)
        return -1;
    MediaObjectDetail detail;
    detail.title = title;
    detail.series = series;
    detail.season = season;
    detail.episode = episode;
    DBInterface* db = MediaManager::GetInstance().GetDBInterface();
    if (db == nullptr || !db->InsertObjectAndDetail(object, detail))
        return -1;
    // Relies on InsertObjectAndDetail having put the new row's id into `object`.
    return object.id;
}

// The same title, artist, album and track number go into the file's tags and into the detail row,
// so both sources agree. Change them together.
int MetaServiceHost::AddTrack(const std::string& fileName, const std::string& title, const std::string& artist,
                              const std::string& album, int trackNo)
{
    MediaObject object;
    object.filepath = JoinPath(MediaFolder(), fileName);
    ToneTags tags;
    tags.title = title;
    tags.artist = artist;
    tags.album = album;
    tags.track = trackNo;
    if (!MakeTone(object.filepath, tags, "", 0.5))
        return -1;
    object.class_id = 5;
    object.status = MediaStatusImported;
    // Read from the finished file, since the encoded length is not known beforehand; file_size
    // throws when the file is missing, so this must follow a successful MakeTone.
    object.filesize = std::filesystem::file_size(object.filepath);
    object.puid = "-1";  // fingerprinted already: the updater posts it at once
    object.update_time = "2024-01-01T00:00:00Z";
    MediaObjectDetail detail;
    detail.title = title;
    detail.artist = artist;
    detail.album = album;
    detail.track_no = trackNo;
    DBInterface* db = MediaManager::GetInstance().GetDBInterface();
    if (db == nullptr || !db->InsertObjectAndDetail(object, detail))
        return -1;
    return object.id;
}

int MetaServiceHost::StatusOf(int objectId)
{
    MediaObject object;
    // Asks the media manager afresh on each call, so a test can poll it while the updater works;
    // an object that cannot be read gives -1.
    return MediaManager::GetInstance().GetObject(objectId, object) ? object.status : -1;
}

int MetaServiceHost::ActiveMetaId(int objectId)
{
    MetaDataInfo meta;
    return MediaManager::GetInstance().GetActiveMetaData(objectId, meta) ? meta.id : 0;
}

}  // namespace test
}  // namespace ZORVA
