// The virtual folder passes over a small real library: imported tracks and
// videos, pictures in a folder, and what the tree holds after a full pass,
// after a second one, and after changes and deletions.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "LogStream.h"
#include "Logger.h"
#include "Utils.h"
#include "database/DBInterface.h"
#include "database/MediaRecords.h"
#include "database/SqliteConnection.h"
#include "database/VirtualFolderTree.h"
#include "library/manager/MediaManager.h"
#include "support/MediaFixtures.h"
#include "support/OfflinePatterns.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

namespace bfs = boost::filesystem;

// A change time after every time the library itself writes.
const char* const kLater = "2100-01-01T00:00:00Z";

const char* const kMovie = "Movies/The.Matrix.1999.1080p.BluRay.x264-GROUP.mkv";
const char* const kEpisode5 = "Series/Breaking.Bad.S02E05.Breakage.720p.HDTV.x264-CTU.mkv";
const char* const kEpisode6 = "Series/Breaking.Bad.S02E06.Peekaboo.720p.HDTV.x264-CTU.mkv";
const char* const kLost = "Series/Lost.S01E01.Pilot.720p.HDTV.x264-LOL.mkv";
const char* const kSpecial = "Series/Extras.S01E01.Making.Of.720p.HDTV.x264-LOL.mkv";

// The process log while it lives: keeps the lines and holds up the thread
// that writes the line containing `stopAt` until Open.
class GateLog : public LogStream {
public:
    explicit GateLog(const char* stopAt)
        : stopAt_(stopAt), previous_(Logger::Instance().stream.exchange(this)) {}
    ~GateLog() override { Logger::Instance().stream.store(previous_); }

    void Write(const char* text) override {
        if (text == nullptr) return;
        std::unique_lock<std::mutex> lock(mutex_);
        lines_.emplace_back(text);
        if (std::strstr(text, stopAt_) == nullptr || open_) return;
        reached_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void WaitReached() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return reached_; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int Count(const std::string& needle) {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const std::string& line : lines_) n += line.find(needle) != std::string::npos;
        return n;
    }

private:
    const char* stopAt_;
    LogStream* previous_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool reached_ = false;
    bool open_ = false;
};

// One row of the tree without its update time.
struct Node {
    int id;
    int parent;
    int cls;
    int object;
    std::string title;
    bool operator==(const Node& o) const {
        return std::tie(id, parent, cls, object, title) ==
               std::tie(o.id, o.parent, o.cls, o.object, o.title);
    }
};

// What a folder shows: (class, object, title) of each child.
using Shown = std::multiset<std::tuple<int, int, std::string>>;

class VirtualFoldersTest : public ::testing::Test {
protected:
    // Each test imports the media files into a library of its own.
    static void SetUpTestSuite() {
        patterns = new test::OfflinePatterns();
        ASSERT_TRUE(patterns->Loaded());
        MakeMedia();
    }
    static void TearDownTestSuite() {
        delete patterns;
        patterns = nullptr;
    }

