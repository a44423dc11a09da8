// The real ZMediaServer program with hostile entries in a watch folder: FIFOs
// named like a disc's control file, a track, a folder picture and a disc
// identifier file. Nothing waits on them: later files are imported and the
// server stops at once when asked.
#include <gtest/gtest.h>
#include <soci/soci.h>
#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <functional>
#include <string>

#include "database/SqliteConnection.h"
#include "support/MediaFixtures.h"
#include "support/MediaServerProcess.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

namespace bfs = boost::filesystem;
using test::MediaServerHome;

// Opens a new read-only session on each call, so a repeated call sees what the server has
// committed by then. Rows with status 5 are left out of the count.
int Live(const std::string& database, const std::string& path) {
    soci::session session;
    SqliteConnection::Open(session, "dbname=" + database + ";mode=readonly;timeout=30");
    int count = 0;
    session << "SELECT COUNT(*) FROM objects WHERE filepath = :p AND status != 5", soci::use(path),
        soci::into(count);
    return count;
}

// ASSERT_EQ returns from this helper alone, so a failed mkfifo marks the test as failed but the
// caller still runs on.
void MakeFifo(const std::string& path) {
    bfs::create_directories(bfs::path(path).parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

TEST(WatchFolderSpecialFiles, FifosHoldNeitherTheImportNorTheStop) {
    MediaServerHome home;
    ASSERT_TRUE(home.Ready());
    test::TempDir media("zorva-special-media");
    const std::string root = media.Path();
    test::ToneTags tags;
    tags.title = "Tone";
    tags.album = "Album";
    const std::string tone = root + "/tone.mp3";
    ASSERT_TRUE(test::MakeTone(tone, tags, "", 0.2));

    const std::string disc = root + "/Film";
    // This name and the regular file's below differ only in case, so the two exist side by side on
    // a case-sensitive file system.
    MakeFifo(disc + "/VIDEO_TS/VIDEO_TS.IFO");
    ASSERT_TRUE(test::WriteFile(disc + "/VIDEO_TS/video_ts.ifo", std::string(4096, 'a')));
    ASSERT_TRUE(test::WriteFile(disc + "/VIDEO_TS/VTS_01_0.IFO", std::string(8192, 'b')));
    ASSERT_TRUE(test::WriteFile(disc + "/VIDEO_TS/VTS_01_1.VOB", std::string(2048, 'c')));
    MakeFifo(root + "/Album/folder.jpg");
    // copy_file creates no directories; the MakeFifo call above has already made Album.
    bfs::copy_file(tone, root + "/Album/track.mp3");
    MakeFifo(root + "/Album/fifo.mp3");
    MakeFifo(root + "/Movies/x.dvdid.xml");
    bfs::copy_file(tone, root + "/Movies/clip.mp3");

    // The entries above exist before the server starts, so the first pass over the folder meets
    // them.
    auto server = home.Start("special");
    ASSERT_TRUE(home.WaitUntilServing(*server)) << server->Output();
    const test::RawHttpReply added = home.Get("/zorva/Controller/AddWatchFolder?path=" + root);
    ASSERT_NE(std::string::npos, added.body.find("\"success\"")) << added.body;

    // Polls every 100 ms for up to 30 seconds. It wants exactly one row, so a path imported twice
    // fails as well.
    const auto arrived = [&](const std::string& path) {
        return test::WaitUntil([&] { return Live(home.DatabasePath(), path) == 1; }, std::chrono::seconds(30),
                               std::chrono::milliseconds(100));
    };
    EXPECT_TRUE(arrived("dvd://" + disc)) << server->Output();
    EXPECT_TRUE(arrived(root + "/Album/track.mp3")) << server->Output();
    EXPECT_TRUE(arrived(root + "/Movies/clip.mp3")) << server->Output();
    // Copied in afterwards: the import goes on.
    bfs::copy_file(tone, root + "/later.mp3");
    EXPECT_TRUE(arrived(root + "/later.mp3")) << server->Output();
    // Checked last on purpose: a zero count would also hold before the import had begun, but by
    // now later.mp3 has come through.
    EXPECT_EQ(0, Live(home.DatabasePath(), root + "/Album/fifo.mp3"));

    // Taken before the request, so a reply that needs 2 seconds leaves 3 for the exit.
    const auto asked = std::chrono::steady_clock::now();
    home.Get("/zorva/Controller/StopMediaServer");
    EXPECT_EQ(0, server->Wait(std::chrono::seconds(5))) << server->Output();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
}

}  // namespace
}  // namespace ZORVA
