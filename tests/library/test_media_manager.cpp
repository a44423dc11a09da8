// The media manager over a real database file: plug-ins, lifecycle, status
// counts, pauses, settings, watch-folder rows and the library queries.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <boost/make_shared.hpp>
#include <memory>
#include <string>
#include <vector>

#include "database/DBInterface.h"
#include "database/MediaRecords.h"
#include "database/SqliteConnection.h"
#include "library/manager/MediaManager.h"
#include "library/readers/ThumbnailGenerator.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

// A plug-in that writes what happens to it into a shared journal.
class JournalPlugin : public MediaManagerPlugin {
public:
    // With startFails set, Start reports failure after it has written its entry. The journal is
    // borrowed, not owned, so the vector has to live as long as the plug-in may be started or
    // stopped.
    JournalPlugin(std::string name, int priority, std::vector<std::string>* journal,
                  bool startFails = false)
        : name(std::move(name)), priority(priority), journal(journal), startFails(startFails) {}

    // The entry goes in before the result is returned, so a failing plug-in still leaves its
    // "start" line. The failing load below relies on this to show how far loading got.
    bool Start() override {
        journal->push_back("start " + name);
        return !startFails;
    }
    void Stop() override { journal->push_back("stop " + name); }
    const std::string& GetName() override { return name; }
    int GetPriority() override { return priority; }

private:
    std::string name;
    int priority;
    // Shared by the plug-ins of one manager, so the entries show their order relative to each
    // other and not just what each one did.
    std::vector<std::string>* journal;
    bool startFails;
};

// The compact text of a reply, without the printer's spaces.
std::string Text(const JsonObject& object) {
    // Spaces inside string values go too, so this suits only replies whose values have none that
    // matter. Line breaks and tabs would stay.
    std::string text;
    for (char c : object.AsString()) {
        if (c != ' ') text += c;
    }
    return text;
}

class MediaManagerTest : public ::testing::Test {
protected:
    // Runs even when a fatal assertion ended the test early, and before the members are destroyed,
    // so the manager goes down while dir is still alive. Some tests have shut it down already, so
    // a repeated Shutdown has to be accepted.
    void TearDown() override { manager.Shutdown(); }

    // A fatal assertion here leaves only this helper: the test that called it goes on.
    void Start() {
        ASSERT_TRUE(manager.Initialize(file));
        // Shutdown makes the interface null, so it has to be fetched again after each start; a
        // pointer kept from an earlier run is stale.
        db = manager.GetDBInterface();
        ASSERT_NE(db, nullptr);
    }
    // A statement of the test's own, beside the manager's connections.
    void Exec(const std::string& sql) {
        // The session lives for this one statement and is closed on return, so it keeps no lock on
        // the file. The timeout lets it wait for a lock held by the manager's connections instead
        // of failing at once.
        soci::session session;
        SqliteConnection::Open(session, "dbname=" + file + ";timeout=5");
        session << sql;
    }
    // Gives the object and its optional details row the same time and returns the new id. Failures
    // are recorded with EXPECT because a fatal assertion cannot be used in a function that returns
    // a value.
    int AddObject(MediaStatus status, bool withDetail, const std::string& time = "2024-01-01T00:00:00Z") {
        MediaObject object;
        object.class_id = 7;
        // The counter gives each object a path of its own: file1.mp4, file2.mp4 and so on. No such
        // file is written, which is why tests that need the rows unchanged pause the background
        // tasks before Start.
        object.filepath = dir.Join("file" + std::to_string(++files) + ".mp4");
        object.status = status;
        object.update_time = time;
        EXPECT_TRUE(db->InsertObject(object));
        if (withDetail) {
            MediaObjectDetail detail;
            // InsertObject has filled in the id by now, so the object must go in before its
            // details.
            detail.object_id = object.id;
            detail.title = "title";
            detail.update_time = time;
            EXPECT_TRUE(db->InsertObjectDetail(detail));
        }
        return object.id;
    }
    // If the path has no row, the failure is recorded and the caller still gets a default row, so
    // the checks after it may fail as well.
    WatchFolderInfo Row(const std::string& path) {
        WatchFolderInfo row;
        EXPECT_TRUE(manager.FindWatchFolder(path, row)) << path;
        return row;
    }

