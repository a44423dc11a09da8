// Import of real music, video and DVD folders into a real library database:
// what each kind of file becomes, removal of folders, revival of deleted
// objects and the album-art folders named by tags.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <boost/filesystem.hpp>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "database/DBInterface.h"
#include "database/MediaRecords.h"
#include "database/SqliteConnection.h"
#include "library/MediaManager.h"
#include "library/PatternManager.h"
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

// A one-second 64x48 test picture, with a tone when `audio` is set.
void MakeVideo(const std::string& path, const std::vector<std::string>& codec, bool audio = false) {
    bfs::create_directories(bfs::path(path).parent_path());
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc=duration=1:size=64x48:rate=5"};
    if (audio) argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=duration=1"});
    argv.insert(argv.end(), codec.begin(), codec.end());
    argv.push_back(path);
    const auto result = test::RunCommand(argv);
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

void MakeOggTone(const std::string& path) {
    bfs::create_directories(bfs::path(path).parent_path());
    const auto result = test::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                          "sine=duration=1", "-c:a", "libvorbis",
                                          "-metadata", "title=Ogg Tone", path});
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

class MediaImportTest : public ::testing::Test {
protected:
    // The pattern manager is process-wide; it loads the shipped files once,
    // offline, into a data folder of its own.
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
        db = manager.GetDBInterface();
        ASSERT_NE(db, nullptr);
    }
    void TearDown() override { manager.Shutdown(); }

    std::string Lib(const std::string& relative) const { return dir.Join("lib/" + relative); }

    MediaObject Object(const std::string& path) {
        MediaObject object;
        const int id = manager.FindObjectByFilePath(path);
        EXPECT_NE(id, -1) << path;
        if (id != -1) {
            EXPECT_TRUE(manager.GetObject(id, object));
        }
        return object;
    }
    MediaObjectDetail Detail(const std::string& path) {
        MediaObjectDetail detail;
        const int id = manager.FindObjectByFilePath(path);
        if (id != -1) {
            EXPECT_TRUE(manager.GetObjectDetail(id, detail)) << path;
        }
        return detail;
    }
    int Count(const std::string& table) {
        soci::session session;
        SqliteConnection::Open(session, "dbname=" + dir.Join("zorva.db") + ";timeout=5");
        int count = 0;
        session << "SELECT COUNT(*) FROM " + table, soci::into(count);
        return count;
    }
    // A stored object without details, for the path-matching cases.
    int Insert(const std::string& path, int classId = 5) {
        MediaObject object;
        object.class_id = classId;
        object.filepath = path;
        object.status = MediaStatusImported;
        EXPECT_TRUE(db->InsertObject(object));
        return object.id;
    }
    std::string ArtRoot() const { return GetCacheSubDir("album_art", "ZMediaServer"); }

    static test::OfflinePatterns* patternData;
    test::TempAppData appData;
    test::TempDir dir;
    MediaManager manager;
    DBInterface* db = nullptr;
};

test::OfflinePatterns* MediaImportTest::patternData = nullptr;