    // The files are made once per build tree and shared by the test
    // processes (ctest runs each test in a process of its own): made in a
    // scratch folder and renamed into place, so a half-made set is never
    // seen.
    static void MakeMedia() {
        const std::string root = test::BinaryDir() + "/test-media";
        media = root + "/virtual-folders-1";
        if (bfs::is_directory(media)) return;
        const std::string scratch = root + "/" + bfs::unique_path("making-%%%%%%%%").string();
        auto at = [&](const std::string& file) { return scratch + "/" + file; };
        for (const char* folder : {"Music", "Movies", "Series", "Pictures/Holiday"}) {
            bfs::create_directories(at(folder));
        }
        auto tone = [&](const std::string& file, const test::ToneTags& tags) {
            ASSERT_TRUE(test::MakeTone(at(file), tags)) << file;
        };
        tone("Music/one.mp3", {"One", "Band", "Blue Album", "Rock", "", "", 1});
        tone("Music/two.mp3", {"Two", "Band", "blue album", "Pop", "", "", 2});
        tone("Music/three.mp3", {"Three", "Band", "", "", "", "", 3});
        const auto made =
            test::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                              "testsrc=duration=1:size=64x48:rate=5", "-c:v", "mpeg4", at(kMovie)});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        for (const char* copy : {kEpisode5, kEpisode6, kLost, kSpecial}) {
            bfs::copy_file(at(kMovie), at(copy));
        }
        for (const char* picture : {"Pictures/Holiday/beach.jpg", "Pictures/Holiday/hills.jpg"}) {
            ASSERT_TRUE(test::MakePicture(at(picture), 16, 12));
        }
        boost::system::error_code error;
        bfs::rename(scratch, media, error);
        if (error) bfs::remove_all(scratch);  // another process was quicker
        ASSERT_TRUE(bfs::is_directory(media));
    }

    void SetUp() override {
        file = dir.Join("zorva.db");
        ASSERT_TRUE(manager.Initialize(file));
        // The background plug-ins would run passes of their own.
        manager.PauseBackgroundTasks();
        db = manager.GetDBInterface();
        ASSERT_NE(db, nullptr);
        for (const char* track : {"Music/one.mp3", "Music/two.mp3", "Music/three.mp3"}) {
            ASSERT_TRUE(manager.AddMediaFile(Media(track))) << track;
        }
        for (const char* video : {kMovie, kEpisode5, kEpisode6, kLost, kSpecial}) {
            ASSERT_TRUE(manager.AddMediaFile(Media(video))) << video;
        }
        // The import files no pictures; they come as the library may hold them.
        ASSERT_TRUE(manager.AddMediaFolder(Media("Pictures/Holiday")));
        holiday = Id("Pictures/Holiday");
        beach = AddPicture("Pictures/Holiday/beach.jpg", "Beach");
        hills = AddPicture("Pictures/Holiday/hills.jpg", "Hills");

        // A track without an album, a movie without a title, an episode of
        // season 0.
        Exec("UPDATE object_details SET album = NULL WHERE object_id = " +
             Str(Id("Music/three.mp3")));
        Exec("UPDATE object_details SET title = NULL WHERE object_id = " + Str(Id(kMovie)));
        Exec("UPDATE object_details SET series = 'Extras', season = 0 WHERE object_id = " +
             Str(Id(kSpecial)));
    }
    void TearDown() override { manager.Shutdown(); }

    static std::string Str(int n) { return std::to_string(n); }
    std::string Media(const std::string& relative) const { return media + "/" + relative; }
    int Id(const std::string& relative) { return manager.FindObjectByFilePath(Media(relative)); }

    int AddPicture(const std::string& relative, const std::string& title) {
        MediaObject object;
        object.parent_id = holiday;
        object.class_id = ObjectClassImageItem;
        object.filepath = Media(relative);
        object.status = MediaStatusImported;
        object.update_time = NowUtcIsoString();
        MediaObjectDetail detail;
        detail.title = title;
        detail.update_time = object.update_time;
        EXPECT_TRUE(db->InsertObjectAndDetail(object, detail));
        return object.id;
    }

    void Exec(const std::string& sql) {
        soci::session session;
        SqliteConnection::Open(session, "dbname=" + file + ";timeout=5");
        session << sql;
    }
    // Marks the object and its details changed at kLater.
    void Touch(int objectId) {
        Exec("UPDATE objects SET update_time = '" + std::string(kLater) +
             "' WHERE id = " + Str(objectId));
        Exec("UPDATE object_details SET update_time = '" + std::string(kLater) +
             "' WHERE object_id = " + Str(objectId));
    }

    // The rows below the fixed folders, by id.
    std::vector<Node> Tree() {
        soci::session session;
        SqliteConnection::Open(session, "dbname=" + file + ";mode=readonly;timeout=5");
        soci::rowset<soci::row> rows =
            session.prepare << "SELECT id, parent_id, class_id, object_id, coalesce(title, '') "
                               "FROM virtual_objects ORDER BY id";
        std::vector<Node> nodes;
        for (const soci::row& row : rows) {
            const int id = row.get<int>(0);
            if (VirtualFolderTree::FindById(id) != nullptr) continue;
            nodes.push_back(Node{id, row.get<int>(1), row.get<int>(2), row.get<int>(3),
                                 row.get<std::string>(4)});
        }
        return nodes;
    }
    std::vector<Node> Children(int parent) {
        std::vector<Node> children;
        for (const Node& node : Tree()) {
            if (node.parent == parent) children.push_back(node);
        }
        return children;
    }
    Shown Show(int parent) {
        Shown shown;
        for (const Node& node : Children(parent)) shown.emplace(node.cls, node.object, node.title);
        return shown;
    }
    // The container under `parent` titled `title`; -1 when none, -2 when
    // there are several.
    int Container(int parent, const std::string& title) {
        int found = -1;
        for (const Node& node : Children(parent)) {
            if (node.title == title) found = found == -1 ? node.id : -2;
        }
        return found;
    }
    // The tree without ids, one "<parent title>|<class>|<object>|<title>" per row.
    std::multiset<std::string> Paths() {
        std::map<int, std::string> titles;
        for (const auto& node : VirtualFolderNodes()) titles[node.second.id] = node.second.title;
        const std::vector<Node> tree = Tree();
        for (const Node& node : tree) titles[node.id] = node.title;
        std::multiset<std::string> paths;
        for (const Node& node : tree) {
            paths.insert(titles[node.parent] + "|" + Str(node.cls) + "|" + Str(node.object) + "|" +
                         node.title);
        }
        return paths;
    }
    int EntryIn(int parent, int object) {
        for (const Node& node : Children(parent)) {
            if (node.object == object) return node.id;
        }
        return -1;
    }

    static test::OfflinePatterns* patterns;
    static std::string media;
    test::TempDir dir;
    std::string file;
    MediaManager manager;
    DBInterface* db = nullptr;
    int holiday = -1, beach = -1, hills = -1;
};

