/*
 * Exercises the path, folder and file helpers of FileSystem.h on tables of path text and on real
 * temporary folders. The path tests compare returned strings; the disk tests build a small tree,
 * call the helper and look at the disk again. Failures of the file operations are expected as a
 * false result plus a logged line, which CapturedLog picks up by standing in as the logger's
 * stream while a test runs. IsFolder asks the system directly, so that check does not rest on the
 * code being tested.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/regex.hpp>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FileSystem.h"
#include "JsonValue.h"
#include "Logger.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using ZORVA::test::ReadFile;
using ZORVA::test::TempAppData;
using ZORVA::test::TempDir;
using ZORVA::test::WriteFile;

namespace {

// Collects what the helpers log while it lives.
class CapturedLog : public LogStream {
public:
    // The exchange installs this object and returns the stream it replaced, which previous_ keeps
    // for the destructor to put back.
    CapturedLog() : previous_(Logger::Instance().stream.exchange(this)) {}
    // Without this the logger would go on writing to a destroyed object. Nested captures must end
    // in the reverse order of their start, or an older stream is put back too early.
    ~CapturedLog() override { Logger::Instance().stream.store(previous_); }
    void Write(const char* text) override {
        std::lock_guard<std::mutex> lock(mutex);
        // Stores a copy of the text, so the caller's buffer need not outlive the call.
        lines_.emplace_back(text);
    }
    // Searches line by line, so a piece split over two Write calls is not found. Lines pile up for
    // the object's whole life; a match may stem from an earlier call in the same test.
    bool Contains(const std::string& piece) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& line : lines_) {
            if (line.find(piece) != std::string::npos) return true;
        }
        return false;
    }

private:
    LogStream* previous_;
    std::vector<std::string> lines_;
};

bool IsFolder(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a link to a folder counts as no folder here.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TEST(FileSystemTest, PerUserFoldersLieUnderAppDataAndAreCreated) {
    // Must come before the table: the getters run while the table is being filled, and the
    // expected paths are built from this folder.
    TempAppData appData;
    const std::string app = appData.Path() + "/ZORVA/ZMediaServer";
    const std::string variant = appData.Path() + "/ZORVA/ZMediaServer_test";
    const struct {
        std::string got;
        std::string expected;
    } cases[] = {
        {GetAppDataDir(), appData.Path() + "/ZORVA"},
        {GetAppDir("ZMediaServer"), app},
        {GetConfDir("ZMediaServer"), app + "/conf"},
        {GetLogsDir("ZMediaServer"), app + "/logs"},
        {GetCacheDir("ZMediaServer"), app + "/cache"},
        {GetDbDir("ZMediaServer"), app + "/db"},
        {GetCacheSubDir("album_art", "ZMediaServer"), app + "/cache/album_art"},
        {GetCacheSubDir("", "ZMediaServer"), app + "/cache"},
        {GetPhotoCacheDir("", "ZMediaServer"), app + "/cache/photo"},
        {GetPhotoCacheDir("thumbs", "ZMediaServer"), app + "/cache/photo/thumbs"},
        {GetLogsDir("ZMediaServer", "test"), variant + "/logs"},
    };
    // By now every getter in the table has run, so the folder check sees what they left on disk.
    // An empty sub-folder name yields the cache folder itself, and the variant "test" is joined to
    // the application name with an underscore.
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.expected);
        EXPECT_TRUE(IsFolder(c.expected)) << c.expected;
    }
}

// Text counts as Windows text when it starts with a drive such as "C:" or with two back-slashes,
// and the base decides for the part: "C:/Users/u" turns the back-slash in "ZORVA\ZMediaServer",
// "/home/u/music" leaves the one in "AC\DC.mp3". Exactly one slash joins the two, so "/srv/" and
// "/media" give "/srv/media". A bare "C:" gets no slash, since "C:dir" and "C:/dir" are different
// places on Windows. Slashes and a colon at the start of the part are dropped: "//:x" under "/srv"
// becomes "/srv/x".
TEST(FileSystemTest, JoinPathTurnsBackslashesOnlyInWindowsText) {
    const struct {
        const char* path;
        const char* part;
        const char* expected;
    } cases[] = {
        {"", "C:\\Users\\u\\AppData\\Roaming", "C:/Users/u/AppData/Roaming"},
        {"C:/Users/u", "ZORVA\\ZMediaServer", "C:/Users/u/ZORVA/ZMediaServer"},
        {"", "\\\\server\\share\\film.avi", "//server/share/film.avi"},
        {"C:", "dir", "C:dir"},
        // On Linux a back-slash is part of a file name and stays.
        {"/home/u/music", "AC\\DC.mp3", "/home/u/music/AC\\DC.mp3"},
        {"", "/srv/a\\b", "/srv/a\\b"},
        {"/music", "\\foo.mp3", "/music/\\foo.mp3"},
        {"/music/", "\\foo.mp3", "/music/\\foo.mp3"},
        {"C:/Users/u", "\\ZORVA", "C:/Users/u/ZORVA"},
        {"/srv/", "/media", "/srv/media"},
        {"/srv", "media", "/srv/media"},
        {"/srv", "//:x", "/srv/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JoinPath(c.path, c.part), c.expected) << c.path << " + " << c.part;
    }
}

TEST(FileSystemTest, ParseDvdPathTakesTheFolderHoldingVideoTs) {
    const struct {
        const char* path;
        const char* title;
        const char* filename;
        const char* extension;
    } cases[] = {
        {"/home/u/Media/Movies/Drama/The Film (2001)/VIDEO_TS/VTS_01_1.VOB", "The Film (2001)",
         "VTS_01_1.VOB", "VOB"},
        {"dvd:///mnt/disc/Am\xC3\xA9lie, Part 1/video_ts/video_ts.ifo", "Am\xC3\xA9lie, Part 1",
         "video_ts.ifo", "ifo"},
        {"D:\\Movies\\Heat\\VIDEO_TS\\VIDEO_TS.IFO", "Heat", "VIDEO_TS.IFO", "IFO"},
    };
    for (const auto& c : cases) {
        JsonObject out;
        ASSERT_TRUE(ParseDvdPath(c.path, out)) << c.path;
        std::string type, title, filename, extension;
        EXPECT_TRUE(out.GetString("type", type));
        EXPECT_EQ(type, "movie");
        EXPECT_TRUE(out.GetString("title", title));
        EXPECT_EQ(title, c.title);
        EXPECT_TRUE(out.GetString("filename", filename));
        EXPECT_EQ(filename, c.filename);
        EXPECT_TRUE(out.GetString("extension", extension));
        EXPECT_EQ(extension, c.extension);
    }

    // Four ways to fail: no text, no VIDEO_TS folder, no named folder above it to give a title,
    // and no file name after it.
    for (const char* path : {"", "/home/u/Movies/film.mkv", "/VIDEO_TS/x.VOB",
                             "/home/u/Film/VIDEO_TS/"}) {
        JsonObject out;
        // A member set beforehand shows that a failed parse does not clear the caller's object.
        out.SetString("kept", "yes");
        EXPECT_FALSE(ParseDvdPath(path, out)) << path;
        std::string kept;
        EXPECT_TRUE(out.GetString("kept", kept)) << path;
    }
}

TEST(FileSystemTest, IsDvdFolderIgnoresCaseAndNeedsAllThreeFiles) {
    TempDir dir;
    const std::string film = dir.Join("Film");
    ASSERT_TRUE(CheckCreateDirectory(film));
    ASSERT_TRUE(CheckCreateDirectory(film + "/video_ts"));
    // The names mix upper and lower case on purpose, since a Linux file system would tell them
    // apart.
    ASSERT_TRUE(WriteFile(film + "/video_ts/Video_Ts.ifo", "x"));
    ASSERT_TRUE(WriteFile(film + "/video_ts/VTS_01_0.IFO", "x"));
    EXPECT_FALSE(IsDvdFolder(film)) << "VTS_01_1.VOB is missing";

    ASSERT_TRUE(CheckCreateDirectory(film + "/video_ts/vts_01_1.vob"));
    EXPECT_FALSE(IsDvdFolder(film)) << "a folder is not the VOB file";
    // The folder has to go before the file can be written under the same name.
    ASSERT_TRUE(Remove(film + "/video_ts/vts_01_1.vob"));

    ASSERT_TRUE(WriteFile(film + "/video_ts/vts_01_1.vob", "x"));
    EXPECT_TRUE(IsDvdFolder(film));
    EXPECT_FALSE(IsDvdFolder(film + "/video_ts/vts_01_1.vob"));
    EXPECT_FALSE(IsDvdFolder(dir.Join("missing")));
}

// Kinds may overlap, as ".ogg" is both audio and video, and ".png" is not taken as an image. The
// extension must belong to the last path component: "/music/album.mp3/cover" has none.
TEST(FileSystemTest, MediaKindByExtension) {
    const struct {
        const char* path;
        bool audio, video, image;
    } cases[] = {
        {"/music/Song.MP3", true, false, false},
        {"/music/Track.FlAc", true, false, false},
        {"/video/clip.ogg", true, true, false},
        {"/video/Movie.MKV", false, true, false},
        {"/video/old.MPEG", false, true, false},
        {"/photos/IMG_001.JPG", false, false, true},
        {"/photos/scan.png", false, false, false},
        {"/music/README", false, false, false},
        {"/music/album.mp3/cover", false, false, false},
        {"/music/AC\\DC.mp3", true, false, false},
        {"C:\\Music\\Song.wma", true, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsAudioFile(c.path), c.audio) << c.path;
        EXPECT_EQ(IsVideoFile(c.path), c.video) << c.path;
        EXPECT_EQ(IsImageFile(c.path), c.image) << c.path;
    }
    // The last dot counts and the case is kept; a dot in a folder name gives no extension.
    EXPECT_EQ(GetFileExtension("/a/b.tar.GZ"), ".GZ");
    EXPECT_EQ(GetFileExtension("/a.d/b"), "");
}

TEST(FileSystemTest, UniqueNamesDifferAcrossThreads) {
    // Prefix, 14 digits, a number and the extension, with nothing before or after, as regex_match
    // needs the whole name to fit.
    const boost::regex form(R"(zv_\d{14}_\d+\.dat)");
    // Sized before the threads start, so the references they hold stay valid. Each thread fills
    // its own list and needs no lock.
    std::vector<std::vector<std::string>> names(4);
    std::vector<std::thread> threads;
    for (auto& list : names) {
        threads.emplace_back([&list] {
            for (int i = 0; i < 250; ++i) list.push_back(MakeUniqueName("zv", ".dat"));
        });
    }
    // The lists may be read only after the join; until then the threads still write to them.
    for (auto& t : threads) t.join();
    std::set<std::string> distinct;
    for (const auto& list : names) {
        for (const auto& name : list) {
            EXPECT_TRUE(boost::regex_match(name, form)) << name;
            distinct.insert(name);
        }
    }
    // 4 threads with 250 names each make 1000; one repeated name would leave the set smaller.
    EXPECT_EQ(distinct.size(), 1000u);
}

TEST(FileSystemTest, RemoveDirectoryFilesMatchesNamesAndNeverFollowsLinks) {
    TempDir dir;
    const std::string root = dir.Join("downloads");
    const std::string outside = dir.Join("outside");
    ASSERT_TRUE(CheckCreateDirectory(root));
    ASSERT_TRUE(CheckCreateDirectory(root + "/sub"));
    ASSERT_TRUE(CheckCreateDirectory(outside));
    ASSERT_TRUE(WriteFile(root + "/.zv_tmp_a.bin", "x"));
    ASSERT_TRUE(WriteFile(root + "/keep.bin", "x"));
    ASSERT_TRUE(WriteFile(root + "/sub/.zv_tmp_b.bin", "x"));
    ASSERT_TRUE(WriteFile(outside + "/.zv_tmp_precious", "x"));
    ASSERT_TRUE(WriteFile(outside + "/target.txt", "x"));
    // A linked folder would lead the walk out of the tree; a matching link to
    // a file must go without its target.
    ASSERT_EQ(symlink(outside.c_str(), (root + "/linked").c_str()), 0);
    // This link's own name matches the prefix, so it is due for removal, while "linked" matches
    // nothing and must survive.
    ASSERT_EQ(symlink((outside + "/target.txt").c_str(), (root + "/.zv_tmp_link").c_str()), 0);

    // The arguments after the folder are a name prefix, a name suffix and whether to go into
    // sub-folders.
    RemoveDirectoryFiles(root, ".zv_tmp_", "", false);
    EXPECT_FALSE(Exists(root + "/.zv_tmp_a.bin"));
    EXPECT_TRUE(Exists(root + "/keep.bin"));
    EXPECT_TRUE(Exists(root + "/sub/.zv_tmp_b.bin")) << "not recursive";
    EXPECT_FALSE(Exists(root + "/.zv_tmp_link"));
    EXPECT_TRUE(Exists(outside + "/target.txt"));

    // Now the walk enters "sub" but must not enter "linked", behind which a file with a matching
    // name waits in "outside".
    RemoveDirectoryFiles(root, ".zv_tmp_", "", true);
    EXPECT_FALSE(Exists(root + "/sub/.zv_tmp_b.bin"));
    EXPECT_TRUE(Exists(outside + "/.zv_tmp_precious"));
    EXPECT_TRUE(IsValidDirectory(root + "/linked"));

    // An empty prefix puts no limit on the names, so the suffix alone selects keep.bin.
    RemoveDirectoryFiles(root, "", ".bin", true);
    EXPECT_FALSE(Exists(root + "/keep.bin"));
    RemoveDirectoryFiles(dir.Join("missing"), ".zv_tmp_", "", true);  // nothing to do
}

TEST(FileSystemTest, SafeOperationsLogAndReturnFalse) {
    TempDir dir;
    CapturedLog log;
    const std::string folder = dir.Join("folder");
    ASSERT_TRUE(CheckCreateDirectory(folder));
    ASSERT_TRUE(CheckCreateDirectory(folder)) << "an existing folder is fine";
    ASSERT_TRUE(WriteFile(folder + "/a.txt", "a"));

    // Removing what does not exist counts as success, as the wanted state is already there.
    EXPECT_TRUE(Remove(dir.Join("nothing-here")));
    EXPECT_FALSE(Remove(folder)) << "not empty";
    EXPECT_TRUE(log.Contains("[ZORVA::Remove] filesystem_error: "));

    // Two failures: a missing parent is not created along the way, and a file already holds the
    // name.
    EXPECT_FALSE(CheckCreateDirectory(dir.Join("no/parent")));
    EXPECT_FALSE(CheckCreateDirectory(folder + "/a.txt"));
    EXPECT_TRUE(log.Contains("[ZORVA::CheckCreateDirectory] filesystem_error: "));

    EXPECT_TRUE(Rename(folder + "/a.txt", folder + "/b.txt"));
    EXPECT_TRUE(IsValidFile(folder + "/b.txt"));
    EXPECT_FALSE(IsValidFile(folder));
    EXPECT_TRUE(IsValidDirectory(folder));
    // A NUL inside a path from outside would cut it short at the system.
    EXPECT_FALSE(IsValidDirectory(folder + std::string("\0/elsewhere", 11)));
    EXPECT_FALSE(IsValidFile(folder + std::string("/b.txt\0.jpg", 11)));
    // The source was renamed above and no longer exists.
    EXPECT_FALSE(Rename(folder + "/a.txt", folder + "/c.txt"));
    EXPECT_TRUE(log.Contains("[ZORVA::Rename] filesystem_error: "));
}

TEST(FileSystemTest, WriteFileAtomicReplacesWholeFilesOnly) {
    TempDir dir;
    CapturedLog log;
    const std::string path = dir.Join("settings.json");
    ASSERT_TRUE(WriteFile(path, "old"));
    // Sets a mode narrower than a usual new file gets, so a replacement that lost the old mode
    // would show below.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);

    EXPECT_TRUE(WriteFileAtomic(path, "{\"new\": true}\n"));
    EXPECT_EQ(ReadFile(path), "{\"new\": true}\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a private file stays private";

    EXPECT_FALSE(WriteFileAtomic(dir.Join("missing/settings.json"), "x"));
    EXPECT_TRUE(log.Contains("[ZORVA::WriteFileAtomic] filesystem_error: "));

    // With -A, ls also lists dot files, so a hidden temporary file would show up.
    EXPECT_EQ(ZORVA::test::RunCommand({"ls", "-A", dir.Path()}).output, "settings.json\n")
        << "no temporary file is left behind";
}

TEST(FileSystemTest, LogFileNameCarriesTheUtcDate) {
    auto utcDate = [] {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&now, &tm);
        char text[16];
        std::strftime(text, sizeof text, "%Y%m%d", &tm);
        return std::string(text);
    };
    // The date is taken on both sides of the call because midnight UTC may pass in between; either
    // one is then accepted.
    const std::string before = utcDate();
    const std::string path = MakeLogFilePath("/var/logs", "ZMediaServer");
    const std::string after = utcDate();
    EXPECT_TRUE(path == "/var/logs/ZMediaServer_" + before + ".log" ||
                path == "/var/logs/ZMediaServer_" + after + ".log")
        << path;
}

TEST(FileSystemTest, LocationTypeOfPathsAndUrls) {
    TempDir dir;
    // What storage holds the temporary folder depends on the machine, so its kind is measured and
    // not written into the table.
    const int tempKind = GetLocationType(dir.Path());
    const struct {
        std::string path;
        int expected;
    } cases[] = {
        {"/", kLocationFixed},
        {"http://example.com/movies/trailer.mp4", kLocationUrl},
        {"https://example.com/", kLocationUrl},
        {"ftp://example.com/pub/file", kLocationUrl},
        {"\\\\server\\share\\film.avi", kLocationNetwork},
        {"dvd:///", kLocationFixed},
        {"/zorva-no-such-folder/sub/file.mp3", kLocationUnknown},
        {"file.mp3", kLocationUnknown},
        {"dvd:", kLocationUnknown},
        {"", kLocationUnknown},
        // A file deleted from a folder still lies on that folder's storage.
        {dir.Join("deleted.mp3"), tempKind},
        {dir.Join("gone/deleted.mp3"), kLocationUnknown},
    };
    for (const auto& c : cases) EXPECT_EQ(GetLocationType(c.path), c.expected) << c.path;
    // Were this kind unknown, the row for the deleted file would prove nothing.
    EXPECT_NE(tempKind, kLocationUnknown);
}
