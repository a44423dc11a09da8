// The metadata updater on a real library database, posting to a stand-in Meta
// service registered on a real service host and reached through the
// in-process API, as the server wires it.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "database/DBInterface.h"
#include "database/MediaRecords.h"
#include "library/manager/MediaManager.h"
#include "library/background/MetadataUpdaterPlugin.h"
#include "services/ServiceDelegate.h"
#include "services/ZService.h"
#include "services/ZServiceNativeApi.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

bool WaitFor(const std::function<bool()>& done, int milliseconds = 30000) {
    return test::WaitUntil(done, std::chrono::milliseconds(milliseconds));
}

// Answers AddTask with the configured status and records the object ids.
class FakeMetaService : public ServiceDelegate {
public:
    void Answer(const std::string& status) {
        std::lock_guard<std::mutex> lock(mutex);
        answer = status;
    }
    std::vector<int> Posted() const {
        std::lock_guard<std::mutex> lock(mutex);
        return posted;
    }

protected:
    void RegisterCommands() override { RegisterHandler("AddTask", &FakeMetaService::AddTask); }

    int AddTask(const ServiceRequest& request, ServiceResponse& response) {
        int id = -1;
        std::lock_guard<std::mutex> lock(mutex);
        if (request.method != "POST" || !request.data.GetInt("object_id", id)) {
            response.SetError("bad request");
            return kServiceOk;
        }
        posted.push_back(id);
        if (answer == "success") {
            JsonObject task;
            task.SetInt("object_id", id);
            response.SetData(task);
            response.SetStatus("success");
        } else {
            response.SetError("refused");
        }
        return kServiceOk;
    }

private:
    mutable std::mutex mutex;
    std::string answer = "success";
    std::vector<int> posted;
};

class MetadataUpdater : public ::testing::Test {
protected:
    void SetUp() override {
        host.AddService("Meta", &meta);
        ASSERT_TRUE(host.Init("127.0.0.1", 0));
        api = std::make_shared<ZServiceNativeApi>(&host);

        MediaManager::BackgroundTimings timings;
        timings.updaterNotReadyWaitMs = 5;
        timings.updaterErrorWaitMs = 5;
        timings.updaterSecondMs = 40;  // the default interval of 5 becomes 200 ms
        timings.updaterWorkerIntervalMs = 2;
        timings.updaterCallFailedWaitMs = 5;
        // The checker would return "searching" objects to "imported" and
        // blur what the updater did; it waits out these tests.
        timings.checkerNotReadyWaitMs = 600000;
        timings.checkerStepWaitMs = 600000;
        manager.SetBackgroundTimings(timings);
        manager.SetServiceApiProvider([this]() -> std::shared_ptr<ZServiceApi> {
            std::lock_guard<std::mutex> lock(apiMutex);
            return withApi ? api : nullptr;
        });
        // Paused until the library is filled.
        manager.PauseBackgroundTasks();
        ASSERT_TRUE(manager.Initialize(dir.Join("zorva.db")));
        db = manager.GetDBInterface();
        ASSERT_NE(nullptr, db);
    }
    void TearDown() override {
        manager.Shutdown();
        host.Stop();
    }

    // An object with its details. Its file (for "dvd://" names the folder)
    // is made under the test folder when createFile is set.
    int AddObject(const std::string& name, MediaStatus status, const std::string& album = "",
                  const std::string& puid = "", bool createFile = true) {
        MediaObject object;
        const bool dvd = name.rfind("dvd://", 0) == 0;
        object.filepath = dvd ? name : dir.Join(name);
        object.class_id = dvd ? 7 : MediaManager::ClassIdForExtension(name.substr(name.rfind('.')));
        object.status = status;
        object.puid = puid;
        object.update_time = "2024-01-01T00:00:00Z";
        if (createFile && dvd) std::filesystem::create_directories(name.substr(6));
        if (createFile && !dvd) EXPECT_TRUE(test::WriteFile(object.filepath, "data"));
        MediaObjectDetail detail;
        detail.album = album;
        detail.title = name;
        EXPECT_TRUE(db->InsertObjectAndDetail(object, detail));
        return object.id;
    }
    MediaStatus StatusOf(int id) {
        MediaObject object;
        EXPECT_TRUE(db->SelectObject(id, object));
        return object.status;
    }
    // The row in the database file, read while the manager is shut down.
    std::string StoredSetting(const std::string& key) {
        const test::CommandResult result = test::RunCommand(
            {"sqlite3", dir.Join("zorva.db"), "SELECT value FROM settings WHERE key = '" + key + "'"});
        EXPECT_EQ(0, result.exitCode) << result.output;
        std::string value = result.output;
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
        return value;
    }
    std::string Setting(const std::string& key) {
        std::string value;
        manager.GetSetting(key, value);
        return value;
    }
    void UseApi(bool use) {
        std::lock_guard<std::mutex> lock(apiMutex);
        withApi = use;
    }