test::OfflinePatterns* VirtualFoldersTest::patterns = nullptr;
std::string VirtualFoldersTest::media;

TEST_F(VirtualFoldersTest, FullPassFilesEveryObjectAndASecondChangesNothing) {
    ASSERT_TRUE(manager.UpdateVirtualContainers(""));
    const int one = Id("Music/one.mp3"), two = Id("Music/two.mp3"), three = Id("Music/three.mp3");
    const int movie = Id(kMovie), e5 = Id(kEpisode5), e6 = Id(kEpisode6), lost = Id(kLost),
              special = Id(kSpecial);

    EXPECT_EQ(Show(VirtualFolderId::MusicAllMusic),
              (Shown{{5, one, "One"}, {5, two, "Two"}, {5, three, "Three"}}));
    EXPECT_EQ(Show(VirtualFolderId::MusicGenre), (Shown{{4, -1, "Pop"}, {4, -1, "Rock"}}));
    // "blue album" joins "Blue Album"; a track without album goes to
    // "Unknown", and its details say so now.
    EXPECT_EQ(Show(VirtualFolderId::MusicAlbum),
              (Shown{{2, -1, "Blue Album"}, {2, -1, "Unknown"}}));
    EXPECT_EQ(Show(Container(VirtualFolderId::MusicAlbum, "Blue Album")),
              (Shown{{6, one, "One"}, {6, two, "Two"}}));
    EXPECT_EQ(Show(Container(VirtualFolderId::MusicAlbum, "Unknown")),
              (Shown{{6, three, "Three"}}));
    MediaObjectDetail detail;
    ASSERT_TRUE(manager.GetObjectDetail(three, detail));
    EXPECT_EQ(detail.album, "Unknown");

    EXPECT_EQ(Show(VirtualFolderId::VideoAllVideo), (Shown{{7, movie, ""},
                                                           {7, e5, "Breakage"},
                                                           {7, e6, "Peekaboo"},
                                                           {7, lost, "Pilot"},
                                                           {7, special, "Making Of"}}));
    // The movie without a title is named after its file; the season-0
    // episode is in no other video folder.
    EXPECT_EQ(Show(VirtualFolderId::VideoMovies),
              (Shown{{7, movie, "The.Matrix.1999.1080p.BluRay.x264-GROUP"}}));
    EXPECT_EQ(Show(VirtualFolderId::VideoSeries),
              (Shown{{14, -1, "Breaking Bad"}, {14, -1, "Lost"}}));
    EXPECT_EQ(Show(Container(VirtualFolderId::VideoSeries, "Breaking Bad")),
              (Shown{{7, e5, "Breakage"}, {7, e6, "Peekaboo"}}));
    EXPECT_EQ(Show(Container(VirtualFolderId::VideoSeries, "Lost")), (Shown{{7, lost, "Pilot"}}));

    EXPECT_EQ(Show(VirtualFolderId::PicturesAllPictures),
              (Shown{{8, beach, "Beach"}, {8, hills, "Hills"}}));
    EXPECT_EQ(Show(VirtualFolderId::PicturesAlbum), (Shown{{11, holiday, "Holiday"}}));
    EXPECT_EQ(Show(Container(VirtualFolderId::PicturesAlbum, "Holiday")),
              (Shown{{8, beach, "beach"}, {8, hills, "hills"}}));

    VirtualObject entry;
    ASSERT_TRUE(manager.GetVirtualObjectWithGrandParentIdAndObjectId(VirtualFolderId::MusicAlbum,
                                                                     two, entry));
    EXPECT_EQ(entry.parent_id, Container(VirtualFolderId::MusicAlbum, "Blue Album"));
    EXPECT_FALSE(manager.GetVirtualObjectWithGrandParentIdAndObjectId(VirtualFolderId::VideoSeries,
                                                                      movie, entry));

    const std::vector<Node> before = Tree();
    ASSERT_TRUE(manager.UpdateVirtualContainers(""));
    EXPECT_EQ(Tree(), before);
    // Nothing changed since then: nothing is written.
    ASSERT_TRUE(manager.UpdateVirtualContainers(kLater));
    EXPECT_EQ(Tree(), before);
}

