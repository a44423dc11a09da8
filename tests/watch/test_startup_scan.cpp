// The real ZMediaServer program looks at its watch folders again when it
// starts: files added while it was stopped, and files a killed server had not
// imported yet, reach the library without waiting for the daily rescan.
#include <gtest/gtest.h>
#include <signal.h>
#include <soci/soci.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "JsonValue.h"
#include "database/SqliteConnection.h"
#include "support/MediaFixtures.h"
#include "support/MediaServerProcess.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

namespace bfs = boost::filesystem;
using test::MediaServerHome;
using test::MediaServerProcess;

// Repeats the check about every 50 ms. The predicates run many times, and some assign to a
// captured variable, so that the last reading is at hand for the failure message.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    return test::WaitUntil(done, limit, std::chrono::milliseconds(50));
}

// The library as the server left it on disk, read beside a running server.
class Library {
public:
    // The connection asks for read-only access, so a query here cannot change the database that
    // the server is writing. The tests open it only after a server has been serving from the same
    // home.
    explicit Library(const std::string& path) {
        SqliteConnection::Open(session_, "dbname=" + path + ";mode=readonly;timeout=30");
    }

    // Paths of the live (not deleted) file objects.
    std::set<std::string> LiveFiles() {
        // SOCI fills at most as many rows as the vector holds and then shrinks it to the rows
        // fetched. More than 20000 live files would therefore be cut off without an error; the
        // largest test here makes 2500.
        std::vector<std::string> rows(20000);
        session_ << "SELECT filepath FROM objects WHERE class_id != 16 AND status != 5",
            soci::into(rows);
        return std::set<std::string>(rows.begin(), rows.end());
    }
    int Count(const std::string& query) {
        // COUNT(*) gives one row even when nothing matches, so -1 survives only if a query returns
        // no row, and then it cannot pass for the 0 that the consistency checks expect.
        int count = -1;
        session_ << query, soci::into(count);
        return count;
    }

private:
    soci::session session_;
};

test::ToneTags Tags() {
    test::ToneTags tags;
    tags.title = "Tone";
    tags.artist = "The Testers";
    tags.album = "Start-up";
    return tags;
}

// Each test gets its own home and media folder. A second server started from the same home_ works
// on the database that the first one left, which is how a restart is played through.
class StartupScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.Ready());
        ASSERT_TRUE(test::MakeTone(tone_, Tags(), "", 0.2));
    }

    // Needs a serving server. The path goes into the query string unescaped, so it must not hold
    // characters that a URL would need encoded. A failed ASSERT leaves only this helper; the
    // calling test goes on.
    void AddWatchFolder(const std::string& path) {
        const test::RawHttpReply reply = home_.Get("/zorva/Controller/AddWatchFolder?path=" + path);
        ASSERT_EQ(200, reply.status);
        ASSERT_NE(std::string::npos, reply.body.find("\"success\"")) << reply.body;
    }

    // Returns "" both for an unreadable list and for a path that is not in it, so a poll simply
    // reads either as "not there yet". The path must match exactly.
    std::string FolderStatus(const std::string& path) {
        const test::RawHttpReply reply = home_.Get("/zorva/Controller/GetWatchFolderList");
        JsonArray folders;
        if (!JsonObject::FromValue(JsonValue::Parse(reply.body)).GetArray("data", folders)) return "";
        for (size_t i = 0; i < folders.Size(); ++i) {
            JsonObject folder;
            std::string text;
            // `text` serves twice, so the order of the conditions matters: it holds the path for
            // the comparison and is overwritten by the status only after the path has matched.
            if (folders.GetObject(i, folder) && folder.GetString("path", text) && text == path &&
                folder.GetString("status", text)) {
                return text;
            }
        }
        return "";
    }

    // `count` links to the tone in `folders` sub-folders of `root`.
    std::set<std::string> MakeFiles(const std::string& root, int folders, int count,
                                    const std::string& prefix) {
        std::set<std::string> paths;
        for (int i = 0; i < count; ++i) {
            // Files go round the folders in turn: with 3 folders and prefix "new", file 4 becomes
            // newalbum1/track4.mp3, as 4 % 3 is 1. The running number keeps paths within one call
            // distinct, the prefix those of different calls.
            const std::string folder = root + "/" + prefix + "album" + std::to_string(i % folders);
            bfs::create_directories(folder);
            const std::string path = folder + "/track" + std::to_string(i) + ".mp3";
            // A hard link copies no data, which keeps thousands of tracks cheap, but the tone and
            // the media folder must be on one file system. It throws if the path already exists.
            bfs::create_hard_link(tone_, path);
            paths.insert(path);
        }
        return paths;
    }

    void StopCleanly(MediaServerProcess& server) {
        server.Signal(SIGTERM);
        EXPECT_EQ(0, server.Wait()) << server.Output();
    }

    MediaServerHome home_;
    test::TempDir media_{"zorva-startup-media"};
    test::TempDir fixtures_{"zorva-startup-tone"};
    // Built from fixtures_, so it must stay declared after it: members are initialised in the
    // order of declaration.
    const std::string tone_ = fixtures_.Join("tone.mp3");
};