    test::TempAppData appData;
    test::TempDir dir;
    FakeMetaService meta;
    ZService host;
    std::mutex apiMutex;
    std::shared_ptr<ZServiceNativeApi> api;
    bool withApi = true;
    MediaManager manager;
    DBInterface* db = nullptr;
};

TEST_F(MetadataUpdater, PostsImportedMediaOnceAndMarksThemSearching) {
    const int video = AddObject("movie.mkv", MediaStatusImported);
    const int track = AddObject("song.mp3", MediaStatusImported, "Album", "puid-1");
    struct Kept {
        const char* why;
        int id;
    };
    const std::vector<Kept> kept = {
        {"picture", AddObject("photo.jpg", MediaStatusImported)},
        {"file missing", AddObject("gone.mkv", MediaStatusImported, "", "", false)},
        {"not imported", AddObject("done.mkv", MediaStatusReady)},
        {"dvd, only posted from the saved list", AddObject("dvd://" + dir.Join("DVD"), MediaStatusImported)},
    };
    manager.ResumeBackgroundTasks();

    ASSERT_TRUE(WaitFor([&] { return StatusOf(video) == MediaStatusSearching && StatusOf(track) == MediaStatusSearching; }));
    // Several more checks pass; nothing is posted a second time.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    std::vector<int> posted = meta.Posted();
    std::sort(posted.begin(), posted.end());
    EXPECT_EQ((std::vector<int>{video, track}), posted);
    for (const Kept& k : kept) EXPECT_NE(MediaStatusSearching, StatusOf(k.id)) << k.why;
    EXPECT_NE("", Setting(MetaUpdaterPlugin::kLastAddedTimeKey));
}