    // The order of these members matters: file is built from dir, so dir comes first, and for the
    // same reason it is destroyed after the manager.
    test::TempDir dir;
    const std::string file = dir.Join("zorva.db");
    MediaManager manager;
    DBInterface* db = nullptr;
    int files = 0;
};

// Higher priorities start first, and among equal ones the plug-in added last. Priorities 0, 99, 0
// and 5 go in, and database-99, middle-5, second-0 and first-0 start in that order. Stopping is
// the exact mirror, so a plug-in stops before those that were started ahead of it.
TEST_F(MediaManagerTest, PluginsStartByPriorityAndStopInReverse) {
    std::vector<std::string> journal;
    // A null pointer and an empty name are turned down on adding, so neither may leave a trace in
    // the journal below.
    EXPECT_FALSE(manager.AddPlugin(MediaManager::PluginPtr()));
    EXPECT_FALSE(manager.AddPlugin(boost::make_shared<JournalPlugin>("", 50, &journal)));
    auto first = boost::make_shared<JournalPlugin>("first-0", 0, &journal);
    ASSERT_TRUE(manager.AddPlugin(first));
    ASSERT_TRUE(manager.AddPlugin(boost::make_shared<JournalPlugin>("database-99", 99, &journal)));
    ASSERT_TRUE(manager.AddPlugin(boost::make_shared<JournalPlugin>("second-0", 0, &journal)));
    ASSERT_TRUE(manager.AddPlugin(boost::make_shared<JournalPlugin>("middle-5", 5, &journal)));
    // Adding already hands the manager to the plug-in, before any Start is called.
    EXPECT_EQ(first->GetMediaManager(), &manager);

    ASSERT_TRUE(manager.LoadPlugins());
    manager.UnloadPlugins();
    EXPECT_EQ(journal, (std::vector<std::string>{
                           "start database-99", "start middle-5", "start second-0", "start first-0",
                           "stop first-0", "stop second-0", "stop middle-5", "stop database-99"}));

    // The first plug-in that fails ends the loading.
    test::LogCapture log;
    // Declared before the second manager, so it outlives the plug-ins that write into it.
    std::vector<std::string> failing;
    MediaManager other;
    other.AddPlugin(boost::make_shared<JournalPlugin>("late", 0, &failing));
    other.AddPlugin(boost::make_shared<JournalPlugin>("broken", 5, &failing, true));
    other.AddPlugin(boost::make_shared<JournalPlugin>("early", 99, &failing));
    EXPECT_FALSE(other.LoadPlugins());
    // The plug-in "late" is never reached. There is no stop entry for "early" either: LoadPlugins
    // returns with the plug-ins started so far still running.
    EXPECT_EQ(failing, (std::vector<std::string>{"start early", "start broken"}));
    EXPECT_TRUE(log.Contains("[ZMediaManager] Error load plugin: broken"));
}

TEST_F(MediaManagerTest, StateGoesFromUninitializedToReadyToShutdownAndBack) {
    JsonObject status;
    ASSERT_TRUE(manager.GetStatus(status));
    EXPECT_EQ(Text(status), R"({"status":"uninitialized"})");
    EXPECT_EQ(manager.GetState(), MediaManagerStateUninitialized);

    Start();
    EXPECT_EQ(manager.GetState(), MediaManagerStateReady);
    // The generator is a single instance for the whole process, so this shows that the manager's
    // start and shutdown reach it.
    EXPECT_TRUE(ThumbnailGenerator::GetInstance().IsStarted());
    EXPECT_TRUE(manager.Initialize(file));  // a second call changes nothing
    EXPECT_EQ(manager.GetDBInterface(), db);

    manager.Shutdown();
    EXPECT_EQ(manager.GetState(), MediaManagerStateShutdown);
    EXPECT_EQ(manager.GetDBInterface(), nullptr);
    EXPECT_FALSE(ThumbnailGenerator::GetInstance().IsStarted());
    // A fresh object, so nothing from the first reply can be mistaken for part of this one.
    JsonObject down;
    ASSERT_TRUE(manager.GetStatus(down));
    EXPECT_EQ(Text(down), R"({"status":"shutdown"})");

    // A new start after a shutdown runs on fresh plug-ins.
    Start();
    EXPECT_EQ(manager.GetState(), MediaManagerStateReady);
    manager.Shutdown();

    // Shutdown without any Initialize before it still moves the state on to shutdown.
    MediaManager never;
    never.Shutdown();
    EXPECT_EQ(never.GetState(), MediaManagerStateShutdown);
}

