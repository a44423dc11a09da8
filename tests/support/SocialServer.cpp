#include "support/SocialServer.h"

#include <gtest/gtest.h>

#include <chrono>

#include "ConfigManager.h"
#include "SecretStore.h"
#include "database/DBInterface.h"
#include "database/MediaRecords.h"
#include "database/MediaStatus.h"
#include "database/MetaDataInfo.h"
#include "database/ObjectClass.h"
#include "database/ObjectMetaInfo.h"
#include "library/manager/MediaManager.h"
#include "services/AccountManager.h"
#include "services/AccountService.h"
#include "services/MediaService.h"
#include "services/OnlineApiHelper.h"
#include "services/ServerSettings.h"
#include "services/api/SocialServiceApi.h"

namespace ZORVA {
namespace test {

SocialServer::SocialServer() = default;

bool SocialServer::Start(const std::function<void()>& fill) {
    if (!graph.IsRunning() || !online.IsRunning()) return false;
    online.ServeAccounts();
    online.AddAccount(kUser, "home@example.org", kPassword);
    OnlineApiHelper::SetBaseUrl(online.BaseUrl());
    ConfigManager::Instance().Init();
    ConfigManager::Instance().SetString(SocialService::kGraphBaseUrlKey, graph.BaseUrl());
    SocialServiceApi::SetPictureBase(graph.BaseUrl());
    // Set before any service starts, so a fetch of the feed hangs instead of interfering;
    // ServerFeed lifts it.
    graph.SetStall("me/home", std::chrono::seconds(30));  // the server's worker stays out of the way
    MediaManager& media = MediaManager::GetInstance();
    media.PauseBackgroundTasks();
    if (!media.Initialize(home.Join("zorva.db"))) return false;
    // Set only after a successful open, so the destructor does not shut down a library that never
    // opened.
    libraryOpen = true;
    if (fill) fill();
    accounts = std::make_unique<AccountManager>(media, SecretStore(home.Join("secret.key")));
    accountService = std::make_unique<AccountService>(*accounts);
    // The host gets plain pointers to the services, so they must outlive its running. Port 0 lets
    // the system pick a free port, which BaseUrl reads back afterwards.
    return host.AddService("Account", accountService.get()) && host.AddService("Social", &social) && host.AddService("Media", &MediaService::GetInstance()) &&
           host.Init("127.0.0.1", 0);
}

// The host stops before the services it points to go, and accountService goes before the accounts
// it was built on. The base URLs are process-wide, so they are put back for the next test.
SocialServer::~SocialServer() {
    host.Stop();
    accountService.reset();
    accounts.reset();
    if (libraryOpen) MediaManager::GetInstance().Shutdown();
    MediaManager::GetInstance().ResumeBackgroundTasks();
    SocialServiceApi::SetPictureBase(SocialServiceApi::kDefaultPictureBase);
    OnlineApiHelper::SetBaseUrl(ServerSettings::kDefaultOnlineBaseUrl);
    ConfigManager::Instance().Release();
}

std::string SocialServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(host.GetPort()) + "/zorva/";
}

void SocialServer::ServerFeed(const std::vector<FacebookPost>& posts) {
    // Must come before the refresh, or its request would meet the 30-second stall. A request
    // already stalling keeps the delay it was given.
    graph.SetStall("me/home", std::chrono::milliseconds(0));
    graph.SetHomeFeed(posts);
    social.RefreshHomeFeed();
}

int SocialServer::AddObject(int classId, const std::string& title) {
    DBInterface* db = MediaManager::GetInstance().GetDBInterface();
    MediaObject object;
    object.class_id = classId;
    object.filepath = "/media/" + title + ".bin";
    object.status = MediaStatusReady;
    MediaObjectDetail detail;
    detail.title = title;
    detail.date_added = "2026-01-01T00:00:00Z";
    // A failed insert marks the test as failed but does not stop it; the id is returned
    // regardless.
    EXPECT_TRUE(db->InsertObjectAndDetail(object, detail));
    return object.id;
}

int SocialServer::AddItem(const Item& item) {
    DBInterface* db = MediaManager::GetInstance().GetDBInterface();
    MediaObject object;
    // Anything other than "track" is stored as video, so "episode" and "movie" share a class.
    object.class_id = item.type == "track" ? ObjectClassAudioItem : ObjectClassVideoItem;
    // The type is part of the path, so a track and a movie both titled "Alpha" get different
    // files.
    object.filepath = "/media/" + item.type + "/" + item.title + ".bin";
    object.status = MediaStatusReady;
    MediaObjectDetail detail;
    detail.title = item.title;
    detail.artist = item.artist;
    detail.series = item.series;
    detail.season = item.season;
    detail.description = item.description;
    detail.date_added = "2026-01-01T00:00:00Z";
    // Returns 0 before any metadata is written, so no link points to an object that was not
    // stored.
    if (!db->InsertObjectAndDetail(object, detail)) {
        ADD_FAILURE() << "cannot store " << item.title;
        return 0;
    }
    // Counts across the whole process: the first item gets 9001, the next 9002, even in a later
    // SocialServer.
    static int nextMetaId = 9000;
    MetaDataInfo meta;
    meta.id = ++nextMetaId;
    meta.type = item.type;
    meta.data.SetInt("id", meta.id);
    meta.data.SetString("type", item.type);
    meta.data.SetString("title", item.title);
    // Joins the two records by id, which is why the object had to be inserted first.
    ObjectMetaInfo link;
    link.object_id = object.id;
    link.meta_id = meta.id;
    link.active = true;
    EXPECT_TRUE(db->InsertMetaData(meta));
    EXPECT_TRUE(db->InsertObjectMeta(link));
    return object.id;
}

}  // namespace test
}  // namespace ZORVA