TEST_F(StartupScanTest, FilesAddedWhileTheServerWasStoppedArriveAfterTheNextStart) {
    const std::string root = media_.Path();
    const std::set<std::string> before = MakeFiles(root, 1, 2, "old");
    {
        auto server = home_.Start("first");
        ASSERT_TRUE(home_.WaitUntilServing(*server)) << server->Output();
        AddWatchFolder(root);
        // Stopped as soon as the scan is done, before the files it queued in
        // memory have settled (unless the machine is very slow).
        ASSERT_TRUE(WaitFor([&] { return FolderStatus(root) == "SCANNED"; }, std::chrono::seconds(60)));
        StopCleanly(*server);
    }
    // Read once the first server has exited, so the number stays put until the second start. It
    // may be anything from 0 to 2, depending on how many files had settled before the stop.
    const size_t known = Library(home_.DatabasePath()).LiveFiles().size();

    // New files at the top, in new folders and beside the first ones.
    std::set<std::string> added = before;
    for (const std::string& path : MakeFiles(root, 3, 6, "new")) added.insert(path);
    bfs::create_hard_link(tone_, root + "/loose.mp3");
    added.insert(root + "/loose.mp3");
    // Lands beside the original and still ends in .mp3, for example
    // oldalbum0/track0.mp3.again.mp3.
    for (const std::string& path : before) bfs::create_hard_link(tone_, path + ".again.mp3");
    for (const std::string& path : before) added.insert(path + ".again.mp3");

    auto server = home_.Start("second");
    ASSERT_TRUE(home_.WaitUntilServing(*server)) << server->Output();
    Library library(home_.DatabasePath());
    std::set<std::string> live;
    const bool arrived = WaitFor(
        [&] {
            live = library.LiveFiles();
            for (const std::string& path : added) {
                if (live.count(path) == 0) return false;
            }
            return true;
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(arrived) << live.size() << " files in the library\n" << server->Output();
    // The query has no class or status filter, so a deleted row next to a new one for the same
    // path would count as a duplicate too.
    EXPECT_EQ(0, library.Count("SELECT COUNT(*) FROM (SELECT filepath FROM objects GROUP BY "
                               "filepath HAVING COUNT(*) > 1)"));
    const std::string output = server->Output();
    // 11 is 2 old files, 6 new ones, 1 loose one and 2 links beside the old ones. With one file
    // known from the first run, the line must read "1 in the library, 10 new".
    const std::string counts = "start-up scan finished: 1 of 1 folder(s), 11 media files, " +
                               std::to_string(known) + " in the library, " +
                               std::to_string(11 - known) + " new";
    EXPECT_NE(std::string::npos, output.find(counts)) << output;
    StopCleanly(*server);
}

TEST_F(StartupScanTest, AServerKilledWhileImportingCompletesTheImportAfterARestart) {
    constexpr int kFiles = 2500;
    const std::string root = media_.Path();
    const std::set<std::string> files = MakeFiles(root, 25, kFiles, "");
    {
        auto server = home_.Start("killed");
        ASSERT_TRUE(home_.WaitUntilServing(*server)) << server->Output();
        AddWatchFolder(root);
        Library library(home_.DatabasePath());
        // More than 20 rows show that the import is under way, while most of the 2500 files are
        // still to come, so the kill falls in the middle of it.
        ASSERT_TRUE(WaitFor(
            [&] { return library.Count("SELECT COUNT(*) FROM objects WHERE class_id != 16") > 20; },
            std::chrono::seconds(30)))
            << server->Output();
        server->Signal(SIGKILL);
        // Waiting makes sure the process is gone before the rows are counted and before the next
        // server opens the same database.
        EXPECT_EQ(-2, server->Wait());
        const int atKill = library.Count("SELECT COUNT(*) FROM objects WHERE class_id != 16");
        // Had all files been imported already, the restart would have nothing to complete and the
        // test would prove nothing.
        ASSERT_LT(atKill, kFiles) << "the import ended before the kill";
    }

    auto server = home_.Start("restarted");
    ASSERT_TRUE(home_.WaitUntilServing(*server)) << server->Output();
    Library library(home_.DatabasePath());
    std::set<std::string> live;
    // The size is enough to end the poll; the comparison of the two sets afterwards catches a
    // wrong or surplus path.
    EXPECT_TRUE(WaitFor([&] { return (live = library.LiveFiles()).size() >= files.size(); },
                        std::chrono::seconds(60)))
        << live.size() << " of " << files.size() << "\n"
        << server->Output();
    EXPECT_EQ(files, live);
    EXPECT_EQ(0, library.Count("SELECT COUNT(*) FROM (SELECT filepath FROM objects GROUP BY "
                               "filepath HAVING COUNT(*) > 1)"));
    // An object without its details would be an import cut in half, which neither the file count
    // nor the set of paths would reveal.
    EXPECT_EQ(0, library.Count("SELECT COUNT(*) FROM objects o WHERE class_id != 16 AND NOT "
                               "EXISTS (SELECT 1 FROM object_details d WHERE d.object_id = o.id)"));
    StopCleanly(*server);
}

// The stop does not wait for the rest of the import (thousands of files):
// it ends well before that even on a loaded machine; how fast it is on an
// idle one is a matter for a benchmark.
TEST_F(StartupScanTest, AStopDuringAnImportEndsItPromptly) {
    const std::string root = media_.Path();
    MakeFiles(root, 25, 2500, "");
    auto server = home_.Start("stopped");
    ASSERT_TRUE(home_.WaitUntilServing(*server)) << server->Output();
    AddWatchFolder(root);
    Library library(home_.DatabasePath());
    ASSERT_TRUE(WaitFor([&] { return library.Count("SELECT COUNT(*) FROM objects WHERE class_id != 16") > 20; },
                        std::chrono::seconds(30)))
        << server->Output();
    // Taken before the signal, so the measured time covers the whole shutdown up to the exit of
    // the process.
    const auto start = std::chrono::steady_clock::now();
    server->Signal(SIGTERM);
    EXPECT_EQ(0, server->Wait()) << server->Output();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 20.0) << server->Output();
    // Files must still be missing, or the stop came after the import and its duration says nothing
    // about interrupting one.
    EXPECT_LT(library.Count("SELECT COUNT(*) FROM objects WHERE class_id != 16"), 2500) << "ended before the stop";
    EXPECT_EQ(0, library.Count("SELECT COUNT(*) FROM objects o WHERE class_id != 16 AND NOT "
                               "EXISTS (SELECT 1 FROM object_details d WHERE d.object_id = o.id)"));
}

}  // namespace
}  // namespace ZORVA