TEST_F(MediaManagerTest, AFailedInitializeLeavesNothingRunning) {
    // The database plug-in cannot start: no folder for the file.
    EXPECT_FALSE(manager.Initialize(dir.Join("missing/zorva.db")));
    // A failed attempt leaves the state at initializing; it does not fall back to uninitialized.
    // The second failure below ends the same way.
    EXPECT_EQ(manager.GetState(), MediaManagerStateInitializing);
    EXPECT_EQ(manager.GetDBInterface(), nullptr);
    EXPECT_FALSE(ThumbnailGenerator::GetInstance().IsStarted());
    JsonObject status;
    manager.GetStatus(status);
    EXPECT_EQ(Text(status), R"({"status":"initializing"})");

    // The plug-ins start, but the image cache cannot load its thumbnails.
    {
        // This first run creates the tables, so that there is one to drop, and is shut down before
        // the drop. The test counts on a later start not creating the missing table again.
        MediaManager first;
        ASSERT_TRUE(first.Initialize(file));
        first.Shutdown();
    }
    Exec("DROP TABLE thumbnails");
    test::LogCapture log;
    // The same manager tries again from the initializing state: the earlier failure does not block
    // a new attempt.
    EXPECT_FALSE(manager.Initialize(file));
    EXPECT_TRUE(log.Contains("Error load thumbnails into cache!"));
    // Shows that this failure comes after the plug-ins were started, unlike the first one, so the
    // checks below are about undoing a start that was half done.
    EXPECT_TRUE(log.Contains("Plugin MediaDBPlugin is loaded"));
    EXPECT_EQ(manager.GetState(), MediaManagerStateInitializing);
    EXPECT_EQ(manager.GetDBInterface(), nullptr);  // the database plug-in was stopped
    EXPECT_FALSE(ThumbnailGenerator::GetInstance().IsStarted());
    EXPECT_FALSE(manager.IsInitialized());
}

TEST_F(MediaManagerTest, StatusCountsObjectsWithDetailsByStatus) {
    manager.PauseBackgroundTasks();  // the checker would mark file-less objects deleted
    Start();
    for (int i = 0; i < 3; ++i) AddObject(MediaStatusReady, true);
    AddObject(MediaStatusImported, true);
    AddObject(MediaStatusDeleted, true);
    AddObject(MediaStatusSearching, false);          // no details row: not counted
    AddObject(static_cast<MediaStatus>(9), true);    // counted in the total only

    JsonObject status;
    ASSERT_TRUE(manager.GetStatus(status));
    // The named counts add up to 5 (1 imported, 3 ready, 1 deleted) while the total is 6, because
    // status 9 has no count of its own. Searching stays 0 although such an object exists.
    EXPECT_EQ(Text(status),
              R"({"status":"ready","counts":{"imported":1,"ready":3,"unknown":0,"invalid":0,)"
              R"("searching":0,"deleted":1,"total":6}})");
}

// The metadata updater moves an object it posted from "imported" to
// "searching"; when the Meta service has made it "ready" meanwhile, it stays
// ready.
TEST_F(MediaManagerTest, AStatusChangeFromAnOlderStatusLeavesANewerOneAlone) {
    manager.PauseBackgroundTasks();
    Start();
    const int posted = AddObject(MediaStatusImported, true);
    const int finished = AddObject(MediaStatusReady, true);
    MediaObject object;
    // The arguments are the id, the status the object must have now and the status it gets.
    EXPECT_TRUE(manager.ChangeObjectStatus(posted, MediaStatusImported, MediaStatusSearching));
    ASSERT_TRUE(manager.GetObject(posted, object));
    EXPECT_EQ(MediaStatusSearching, object.status);
    // True although the object keeps its status: the result does not tell whether anything
    // changed. The unknown id at the end is what gives false.
    EXPECT_TRUE(manager.ChangeObjectStatus(finished, MediaStatusImported, MediaStatusSearching));
    ASSERT_TRUE(manager.GetObject(finished, object));
    EXPECT_EQ(MediaStatusReady, object.status);
    EXPECT_TRUE(manager.SetObjectStatus(finished, MediaStatusImported));  // any status to any
    ASSERT_TRUE(manager.GetObject(finished, object));
    EXPECT_EQ(MediaStatusImported, object.status);
    EXPECT_FALSE(manager.ChangeObjectStatus(9999, MediaStatusImported, MediaStatusSearching));
}