// After a few changes the objects are read one by one, otherwise in bulk;
// both build the same tree.
TEST_F(VirtualFoldersTest, FewChangesAndAFullPassBuildTheSameTree) {
    ASSERT_TRUE(manager.UpdateVirtualContainers("2000-01-01T00:00:00Z"));
    const std::multiset<std::string> fromChanges = Paths();
    EXPECT_EQ(fromChanges.size(), 26u);
    Exec("DELETE FROM virtual_objects WHERE class_id != 0 OR object_id != -1");
    ASSERT_EQ(Paths().size(), 0u);
    ASSERT_TRUE(manager.UpdateVirtualContainers(""));
    EXPECT_EQ(Paths(), fromChanges);
}

TEST_F(VirtualFoldersTest, IncrementalPassFollowsChangesAndDeletions) {
    ASSERT_TRUE(manager.UpdateVirtualContainers(""));
    const int one = Id("Music/one.mp3"), two = Id("Music/two.mp3");
    const int movie = Id(kMovie), e5 = Id(kEpisode5), e6 = Id(kEpisode6), lost = Id(kLost);
    const int blue = Container(VirtualFolderId::MusicAlbum, "Blue Album");
    const int twoEntry = EntryIn(blue, two);

    // A track moves to another album, an episode to another series, an
    // episode gets a new title.
    Exec("UPDATE object_details SET album = 'Green' WHERE object_id = " + Str(two));
    Exec("UPDATE object_details SET series = 'LOST' WHERE object_id = " + Str(e6));
    Exec("UPDATE object_details SET title = 'Breakage Revisited' WHERE object_id = " + Str(e5));
    for (int id : {two, e5, e6}) Touch(id);
    // Deleted: one at once with its entries, others only marked.
    ASSERT_TRUE(manager.DeleteObject(lost));
    ASSERT_TRUE(manager.SetObjectStatus(movie, MediaStatusDeleted));
    ASSERT_TRUE(manager.SetObjectStatus(one, MediaStatusDeleted));
    for (const Node& node : Tree()) EXPECT_NE(node.object, lost) << node.id;

    ASSERT_TRUE(manager.UpdateVirtualContainers(kLater));
    const int green = Container(VirtualFolderId::MusicAlbum, "Green");
    ASSERT_GT(green, 0);
    EXPECT_EQ(EntryIn(green, two), twoEntry);  // moved, not copied
    // The old album, emptied, leaves the listing; so does the genre of the
    // deleted track.
    EXPECT_EQ(Container(VirtualFolderId::MusicAlbum, "Blue Album"), -1);
    EXPECT_EQ(Show(VirtualFolderId::MusicGenre), (Shown{{4, -1, "Pop"}}));
    // "LOST" is the series "Lost" (no second container).
    EXPECT_EQ(Show(VirtualFolderId::VideoSeries),
              (Shown{{14, -1, "Breaking Bad"}, {14, -1, "Lost"}}));
    EXPECT_EQ(Show(Container(VirtualFolderId::VideoSeries, "Lost")), (Shown{{7, e6, "Peekaboo"}}));
    EXPECT_EQ(Show(Container(VirtualFolderId::VideoSeries, "Breaking Bad")),
              (Shown{{7, e5, "Breakage Revisited"}}));
    EXPECT_EQ(EntryIn(VirtualFolderId::VideoAllVideo, e5) > 0, true);
    EXPECT_EQ(Show(VirtualFolderId::VideoMovies), Shown{});
    EXPECT_EQ(Show(VirtualFolderId::PicturesAllPictures).size(), 2u);

    // Titles alone: an entry takes a details title changed after the time.
    Exec(
        "UPDATE object_details SET title = 'Two (Live)', update_time = '2100-01-02T00:00:00Z' "
        "WHERE object_id = " +
        Str(two));
    ASSERT_TRUE(manager.UpdateVirtualObjectTitles("2100-01-02T00:00:00Z"));
    EXPECT_EQ(Show(green), (Shown{{6, two, "Two"}}));
    ASSERT_TRUE(manager.UpdateVirtualObjectTitles("2100-01-01T23:59:59Z"));
    EXPECT_EQ(Show(green), (Shown{{6, two, "Two (Live)"}}));
    EXPECT_EQ(Show(VirtualFolderId::MusicAllMusic).count({5, two, "Two (Live)"}), 1u);

    // A clean-up of an unknown kind is refused.
    EXPECT_FALSE(manager.DeleteInvalidVirtualObjects("photo"));
    EXPECT_TRUE(manager.DeleteInvalidVirtualObjects("album"));
}

