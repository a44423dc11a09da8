// The watch-folder importer over real folders, the real inotify watcher and a
// real library database: scans, files copied in or still being written,
// renames, deletions, nested watch folders and removal.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <soci/soci.h>

#include "JsonValue.h"
#include "database/DBInterface.h"
#include "database/MediaRecords.h"
#include "library/readers/DvdIdentifier.h"
#include "library/import/ImportDummy.h"
#include "library/manager/MediaImportInterface.h"
#include "library/manager/MediaManager.h"
#include "library/readers/PatternManager.h"
#include "library/import/WatchFolderImporter.h"
#include "support/MediaFixtures.h"
#include "support/OfflinePatterns.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

namespace bfs = boost::filesystem;

std::string Fixture(const std::string& name) {
    return test::SourceDir() + "/tests/fixtures/readers/" + name;
}

void Copy(const std::string& from, const std::string& to) {
    bfs::create_directories(bfs::path(to).parent_path());
    bfs::copy_file(from, to, bfs::copy_option::overwrite_if_exists);
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 90000) {
    return test::WaitUntil(done, std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(50));
}

TEST(WatchFolderPaths, NormalisedAndComparedByComponent) {
    const struct {
        const char* in;
        const char* out;
    } normal[] = {{"/m/Music/", "/m/Music"}, {"/m//Music", "/m/Music"}, {"/m/./Music/.", "/m/Music"},
                  {"/m/x/../Music", "/m/Music"}, {"/", "/"}, {"//", "/"}};
    for (const auto& c : normal) EXPECT_EQ(WatchFolderImporter::NormalizeFolderPath(c.in), c.out) << c.in;
    EXPECT_EQ(WatchFolderImporter::NormalizeFolderPath("rel/dir"),
              bfs::current_path().string() + "/rel/dir");

    const struct {
        const char* path;
        const char* folder;
        bool inside;
    } inside[] = {{"/m/Music", "/m/Music", true},   {"/m/Music/a.mp3", "/m/Music", true},
                  {"/m/Music2", "/m/Music", false}, {"/m/Music2/a.mp3", "/m/Music", false},
                  {"/m", "/m/Music", false},        {"/m/Music", "/", true}};
    for (const auto& c : inside) {
        EXPECT_EQ(WatchFolderImporter::IsSameOrInside(c.path, c.folder), c.inside)
            << c.path << " in " << c.folder;
    }
}

TEST(ImportDummyFile, KeepsFoldersButNotDeletedOnes) {
    test::TempAppData appData;
    ImportDummy dummy;
    WatchFolderInfo info;
    info.path = "/m/a";
    info.status = "SCANNED";
    dummy.AddWatchFolder(info);
    dummy.SyncWatchFolders();  // no file chosen yet
    const std::string file = appData.Join("ZORVA/ZMediaServer/cache/watchfolder/zms_watch_profileid.json");
    EXPECT_FALSE(bfs::exists(file));

    dummy.LoadWatchFolders();
    EXPECT_EQ(dummy.GetFilePath(), file);
    for (const char* path : {"/m/a", "/m/b"}) {
        info.path = path;
        dummy.AddWatchFolder(info);
    }
    dummy.SetWatchFolderScanCount("/m/a", 7);
    dummy.SetWatchFolderScanCount("/m/a", 5);
    dummy.DeleteWatchFolder("/m/b");
    dummy.SyncWatchFolders();

    ImportDummy reloaded;
    reloaded.LoadWatchFolders();
    std::vector<WatchFolderInfo> folders;
    reloaded.GetWatchFolders(folders);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].path, "/m/a");
    EXPECT_EQ(folders[0].num_imported, 5);
    EXPECT_EQ(folders[0].num_total, 12);
}

class WatchImporterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        patternData = new test::OfflinePatterns();
        ASSERT_TRUE(patternData->Loaded());
    }
    static void TearDownTestSuite() {
        delete patternData;
        patternData = nullptr;
    }

    void SetUp() override {
        manager.PauseBackgroundTasks();  // no checker or updater passes here
        ASSERT_TRUE(manager.Initialize(dir.Join("zorva.db")));
        WatchFolderImporter::Timing timing;
        timing.processorIntervalMs = 100;
        timing.scanIntervalMs = 100;
        timing.disconnectedRetryMs = 100;
        timing.dvdSettleMs = 1000;
        importer.SetTiming(timing);
        ASSERT_TRUE(importer.Initialize(&iface, nullptr, nullptr));
    }
    void TearDown() override {
        importer.Shutdown();
        manager.Shutdown();
    }

    std::string Lib(const std::string& relative) const { return dir.Join("lib/" + relative); }

    // The importer stopped and started again, as at a restart of the server;
    // waits for the start-up scan.
    void Restart() {
        importer.Shutdown();
        ASSERT_TRUE(importer.Initialize(&iface, nullptr, nullptr));
        ASSERT_TRUE(WaitFor([&] { return !importer.IsStartupScanRunning(); }));
    }
    int Rows(const std::string& path) {
        soci::session session(*manager.GetDBInterface()->GetConnectionPool(true));
        int rows = 0;
        session << "SELECT COUNT(*) FROM objects WHERE filepath = :p", soci::use(path), soci::into(rows);
        return rows;
    }

    // -1 when there is no object for the path, else its status.
    int Status(const std::string& path) {
        const int id = manager.FindObjectByFilePath(path);
        if (id == -1) return -1;
        MediaObject object;
        return manager.GetObject(id, object) ? object.status : -1;
    }
    bool Live(const std::string& path) {
        const int status = Status(path);
        return status != -1 && status != MediaStatusDeleted;
    }
    bool WaitLive(const std::string& path) {
        return WaitFor([&] { return Live(path); });
    }
    WatchFolderInfo Folder(const std::string& path) {
        WatchFolderInfo info;
        EXPECT_TRUE(importer.GetWatchFolder(path, info)) << path;
        return info;
    }
    WatchFolderInfo Row(const std::string& path) {
        WatchFolderInfo row;
        EXPECT_TRUE(manager.FindWatchFolder(path, row)) << path;
        return row;
    }
    // Waits until the folder counts `imported` of `total` with nothing
    // queued, in memory and in its row; on the way, it never counts more
    // imported than in all.
    bool WaitCounts(const std::string& path, int imported, int total) {
        bool ordered = true;
        const bool reached = WaitFor([&] {
            const WatchFolderInfo now = Folder(path);
            ordered = ordered && now.num_imported <= now.num_total;
            if (now.num_imported != imported || now.num_total != total || now.num_queued != 0) return false;
            importer.SyncWatchFolders();
            const WatchFolderInfo row = Row(path);
            return row.num_imported == imported && row.num_total == total;
        });
        EXPECT_TRUE(ordered) << path << ": more imported than in all";
        const WatchFolderInfo last = Folder(path);
        EXPECT_TRUE(reached) << path << ": " << last.num_imported << " of " << last.num_total << ", "
                             << last.num_queued << " queued; expected " << imported << " of " << total;
        return reached && ordered;
    }

    static test::OfflinePatterns* patternData;
    test::TempAppData appData;
    test::TempDir dir;
    MediaManager manager;
    MediaImportInterface iface{manager};
    WatchFolderImporter importer;
};

test::OfflinePatterns* WatchImporterTest::patternData = nullptr;

TEST_F(WatchImporterTest, ScannedFolderAndLaterFilesAreImported) {
    Copy(Fixture("song.mp3"), Lib("Music/a.mp3"));
    Copy(Fixture("untitled.mp3"), Lib("Music/Album/b.mp3"));
    Copy(Fixture("cover.jpg"), Lib("Music/Album/cover.jpg"));
    const std::string music = Lib("Music");
    ASSERT_TRUE(importer.AddWatchFolder(music + "/"));  // stored without the "/"

    ASSERT_TRUE(WaitFor([&] { return Folder(music).status == "SCANNED"; }));
    EXPECT_GT(std::stoll(Folder(music).scan_time), 0);
    EXPECT_EQ(Folder(music).num_total, 2);  // scanned once; the picture is not imported
    EXPECT_EQ(Row(music).status, "SCANNED");
    EXPECT_TRUE(WaitLive(music + "/a.mp3"));
    EXPECT_TRUE(WaitLive(music + "/Album/b.mp3"));
    // What is stored, once it is.
    EXPECT_TRUE(WaitFor([&] { return Folder(music).num_imported == 2 && Folder(music).num_queued == 0; }));
    EXPECT_TRUE(WaitFor([&] { return Row(music).num_imported == 2; }));
    EXPECT_EQ(Status(music + "/Album/cover.jpg"), -1);

    // Copied in later, read-only.
    Copy(Fixture("song.mp3"), Lib("Music/c.mp3"));
    ASSERT_EQ(chmod(Lib("Music/c.mp3").c_str(), 0444), 0);
    EXPECT_TRUE(WaitLive(music + "/c.mp3"));

    // Written in pieces for a while: imported only once it has settled, with
    // its final size.
    const std::string song = test::ReadFile(Fixture("song.mp3"));
    const std::string slow = music + "/slow.mp3";
    {
        std::ofstream out(slow, std::ios::binary);
        const size_t piece = song.size() / 8 + 1;
        for (size_t at = 0; at < song.size(); at += piece) {
            out.write(song.data() + at, std::min(piece, song.size() - at));
            out.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            EXPECT_EQ(Status(slow), -1) << "imported while still being written";
        }
    }
    ASSERT_TRUE(WaitLive(slow));
    MediaObject object;
    ASSERT_TRUE(manager.GetObject(manager.FindObjectByFilePath(slow), object));
    EXPECT_EQ(object.filesize, song.size());
}