TEST_F(MetadataUpdater, FailedCallsKeepTheObjectQueuedOnceAcrossARestart) {
    struct Case {
        const char* name;
        bool withApi;        // false: the application has no API yet
        const char* answer;  // the Meta service's status
    };
    for (const Case& c : {Case{"no service API", false, "success"}, Case{"refused", true, "error"}}) {
        SCOPED_TRACE(c.name);
        UseApi(c.withApi);
        meta.Answer(c.answer);
        const int video = AddObject(std::string("movie-") + c.name + ".mkv", MediaStatusImported);
        manager.ResumeBackgroundTasks();
        // Several checks find it again while the worker keeps retrying.
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
        EXPECT_EQ(MediaStatusImported, StatusOf(video));

        // Saved once at the stop, taken over at the next start.
        manager.PauseBackgroundTasks();
        manager.Shutdown();
        const JsonArray saved = JsonArray::FromValue(JsonValue::Parse(StoredSetting(MetaUpdaterPlugin::kSavedTasksKey)));
        int savedId = -1;
        EXPECT_EQ(1u, saved.Size());
        EXPECT_TRUE(saved.GetInt(0, savedId));
        EXPECT_EQ(video, savedId);
        ASSERT_TRUE(manager.Initialize(dir.Join("zorva.db")));
        db = manager.GetDBInterface();
        EXPECT_TRUE(WaitFor([&] { return Setting(MetaUpdaterPlugin::kSavedTasksKey).empty(); }));

        UseApi(true);
        meta.Answer("success");
        const size_t before = meta.Posted().size();
        manager.ResumeBackgroundTasks();
        ASSERT_TRUE(WaitFor([&] { return StatusOf(video) == MediaStatusSearching; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::vector<int> posted = meta.Posted();
        EXPECT_EQ(1, std::count(posted.begin() + before, posted.end(), video));
        manager.PauseBackgroundTasks();
    }
}

TEST_F(MetadataUpdater, SavedIdsArePostedOnlyWhileStillImported) {
    const int dvd = AddObject("dvd://" + dir.Join("DVD"), MediaStatusImported);
    const int recognised = AddObject("recognised.mkv", MediaStatusReady);
    const int deleted = AddObject("deleted.mkv", MediaStatusDeleted);
    manager.Shutdown();
    const std::string saved = "[" + std::to_string(dvd) + "," + std::to_string(recognised) + ",\"x\"," +
                              std::to_string(deleted) + "]";
    const test::CommandResult written = test::RunCommand(
        {"sqlite3", dir.Join("zorva.db"),
         "INSERT OR REPLACE INTO settings (key, value) VALUES ('meta_updater.saved_tasks', '" + saved + "')"});
    ASSERT_EQ(0, written.exitCode) << written.output;
    ASSERT_TRUE(manager.Initialize(dir.Join("zorva.db")));
    db = manager.GetDBInterface();
    // Taken over at the start: a later start does not see these ids again.
    EXPECT_TRUE(WaitFor([&] { return Setting(MetaUpdaterPlugin::kSavedTasksKey).empty(); }));
    manager.ResumeBackgroundTasks();

    ASSERT_TRUE(WaitFor([&] { return StatusOf(dvd) == MediaStatusSearching; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(std::vector<int>{dvd}, meta.Posted());
    EXPECT_EQ(MediaStatusReady, StatusOf(recognised));
    EXPECT_EQ(MediaStatusDeleted, StatusOf(deleted));
}

// Without a Meta service the library is not read at every check: the updater
// waits while the worker backs off.
TEST_F(MetadataUpdater, WithoutAMetaServiceTheLibraryIsReadOnlyAsOftenAsTheWorkerTries) {
    manager.Shutdown();
    MediaManager::BackgroundTimings timings = manager.GetBackgroundTimings();
    timings.updaterCallFailedWaitMs = 400;  // then 800, 1600, ...
    manager.SetBackgroundTimings(timings);
    ASSERT_TRUE(manager.Initialize(dir.Join("zorva.db")));
    db = manager.GetDBInterface();
    ZService bare;  // a host without the Meta service
    {
        std::lock_guard<std::mutex> lock(apiMutex);
        api = std::make_shared<ZServiceNativeApi>(&bare);
    }
    const int video = AddObject("movie.mkv", MediaStatusImported);
    AddObject("other.mkv", MediaStatusImported);
    test::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    manager.ResumeBackgroundTasks();
    ASSERT_TRUE(WaitFor([&] { return log.Count("imported object(s) looked at") >= 1; }, 60000));
    // Checks come every 200 ms: without the wait the library would be read
    // at each. With it, the worker's waits of at least 400 ms lie between
    // two reads, however slowly the machine goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    manager.PauseBackgroundTasks();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const int passes = log.Count("imported object(s) looked at");
    EXPECT_LE(passes, 1 + static_cast<int>(elapsed / std::chrono::milliseconds(400))) << passes;
    EXPECT_EQ(MediaStatusImported, StatusOf(video));
    manager.Shutdown();  // its workers hold the API of the host above
}

// The library tells of committed changes to objects and their details, and of
// nothing else, so that the updater can wait for them.
TEST_F(MetadataUpdater, CommittedObjectChangesAreCountedAndNothingElse) {
    const uint64_t before = manager.GetObjectsChangeCount();
    ASSERT_TRUE(manager.SetSetting("some.setting", "1"));
    EXPECT_EQ(before, manager.GetObjectsChangeCount());

    const int video = AddObject("movie.mkv", MediaStatusImported);
    const uint64_t added = manager.GetObjectsChangeCount();
    EXPECT_GT(added, before);
    // Seen by a reader as soon as it is told.
    EXPECT_EQ(MediaStatusImported, StatusOf(video));

    ASSERT_TRUE(manager.SetObjectStatus(video, MediaStatusReady));
    EXPECT_GT(manager.GetObjectsChangeCount(), added);

    const uint64_t beforeRollback = manager.GetObjectsChangeCount();
    EXPECT_FALSE(db->RunWriteTransaction("test", [&](soci::session& sql) {
        sql << "UPDATE objects SET status = 1 WHERE id = :id", soci::use(video);
        return false;
    }));
    EXPECT_EQ(beforeRollback, manager.GetObjectsChangeCount());
    EXPECT_EQ(MediaStatusReady, StatusOf(video));
}

// At rest the updater reads nothing; an object imported then is posted at
// once, without waiting for a timer.
TEST_F(MetadataUpdater, ReadsTheLibraryOnlyWhenObjectsChange) {
    manager.Shutdown();
    MediaManager::BackgroundTimings timings = manager.GetBackgroundTimings();
    timings.updaterSecondMs = 20;  // a check at most every 100 ms
    manager.SetBackgroundTimings(timings);
    ASSERT_TRUE(manager.Initialize(dir.Join("zorva.db")));
    db = manager.GetDBInterface();
    // Objects that stay "imported" for good.
    AddObject("dvd://" + dir.Join("DVD"), MediaStatusImported);
    AddObject("photo.jpg", MediaStatusImported);
    test::LogCapture log;
    manager.ResumeBackgroundTasks();
    ASSERT_TRUE(WaitFor([&] { return log.Count("imported object(s) looked at") >= 1; }));

    // Twenty checks' worth of time without a change: no further pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_EQ(1, log.Count("imported object(s) looked at"));

    const int video = AddObject("movie.mkv", MediaStatusImported);
    ASSERT_TRUE(WaitFor([&] { return StatusOf(video) == MediaStatusSearching; }));
    EXPECT_EQ(std::vector<int>{video}, meta.Posted());
    manager.PauseBackgroundTasks();
}

TEST_F(MetadataUpdater, CheckIntervalSettingIsReadAndKeptAboveZero) {
    struct Case {
        const char* stored;
        int64_t used;
    };
    MetaUpdaterPlugin::PendingIds queue(MetaUpdaterPlugin::kQueueCapacity);
    for (const Case& c : {Case{"30", 30}, Case{"0", 1}, Case{"-4", 1}, Case{"soon", 5}, Case{"", 5}}) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(manager.SetSetting(MetaUpdaterPlugin::kCheckIntervalKey, c.stored));
        MetaUpdaterPlugin::UpdaterThread updater(&manager, &queue, manager.GetBackgroundTimings());
        updater.OnStart();
        EXPECT_EQ(c.used, updater.GetCheckInterval());
    }
}

}  // namespace
}  // namespace ZORVA
