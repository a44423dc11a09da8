// Import of real music, video and DVD folders into a real library database:
// what each kind of file becomes, removal of folders, revival of deleted
// objects and the album-art folders named by tags.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <boost/filesystem.hpp>
#include <algorithm>
#include <ctime>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FileSystem.h"
#include "database/DBInterface.h"
#include "database/MediaRecords.h"
#include "database/SqliteConnection.h"
#include "library/manager/MediaManager.h"
#include "library/readers/PatternManager.h"
#include "support/MediaFixtures.h"
#include "support/OfflinePatterns.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

namespace bfs = boost::filesystem;

// Only builds the path. A wrong name shows up later, when Copy throws from copy_file or a command
// cannot read its input.
std::string Fixture(const std::string& name) {
    return test::SourceDir() + "/tests/fixtures/readers/" + name;
}

// Creates the missing parent folders and replaces a file that is already there, so a test can put
// other content at a path it has imported before. Boost throws on failure, which ends the calling
// test.
void Copy(const std::string& from, const std::string& to) {
    bfs::create_directories(bfs::path(to).parent_path());
    bfs::copy_file(from, to, bfs::copy_option::overwrite_if_exists);
}

// A one-second 64x48 test picture, with a tone when `audio` is set.
void MakeVideo(const std::string& path, const std::vector<std::string>& codec, bool audio = false) {
    // The ASSERT at the end returns from this helper only. The calling test goes on after a failed
    // ffmpeg run, already marked as failed.
    bfs::create_directories(bfs::path(path).parent_path());
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc=duration=1:size=64x48:rate=5"};
    // ffmpeg applies options to the next file named on its command line, so the second input has
    // to stand before the codec options, which belong to the output path added last.
    if (audio) argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=duration=1"});
    argv.insert(argv.end(), codec.begin(), codec.end());
    argv.push_back(path);
    const auto result = test::RunCommand(argv);
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

// Writes a title tag but no album or year. The import is therefore expected to keep "Ogg Tone" and
// fall back to "Unknown" as the album.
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

    // GoogleTest builds a new fixture object for each test, so each test starts with an empty
    // database in a temporary folder of its own. Only the patterns are shared by the suite.
    void SetUp() override {
        manager.PauseBackgroundTasks();  // no checker or updater passes here
        ASSERT_TRUE(manager.Initialize(dir.Join("zorva.db")));
        db = manager.GetDBInterface();
        ASSERT_NE(db, nullptr);
    }
    // Runs before the members are destroyed, so the manager is shut down while its database folder
    // still exists.
    void TearDown() override { manager.Shutdown(); }

    std::string Lib(const std::string& relative) const { return dir.Join("lib/" + relative); }

    // A path without an object is reported as a failure but does not stop the test; the caller
    // gets a default object back. Objects with the deleted status are found too, which the removal
    // tests rely on.
    MediaObject Object(const std::string& path) {
        MediaObject object;
        const int id = manager.FindObjectByFilePath(path);
        EXPECT_NE(id, -1) << path;
        if (id != -1) {
            EXPECT_TRUE(manager.GetObject(id, object));
        }
        return object;
    }
    // Unlike Object, this gives back an empty detail without a failure when the path has no
    // object.
    MediaObjectDetail Detail(const std::string& path) {
        MediaObjectDetail detail;
        const int id = manager.FindObjectByFilePath(path);
        if (id != -1) {
            EXPECT_TRUE(manager.GetObjectDetail(id, detail)) << path;
        }
        return detail;
    }
    // Counts through a second connection to the same file, so it sees what was really written and
    // not what the manager may hold in memory. The timeout lets it wait for a lock held by the
    // manager.
    int Count(const std::string& table) {
        soci::session session;
        SqliteConnection::Open(session, "dbname=" + dir.Join("zorva.db") + ";timeout=5");
        int count = 0;
        // SQL cannot bind a table name as a parameter, so it is joined into the text. Callers pass
        // literals only.
        session << "SELECT COUNT(*) FROM " + table, soci::into(count);
        return count;
    }
    // A stored object without details, for the path-matching cases.
    int Insert(const std::string& path, int classId = 5) {
        MediaObject object;
        // Class 5 is what the import gives music tracks, 7 is for videos and DVDs, 16 for plain
        // folders.
        object.class_id = classId;
        object.filepath = path;
        object.status = MediaStatusImported;
        EXPECT_TRUE(db->InsertObject(object));
        return object.id;
    }
    std::string ArtRoot() const { return GetCacheSubDir("album_art", "ZMediaServer"); }

    static test::OfflinePatterns* patternData;
    // Members are built in this order and destroyed in reverse. The data folder and the database
    // folder thus exist before the manager and outlive it.
    test::TempAppData appData;
    test::TempDir dir;
    MediaManager manager;
    DBInterface* db = nullptr;
};

test::OfflinePatterns* MediaImportTest::patternData = nullptr;