TEST_F(WatchImporterTest, RenamesAndDeletionsFollowTheDisk) {
    Copy(Fixture("song.mp3"), Lib("Films/Film/a.mp3"));
    Copy(Fixture("song.mp3"), Lib("Films/Film 2/b.mp3"));
    Copy(Fixture("song.mp3"), Lib("Films/Album/c.mp3"));
    Copy(Fixture("song.mp3"), Lib("Films/old.mp3"));
    const std::string films = Lib("Films");
    ASSERT_TRUE(importer.AddWatchFolder(films));
    for (const char* file : {"Film/a.mp3", "Film 2/b.mp3", "Album/c.mp3", "old.mp3"}) {
        ASSERT_TRUE(WaitLive(films + "/" + file)) << file;
    }

    bfs::rename(films + "/old.mp3", films + "/new.mp3");
    bfs::rename(films + "/Album", films + "/Album 2");
    bfs::remove_all(films + "/Film");
    EXPECT_TRUE(WaitLive(films + "/new.mp3"));
    EXPECT_TRUE(WaitLive(films + "/Album 2/c.mp3"));
    EXPECT_TRUE(WaitFor([&] { return Status(films + "/Film/a.mp3") == MediaStatusDeleted; }));
    EXPECT_EQ(Status(films + "/old.mp3"), MediaStatusDeleted);
    EXPECT_EQ(Status(films + "/Album/c.mp3"), MediaStatusDeleted);
    EXPECT_TRUE(Live(films + "/Film 2/b.mp3"));

    // Back at its old name, the deleted object comes back to life.
    bfs::rename(films + "/new.mp3", films + "/old.mp3");
    EXPECT_TRUE(WaitLive(films + "/old.mp3"));
}

TEST_F(WatchImporterTest, NestedFoldersAndRemoval) {
    bfs::create_directories(Lib("Music/Sub"));
    bfs::create_directories(Lib("Music2"));
    const std::string music = Lib("Music");
    ASSERT_TRUE(importer.AddWatchFolder(music));
    EXPECT_FALSE(importer.AddWatchFolder(music));
    EXPECT_FALSE(importer.AddWatchFolder(music + "/Sub"));
    EXPECT_FALSE(importer.AddWatchFolder(Lib("missing")));
    EXPECT_TRUE(importer.AddWatchFolder(Lib("Music2")));  // a sibling, not inside

    // The parent replaces both children.
    ASSERT_TRUE(importer.AddWatchFolder(Lib("")));
    EXPECT_EQ(Folder(music).status, "DELETED");
    EXPECT_EQ(Folder(Lib("Music2")).status, "DELETED");
    EXPECT_EQ(Row(music).status, "DELETED");
    const std::string lib = WatchFolderImporter::NormalizeFolderPath(Lib(""));
    ASSERT_TRUE(WaitFor([&] { return Folder(lib).status == "SCANNED"; }));

    ASSERT_TRUE(importer.RemoveWatchFolder(lib));
    EXPECT_FALSE(importer.RemoveWatchFolder(lib));
    EXPECT_EQ(Folder(lib).status, "DELETED");
    EXPECT_EQ(Row(lib).status, "DELETED");
    Copy(Fixture("song.mp3"), Lib("Music/late.mp3"));
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    EXPECT_EQ(Status(Lib("Music/late.mp3")), -1);
    EXPECT_EQ(importer.GetPendingCount(), 0u);
}

// A scan time that is not a number counts as never scanned; a folder that has
// gone is marked once and its row is not rewritten while it stays away.
TEST_F(WatchImporterTest, RescanOfOddAndMissingFolders) {
    bfs::create_directories(Lib("A"));
    bfs::create_directories(Lib("B"));
    ASSERT_TRUE(importer.AddWatchFolder(Lib("A")));
    ASSERT_TRUE(importer.AddWatchFolder(Lib("B")));
    ASSERT_TRUE(WaitFor([&] { return Folder(Lib("A")).status == "SCANNED"; }));
    ASSERT_TRUE(WaitFor([&] { return Folder(Lib("B")).status == "SCANNED"; }));

    Copy(Fixture("song.mp3"), Lib("B/b.mp3"));
    iface.SetWatchFolderScanTime(Lib("A"), "not a number");
    iface.SetWatchFolderScanTime(Lib("B"), "0");
    ASSERT_TRUE(WaitFor([&] { return Folder(Lib("A")).scan_time != "not a number"; }));
    ASSERT_TRUE(WaitFor([&] { return Folder(Lib("B")).scan_time != "0"; }));
    EXPECT_TRUE(WaitLive(Lib("B/b.mp3")));

    bfs::remove_all(Lib("A"));
    iface.SetWatchFolderScanTime(Lib("A"), "0");
    ASSERT_TRUE(WaitFor([&] { return Row(Lib("A")).status == "DISCONNECTED"; }));
    const std::string stamped = Row(Lib("A")).update_time;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(Row(Lib("A")).update_time, stamped);

    bfs::create_directories(Lib("A"));
    EXPECT_TRUE(WaitFor([&] { return Folder(Lib("A")).status == "SCANNED"; }));
}