// An album whose folder was deleted leaves the album listing at the next
// pass, and a genre no track has any more the genre listing; neither comes
// back with a full pass or a restart.
TEST_F(VirtualFoldersTest, EmptiedAlbumsAndGenresLeaveTheListings) {
    ASSERT_TRUE(manager.UpdateVirtualContainers(""));
    const int blue = Container(VirtualFolderId::MusicAlbum, "Blue Album");
    ASSERT_GT(blue, 0);
    ASSERT_TRUE(manager.ReplaceAlbumMeta(blue, 0));  // asked once, not recognised
    // Everything so far changed well before the pass's time, however long
    // the set-up took: only the deletions can bring the pass.
    Exec("UPDATE objects SET update_time = '2000-01-01T00:00:00Z'");
    Exec("UPDATE object_details SET update_time = '2000-01-01T00:00:00Z'");
    const std::string since = NowUtcIsoString();
    ASSERT_EQ(manager.GetRecentUpdatedObjectCount(since), 0);

    // The album's folder deleted: the importer deletes each track.
    for (const char* track : {"Music/one.mp3", "Music/two.mp3"}) {
        ASSERT_TRUE(manager.DeleteObject(Id(track))) << track;
    }
    // Deletions alone bring the metadata updater's next pass.
    EXPECT_GT(manager.GetRecentUpdatedObjectCount(since), 0);
    ASSERT_TRUE(manager.UpdateVirtualContainers(since));
    const Shown albumsLeft{{2, -1, "Unknown"}};
    EXPECT_EQ(Show(VirtualFolderId::MusicAlbum), albumsLeft);
    EXPECT_EQ(Show(VirtualFolderId::MusicGenre), Shown{});
    int metaId = -1;
    EXPECT_FALSE(manager.GetAlbumMetaId(blue, metaId));

    ASSERT_TRUE(manager.UpdateVirtualContainers(""));
    manager.Shutdown();
    ASSERT_TRUE(manager.Initialize(file));
    manager.PauseBackgroundTasks();
    db = manager.GetDBInterface();
    ASSERT_TRUE(manager.UpdateVirtualContainers(""));
    EXPECT_EQ(Show(VirtualFolderId::MusicAlbum), albumsLeft);
    EXPECT_EQ(Show(VirtualFolderId::MusicGenre), Shown{});

    // A track of the album coming back brings album and genre back.
    ASSERT_TRUE(manager.AddMediaFile(Media("Music/one.mp3")));
    ASSERT_TRUE(manager.UpdateVirtualContainers(""));
    EXPECT_EQ(Show(VirtualFolderId::MusicGenre), (Shown{{4, -1, "Rock"}}));
    EXPECT_GT(Container(VirtualFolderId::MusicAlbum, "Blue Album"), 0);
}