TEST_F(MediaImportTest, FilesBecomeObjectsWithRecognisedDetails) {
    // Only the library root and Music are imported as folders. Movies and Series are left out on
    // purpose, so that their files show what happens when the parent is unknown. These two folders
    // are the 2 in the object count further down.
    ASSERT_TRUE(manager.AddMediaFolder(Lib("")));
    ASSERT_TRUE(manager.AddMediaFolder(Lib("Music")));
    Copy(Fixture("song.mp3"), Lib("Music/song.mp3"));
    Copy(Fixture("song.m4a"), Lib("Music/song.m4a"));
    Copy(Fixture("untitled.mp3"), Lib("Music/untitled.mp3"));
    MakeOggTone(Lib("Music/tone.ogg"));
    MakeVideo(Lib("Movies/The.Matrix.1999.1080p.BluRay.x264-GROUP.mkv"), {"-c:v", "libx264"});
    MakeVideo(Lib("Series/Breaking.Bad.S02E05.Breakage.720p.HDTV.x264-CTU.mkv"), {"-c:v", "libx264"});
    // Same extension as tone.ogg but with a picture stream. The pair shows that the content
    // decides the class and not the extension: 7 for this one, 5 for the tone.
    MakeVideo(Lib("Movies/clip.ogg"), {"-c:v", "libtheora", "-c:a", "libvorbis"}, true);
    Copy(Fixture("cover.jpg"), Lib("Movies/Folder.jpg"));
    ASSERT_TRUE(test::WriteFile(Lib("Movies/The Matrix.dvdid.xml"),
                                "<Disc><Name>The Matrix</Name><ID>0a1b2c3d|4e5f6a7b</ID></Disc>"));
    // This id is not eight hex digits, a bar and eight hex digits, as the one in Movies is. The
    // episode beside it must end up with an empty dvdid.
    ASSERT_TRUE(test::WriteFile(Lib("Series/x.dvdid.xml"),
                                "<Disc><ID>YAMMM0000|00000000</ID></Disc>"));

    // What one imported file must look like in the database. An empty string or a zero means that
    // the field has to stay unset, so those are checked as well.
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
    // The two fully tagged tracks become Ready at once, the others stay Imported. An untagged
    // track takes its file name with the extension as title ("untitled.mp3"), while a video's
    // title loses it ("clip"). Only music gets the album "Unknown"; for videos it stays empty.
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
        // Each file is added and checked before the next one, so a failure stops at the file named
        // by the trace.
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
    // A video without a cover of its own takes the picture lying in its folder. The path is stored
    // as it is, not as a copy below the album-art folder.
    EXPECT_EQ(Detail(Lib("Movies/clip.ogg")).album_art_url, Lib("Movies/Folder.jpg"));
    EXPECT_EQ(Object(Lib("Movies/clip.ogg")).dvdid, "0a1b2c3d|4e5f6a7b");
    EXPECT_EQ(Object(Lib("Series/Breaking.Bad.S02E05.Breakage.720p.HDTV.x264-CTU.mkv")).dvdid, "");

    // One album, one art folder: both tracks share the extracted cover.
    const std::string art = Detail(Lib("Music/song.mp3")).album_art_url;
    EXPECT_EQ(art, Detail(Lib("Music/song.m4a")).album_art_url);
    // The cover is stored as art root, album folder, album_art.jpg. Two steps up from the file
    // must therefore lead to the root.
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
    // Two tracks with the same cover give one image row, not two. The folder picture used by
    // clip.ogg adds none.
    EXPECT_EQ(Count("images"), 1);
    EXPECT_EQ(Count("thumbnails"), 2);

    // Refused: hidden, sample, trailer folder, picture, unknown kind, missing.
    Copy(Fixture("song.mp3"), Lib("Music/.hidden.mp3"));
    Copy(Fixture("song.mp3"), Lib("Music/song-sample.mp3"));
    // The same bytes were accepted as Music/song.mp3, so only the folder name can be the reason
    // for the refusal.
    Copy(Fixture("song.mp3"), Lib("Trailer/song.mp3"));
    Copy(Fixture("cover.jpg"), Lib("Music/cover.jpg"));
    ASSERT_TRUE(test::WriteFile(Lib("Music/notes.txt"), "notes"));
    for (const char* refused : {"Music/.hidden.mp3", "Music/song-sample.mp3", "Trailer/song.mp3",
                                "Music/cover.jpg", "Music/notes.txt", "Music/missing.mp3"}) {
        EXPECT_FALSE(manager.AddMediaFile(Lib(refused))) << refused;
    }
    // Two folders and seven files. The refused files left no row behind, and folders have no
    // details, hence 7 in the second count.
    EXPECT_EQ(Count("objects"), 2 + 7);
    EXPECT_EQ(Count("object_details"), 7);

    // Known files: an unchanged video or track is refused; a changed track
    // is read again into the same rows.
    const std::string song = Lib("Music/song.mp3");
    EXPECT_FALSE(manager.AddMediaFile(Lib("Movies/clip.ogg")));
    EXPECT_FALSE(manager.AddMediaFile(song));
    // Taken before the file changes, to show that the second import updates this row and does not
    // add another.
    const MediaObject before = Object(song);
    Copy(Fixture("untitled.mp3"), song);
    // The copy may fall into the same second as the first import. Moving the time a minute ahead
    // makes the change visible whatever the clock's resolution.
    bfs::last_write_time(song, std::time(nullptr) + 60);
    EXPECT_TRUE(manager.AddMediaFile(song));
    const MediaObject after = Object(song);
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.filesize, bfs::file_size(song));
    EXPECT_GT(after.modification_time, before.modification_time);
    // The track was Ready with the title "Morning Song". Falling back to Imported and "song.mp3"
    // shows that nothing from the old tags lingers once the new file has none.
    EXPECT_EQ(after.status, MediaStatusImported);
    EXPECT_EQ(Detail(song).title, "song.mp3");
    EXPECT_EQ(Detail(song).album, "Unknown");
    EXPECT_EQ(Count("objects"), 9);
}