TEST_F(MediaManagerTest, PausesNest) {
    test::LogCapture log;
    const std::string paused = "ALL BACKGROUND TASKS ARE PAUSED";
    const std::string resumed = "ALL BACKGROUND TASKS ARE RESUMED";

    // This must not take the count below zero. From -1, the two pauses would reach 1 and the next
    // resume 0, and IsPaused would turn false one resume too early.
    EXPECT_TRUE(manager.ResumeBackgroundTasks());  // nothing to resume
    EXPECT_FALSE(manager.IsPaused());
    EXPECT_TRUE(manager.PauseBackgroundTasks());
    EXPECT_TRUE(manager.PauseBackgroundTasks());
    EXPECT_TRUE(manager.IsPaused());
    EXPECT_TRUE(manager.ResumeBackgroundTasks());
    EXPECT_TRUE(manager.IsPaused());
    EXPECT_TRUE(manager.ResumeBackgroundTasks());
    EXPECT_FALSE(manager.IsPaused());
    EXPECT_TRUE(manager.ResumeBackgroundTasks());
    EXPECT_FALSE(manager.IsPaused());
    // Two pauses and four resumes give one message of each kind: only the step from running to
    // paused and the step back are logged.
    EXPECT_EQ(log.Count(paused), 1);
    EXPECT_EQ(log.Count(resumed), 1);

    EXPECT_TRUE(manager.PauseBackgroundTasks());  // a new round starts from one
    EXPECT_TRUE(manager.ResumeBackgroundTasks());
    EXPECT_FALSE(manager.IsPaused());
}

TEST_F(MediaManagerTest, SettingsAreCachedAndWrittenThrough) {
    std::string value;
    // The refused value must not stay in memory either, which the failing read after it shows.
    EXPECT_FALSE(manager.SetSetting("player.volume", "7"));  // no database yet
    EXPECT_FALSE(manager.GetSetting("player.volume", value));

    Start();
    // Reads the row through the database interface, past the manager's cache. The marker tells a
    // missing row from one with an empty value.
    auto stored = [this](const std::string& key) {
        SettingsInfo row;
        return db->SelectSetting(key, row) ? row.value : std::string("<none>");
    };
    ASSERT_TRUE(manager.SetSetting("player.volume", "7"));
    EXPECT_EQ(stored("player.volume"), "7");

    // Answered from memory, even when the row changed behind the manager's back.
    Exec("UPDATE settings SET value = 'outside' WHERE key = 'player.volume'");
    ASSERT_TRUE(manager.GetSetting("player.volume", value));
    EXPECT_EQ(value, "7");
    // The new value is compared with the cached one, not with the row. Since the row still says
    // "outside" afterwards, no write can have taken place.
    EXPECT_TRUE(manager.SetSetting("player.volume", "7"));  // same value: not written
    EXPECT_EQ(stored("player.volume"), "outside");
    ASSERT_TRUE(manager.SetSetting("player.volume", "8"));
    EXPECT_EQ(stored("player.volume"), "8");

    // Keys never set here come from the table.
    ASSERT_TRUE(manager.GetSetting("db_version", value));
    EXPECT_EQ(value, "0.1.21");
    EXPECT_FALSE(manager.GetSetting("no.such.key", value));

    // A write the table refuses is reported and not cached.
    Exec("CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.value = 'refused' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // This key already has a row, yet the trigger fires on INSERT only. The write therefore has to
    // go in as an insert that replaces or updates; a plain UPDATE would slip past the trigger.
    EXPECT_FALSE(manager.SetSetting("player.volume", "refused"));
    ASSERT_TRUE(manager.GetSetting("player.volume", value));
    EXPECT_EQ(value, "8");
    // The same for a key without a row: after the refusal it is neither in memory nor in the
    // table.
    EXPECT_FALSE(manager.SetSetting("player.mode", "refused"));
    EXPECT_FALSE(manager.GetSetting("player.mode", value));
}

TEST_F(MediaManagerTest, WatchFolderRowsAreAddedRevivedAndMarkedDeleted) {
    test::TempDir music;
    test::LogCapture log;
    Start();

    const std::string notADirectory = music.Join("song.mp3");
    ASSERT_TRUE(test::WriteFile(notADirectory, "x"));
    EXPECT_FALSE(manager.AddWatchFolder(notADirectory));
    EXPECT_TRUE(log.Contains(notADirectory + " is not valid directory"));

    ASSERT_TRUE(manager.AddWatchFolder(music.Path()));
    // Kept as a copy, so that its id can be compared once the folder has been deleted and added
    // again.
    const WatchFolderInfo added = Row(music.Path());
    EXPECT_EQ(added.status, "new");
    EXPECT_GT(added.id, 0);
    EXPECT_FALSE(added.update_time.empty());
    EXPECT_FALSE(manager.AddWatchFolder(music.Path()));
    EXPECT_TRUE(log.Contains("Watchfolder already added!"));

    ASSERT_TRUE(manager.DeleteWatchFolder(music.Path()));
    EXPECT_EQ(Row(music.Path()).status, "deleted");  // the row stays
    std::vector<WatchFolderInfo> listed;
    // The list leaves out rows marked deleted, while FindWatchFolder still returns them.
    ASSERT_TRUE(manager.GetWatchFolderList(listed));
    EXPECT_TRUE(listed.empty());
    EXPECT_FALSE(manager.DeleteWatchFolder(dir.Join("never-added")));

    // Adding a deleted path is no duplicate: it brings the old row back with its old id instead of
    // making a second one.
    ASSERT_TRUE(manager.AddWatchFolder(music.Path()));
    const WatchFolderInfo revived = Row(music.Path());
    EXPECT_EQ(revived.status, "new");
    EXPECT_EQ(revived.id, added.id);
    // Cleared so that the size check holds whether the call appends or replaces.
    listed.clear();
    ASSERT_TRUE(manager.GetWatchFolderList(listed));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].path, music.Path());
}