// What the user deleted stays deleted through restarts and rescans while its
// file stays; a file that went away and came back while nothing watched it
// returns.
TEST_F(WatchImporterTest, UserDeletionsSurviveRestartsAndRescansWhileLostFilesReturn) {
    const std::string music = Lib("Music");
    Copy(Fixture("song.mp3"), Lib("Music/mine.mp3"));
    Copy(Fixture("song.mp3"), Lib("Music/lost.mp3"));
    ASSERT_TRUE(importer.AddWatchFolder(music));
    ASSERT_TRUE(WaitLive(music + "/mine.mp3"));
    ASSERT_TRUE(WaitLive(music + "/lost.mp3"));

    ASSERT_TRUE(manager.DeleteObjectByUser(manager.FindObjectByFilePath(music + "/mine.mp3")));
    importer.Shutdown();
    bfs::rename(music + "/lost.mp3", Lib("lost.mp3"));
    ASSERT_TRUE(manager.RemoveMediaByPath(music + "/lost.mp3"));  // as the checker finds it
    bfs::rename(Lib("lost.mp3"), music + "/lost.mp3");
    ASSERT_TRUE(importer.Initialize(&iface, nullptr, nullptr));
    EXPECT_TRUE(WaitLive(music + "/lost.mp3"));
    ASSERT_TRUE(WaitFor([&] { return !importer.IsStartupScanRunning(); }));

    // A daily rescan, then another start.
    iface.SetWatchFolderScanTime(music, "0");
    ASSERT_TRUE(WaitFor([&] { return Folder(music).scan_time != "0"; }));
    Restart();
    // Once the start's scan and whatever it queued are done.
    ASSERT_TRUE(WaitFor([&] { return !importer.IsStartupScanRunning() && importer.GetPendingCount() == 0; }));
    EXPECT_EQ(Status(music + "/mine.mp3"), MediaStatusDeleted);
}