TEST_F(MediaImportTest, DvdFolderBecomesOneDvdObject) {
    const std::string disc = Lib("Movies/Film (2001)");
    const std::string videoTs = disc + "/VIDEO_TS";
    // Only the empty VIDEO_TS folder exists at first. Without disc files in it the folder must
    // still be taken for an ordinary one.
    bfs::create_directories(videoTs);
    ASSERT_TRUE(manager.AddMediaFolder(Lib("Movies")));
    // Imported before the disc files arrived: an ordinary folder.
    ASSERT_TRUE(manager.AddMediaFolder(disc));
    EXPECT_EQ(Object(disc).class_id, 16);

    // The files hold filler bytes and no real DVD structures. The import must recognise the disc
    // and form an id from them all the same.
    ASSERT_TRUE(test::WriteFile(videoTs + "/VIDEO_TS.IFO", std::string(4096, 'a')));
    ASSERT_TRUE(test::WriteFile(videoTs + "/VTS_01_0.IFO", std::string(8192, 'b')));
    ASSERT_TRUE(test::WriteFile(videoTs + "/VTS_01_1.VOB", std::string(2048, 'c')));
    Copy(Fixture("cover.jpg"), Lib("Movies/Folder.jpg"));
    ASSERT_TRUE(manager.AddMediaFolder(disc));

    const std::string key = "dvd://" + disc;
    const MediaObject dvd = Object(key);
    EXPECT_EQ(dvd.class_id, 7);
    EXPECT_EQ(dvd.status, MediaStatusImported);
    // The parent is the Movies folder, not the earlier object of the disc folder itself.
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
    // Neighbours that a careless prefix match would catch: "Music2" and "Musicx" begin with the
    // removed name, and "MUSIC" differs only in case, which LIKE ignores for ASCII letters by
    // default.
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

    // Stored paths have no slash at the end. The one given here must not keep the folder's own
    // object from being found.
    EXPECT_TRUE(manager.RemoveMediaByPath(music + "/"));
    for (size_t i = 0; i < inside.size(); ++i)
        EXPECT_EQ(Object(inside[i]).status, MediaStatusDeleted) << inside[i];
    for (size_t i = 0; i < beside.size(); ++i)
        EXPECT_EQ(Object(beside[i]).status, MediaStatusImported) << beside[i];

    // A removed file deletes its own object only.
    EXPECT_TRUE(manager.RemoveMediaByPath(Lib("Music2/c.mp3")));
    EXPECT_EQ(Object(Lib("Music2/c.mp3")).status, MediaStatusDeleted);
    EXPECT_EQ(Object(Lib("Music2")).status, MediaStatusImported);
    // A file path without an object gives false, unlike the folder-like paths above that matched
    // nothing.
    EXPECT_FALSE(manager.RemoveMediaByPath(Lib("Music2/none.mp3")));
    // Four objects inside and five beside. Removal only changes the status.
    EXPECT_EQ(Count("objects"), 9);  // rows stay
}