TEST_F(MediaImportTest, FilesBecomeObjectsWithRecognisedDetails) {
    ASSERT_TRUE(manager.AddMediaFolder(Lib("")));
    ASSERT_TRUE(manager.AddMediaFolder(Lib("Music")));
    Copy(Fixture("song.mp3"), Lib("Music/song.mp3"));
    Copy(Fixture("song.m4a"), Lib("Music/song.m4a"));
    Copy(Fixture("untitled.mp3"), Lib("Music/untitled.mp3"));
    MakeOggTone(Lib("Music/tone.ogg"));
    MakeVideo(Lib("Movies/The.Matrix.1999.1080p.BluRay.x264-GROUP.mkv"), {"-c:v", "libx264"});
    MakeVideo(Lib("Series/Breaking.Bad.S02E05.Breakage.720p.HDTV.x264-CTU.mkv"), {"-c:v", "libx264"});
    MakeVideo(Lib("Movies/clip.ogg"), {"-c:v", "libtheora", "-c:a", "libvorbis"}, true);
    Copy(Fixture("cover.jpg"), Lib("Movies/Folder.jpg"));
    ASSERT_TRUE(test::WriteFile(Lib("Movies/The Matrix.dvdid.xml"),
                                "<Disc><Name>The Matrix</Name><ID>0a1b2c3d|4e5f6a7b</ID></Disc>"));
    ASSERT_TRUE(test::WriteFile(Lib("Series/x.dvdid.xml"),
                                "<Disc><ID>YAMMM0000|00000000</ID></Disc>"));

    struct Row {
        const char* file;
        int classId;
        MediaStatus status;
        const char* title;
        const char* album;
        int year;
        const char* series;
        int season;
        int episode;
    };
    const Row rows[] = {
        {"Music/song.mp3", 5, MediaStatusReady, "Morning Song", "Fixtures", 2001, "", 0, 0},
        {"Music/song.m4a", 5, MediaStatusReady, "Morning Song", "Fixtures", 2001, "", 0, 0},
        {"Music/untitled.mp3", 5, MediaStatusImported, "untitled.mp3", "Unknown", 0, "", 0, 0},
        {"Music/tone.ogg", 5, MediaStatusImported, "Ogg Tone", "Unknown", 0, "", 0, 0},
        {"Movies/The.Matrix.1999.1080p.BluRay.x264-GROUP.mkv", 7, MediaStatusImported, "The Matrix",
         "", 1999, "", 0, 0},
        {"Series/Breaking.Bad.S02E05.Breakage.720p.HDTV.x264-CTU.mkv", 7, MediaStatusImported,
         "Breakage", "", 0, "Breaking Bad", 2, 5},
        {"Movies/clip.ogg", 7, MediaStatusImported, "clip", "", 0, "", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string path = Lib(row.file);
        ASSERT_TRUE(manager.AddMediaFile(path));
        const MediaObject object = Object(path);
        const MediaObjectDetail detail = Detail(path);
        EXPECT_EQ(object.class_id, row.classId);
        EXPECT_EQ(object.status, row.status);
        EXPECT_EQ(object.filesize, bfs::file_size(path));
        EXPECT_FALSE(object.modification_time.empty());
        EXPECT_EQ(detail.title, row.title);
        EXPECT_EQ(detail.album, row.album);
        EXPECT_EQ(detail.year, row.year);
        EXPECT_EQ(detail.series, row.series);
        EXPECT_EQ(detail.season, row.season);
        EXPECT_EQ(detail.episode, row.episode);
        EXPECT_FALSE(detail.date_added.empty());
    }
    // Music lies in a known folder; the videos' folders were never imported.
    EXPECT_EQ(Object(Lib("Music/song.mp3")).parent_id, manager.FindObjectByFilePath(Lib("Music")));
    EXPECT_EQ(Object(Lib("Movies/clip.ogg")).parent_id, -1);
    EXPECT_GT(Detail(Lib("Movies/The.Matrix.1999.1080p.BluRay.x264-GROUP.mkv")).duration, 0);
    EXPECT_EQ(Detail(Lib("Movies/clip.ogg")).album_art_url, Lib("Movies/Folder.jpg"));
    EXPECT_EQ(Object(Lib("Movies/clip.ogg")).dvdid, "0a1b2c3d|4e5f6a7b");
    EXPECT_EQ(Object(Lib("Series/Breaking.Bad.S02E05.Breakage.720p.HDTV.x264-CTU.mkv")).dvdid, "");

    // One album, one art folder: both tracks share the extracted cover.
    const std::string art = Detail(Lib("Music/song.mp3")).album_art_url;
    EXPECT_EQ(art, Detail(Lib("Music/song.m4a")).album_art_url);
    EXPECT_EQ(bfs::path(art).parent_path().parent_path().string(), ArtRoot());
    EXPECT_EQ(bfs::path(art).filename().string(), "album_art.jpg");
    const test::PictureInfo small =
        test::IdentifyPicture(bfs::path(art).parent_path().string() + "/album_art_small.jpg");
    EXPECT_TRUE(small.ok);
    EXPECT_EQ(small.width, 200);
    ImageInfo image;
    ASSERT_TRUE(manager.GetImageCache().FindImageBySource(art, image));
    EXPECT_EQ(image.type, "album_art");
    EXPECT_GT(image.id, 0);
    EXPECT_EQ(Count("images"), 1);
    EXPECT_EQ(Count("thumbnails"), 2);

    // Refused: hidden, sample, trailer folder, picture, unknown kind, missing.
    Copy(Fixture("song.mp3"), Lib("Music/.hidden.mp3"));
    Copy(Fixture("song.mp3"), Lib("Music/Sampler.mp3"));
    Copy(Fixture("song.mp3"), Lib("Trailer/song.mp3"));
    Copy(Fixture("cover.jpg"), Lib("Music/cover.jpg"));
    ASSERT_TRUE(test::WriteFile(Lib("Music/notes.txt"), "notes"));
    for (const char* refused : {"Music/.hidden.mp3", "Music/Sampler.mp3", "Trailer/song.mp3",
                                "Music/cover.jpg", "Music/notes.txt", "Music/missing.mp3"}) {
        EXPECT_FALSE(manager.AddMediaFile(Lib(refused))) << refused;
    }
    EXPECT_EQ(Count("objects"), 2 + 7);
    EXPECT_EQ(Count("object_details"), 7);

    // Known files: a video is refused, an unchanged track too; a changed
    // track only gets its size and times refreshed.
    const std::string song = Lib("Music/song.mp3");
    EXPECT_FALSE(manager.AddMediaFile(Lib("Movies/clip.ogg")));
    EXPECT_FALSE(manager.AddMediaFile(song));
    const MediaObject before = Object(song);
    Copy(Fixture("untitled.mp3"), song);
    bfs::last_write_time(song, std::time(nullptr) + 60);
    EXPECT_TRUE(manager.AddMediaFile(song));
    const MediaObject after = Object(song);
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.filesize, bfs::file_size(song));
    EXPECT_GT(after.modification_time, before.modification_time);
    EXPECT_EQ(after.status, MediaStatusReady);
    EXPECT_EQ(Detail(song).title, "Morning Song");
    EXPECT_EQ(Count("objects"), 9);
}