// A disc copied into a folder the library knows already, file by file, ends
// as one disc object with the identifier of the whole disc.
TEST_F(WatchImporterTest, ADiscCopiedFileByFileEndsAsOneDiscObject) {
    const std::string movies = Lib("Movies");
    const std::string disc = movies + "/Film (2001)";
    bfs::create_directories(disc);
    ASSERT_TRUE(importer.AddWatchFolder(movies));
    ASSERT_TRUE(WaitFor([&] { return Folder(movies).status == "SCANNED"; }));
    ASSERT_TRUE(WaitFor([&] { return Live(disc); }));  // a plain folder

    bfs::create_directories(disc + "/VIDEO_TS");
    const struct {
        const char* name;
        size_t size;
    } files[] = {{"VIDEO_TS.IFO", 4096}, {"VIDEO_TS.BUP", 4096}, {"VTS_01_0.IFO", 8192},
                 {"VTS_01_0.BUP", 8192}, {"VTS_01_1.VOB", 65536}, {"VTS_01_2.VOB", 32768}};
    for (const auto& file : files) {
        ASSERT_TRUE(test::WriteFile(disc + "/VIDEO_TS/" + file.name, std::string(file.size, file.name[4])));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(WaitFor([&] { return Live("dvd://" + disc); }));
    uint64_t id = 0;
    int error = 0;
    ASSERT_EQ(ComputeDvdId(disc.c_str(), id, error), kDvdIdSuccess);
    MediaObject object;
    ASSERT_TRUE(manager.GetObject(manager.FindObjectByFilePath("dvd://" + disc), object));
    EXPECT_EQ(object.dvdid, FormatDvdId(id));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(Rows("dvd://" + disc), 1);

    // Copied while nothing watched: the next scan finds the disc in the
    // folder it knew as a plain one.
    const std::string second = movies + "/Film 2";
    bfs::create_directories(second);
    ASSERT_TRUE(WaitFor([&] { return Live(second); }));
    importer.Shutdown();
    bfs::create_directories(second + "/VIDEO_TS");
    for (const auto& file : files) {
        ASSERT_TRUE(test::WriteFile(second + "/VIDEO_TS/" + file.name, std::string(file.size, file.name[5])));
    }
    ASSERT_TRUE(importer.Initialize(&iface, nullptr, nullptr));
    EXPECT_TRUE(WaitFor([&] { return Live("dvd://" + second); }));
}

// A watch folder missing when the importer starts (a disk mounted later) is
// watched once it is there: files copied in afterwards arrive at once, not at
// the next daily rescan.
TEST_F(WatchImporterTest, AFolderMissingAtStartIsWatchedWhenItComesBack) {
    const std::string late = Lib("Late");
    bfs::create_directories(late);
    ASSERT_TRUE(importer.AddWatchFolder(late));
    ASSERT_TRUE(WaitFor([&] { return Folder(late).status == "SCANNED"; }));
    importer.Shutdown();
    bfs::remove_all(late);
    ASSERT_TRUE(importer.Initialize(&iface, nullptr, nullptr));
    ASSERT_TRUE(WaitFor([&] { return Folder(late).status == "DISCONNECTED"; }));

    bfs::create_directories(late);
    ASSERT_TRUE(WaitFor([&] { return Folder(late).status == "SCANNED"; }));
    Copy(Fixture("song.mp3"), late + "/new.mp3");
    EXPECT_TRUE(WaitLive(late + "/new.mp3"));
}

// The same folder reached through a link is the same watch folder.
TEST_F(WatchImporterTest, ALinkToAWatchedFolderIsWatchedAlready) {
    bfs::create_directories(Lib("Music/Sub"));
    ASSERT_TRUE(importer.AddWatchFolder(Lib("Music")));
    bfs::create_directory_symlink(Lib("Music"), Lib("link"));
    bfs::create_directory_symlink(Lib("Music/Sub"), Lib("sublink"));
    EXPECT_FALSE(importer.AddWatchFolder(Lib("link")));
    EXPECT_FALSE(importer.AddWatchFolder(Lib("sublink")));
    EXPECT_NE(Folder(Lib("Music")).status, "DELETED");

    // A link given first is kept as given; the real folder is then the same.
    bfs::create_directories(Lib("Films"));
    bfs::create_directory_symlink(Lib("Films"), Lib("films-link"));
    ASSERT_TRUE(importer.AddWatchFolder(Lib("films-link")));
    WatchFolderInfo listed;
    EXPECT_TRUE(importer.GetWatchFolder(Lib("films-link"), listed));
    EXPECT_FALSE(importer.AddWatchFolder(Lib("Films")));
}

// Links to folders are followed neither by the scan nor by the watcher: a
// link made after the scan brings neither a second copy of a folder inside
// nor the files of one outside, then or after a restart.
TEST_F(WatchImporterTest, LinksToFoldersAreNotFollowed) {
    Copy(Fixture("song.mp3"), Lib("Music/Album/a.mp3"));
    Copy(Fixture("song.mp3"), Lib("Outside/b.mp3"));
    bfs::create_directory_symlink(Lib("Outside"), Lib("Music/before"));
    const std::string music = Lib("Music");
    ASSERT_TRUE(importer.AddWatchFolder(music));
    ASSERT_TRUE(WaitCounts(music, 1, 1));

    bfs::create_directory_symlink(Lib("Music/Album"), Lib("Music/again"));
    bfs::create_directory_symlink(Lib("Outside"), Lib("Music/outside"));
    // Copied after the links were made, so its arrival means theirs was handled.
    Copy(Fixture("song.mp3"), Lib("Music/c.mp3"));
    ASSERT_TRUE(WaitLive(music + "/c.mp3"));
    auto onlyTheRealFiles = [&] {
        EXPECT_TRUE(WaitCounts(music, 2, 2));
        soci::session session(*manager.GetDBInterface()->GetConnectionPool(true));
        int songs = 0;
        session << "SELECT COUNT(*) FROM objects WHERE filepath LIKE '%.mp3'", soci::into(songs);
        EXPECT_EQ(songs, 2);
        for (const char* path : {"Music/again", "Music/again/a.mp3", "Music/outside", "Music/outside/b.mp3",
                                 "Music/before", "Music/before/b.mp3", "Outside/b.mp3"}) {
            EXPECT_EQ(Status(Lib(path)), -1) << path;
        }
    };
    onlyTheRealFiles();
    Restart();
    onlyTheRealFiles();
}

// A file rewritten in place with new tags is read again: the library shows
// its new title.
TEST_F(WatchImporterTest, ARetaggedFileShowsItsNewTitle) {
    const std::string music = Lib("Music");
    bfs::create_directories(music);
    test::ToneTags tags;
    tags.title = "First Title";
    tags.album = "Album";
    ASSERT_TRUE(test::MakeTone(music + "/tone.mp3", tags));
    ASSERT_TRUE(importer.AddWatchFolder(music));
    ASSERT_TRUE(WaitLive(music + "/tone.mp3"));
    const int id = manager.FindObjectByFilePath(music + "/tone.mp3");
    MediaObjectDetail detail;
    ASSERT_TRUE(manager.GetObjectDetail(id, detail));
    ASSERT_EQ(detail.title, "First Title");

    tags.title = "A Much Longer Second Title";
    ASSERT_TRUE(test::MakeTone(Lib("retagged.mp3"), tags));
    // Written over the old file, as a tag editor saves it.
    ASSERT_TRUE(test::WriteFile(music + "/tone.mp3", test::ReadFile(Lib("retagged.mp3"))));
    EXPECT_TRUE(WaitFor([&] {
        MediaObjectDetail now;
        return manager.GetObjectDetail(id, now) && now.title == "A Much Longer Second Title";
    }));
    EXPECT_EQ(manager.FindObjectByFilePath(music + "/tone.mp3"), id);
}

// Every start scans the folders again; the totals say how many files there
// are, not how often they were seen.
TEST_F(WatchImporterTest, RestartsLeaveTheTotalsAsTheyAre) {
    const std::string music = Lib("Music");
    Copy(Fixture("song.mp3"), music + "/a.mp3");
    Copy(Fixture("song.mp3"), music + "/b.mp3");
    ASSERT_TRUE(importer.AddWatchFolder(music));
    ASSERT_TRUE(WaitFor([&] { return Folder(music).status == "SCANNED"; }));
    ASSERT_EQ(Folder(music).num_total, 2);
    for (int start = 0; start < 3; ++start) {
        Restart();
        ASSERT_TRUE(WaitFor([&] { return Folder(music).status == "SCANNED"; }));
        EXPECT_EQ(Folder(music).num_total, 2) << "start " << start;
        EXPECT_EQ(Row(music).num_total, 2) << "start " << start;
    }
}

// The counts follow the library as files come and go, not only at scans, and
// a restart leaves them as they are.
TEST_F(WatchImporterTest, CountsFollowTheLibraryAsItChanges) {
    const std::string music = Lib("Music");
    for (int i = 0; i < 3; ++i) Copy(Fixture("song.mp3"), music + "/t" + std::to_string(i) + ".mp3");
    ASSERT_TRUE(importer.AddWatchFolder(music));
    EXPECT_TRUE(WaitCounts(music, 3, 3));

    Copy(Fixture("song.mp3"), music + "/Album/a.mp3");
    Copy(Fixture("untitled.mp3"), music + "/Album/b.mp3");
    ASSERT_TRUE(WaitLive(music + "/Album/b.mp3"));
    EXPECT_TRUE(WaitCounts(music, 5, 5));

    bfs::remove(music + "/t0.mp3");
    bfs::remove_all(music + "/Album");
    EXPECT_TRUE(WaitCounts(music, 2, 2));
    EXPECT_EQ(Status(music + "/Album/a.mp3"), MediaStatusDeleted);

    Restart();
    EXPECT_TRUE(WaitCounts(music, 2, 2));
}

// Runs a mount command; the reason when it cannot (not root, no mount rights).
std::string Mount(const std::vector<std::string>& argv) {
    std::vector<std::string> words = argv;
    const test::CommandResult result = test::RunCommand(words);
    return result.exitCode == 0 ? "" : (words[0] + " failed: " + result.output);
}

// Unmounts what a test mounted, also when it fails half way.
struct Unmounter {
    std::vector<std::string> points;
    ~Unmounter() {
        for (auto it = points.rbegin(); it != points.rend(); ++it) test::RunCommand({"umount", "-l", *it});
    }
};

// A fixture written onto a mounted disk: written, not copied, as copying
// across file systems is not always offered.
void PutOnDisk(const std::string& from, const std::string& to) {
    bfs::create_directories(bfs::path(to).parent_path());
    ASSERT_TRUE(test::WriteFile(to, test::ReadFile(from)));
}

// A disk mounted at a watch folder goes away and comes back with one more
// file: nothing is marked deleted, and the new file arrives at once.
TEST_F(WatchImporterTest, AnUnmountedDiskKeepsItsItemsAndIsFollowedWhenMountedAgain) {
    const std::string disk = Lib("disk");      // the disk's own content
    const std::string music = Lib("Music");    // the watch folder it is mounted at
    bfs::create_directories(disk);
    bfs::create_directories(music);
    Unmounter unmount;
    std::string refused = Mount({"mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", disk});
    if (!refused.empty()) GTEST_SKIP() << "cannot mount here: " << refused;
    unmount.points.push_back(disk);
    PutOnDisk(Fixture("song.mp3"), disk + "/a.mp3");
    PutOnDisk(Fixture("song.mp3"), disk + "/Album/b.mp3");
    refused = Mount({"mount", "--bind", disk, music});
    ASSERT_TRUE(refused.empty()) << refused;
    unmount.points.push_back(music);

    ASSERT_TRUE(importer.AddWatchFolder(music));
    ASSERT_TRUE(WaitLive(music + "/a.mp3"));
    ASSERT_TRUE(WaitLive(music + "/Album/b.mp3"));

    ASSERT_EQ(Mount({"umount", music}), "");
    unmount.points.pop_back();
    ASSERT_TRUE(WaitFor([&] { return Folder(music).status == "DISCONNECTED"; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // retries and rescans pass
    EXPECT_EQ(Folder(music).status, "DISCONNECTED");
    EXPECT_TRUE(Live(music + "/a.mp3"));
    EXPECT_TRUE(Live(music + "/Album/b.mp3"));

    PutOnDisk(Fixture("untitled.mp3"), disk + "/new.mp3");
    const auto mounted = std::chrono::steady_clock::now();
    ASSERT_EQ(Mount({"mount", "--bind", disk, music}), "");
    unmount.points.push_back(music);
    EXPECT_TRUE(WaitFor([&] { return Live(music + "/new.mp3"); }));
    EXPECT_LT(std::chrono::steady_clock::now() - mounted, std::chrono::seconds(60));
    EXPECT_TRUE(Live(music + "/a.mp3"));
    EXPECT_TRUE(Live(music + "/Album/b.mp3"));
    EXPECT_TRUE(WaitFor([&] { return Folder(music).status == "SCANNED"; }));

    // A file system mounted straight at the folder and unmounted.
    const std::string videos = Lib("Videos");
    bfs::create_directories(videos);
    ASSERT_EQ(Mount({"mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", videos}), "");
    unmount.points.push_back(videos);
    PutOnDisk(Fixture("song.mp3"), videos + "/c.mp3");
    ASSERT_TRUE(importer.AddWatchFolder(videos));
    ASSERT_TRUE(WaitLive(videos + "/c.mp3"));
    ASSERT_EQ(Mount({"umount", videos}), "");
    unmount.points.pop_back();
    ASSERT_TRUE(WaitFor([&] { return Folder(videos).status == "DISCONNECTED"; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(Live(videos + "/c.mp3"));
}

// A disk mounted inside a watch folder (as desktops mount disks below
// /media/<user>) is unmounted and mounted again, its mount point kept or
// removed in between as automounters do: nothing on it is deleted while it is
// away, and what changed on it meanwhile is found once it is back.
class DiskInsideAWatchFolder : public WatchImporterTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DiskInsideAWatchFolder, KeepsItsItemsWhileAwayAndIsRescannedWhenBack) {
    const bool keepMountPoint = GetParam();
    const std::string image = dir.Join("disk.img");
    const test::CommandResult sized = test::RunCommand({"truncate", "-s", "16M", image});
    ASSERT_EQ(sized.exitCode, 0) << sized.output;
    const test::CommandResult formatted = test::RunCommand({"mkfs.ext4", "-q", "-F", image});
    if (formatted.exitCode != 0) GTEST_SKIP() << "cannot make an ext4 disk here: " << formatted.output;
    const std::string music = Lib("Music");
    const std::string point = music + "/disk";
    const std::string stage = Lib("stage");  // where the disk is changed while away
    bfs::create_directories(point);
    bfs::create_directories(stage);
    Unmounter unmount;
    std::string refused = Mount({"mount", "-o", "loop", image, point});
    if (!refused.empty()) GTEST_SKIP() << "cannot mount here: " << refused;
    unmount.points.push_back(point);
    PutOnDisk(Fixture("song.mp3"), point + "/a.mp3");
    PutOnDisk(Fixture("song.mp3"), point + "/Album/gone.mp3");
    Copy(Fixture("song.mp3"), music + "/b.mp3");
    ASSERT_TRUE(importer.AddWatchFolder(music));
    for (const std::string& file : {point + "/a.mp3", point + "/Album/gone.mp3", music + "/b.mp3"}) {
        ASSERT_TRUE(WaitLive(file)) << file;
    }
    EXPECT_TRUE(WaitCounts(music, 3, 3));
    // Remembered, so that a start while it is away keeps its items too.
    EXPECT_EQ(manager.GetRememberedMountPoints().count(point), 1u);

    ASSERT_EQ(Mount({"umount", point}), "");
    unmount.points.pop_back();
    if (!keepMountPoint) {
        ASSERT_TRUE(bfs::remove(point));
    }
    // Changes are handled in order: once a file added after the unmount is
    // in, the unmount has been seen.
    Copy(Fixture("song.mp3"), music + "/c.mp3");
    ASSERT_TRUE(WaitLive(music + "/c.mp3"));
    EXPECT_TRUE(Live(point + "/a.mp3"));
    EXPECT_TRUE(Live(point + "/Album/gone.mp3"));
    EXPECT_TRUE(WaitCounts(music, 4, 4));
    EXPECT_NE(Folder(music).status, "DISCONNECTED");

    // Changed elsewhere while away: one file more, one less.
    ASSERT_EQ(Mount({"mount", "-o", "loop", image, stage}), "");
    unmount.points.push_back(stage);
    PutOnDisk(Fixture("untitled.mp3"), stage + "/new.mp3");
    ASSERT_TRUE(bfs::remove(stage + "/Album/gone.mp3"));
    ASSERT_EQ(Mount({"umount", stage}), "");
    unmount.points.pop_back();

    if (!keepMountPoint) bfs::create_directories(point);
    ASSERT_EQ(Mount({"mount", "-o", "loop", image, point}), "");
    unmount.points.push_back(point);
    EXPECT_TRUE(WaitLive(point + "/new.mp3"));
    EXPECT_TRUE(WaitFor([&] { return Status(point + "/Album/gone.mp3") == MediaStatusDeleted; }));
    EXPECT_TRUE(Live(point + "/a.mp3"));
    EXPECT_TRUE(WaitCounts(music, 4, 4));

    // And it is followed as any folder is.
    PutOnDisk(Fixture("song.mp3"), point + "/later.mp3");
    EXPECT_TRUE(WaitLive(point + "/later.mp3"));
    EXPECT_TRUE(WaitCounts(music, 5, 5));
}

INSTANTIATE_TEST_SUITE_P(MountPoint, DiskInsideAWatchFolder, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Kept" : "Removed"; });

// The library's disk is full: the files wait and are stored once there is
// room, without a restart; the counts say what is stored meanwhile.
TEST_F(WatchImporterTest, FilesThatCouldNotBeStoredArriveOnceTheDiskHasRoom) {
    // The library of this test lives on a small disk of its own.
    importer.Shutdown();
    manager.Shutdown();
    const std::string disk = Lib("dbdisk");
    bfs::create_directories(disk);
    Unmounter unmount;
    const std::string refused = Mount({"mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", disk});
    if (!refused.empty()) GTEST_SKIP() << "cannot mount here: " << refused;
    unmount.points.push_back(disk);
    ASSERT_TRUE(manager.Initialize(disk + "/zorva.db"));
    WatchFolderImporter::Timing timing = importer.GetTiming();
    timing.importRetryMs = 200;
    timing.importRetryMaxMs = 800;
    importer.SetTiming(timing);
    ASSERT_TRUE(importer.Initialize(&iface, nullptr, nullptr));
    const std::string music = Lib("Music");
    bfs::create_directories(music);
    ASSERT_TRUE(importer.AddWatchFolder(music));
    ASSERT_TRUE(WaitFor([&] { return Folder(music).status == "SCANNED"; }));

    // Fill the disk to the last byte.
    {
        std::ofstream filler(disk + "/filler", std::ios::binary);
        const std::string block(64 * 1024, 'x');
        while (filler.write(block.data(), block.size())) {
        }
    }
    {
        std::ofstream filler(disk + "/filler2", std::ios::binary);
        while (filler.put('x')) {
        }
    }
    const int files = 4;
    for (int i = 0; i < files; ++i) Copy(Fixture("song.mp3"), music + "/t" + std::to_string(i) + ".mp3");
    ASSERT_TRUE(WaitFor([&] { return Folder(music).num_queued == files; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // several tries fail
    EXPECT_EQ(Folder(music).num_imported, 0);
    EXPECT_EQ(Folder(music).num_queued, files);

    ASSERT_EQ(Mount({"mount", "-o", "remount,size=64m", disk}), "");
    for (int i = 0; i < files; ++i) EXPECT_TRUE(WaitLive(music + "/t" + std::to_string(i) + ".mp3")) << i;
    EXPECT_TRUE(WaitFor([&] { return Folder(music).num_imported == files && Folder(music).num_queued == 0; }));
    importer.Shutdown();
    manager.Shutdown();
}

// A very deep tree is walked without one open folder per level: every file
// arrives under a low limit of open files.
TEST_F(WatchImporterTest, AVeryDeepTreeIsImportedUnderALowDescriptorLimit) {
    const std::string top = Lib("Deep");
    std::string path = top;
    std::vector<std::string> expected;
    for (int level = 1; level <= 1500; ++level) {
        path += "/d";
        if (level == 1 || level == 500 || level == 1000 || level == 1499 || level == 1500) {
            expected.push_back(path + "/f" + std::to_string(level) + ".mp3");
        }
    }
    bfs::create_directories(path);
    for (const std::string& file : expected) bfs::copy_file(Fixture("song.mp3"), file);

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    struct Restore {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{saved};

    ASSERT_TRUE(importer.AddWatchFolder(top));
    for (const std::string& file : expected) EXPECT_TRUE(WaitLive(file)) << file.size();
    EXPECT_TRUE(WaitFor([&] { return Folder(top).status == "SCANNED"; }));
}

// Removing a watch folder removes what it brought into the library, in any
// status; a sibling folder keeps its items.
TEST_F(WatchImporterTest, RemovingAWatchFolderRemovesItsItems) {
    const std::string music = Lib("Music");
    const std::string other = Lib("Music2");
    Copy(Fixture("song.mp3"), music + "/a.mp3");
    Copy(Fixture("song.mp3"), music + "/Album/b.mp3");
    Copy(Fixture("song.mp3"), music + "/c.mp3");
    Copy(Fixture("song.mp3"), other + "/d.mp3");
    ASSERT_TRUE(importer.AddWatchFolder(music));
    ASSERT_TRUE(importer.AddWatchFolder(other));
    for (const char* file : {"Music/a.mp3", "Music/Album/b.mp3", "Music/c.mp3", "Music2/d.mp3"}) {
        ASSERT_TRUE(WaitLive(Lib(file))) << file;
    }
    ASSERT_TRUE(manager.DeleteObjectByUser(manager.FindObjectByFilePath(music + "/a.mp3")));
    ASSERT_TRUE(manager.DeleteObject(manager.FindObjectByFilePath(music + "/c.mp3")));

    ASSERT_TRUE(importer.RemoveWatchFolder(music));
    for (const char* gone : {"Music", "Music/a.mp3", "Music/Album", "Music/Album/b.mp3", "Music/c.mp3"}) {
        EXPECT_EQ(Rows(Lib(gone)), 0) << gone;
    }
    EXPECT_TRUE(Live(other + "/d.mp3"));
}

TEST_F(WatchImporterTest, InterfaceListsFoldersAndWritesTheirRows) {
    bfs::create_directories(Lib("X"));
    const std::string path = Lib("X");
    MediaImportInterface other(manager);
    WatchFolderInfo info;
    info.path = path;
    info.status = "WATCHING";
    info.scan_time = "0";
    other.AddWatchFolder(info);
    EXPECT_EQ(Row(path).status, "new");
    other.SetWatchFolderScanCount(path, 7);
    other.SetWatchFolderScanCount(path, 5);
    other.SetWatchFolderScanTime(path, "1700000000");
    other.SyncWatchFolders();
    const WatchFolderInfo row = Row(path);
    EXPECT_EQ(row.status, "WATCHING");
    EXPECT_EQ(row.scan_time, "1700000000");
    EXPECT_EQ(row.num_imported, 5);
    EXPECT_EQ(row.num_total, 12);

    other.DeleteWatchFolder(path);
    WatchFolderInfo out;
    EXPECT_FALSE(other.GetWatchFolder(path, out));
    EXPECT_EQ(Row(path).status, "deleted");
}

}  // namespace
}  // namespace ZORVA