TEST_F(MediaManagerTest, SyncFillsTheRegistryAndNeverRevertsNewerRows) {
    test::TempDir a, b, c;
    Start();
    ASSERT_TRUE(manager.AddWatchFolder(a.Path()));
    ASSERT_TRUE(manager.AddWatchFolder(b.Path()));
    // Adding writes the rows; the forced sync is what makes sure that the registry has both
    // folders before it is read.
    manager.SyncWatchFolders(true);
    std::vector<WatchFolderInfo> registered;
    manager.GetRegisteredWatchFolders(registered);
    ASSERT_EQ(registered.size(), 2u);

    // The registry's copy of a is older than its deletion.
    ASSERT_TRUE(manager.DeleteWatchFolder(a.Path()));
    // The registry still holds a as "new". A sync that wrote its copies back blindly would undo
    // the deletion.
    manager.SyncWatchFolders(true);
    EXPECT_EQ(Row(a.Path()).status, "deleted");

    // Unforced hand-overs come at most every few seconds.
    ASSERT_TRUE(manager.AddWatchFolder(c.Path()));
    // Comes right after a forced sync, so it falls within the waiting time and c stays out. The
    // test relies on the two calls being close together.
    manager.SyncWatchFolders(false);
    registered.clear();
    manager.GetRegisteredWatchFolders(registered);
    EXPECT_EQ(registered.size(), 2u);
    manager.SyncWatchFolders(true);
    registered.clear();
    manager.GetRegisteredWatchFolders(registered);
    // These are a, b and c: the deleted folder still has its place in the registry.
    EXPECT_EQ(registered.size(), 3u);

    manager.Shutdown();  // hands the registry over once more
    soci::session session;
    // Opened after the shutdown and read-only, so the check sees what is really in the file and
    // cannot alter it.
    SqliteConnection::Open(session, "dbname=" + file + ";mode=readonly;timeout=5");
    std::string status;
    session << "SELECT status FROM watch_folders WHERE path = :path", soci::into(status),
        soci::use(a.Path(), "path");
    EXPECT_EQ(status, "deleted");
}