TEST_F(MediaImportTest, AFileThatComesBackRevivesItsObject) {
    const std::string song = Lib("Music/song.mp3");
    const std::string movie = Lib("Movies/Heat (1995)/Heat (1995).mkv");
    Copy(Fixture("song.mp3"), song);
    MakeVideo(movie, {"-c:v", "libx264"});
    ASSERT_TRUE(manager.AddMediaFile(song));
    ASSERT_TRUE(manager.AddMediaFile(movie));
    // The ids are kept because the test is about identity: the same rows must come back, not new
    // ones with equal content.
    const int songId = manager.FindObjectByFilePath(song);
    const int movieId = manager.FindObjectByFilePath(movie);

    ASSERT_TRUE(manager.RemoveMediaByPath(song));
    // Movies was never imported as a folder and has no object of its own. The film two levels
    // below it must be deleted nonetheless.
    ASSERT_TRUE(manager.RemoveMediaByPath(Lib("Movies")));
    EXPECT_EQ(Object(song).status, MediaStatusDeleted);
    EXPECT_EQ(Object(movie).status, MediaStatusDeleted);

    // Another file at the same path: read again, same rows.
    Copy(Fixture("untitled.mp3"), song);
    // No file time is moved ahead here, and the movie is not touched at all. A file whose object
    // was deleted this way is read again even when unchanged, where a live object would be
    // refused.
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

// Extras are told by the last word of their name or by their folder; a word
// inside a title is no reason to leave a file out.
TEST_F(MediaImportTest, SamplesAndTrailersAreToldByTheirLastWordOrFolder) {
    const std::string clip = Lib("clip.mkv");
    MakeVideo(clip, {"-c:v", "libx264"});
    // The accepted names hold the words where they do not count: at the start or in the middle of
    // a title, inside the longer word "Sampler", or in a folder called "Trailer Park". The refused
    // ones end with the word after a dash, dot, blank, bracket or underscore, or lie in a folder
    // named just so, in singular or plural and in any case.
    const struct {
        const char* file;
        bool imported;
    } cases[] = {
        {"Series/Trailer.Park.Boys.S01E01.mkv", true},
        {"Series/Show - S02E03 - Sample Size.mkv", true},
        {"Movies/Sampler (2004).mkv", true},
        {"Trailer Park/movie.mkv", true},
        {"Movies/movie-sample.mkv", false},
        {"Movies/x.2004.sample.mkv", false},
        {"Movies/Title (2010)-trailer.mkv", false},
        {"Movies/Title Teaser Trailer.mkv", false},
        {"Movies/Title [Teaser].mkv", false},
        {"Movies/Title_sample.mkv", false},
        {"Sample/x.mkv", false},
        {"Movies/samples/x.mkv", false},
        {"Movies/TRAILERS/x.mkv", false},
        {"Movies/Trailer/x.mkv", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Every case is a copy of one video, so nothing but the path can make the difference.
        Copy(clip, Lib(c.file));
        EXPECT_EQ(manager.AddMediaFile(Lib(c.file)), c.imported);
        // A refused file must not leave an object behind either.
        EXPECT_EQ(manager.FindObjectByFilePath(Lib(c.file)) != -1, c.imported);
    }
}

// A TV name with a series and an episode but no season lands in the Series
// folder (season 1); a special named as season 0 keeps it.
TEST_F(MediaImportTest, EpisodesWithoutASeasonJoinTheirSeries) {
    const std::string clip = Lib("clip.mkv");
    MakeVideo(clip, {"-c:v", "libx264"});
    // "Show - 1072" gives an episode number only. It must become season 1, episode 1072, and not
    // be split into season 10, episode 72. Season 0 is a real value here and must not be mistaken
    // for a missing season.
    const struct {
        const char* file;
        const char* series;
        int season;
        int episode;
    } cases[] = {
        {"Anime/[Group] Show - 1072.mkv", "Show", 1, 1072},
        {"Series/Breaking.Bad.S02E05.mkv", "Breaking Bad", 2, 5},
        {"Series/Breaking.Bad.S00E01.mkv", "Breaking Bad", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Copy(clip, Lib(c.file));
        ASSERT_TRUE(manager.AddMediaFile(Lib(c.file)));
        const MediaObjectDetail detail = Detail(Lib(c.file));
        EXPECT_EQ(detail.series, c.series);
        EXPECT_EQ(detail.season, c.season);
        EXPECT_EQ(detail.episode, c.episode);
    }
    // Adding files one by one does not bring the browsable tree up to date in this test, so it has
    // to be done before the containers are read.
    ASSERT_TRUE(manager.UpdateVirtualContainers(""));
    VirtualObject show;
    ASSERT_TRUE(manager.GetVirtualObjectWithContainerIdAndTitle(14, "Show", show));
    std::vector<VirtualObject> episodes;
    ASSERT_TRUE(manager.GetChildObjects(show.id, episodes));
    // Stops the test when the list is empty, since the first element is read below.
    ASSERT_EQ(episodes.size(), 1u);
    EXPECT_EQ(episodes[0].object_id, manager.FindObjectByFilePath(Lib("Anime/[Group] Show - 1072.mkv")));
    // Not a movie either.
    std::vector<VirtualObject> movies;
    ASSERT_TRUE(manager.GetChildObjects(2305, movies));
    for (const VirtualObject& movie : movies) EXPECT_NE(movie.object_id, episodes[0].object_id);
}

TEST_F(MediaImportTest, TheFolderPictureIsFoundInAnyCase) {
    for (const char* picture : {"A/folder.jpg", "B/FOLDER.JPG", "C/Folder.jpg"}) {
        SCOPED_TRACE(picture);
        // Each spelling has a folder of its own, so one picture cannot answer for another. On a
        // case-insensitive file system they would otherwise be the same file.
        const std::string folder = bfs::path(Lib(picture)).parent_path().string();
        Copy(Fixture("untitled.mp3"), folder + "/untitled.mp3");
        Copy(Fixture("cover.jpg"), Lib(picture));
        ASSERT_TRUE(manager.AddMediaFile(folder + "/untitled.mp3"));
        // The stored path must carry the spelling found on disk, not the one that was searched
        // for.
        EXPECT_EQ(Detail(folder + "/untitled.mp3").album_art_url, Lib(picture));
    }
}

// A file that goes and comes back, or is rewritten in place, keeps what the
// user set and what the metadata service told; only what the file itself
// gives is read again.
TEST_F(MediaImportTest, ARevivedOrChangedFileKeepsTheUsersFieldsAndMetadata) {
    const std::string movie = Lib("Movies/Heat (1995).mkv");
    MakeVideo(movie, {"-c:v", "libx264"});
    ASSERT_TRUE(manager.AddMediaFile(movie));
    const int id = manager.FindObjectByFilePath(movie);
    JsonObject node = JsonObject::FromValue(JsonValue::Parse(
        R"json({"id": "5000", "type": "movie", "parent_id": 0, "meta_no": "0", "title": "Heat (Online)",
            "release_date": "1995-12-15"})json"));
    // The metadata must be stored before it can be made the active one for the object, which the
    // next call does by its id, 5000.
    ASSERT_TRUE(manager.AddMetaData(node));
    ASSERT_TRUE(manager.SetActiveMeta(id, 5000));
    JsonObject changes = JsonObject::FromValue(JsonValue::Parse(
        R"({"rating": 4.5, "play_date": "2026-01-02T03:04:05Z", "poster": 2, "backdrop": 1})"));
    ASSERT_TRUE(manager.UpdateMediaProperties(id, changes));
    // Taken after the user's changes and the metadata are in, so it is the state that both the
    // revival and the rewrite have to preserve.
    const MediaObjectDetail before = Detail(movie);
    ASSERT_EQ(before.title, "Heat (Online)");
    // A video fresh from import is only Imported. It is the metadata that makes this one Ready,
    // and a later import must not set it back.
    ASSERT_EQ(Object(movie).status, MediaStatusReady);

    // Run once after each way a file can be read again. The file size is compared with the file on
    // disk, because that one has to follow the file while the other fields stay.
    auto expectKept = [&](const char* when) {
        SCOPED_TRACE(when);
        const MediaObjectDetail detail = Detail(movie);
        EXPECT_EQ(manager.FindObjectByFilePath(movie), id);
        EXPECT_EQ(Object(movie).status, MediaStatusReady);
        EXPECT_EQ(detail.id, before.id);
        EXPECT_EQ(detail.title, "Heat (Online)");
        EXPECT_DOUBLE_EQ(detail.rating, 4.5);
        EXPECT_EQ(detail.play_date, "2026-01-02T03:04:05Z");
        EXPECT_EQ(detail.poster, 2);
        EXPECT_EQ(detail.backdrop, 1);
        EXPECT_EQ(detail.date_added, before.date_added);
        EXPECT_EQ(Object(movie).filesize, bfs::file_size(movie));
        EXPECT_EQ(Count("object_details"), 1);
    };
    // Gone and back.
    const std::string kept = Lib("kept.mkv");
    // Moving the file away and back keeps its content and its time, so only the removal in between
    // can be the cause of the new import.
    bfs::rename(movie, kept);
    ASSERT_TRUE(manager.RemoveMediaByPath(movie));
    ASSERT_EQ(Object(movie).status, MediaStatusDeleted);
    bfs::rename(kept, movie);
    ASSERT_TRUE(manager.AddMediaFile(movie));
    expectKept("revived");

    // Rewritten in place with other content.
    MakeVideo(movie, {"-c:v", "libx264", "-t", "2"});
    bfs::last_write_time(movie, std::time(nullptr) + 60);
    // Makes sure that the change is noticed at all. Otherwise the import would be refused and the
    // kept fields would prove nothing.
    ASSERT_FALSE(manager.IsMediaFileCurrent(movie));
    ASSERT_TRUE(manager.AddMediaFile(movie));
    expectKept("changed in place");
    EXPECT_TRUE(manager.IsMediaFileCurrent(movie));
}

// The user's deletion stands while the file stays as it is; a file the
// importer lost and found again comes back.
TEST_F(MediaImportTest, AnObjectTheUserDeletedStaysDeletedUntilItsFileChanges) {
    const std::string mine = Lib("Music/mine.mp3");
    const std::string lost = Lib("Music/lost.mp3");
    Copy(Fixture("song.mp3"), mine);
    Copy(Fixture("song.mp3"), lost);
    ASSERT_TRUE(manager.AddMediaFile(mine));
    ASSERT_TRUE(manager.AddMediaFile(lost));
    // The two calls leave the same deleted status, but only the first records that the user wanted
    // it. The rest of the test hangs on that difference.
    ASSERT_TRUE(manager.DeleteObjectByUser(manager.FindObjectByFilePath(mine)));
    ASSERT_TRUE(manager.DeleteObject(manager.FindObjectByFilePath(lost)));
    EXPECT_TRUE(manager.IsDeletedByUser(manager.FindObjectByFilePath(mine)));
    EXPECT_FALSE(manager.IsDeletedByUser(manager.FindObjectByFilePath(lost)));

    // Current means that there is nothing to import. An object deleted by the user counts as such
    // while its file is unchanged, a lost one does not.
    EXPECT_TRUE(manager.IsMediaFileCurrent(mine));
    EXPECT_FALSE(manager.IsMediaFileCurrent(lost));
    EXPECT_FALSE(manager.AddMediaFile(mine));
    EXPECT_TRUE(manager.AddMediaFile(lost));
    EXPECT_EQ(Object(mine).status, MediaStatusDeleted);
    EXPECT_EQ(Object(lost).status, MediaStatusReady);

    // A new file at the path is the user's new wish.
    Copy(Fixture("untitled.mp3"), mine);
    bfs::last_write_time(mine, std::time(nullptr) + 60);
    EXPECT_TRUE(manager.AddMediaFile(mine));
    EXPECT_EQ(Object(mine).status, MediaStatusImported);
    EXPECT_FALSE(manager.IsDeletedByUser(manager.FindObjectByFilePath(mine)));
    // The revival also clears the record of the user's deletion. If it stayed, the object would
    // still pass for one the user had deleted.
    EXPECT_EQ(Count("user_deletions"), 0);
}

// Two threads adding the same new disc folder at once store one object.
TEST_F(MediaImportTest, ConcurrentAddsOfOneDiscFolderStoreItOnce) {
    // A race shows only now and then, so it is tried fifty times, each time with a folder that is
    // not yet in the database.
    for (int round = 0; round < 50; ++round) {
        const std::string disc = Lib("Discs/Film " + std::to_string(round));
        const std::string videoTs = disc + "/VIDEO_TS";
        bfs::create_directories(videoTs);
        ASSERT_TRUE(test::WriteFile(videoTs + "/VIDEO_TS.IFO", std::string(4096, 'a')));
        ASSERT_TRUE(test::WriteFile(videoTs + "/VTS_01_0.IFO", std::string(8192, 'b')));
        ASSERT_TRUE(test::WriteFile(videoTs + "/VTS_01_1.VOB", std::string(2048, 'c')));
        // The thread uses the loop's local path by reference, so it must be joined within the same
        // round. The return values are left aside; only the number of stored rows counts.
        std::thread other([&] { manager.AddMediaFolder(disc); });
        manager.AddMediaFolder(disc);
        other.join();
        soci::session session;
        SqliteConnection::Open(session, "dbname=" + dir.Join("zorva.db") + ";timeout=5");
        int rows = 0;
        // SOCI binds by reference, so the key needs a named variable that lives until the
        // statement has run.
        const std::string key = "dvd://" + disc;
        session << "SELECT COUNT(*) FROM objects WHERE filepath = :p", soci::use(key), soci::into(rows);
        ASSERT_EQ(rows, 1) << "round " << round;
    }
}

// Every row of a table as text, the columns that hold the time of the write
// left out, in id order.
std::vector<std::string> TableRows(soci::session& session, const std::string& table) {
    std::vector<std::string> columns;
    // The columns are read from the database itself, so a column added to the schema later is
    // compared without a change here.
    soci::rowset<std::string> names = (session.prepare << "SELECT name FROM pragma_table_info('" + table + "')");
    for (const std::string& name : names) {
        if (name != "update_time" && name != "date_added") columns.push_back(name);
    }
    std::string select;
    for (const std::string& column : columns) {
        // For the columns id and title this builds 'id=' || quote(id) || ' ' || 'title=' ||
        // quote(title). Without quote() a single NULL would turn the whole joined row into NULL;
        // with it the value appears as the word NULL.
        select += (select.empty() ? "" : " || ' ' || ") + std::string("'") + column + "=' || quote(" + column + ")";
    }
    std::vector<std::string> out;
    soci::rowset<std::string> rows = (session.prepare << "SELECT " + select + " FROM " + table + " ORDER BY rowid");
    for (const std::string& row : rows) out.push_back(row);
    return out;
}

// The browsable tree as paths of titles down to each entry with its object,
// whatever ids its containers got.
std::vector<std::string> TreeEntries(soci::session& session) {
    // All rows are read before any path is built, because a child may come before its parent in
    // the result.
    std::map<int, std::pair<int, std::string>> nodes;  // id -> parent, title
    std::vector<std::pair<int, int>> entries;          // id, object
    // The title stands last because it may contain blanks: the three numbers are read first and
    // the rest of the line is the title. That keeps the separating blank in front, on both sides
    // of a comparison alike. IFNULL keeps a missing object or title from making the whole line
    // NULL.
    soci::rowset<std::string> rows =
        (session.prepare << "SELECT id || ' ' || parent_id || ' ' || IFNULL(object_id, -1) || ' ' || "
                            "IFNULL(title, '') FROM virtual_objects");
    for (const std::string& row : rows) {
        std::istringstream fields(row);
        int id = 0, parent = 0, object = 0;
        std::string title;
        fields >> id >> parent >> object;
        std::getline(fields, title);
        nodes[id] = {parent, title};
        entries.emplace_back(id, object);
    }
    std::vector<std::string> out;
    for (const auto& entry : entries) {
        std::string path;
        // Climbs from the entry to the top and puts each title in front. An entry "Song" for
        // object 12 in "Album", whose parent is no row, gives " Album/ Song/ -> 12". The count
        // check ends the climb without adding an empty node to the map, and the limit of 64 ends
        // it if parents ever form a ring.
        for (int id = entry.first, hops = 0; nodes.count(id) != 0 && hops < 64; id = nodes[id].first, ++hops) {
            path = nodes[id].second + "/" + path;
        }
        out.push_back(path + " -> " + std::to_string(entry.second));
    }
    // Containers may get other ids in another import, so the order of the rows says nothing.
    // Sorting makes two trees comparable.
    std::sort(out.begin(), out.end());
    return out;
}

// What one import left behind: its rows and the album-art files it made.
struct ImportResult {
    std::map<std::string, std::vector<std::string>> tables;
    std::vector<std::string> tree;
    std::map<std::string, std::string> artFiles;  // path below the art folder -> bytes
    int stored = 0;
};

TEST_F(MediaImportTest, ABatchedImportStoresWhatSingleImportsStore) {
    // A small real library: two tagged albums with covers, an album whose
    // tracks share a folder picture, untagged and digit-titled tracks, an
    // MP4 and an Ogg tone, scene- and library-named videos, a refused
    // sample, and a stored track whose file has changed since.
    for (int album = 1; album <= 2; ++album) {
        for (int track = 1; track <= 3; ++track) {
            test::ToneTags tags;
            // The third track of each album is titled "07" though its number is 3, so title and
            // track number can be told apart in the result.
            tags.title = track == 3 ? "07" : "Song " + std::to_string(track);
            tags.artist = "Band " + std::to_string(album);
            tags.album = "Album " + std::to_string(album);
            tags.genre = album == 1 ? "Rock" : "Jazz";
            tags.track = track;
            const std::string file =
                Lib("Music/Band " + std::to_string(album) + "/0" + std::to_string(track) + " Song.mp3");
            bfs::create_directories(bfs::path(file).parent_path());
            ASSERT_TRUE(test::MakeTone(file, tags, Fixture("cover.jpg"), 0.2));
        }
    }
    Copy(Fixture("untitled.mp3"), Lib("Music/Loose/untitled.mp3"));
    Copy(Fixture("untitled.mp3"), Lib("Music/Loose/second.mp3"));
    Copy(Fixture("cover.jpg"), Lib("Music/Loose/Folder.jpg"));
    Copy(Fixture("song.m4a"), Lib("Music/Other/song.m4a"));
    Copy(Fixture("song.mp3"), Lib("Music/Other/song-sample.mp3"));
    MakeOggTone(Lib("Music/Other/tone.ogg"));
    MakeVideo(Lib("Downloads/Some.Movie.2011.720p.BluRay.x264-GRP.mkv"), {"-c:v", "libx264"});
    MakeVideo(Lib("TV/Show/Season 2/Show - S02E05 - Title.mp4"), {"-c:v", "libx264"});
    MakeVideo(Lib("Movies/Other Film (1999)/Other Film (1999).avi"), {"-c:v", "mpeg4"});
    Copy(Fixture("cover.jpg"), Lib("Movies/Other Film (1999)/Folder.jpg"));
    const std::string changed = Lib("Music/Other/changed.mp3");
    Copy(Fixture("untitled.mp3"), changed);

    // Listed once, before any import, so both runs get the same paths. Sorting puts a folder
    // before what lies in it, which lets its parent be stored first, and gives both runs the same
    // order.
    std::vector<std::string> folders, files;
    for (bfs::recursive_directory_iterator it(Lib("")), end; it != end; ++it) {
        (bfs::is_directory(it->path()) ? folders : files).push_back(it->path().string());
    }
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());

    // Runs one complete import with a manager, database and data folder of its own and reads back
    // what it left. The library files are shared by both runs.
    const auto import = [&](bool batched, ImportResult& result) {
        test::TempAppData ownAppData;
        test::TempDir ownDir;
        MediaManager one;
        one.PauseBackgroundTasks();
        ASSERT_TRUE(one.Initialize(ownDir.Join("zorva.db")));
        for (const std::string& folder : folders) one.AddMediaFolder(folder);
        // Stored once before, then changed: read again.
        ASSERT_TRUE(test::WriteFile(changed, test::ReadFile(Fixture("untitled.mp3"))));
        // Fixed times, an hour apart, in place of the present time: the modification time is among
        // the compared columns and must be the same in both runs. The old content is written back
        // first because the previous run left the new one there.
        bfs::last_write_time(changed, 1700000000);
        ASSERT_EQ(one.ImportMediaFile(changed), MediaManager::ImportOutcome::Stored);
        ASSERT_TRUE(test::WriteFile(changed, test::ReadFile(Fixture("song.mp3"))));
        bfs::last_write_time(changed, 1700003600);

        if (batched) {
            // Batches of three, read by three threads: new and known files
            // share batches, and tracks of one album are read at once.
            one.SetImportBatching(3, 3);
            std::vector<MediaManager::ImportOutcome> outcomes;
            one.ImportMediaFiles(files, outcomes, nullptr, nullptr);
            // One outcome for each file given, refused ones included.
            ASSERT_EQ(outcomes.size(), files.size());
            for (MediaManager::ImportOutcome outcome : outcomes) {
                result.stored += outcome == MediaManager::ImportOutcome::Stored ? 1 : 0;
            }
        } else {
            for (const std::string& file : files) {
                result.stored += one.ImportMediaFile(file) == MediaManager::ImportOutcome::Stored ? 1 : 0;
            }
            // Only the single imports need this call. The batched import has to bring the tree up
            // to date by itself, which the comparison of the trees then shows.
            ASSERT_TRUE(one.UpdateVirtualContainers(""));
        }
        // Closes the import before its database is read from outside.
        one.Shutdown();

        soci::session session;
        SqliteConnection::Open(session, "dbname=" + ownDir.Join("zorva.db") + ";timeout=5");
        for (const char* table : {"objects", "object_details", "images", "thumbnails"}) {
            // Each import has its own album-art folder.
            for (std::string row : TableRows(session, table)) {
                // Replaces each place where the data folder occurs in the row. The loop ends
                // because the replacement does not contain the path it searches for.
                for (size_t at; (at = row.find(ownAppData.Path())) != std::string::npos;) {
                    row.replace(at, ownAppData.Path().size(), "<appdata>");
                }
                result.tables[table].push_back(row);
            }
        }
        result.tree = TreeEntries(session);
        const std::string art = GetCacheSubDir("album_art", "ZMediaServer");
        for (bfs::recursive_directory_iterator it(art), end; it != end; ++it) {
            if (bfs::is_regular_file(it->path())) {
                // The key starts below the art folder, so the pictures of the two runs can be
                // matched although their folders differ.
                result.artFiles[it->path().string().substr(art.size())] = test::ReadFile(it->path().string());
            }
        }
    };
    ImportResult single, batched;
    import(false, single);
    import(true, batched);

    // Six album tracks, two in Loose, the M4A, the Ogg tone, three videos and the changed track.
    // The first storing of that track happens before the counting and is not included.
    EXPECT_EQ(single.stored, 14);  // all but the sample and the pictures
    EXPECT_EQ(batched.stored, single.stored);
    for (const auto& table : single.tables) {
        SCOPED_TRACE(table.first);
        EXPECT_FALSE(table.second.empty());
        const std::vector<std::string>& other = batched.tables[table.first];
        EXPECT_EQ(other.size(), table.second.size());
        // When the sizes differ, which is reported above, only the rows present on both sides are
        // compared and nothing is read past the end.
        for (size_t i = 0; i < std::min(other.size(), table.second.size()); ++i) {
            EXPECT_EQ(other[i], table.second[i]);
        }
    }
    EXPECT_EQ(batched.tree, single.tree);
    // Three albums (the two made here, and the one of the changed track's
    // new tags), three pictures each.
    EXPECT_EQ(single.artFiles.size(), 9u);
    EXPECT_EQ(batched.artFiles.size(), single.artFiles.size());
    for (const auto& file : single.artFiles) {
        EXPECT_TRUE(batched.artFiles.count(file.first) != 0 && batched.artFiles[file.first] == file.second)
            << file.first;
    }
}

TEST_F(MediaImportTest, AlbumTagsNeverLeaveTheAlbumArtFolder) {
    // Covers both kinds of slash, the two special folder names, control characters and an absolute
    // path. Each must become one usable folder name, neither empty nor made of several parts.
    for (const char* album : {"../../x", "AC/DC", "..", ".", "a\nb\x01", "..\\..\\y", "/etc"}) {
        const std::string name = MediaManager::AlbumArtFolderName("", album);
        SCOPED_TRACE(album);
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_EQ(name.find('\\'), std::string::npos) << name;
        EXPECT_NE(name, ".");
        EXPECT_NE(name, "..");
        // Where char is signed, the bytes of non-ASCII letters are negative and would fail the
        // comparison without the cast.
        for (char c : name) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << name;
    }
    // A tag of blanks only gives no folder name at all, which tells the caller that there is no
    // album.
    EXPECT_EQ(MediaManager::AlbumArtFolderName("", "   "), "");
    // The artist is part of the name, so two albums with the same title do not overwrite each
    // other's cover.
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
        // Even the album tag with "../" in it must lead to a folder directly below the art root,
        // just like an ordinary one.
        EXPECT_EQ(bfs::path(art).parent_path().parent_path().string(), ArtRoot()) << art;
        EXPECT_TRUE(bfs::exists(art)) << art;
    }
    EXPECT_NE(Detail(Lib("queen.mp3")).album_art_url, Detail(Lib("abba.mp3")).album_art_url);
    // Neither the data folder nor the folder above the art root may have received anything under
    // the name from the tag.
    EXPECT_FALSE(bfs::exists(appData.Join("escaped")));
    EXPECT_FALSE(bfs::exists(bfs::path(ArtRoot()).parent_path() / "escaped"));
}

}  // namespace
}  // namespace ZORVA