// A picture filed in its album first keeps that entry when it gets its All
// Pictures entry: the two entries share class and object but not folder.
TEST_F(VirtualFoldersTest, PictureKeepsItsAlbumEntry) {
    ASSERT_TRUE(manager.UpdatePicturesAlbum(""));
    const int album = Container(VirtualFolderId::PicturesAlbum, "Holiday");
    const std::vector<Node> filed = Children(album);
    ASSERT_EQ(filed.size(), 2u);

    ASSERT_TRUE(manager.UpdateVirtualContainers(""));
    EXPECT_EQ(Children(album), filed);
    EXPECT_EQ(Show(VirtualFolderId::PicturesAllPictures),
              (Shown{{8, beach, "Beach"}, {8, hills, "Hills"}}));

    // A changed picture is updated in both places, never moved.
    Exec("UPDATE object_details SET title = 'Sandy Beach' WHERE object_id = " + Str(beach));
    Touch(beach);
    ASSERT_TRUE(manager.UpdateVirtualContainers(kLater));
    EXPECT_EQ(Show(album), (Shown{{8, beach, "beach"}, {8, hills, "hills"}}));
    EXPECT_EQ(Show(VirtualFolderId::PicturesAllPictures),
              (Shown{{8, beach, "Sandy Beach"}, {8, hills, "Hills"}}));
}

// A renamed folder keeps its album container, with the new title.
TEST_F(VirtualFoldersTest, RenamedPictureFolderKeepsItsAlbum) {
    ASSERT_TRUE(manager.UpdateVirtualContainers(""));
    const int album = Container(VirtualFolderId::PicturesAlbum, "Holiday");
    ASSERT_GT(album, 0);
    {
        soci::session session;
        SqliteConnection::Open(session, "dbname=" + file + ";timeout=5");
        const std::string renamed = Media("Pictures/Holiday 2024") + "/";
        session << "UPDATE objects SET filepath = :path WHERE id = :id", soci::use(renamed, "path"),
            soci::use(holiday, "id");
    }
    ASSERT_TRUE(manager.UpdateVirtualContainers(""));
    EXPECT_EQ(Show(VirtualFolderId::PicturesAlbum), (Shown{{11, holiday, "Holiday 2024"}}));
    EXPECT_EQ(Container(VirtualFolderId::PicturesAlbum, "Holiday 2024"), album);
    EXPECT_EQ(Show(album).size(), 2u);
}


// A pass asked for while one runs returns false at once and changes nothing;
// every updater of the running pass logs its line.
TEST_F(VirtualFoldersTest, PassesNeverOverlap) {
    bool first = false;
    {
        GateLog log("    Updating Music/Genre (since: ) ...");
        std::thread running([&] { first = manager.UpdateVirtualContainers(""); });
        log.WaitReached();
        const std::vector<Node> during = Tree();
        EXPECT_FALSE(manager.UpdateVirtualContainers(""));
        EXPECT_EQ(Tree(), during);
        log.Open();
        running.join();
        for (const char* line : {"virtual object title", "Music/All Music", "Music/Genre",
                                 "Music/Album", "Video/All Video", "Video/All Movie",
                                 "Video/All TVSeries", "Pictures/All Pictures", "Pictures/Album"}) {
            EXPECT_EQ(log.Count(std::string("    Updating ") + line + " (since: ) ..."), 1) << line;
        }
    }
    EXPECT_TRUE(first);
    EXPECT_TRUE(manager.UpdateVirtualContainers(""));
}

// An object deleted while a pass runs gets no entry from the rows the pass
// read before the deletion. The deletion holds the write lock from just
// before the pass reads the music until just after; the pass then writes.
TEST_F(VirtualFoldersTest, ObjectDeletedDuringAPassGetsNoEntry) {
    const int one = Id("Music/one.mp3");
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, go = false;
    bool passed = false;
    {
        GateLog log("    Updating Music/All Music (since: ) ...");
        std::thread pass([&] { passed = manager.UpdateVirtualContainers(""); });
        log.WaitReached();
        std::thread deletion([&] {
            db->RunWriteTransaction("Test", [&](soci::session& sql) {
                int deleted = MediaStatusDeleted;
                sql << "UPDATE objects SET status = :status WHERE id = :id",
                    soci::use(deleted, "status"), soci::use(one, "id");
                std::unique_lock<std::mutex> lock(mutex);
                holding = true;
                changed.notify_all();
                changed.wait(lock, [&] { return go; });
                return true;
            });
        });
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return holding; });
        }
        log.Open();
        // Time for the pass to read (it sees the object as it was before the
        // deletion commits) and to wait for the write lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        {
            std::lock_guard<std::mutex> lock(mutex);
            go = true;
            changed.notify_all();
        }
        deletion.join();
        pass.join();
    }
    EXPECT_TRUE(passed);
    for (const Node& node : Tree()) EXPECT_NE(node.object, one) << node.parent;
    EXPECT_EQ(Show(VirtualFolderId::MusicAllMusic).size(), 2u);
}

}  // namespace
}  // namespace ZORVA