TEST_F(MediaManagerTest, ObjectAndAlbumQueries) {
    // The checker would delete these objects, whose files do not exist.
    manager.PauseBackgroundTasks();
    Start();
    // The times lie on both sides of 2024-02-01: the first object is older, the other three are
    // newer and count as recent.
    const int imported1 = AddObject(MediaStatusImported, true, "2024-01-01T00:00:00Z");
    AddObject(MediaStatusReady, true, "2024-03-01T00:00:00Z");
    const int imported2 = AddObject(MediaStatusImported, false, "2024-03-02T00:00:00Z");
    AddObject(MediaStatusDeleted, true, "2024-03-03T00:00:00Z");

    // The -7 has to survive, which shows that the query appends to the list and does not clear it.
    std::vector<int> ids = {-7};
    ASSERT_TRUE(manager.GetObjectsWithStatus(ids, MediaStatusImported));
    // The second imported object has no details row and is listed all the same, unlike in the
    // status counts.
    EXPECT_EQ(ids, (std::vector<int>{-7, imported1, imported2}));
    // The deleted one too: the tree has to lose it.
    EXPECT_EQ(manager.GetRecentUpdatedObjectCount("2024-02-01T00:00:00Z"), 3);
    EXPECT_EQ(manager.GetRecentUpdatedObjectCount("2025-01-01T00:00:00Z"), 0);

    MediaObjectDetail detail;
    EXPECT_FALSE(manager.GetObjectDetail(-1, detail));
    ASSERT_TRUE(manager.GetObjectDetail(imported1, detail));
    EXPECT_EQ(detail.object_id, imported1);

    // An album row (100) with a release (101) holding tracks 1 and 2.
    auto meta = [this](int id, int parent, int number, const std::string& type) {
        MetaDataInfo row;
        row.id = id;
        row.parent_id = parent;
        row.meta_no = number;
        row.type = type;
        ASSERT_TRUE(db->InsertMetaData(row));
    };
    meta(100, 0, 0, "album");
    meta(101, 100, 1, "release");
    meta(102, 101, 1, "track");
    meta(103, 101, 2, "track");
    meta(200, 0, 0, "album");
    VirtualObject album(-1, 0, "An Album", 6, -1);
    ASSERT_TRUE(db->InsertVirtualObject(album));
    // The insert above has replaced the album's -1 with its real id, which the track entry needs
    // as its parent.
    VirtualObject entry(-1, album.id, "Track One", 9, imported1);
    ASSERT_TRUE(db->InsertVirtualObject(entry));
    ObjectMetaInfo link;
    link.object_id = imported1;
    link.meta_id = 102;
    link.active = true;
    ASSERT_TRUE(db->InsertObjectMeta(link));

    int trackId = 0;
    // Goes down two levels, from album 100 through release 101 to the track with number 2, which
    // is row 103.
    ASSERT_TRUE(manager.FindTrackMetaIdWithAlbumMetaIdAndTrackNo(100, 2, trackId));
    EXPECT_EQ(trackId, 103);
    EXPECT_FALSE(manager.FindTrackMetaIdWithAlbumMetaIdAndTrackNo(100, 9, trackId));

    MetaDataInfo found;
    int metaId = 0;
    EXPECT_FALSE(manager.GetAlbumMetaId(album.id, metaId));
    // With no stored link, the way leads from the album's entry to its object, over the active
    // link to track 102, and up through release 101 to album 100.
    ASSERT_TRUE(manager.GetMusicAlbumMetaWithContainerId(album.id, found));  // from its tracks
    EXPECT_EQ(found.id, 100);

    ASSERT_TRUE(manager.ReplaceAlbumMeta(album.id, 100));
    ASSERT_TRUE(manager.ReplaceAlbumMeta(album.id, 200));  // the only link left
    std::vector<AlbumMetaInfo> links;
    ASSERT_TRUE(db->SelectAlbumMetasByAlbumId(album.id, links));
    ASSERT_EQ(links.size(), 1u);
    ASSERT_TRUE(manager.GetAlbumMetaId(album.id, metaId));
    EXPECT_EQ(metaId, 200);
    // The tracks still lead to 100, so a result of 200 can only come from the stored link.
    ASSERT_TRUE(manager.GetMusicAlbumMetaWithContainerId(album.id, found));  // the stored link wins
    EXPECT_EQ(found.id, 200);
    EXPECT_FALSE(manager.GetMusicAlbumMetaWithContainerId(album.id + 1000, found));
}

}  // namespace
}  // namespace ZORVA