TEST_F(MediaImportTest, DvdFolderBecomesOneDvdObject) {
    const std::string disc = Lib("Movies/Film (2001)");
    const std::string videoTs = disc + "/VIDEO_TS";
    bfs::create_directories(videoTs);
    ASSERT_TRUE(manager.AddMediaFolder(Lib("Movies")));
    // Imported before the disc files arrived: an ordinary folder.
    ASSERT_TRUE(manager.AddMediaFolder(disc));
    EXPECT_EQ(Object(disc).class_id, 16);

    ASSERT_TRUE(test::WriteFile(videoTs + "/VIDEO_TS.IFO", std::string(4096, 'a')));
    ASSERT_TRUE(test::WriteFile(videoTs + "/VTS_01_0.IFO", std::string(8192, 'b')));
    ASSERT_TRUE(test::WriteFile(videoTs + "/VTS_01_1.VOB", std::string(2048, 'c')));
    Copy(Fixture("cover.jpg"), Lib("Movies/Folder.jpg"));
    ASSERT_TRUE(manager.AddMediaFolder(disc));

    const std::string key = "dvd://" + disc;
    const MediaObject dvd = Object(key);
    EXPECT_EQ(dvd.class_id, 7);
    EXPECT_EQ(dvd.status, MediaStatusImported);
    EXPECT_EQ(dvd.parent_id, manager.FindObjectByFilePath(Lib("Movies")));
    EXPECT_TRUE(std::regex_match(dvd.dvdid, std::regex("[0-9a-f]{8}\\|[0-9a-f]{8}"))) << dvd.dvdid;
    EXPECT_EQ(dvd.zhash, dvd.dvdid);
    EXPECT_EQ(Detail(key).title, "Film (2001)");
    EXPECT_EQ(Detail(key).album_art_url, Lib("Movies/Folder.jpg"));

    // Known: true, nothing written.
    const int objects = Count("objects");
    EXPECT_TRUE(manager.AddMediaFolder(disc));
    EXPECT_EQ(Count("objects"), objects);
    EXPECT_EQ(Count("object_details"), 1);
}

TEST_F(MediaImportTest, RemovingAFolderTouchesOnlyThatFolder) {
    const std::string music = Lib("Music");
    const std::vector<std::string> inside = {music, music + "/a.mp3", music + "/sub/b.mp3",
                                             "dvd://" + music + "/Film"};
    const std::vector<std::string> beside = {Lib("Music2"), Lib("Music2/c.mp3"), Lib("MUSIC/d.mp3"),
                                             Lib("Musicx/e.mp3"), "dvd://" + Lib("Music2/Film")};
    std::vector<int> insideIds, besideIds;
    for (const auto& path : inside) insideIds.push_back(Insert(path));
    for (const auto& path : beside) besideIds.push_back(Insert(path));

    // A wildcard in the removed path matches only itself.
    EXPECT_TRUE(manager.RemoveMediaByPath(Lib("Mus_c")));
    EXPECT_TRUE(manager.RemoveMediaByPath(Lib("Music%")));
    std::vector<int> found;
    ASSERT_TRUE(manager.FindObjectsByFilePathStartsWith(Lib("Mus_"), found));
    EXPECT_TRUE(found.empty());

    EXPECT_TRUE(manager.RemoveMediaByPath(music + "/"));
    for (size_t i = 0; i < inside.size(); ++i)
        EXPECT_EQ(Object(inside[i]).status, MediaStatusDeleted) << inside[i];
    for (size_t i = 0; i < beside.size(); ++i)
        EXPECT_EQ(Object(beside[i]).status, MediaStatusImported) << beside[i];

    // A removed file deletes its own object only.
    EXPECT_TRUE(manager.RemoveMediaByPath(Lib("Music2/c.mp3")));
    EXPECT_EQ(Object(Lib("Music2/c.mp3")).status, MediaStatusDeleted);
    EXPECT_EQ(Object(Lib("Music2")).status, MediaStatusImported);
    EXPECT_FALSE(manager.RemoveMediaByPath(Lib("Music2/none.mp3")));
    EXPECT_EQ(Count("objects"), 9);  // rows stay
}

TEST_F(MediaImportTest, AFileThatComesBackRevivesItsObject) {
    const std::string song = Lib("Music/song.mp3");
    const std::string movie = Lib("Movies/Heat (1995)/Heat (1995).mkv");
    Copy(Fixture("song.mp3"), song);
    MakeVideo(movie, {"-c:v", "libx264"});
    ASSERT_TRUE(manager.AddMediaFile(song));
    ASSERT_TRUE(manager.AddMediaFile(movie));
    const int songId = manager.FindObjectByFilePath(song);
    const int movieId = manager.FindObjectByFilePath(movie);

    ASSERT_TRUE(manager.RemoveMediaByPath(song));
    ASSERT_TRUE(manager.RemoveMediaByPath(Lib("Movies")));
    EXPECT_EQ(Object(song).status, MediaStatusDeleted);
    EXPECT_EQ(Object(movie).status, MediaStatusDeleted);

    // Another file at the same path: read again, same rows.
    Copy(Fixture("untitled.mp3"), song);
    ASSERT_TRUE(manager.AddMediaFile(song));
    ASSERT_TRUE(manager.AddMediaFile(movie));
    EXPECT_EQ(manager.FindObjectByFilePath(song), songId);
    EXPECT_EQ(manager.FindObjectByFilePath(movie), movieId);
    EXPECT_EQ(Object(song).status, MediaStatusImported);
    EXPECT_EQ(Object(song).filesize, bfs::file_size(song));
    EXPECT_EQ(Detail(song).album, "Unknown");
    EXPECT_EQ(Detail(song).title, "song.mp3");
    EXPECT_EQ(Object(movie).status, MediaStatusImported);
    EXPECT_EQ(Detail(movie).title, "Heat");
    EXPECT_EQ(Detail(movie).year, 1995);
    EXPECT_EQ(Count("objects"), 2);
    EXPECT_EQ(Count("object_details"), 2);
}

TEST_F(MediaImportTest, AlbumTagsNeverLeaveTheAlbumArtFolder) {
    for (const char* album : {"../../x", "AC/DC", "..", ".", "a\nb\x01", "..\\..\\y", "/etc"}) {
        const std::string name = MediaManager::AlbumArtFolderName("", album);
        SCOPED_TRACE(album);
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_EQ(name.find('\\'), std::string::npos) << name;
        EXPECT_NE(name, ".");
        EXPECT_NE(name, "..");
        for (char c : name) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << name;
    }
    EXPECT_EQ(MediaManager::AlbumArtFolderName("", "   "), "");
    EXPECT_NE(MediaManager::AlbumArtFolderName("Queen", "Greatest Hits"),
              MediaManager::AlbumArtFolderName("ABBA", "Greatest Hits"));

    // Real tracks: a hostile album tag, and two artists sharing an album name.
    bfs::create_directories(Lib(""));
    const auto tone = [&](const char* file, const char* artist, const char* album) {
        test::ToneTags tags;
        tags.title = file;
        tags.artist = artist;
        tags.album = album;
        return test::MakeTone(Lib(file), tags, Fixture("cover.jpg"));
    };
    ASSERT_TRUE(tone("evil.mp3", "Someone", "../../../escaped"));
    ASSERT_TRUE(tone("queen.mp3", "Queen", "Greatest Hits"));
    ASSERT_TRUE(tone("abba.mp3", "ABBA", "Greatest Hits"));
    for (const char* file : {"evil.mp3", "queen.mp3", "abba.mp3"}) ASSERT_TRUE(manager.AddMediaFile(Lib(file)));
    for (const char* file : {"evil.mp3", "queen.mp3", "abba.mp3"}) {
        const std::string art = Detail(Lib(file)).album_art_url;
        EXPECT_EQ(bfs::path(art).parent_path().parent_path().string(), ArtRoot()) << art;
        EXPECT_TRUE(bfs::exists(art)) << art;
    }
    EXPECT_NE(Detail(Lib("queen.mp3")).album_art_url, Detail(Lib("abba.mp3")).album_art_url);
    EXPECT_FALSE(bfs::exists(appData.Join("escaped")));
    EXPECT_FALSE(bfs::exists(bfs::path(ArtRoot()).parent_path() / "escaped"));
}

}  // namespace
}  // namespace ZORVA
