// The library views over a small real library: a real database file opened by
// the media manager, music imported from real tagged files, pictures made with
// ImageMagick, metadata rows and virtual-folder entries written through the
// database interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FileSystem.h"
#include "database/DBInterface.h"
#include "database/MediaRecords.h"
#include "database/VirtualFolderTree.h"
#include "library/manager/MediaManager.h"
#include "support/LogCapture.h"
#include "support/MediaFixtures.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

namespace fs = std::filesystem;

// Turns the elements into text, so a whole JSON array can be compared with one expected list.
std::vector<std::string> Strings(const JsonArray& array) {
    std::vector<std::string> out;
    for (size_t i = 0; i < array.Size(); ++i) out.push_back(array.At(i).AsString());
    return out;
}

// Follows a dotted path through nested objects. For "album_art.original" the first key ends at the
// dot at 9, the search goes on from 10, and the text of "original" is returned. An absent step
// gives "<missing>", which keeps it apart from a member that is present but empty. An object or
// array comes back as its JSON text.
std::string Member(const JsonObject& object, const std::string& path) {
    JsonObject current = object;
    size_t start = 0;
    for (;;) {
        const size_t dot = path.find('.', start);
        const std::string key = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (dot == std::string::npos) return current.HasKey(key) ? current.At(key).AsString() : "<missing>";
        JsonObject next;
        if (!current.GetObject(key, next)) return "<missing>";
        current = next;
        start = dot + 1;
    }
}

// Each test starts with a fresh database and fills it through the helpers below; the views are
// then asked through the manager, as a caller would.
class LibraryViews : public ::testing::Test {
protected:
    void SetUp() override {
        manager.PauseBackgroundTasks();  // no checker or updater passes here
        ASSERT_TRUE(manager.Initialize(appData.Join("zorva.db")));
        // Borrowed from the manager and not released here; the tests use it only until TearDown
        // shuts the manager down.
        db = manager.GetDBInterface();
        ASSERT_NE(db, nullptr);
    }
    void TearDown() override { manager.Shutdown(); }

    std::string ServerDir() const { return appData.Join("ZORVA/ZMediaServer"); }

    // Stores an object with its detail and returns the new id. Without a path it makes up a
    // distinct one, such as "media1.mkv"; no file is created for it, so tests that need a real
    // picture pass their own path.
    int AddObject(int classId, MediaObjectDetail detail, MediaStatus status = MediaStatusReady,
                  const std::string& path = "") {
        MediaObject object;
        object.class_id = classId;
        object.filepath = path.empty() ? dir.Join("media" + std::to_string(++files) + ".mkv") : path;
        object.status = status;
        object.update_time = "2024-01-01T00:00:00Z";
        EXPECT_TRUE(db->InsertObjectAndDetail(object, detail));
        return object.id;
    }
    // The node goes in with -1 as its id and the insert puts in the real one. An objectId of -1
    // makes a container, such as an album or a folder, with no media object behind it.
    int AddNode(int parent, const std::string& title, int objectId, int classId = 0) {
        VirtualObject node(-1, parent, title, classId, objectId);
        EXPECT_TRUE(db->InsertVirtualObject(node));
        return node.id;
    }
    // The caller picks the id, so that a season can name its series and an episode its season as
    // parent. The return type is void because ASSERT_TRUE needs that; a failure leaves only this
    // helper, not the test.
    void AddMeta(int id, int parent, int number, const std::string& type, const std::string& json) {
        MetaDataInfo row;
        row.id = id;
        row.parent_id = parent;
        row.meta_no = number;
        row.type = type;
        row.data = JsonObject::FromValue(JsonValue::Parse(json));
        ASSERT_TRUE(db->InsertMetaData(row));
    }
    // Ties a media object to its metadata row. For an episode this is the episode's own row; the
    // series is reached from there through the parents.
    void Link(int objectId, int metaId) {
        ObjectMetaInfo link;
        link.object_id = objectId;
        link.meta_id = metaId;
        link.active = true;
        ASSERT_TRUE(db->InsertObjectMeta(link));
    }
    // A web image with a 400-wide and a 200-wide thumbnail file in the
    // server's thumbnail folder.
    void AddWebImage(const std::string& source, const std::string& type, const std::string& cache = "") {
        ImageInfo image;
        image.source = source;
        image.type = type;
        image.cache = cache;
        ASSERT_TRUE(manager.GetImageCache().AddImage(image));
        const std::string thumbs = GetCacheSubDir("thumbs", "ZMediaServer");
        for (int width : {400, 200}) {
            ThumbnailInfo thumbnail;
            thumbnail.image_id = image.id;
            // The suffix gives the two rows distinct sources. Thumb finds them by the image's
            // source and the width, not by this text.
            thumbnail.source = source + "#" + std::to_string(width);
            thumbnail.type = "normal";
            thumbnail.width = width;
            // The image's id in the file name keeps the thumbnails of different images apart.
            thumbnail.path = JoinPath(thumbs, std::to_string(image.id) + "_" + std::to_string(width) + ".jpg");
            ASSERT_TRUE(test::MakePicture(thumbnail.path, width, width));
            ASSERT_TRUE(manager.GetImageCache().AddThumbnail(thumbnail));
        }
    }
    // The path a view is expected to give. For a remote client the server's folder is cut off the
    // front, so that it starts with "/cache/thumbs/"; a local client gets the full path.
    std::string Thumb(const std::string& source, int width, bool remote) {
        ThumbnailInfo thumbnail;
        EXPECT_TRUE(manager.GetImageCache().FindThumbnailBySourceAndWidth(source, width, thumbnail));
        return remote ? thumbnail.path.substr(ServerDir().size()) : thumbnail.path;
    }
    // Reads the detail back through the manager, so a test sees what was stored and not the copy
    // it handed over.
    MediaObjectDetail Stored(int objectId) {
        MediaObjectDetail detail;
        EXPECT_TRUE(manager.GetObjectDetail(objectId, detail));
        return detail;
    }

    test::TempAppData appData;
    test::TempDir dir;
    MediaManager manager;
    DBInterface* db = nullptr;
    // Counts the paths that AddObject has made up, so two objects of a test don't share one.
    int files = 0;
};

TEST_F(LibraryViews, BriefDetailCarriesOnlyTheListMembers) {
    MediaObjectDetail detail;
    detail.title = "Heat";
    detail.description = "A long text the brief form leaves out";
    detail.rating = 3.5;
    detail.year = 1995;
    detail.album_art_url = "http://img.example/heat.jpg";
    const int id = AddObject(ObjectClassVideoItem, detail);

    JsonObject out;
    // A member set beforehand shows that the view adds to the caller's object and doesn't clear it
    // first.
    out.SetString("keep", "caller's");
    ASSERT_TRUE(manager.GetMediaDetail(id, out, false, true));
    std::set<std::string> keys;
    for (const std::string& key : out.GetKeys()) keys.insert(key);
    // Compares the full set of names, so a member too many fails as surely as one too few. The
    // description was stored but must not be here.
    EXPECT_EQ(keys, (std::set<std::string>{"keep", "object_id", "filepath", "status", "title", "album_art",
                                           "play_date", "rating", "year", "update_time"}));
    EXPECT_EQ(Member(out, "keep"), "caller's");
    EXPECT_EQ(Member(out, "object_id"), std::to_string(id));
    EXPECT_EQ(Member(out, "status"), "ready");
    EXPECT_EQ(Member(out, "title"), "Heat");
    EXPECT_EQ(Member(out, "album_art"), "http://img.example/heat.jpg");
    EXPECT_EQ(Member(out, "year"), "1995");
    EXPECT_EQ(Member(out, "update_time"), "2024-01-01T00:00:00Z");
    double rating = 0;
    // Read as a number, so the check doesn't depend on how 3.5 is written as text.
    ASSERT_TRUE(out.GetDouble("rating", rating));
    EXPECT_EQ(rating, 3.5);

    test::LogCapture log;
    JsonObject none;
    // The database holds one object, so id + 100 can't exist. Both the brief and the full form
    // must fail, and neither may leave members in the caller's object.
    EXPECT_FALSE(manager.GetMediaDetail(id + 100, none, false, true));
    EXPECT_FALSE(manager.GetMediaDetail(id + 100, none, true, false));
    EXPECT_TRUE(log.Contains("Cannot get object! object_id: " + std::to_string(id + 100)));
    EXPECT_TRUE(none.GetKeys().empty());
}

// A movie whose metadata has three posters and whose chosen poster is the
// second: the album art comes from that poster, in either path form.
TEST_F(LibraryViews, FullDetailOfAMovieTakesItsChosenPosterAndMetadata) {
    const std::vector<std::string> posters = {"http://img.example/p0.jpg", "http://img.example/p1.jpg",
                                              "http://img.example/p2.jpg"};
    std::vector<std::string> localCopies;
    // Gives each poster a local copy named after the last part of its address, so "p1.jpg" in the
    // test's folder belongs to the second one. Only the path is recorded; the copy itself isn't
    // made.
    for (const std::string& poster : posters) {
        localCopies.push_back(dir.Join(fs::path(poster).filename().string()));
        AddWebImage(poster, "poster", localCopies.back());
    }
    const std::string backdrop = "http://img.example/b0.jpg";
    AddWebImage(backdrop, "backdrop", dir.Join("b0-local.jpg"));
    // The posters come in both forms the view has to accept: the first and third are plain
    // addresses, the second is an object with an "original" member.
    AddMeta(500, 0, 0, "movie",
            R"({"id": 500, "type": "movie", "title": "Heat", "description": "Cops and robbers.",
                "genres": ["Crime", "Drama"], "casts": {"Director": ["Michael Mann"]},
                "images": {"poster": [")" + posters[0] + R"(", {"original": ")" + posters[1] + R"("}, ")" +
                posters[2] + R"("], "backdrop": [")" + backdrop + R"("]}})");
    MediaObjectDetail detail;
    detail.title = "";  // not recognised from the file name: the metadata's title shows
    detail.description = "Own description";
    // Counted from 0, so 1 picks the second poster.
    detail.poster = 1;
    const int id = AddObject(ObjectClassVideoItem, detail);
    Link(id, 500);

    for (bool remote : {true, false}) {
        SCOPED_TRACE(remote ? "remote" : "local");
        JsonObject out;
        ASSERT_TRUE(manager.GetMediaDetail(id, out, true, remote));
        // The metadata's own "id" must not reach the reply under that name, where it could be
        // taken for the object's; it appears as "meta_id".
        EXPECT_FALSE(out.HasKey("id"));
        EXPECT_EQ(Member(out, "object_id"), std::to_string(id));
        EXPECT_EQ(Member(out, "meta_id"), "500");
        EXPECT_EQ(Member(out, "type"), "movie");
        EXPECT_EQ(Member(out, "title"), "Heat");
        // Title and description show the rule from both sides: the object's own text wins, and the
        // metadata's is used only where the object has none.
        EXPECT_EQ(Member(out, "description"), "Own description");
        JsonArray genres;
        ASSERT_TRUE(out.GetArray("genres", genres));
        EXPECT_EQ(Strings(genres), (std::vector<std::string>{"Crime", "Drama"}));
        // The metadata has no "Actor" list, but the reply carries an empty one, so a reader finds
        // both lists.
        EXPECT_EQ(Member(out, "casts"), R"({ "Director": [ "Michael Mann" ], "Actor": [ ] })");

        // Remote clients get the web address, local ones the path of the copy on disk.
        EXPECT_EQ(Member(out, "album_art.album_art"), remote ? posters[1] : localCopies[1]);
        EXPECT_EQ(Member(out, "album_art.album_art_thumb"), Thumb(posters[1], 400, remote));
        EXPECT_EQ(Member(out, "album_art.album_art_thumb_small"), Thumb(posters[1], 200, remote));
        if (remote) {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(Member(out, "album_art.album_art_thumb").rfind("/cache/thumbs/", 0), 0u);
        }

        JsonObject images;
        ASSERT_TRUE(out.GetObject("images", images));
        JsonArray posterList, backdropList;
        ASSERT_TRUE(images.GetArray("poster", posterList));
        ASSERT_EQ(posterList.Size(), 3u);
        JsonObject third;
        ASSERT_TRUE(posterList.GetObject(2, third));
        // The third poster was a plain address in the metadata; in the reply it is an object with
        // a thumbnail of its own.
        EXPECT_EQ(Member(third, "thumbnail"), Thumb(posters[2], 400, remote));
        ASSERT_TRUE(images.GetArray("backdrop", backdropList));
        JsonObject first;
        ASSERT_TRUE(backdropList.GetObject(0, first));
        EXPECT_EQ(Member(first, "original"), remote ? backdrop : dir.Join("b0-local.jpg"));
    }

    // The stored node is untouched by the rewriting for the reply.
    MetaDataInfo stored;
    ASSERT_TRUE(db->SelectMetaDataById(500, stored));
    JsonObject storedImages;
    ASSERT_TRUE(stored.data.GetObject("images", storedImages));
    // The rewriting adds "thumbnail" members for the reply only. Were they saved with the row, one
    // client's path form would turn up in another's answer.
    EXPECT_EQ(storedImages.At("poster").AsString().find("thumbnail"), std::string::npos);

    // A chosen poster past the end of the list leaves an empty album art.
    MediaObjectDetail changed = Stored(id);
    // The list has three posters, 0 to 2, so 7 names none of them.
    changed.poster = 7;
    ASSERT_TRUE(db->UpdateObjectDetail(changed));
    JsonObject out;
    ASSERT_TRUE(manager.GetMediaDetail(id, out, true, true));
    EXPECT_EQ(Member(out, "album_art"), "{ }");

    JsonObject property;
    ASSERT_TRUE(manager.GetMediaProperty(id, "genres", property, true));
    // Only the member asked for is handed over, not the whole detail it is taken from.
    EXPECT_EQ(property.GetKeys(), std::vector<std::string>{"genres"});
    EXPECT_FALSE(manager.GetMediaProperty(id, "no_such_member", property, true));
}

// An episode shows its series' images and genres and keeps the album art
// named by its own detail.
TEST_F(LibraryViews, FullDetailOfAnEpisodeTakesItsSeriesImages) {
    const std::string seriesPoster = "http://img.example/series.jpg";
    AddWebImage(seriesPoster, "poster");
    // Three levels joined by their parents: series 300, season 301, episode 302. The season and
    // the episode have genres of their own, and the episode a poster too, so a view that stops
    // climbing too early gives itself away.
    AddMeta(300, 0, 0, "series",
            R"({"title": "The Show", "genres": ["Comedy"], "images": {"poster": [")" + seriesPoster + R"("]}})");
    AddMeta(301, 300, 1, "season", R"({"title": "Season 1", "genres": ["Ignored"]})");
    AddMeta(302, 301, 4, "episode",
            R"({"title": "Pilot", "genres": ["Episode genre"], "casts": "not an object",
                "images": {"poster": ["http://img.example/episode.jpg"]}})");
    MediaObjectDetail detail;
    detail.title = "Pilot";
    detail.series = "The Show";
    detail.season = 1;
    detail.episode = 4;
    detail.album_art_url = seriesPoster;
    const int id = AddObject(ObjectClassVideoItem, detail);
    // Only the episode is linked; the series' genres and images must be found by going up two
    // parents.
    Link(id, 302);

    for (bool remote : {true, false}) {
        SCOPED_TRACE(remote ? "remote" : "local");
        JsonObject out;
        ASSERT_TRUE(manager.GetMediaDetail(id, out, true, remote));
        EXPECT_EQ(Member(out, "type"), "episode");
        JsonArray genres;
        ASSERT_TRUE(out.GetArray("genres", genres));
        EXPECT_EQ(Strings(genres), std::vector<std::string>{"Comedy"});
        JsonObject images;
        ASSERT_TRUE(out.GetObject("images", images));
        JsonArray posters;
        ASSERT_TRUE(images.GetArray("poster", posters));
        // One entry means that the episode's own poster was not mixed in with the series' poster.
        ASSERT_EQ(posters.Size(), 1u);
        JsonObject poster;
        ASSERT_TRUE(posters.GetObject(0, poster));
        EXPECT_EQ(Member(poster, "thumbnail"), Thumb(seriesPoster, 400, remote));
        // The album art from the detail's URL, not replaced by a poster.
        EXPECT_EQ(Member(out, "album_art.original"), remote ? seriesPoster : "");
        EXPECT_EQ(Member(out, "album_art.thumbnail"), Thumb(seriesPoster, 400, remote));
        EXPECT_EQ(Member(out, "album_art.thumbnail_small"), Thumb(seriesPoster, 400, remote));
        // The episode's "casts" is a text and not an object. It is passed over, and the reply
        // still has both lists, empty.
        EXPECT_EQ(Member(out, "casts"), R"({ "Director": [ ], "Actor": [ ] })");
        EXPECT_EQ(Member(out, "series"), "The Show");
    }
}

TEST_F(LibraryViews, FullDetailOfAPictureCarriesItsThumbnails) {
    const std::string photo = dir.Join("photo.jpg");
    ASSERT_TRUE(test::MakePicture(photo, 64, 48));
    // This picture has no image row yet. Both thumbnail members must still be there, as empty
    // texts, and there is no "meta_id" because nothing is linked.
    const int bare = AddObject(ObjectClassImageItem, MediaObjectDetail(), MediaStatusReady, photo);
    JsonObject out;
    ASSERT_TRUE(manager.GetMediaDetail(bare, out, true, true));
    EXPECT_EQ(Member(out, "thumbnail"), "");
    EXPECT_EQ(Member(out, "thumbnail_small"), "");
    EXPECT_FALSE(out.HasKey("meta_id"));

    const std::string other = dir.Join("other.jpg");
    ASSERT_TRUE(test::MakePicture(other, 64, 48));
    // For a local picture the image's source is simply its file path, so the helper for web images
    // serves here as well.
    AddWebImage(other, "photo");
    const int known = AddObject(ObjectClassImageItem, MediaObjectDetail(), MediaStatusReady, other);
    for (bool remote : {true, false}) {
        // The same object is filled again on each pass, so the values of the earlier calls have to
        // be replaced.
        ASSERT_TRUE(manager.GetMediaDetail(known, out, true, remote));
        EXPECT_EQ(Member(out, "thumbnail"), Thumb(other, 400, remote));
        EXPECT_EQ(Member(out, "thumbnail_small"), Thumb(other, 200, remote));
    }
}

TEST_F(LibraryViews, PropertyUpdatesReachTheDatabase) {
    MediaObjectDetail detail;
    detail.title = "Song";
    detail.rating = 1.0;
    // An old time on purpose: the check against "2020" below passes only if the update has written
    // a new one.
    detail.update_time = "2000-01-01T00:00:00Z";
    const int id = AddObject(ObjectClassAudioItem, detail);

    struct Case {
        const char* changes;
        double rating;
        const char* playDate;
        int poster;
        int backdrop;
    };
    // The cases run in order on one row, so each expects what the earlier ones left. In the fourth
    // the poster index is still 2 from the third, the backdrop given as the text "3" is taken, and
    // the rating given as the text "5" is ignored and stays 4. In the last a null poster changes
    // nothing.
    const Case cases[] = {
        {R"({"rating": 4.5})", 4.5, "", 0, 0},
        {R"({"rating": 4})", 4.0, "", 0, 0},  // whole stars arrive as integers
        {R"({"play_date": "2024-05-01T10:00:00Z", "poster": 2})", 4.0, "2024-05-01T10:00:00Z", 2, 0},
        {R"({"backdrop": "3", "rating": "5"})", 4.0, "2024-05-01T10:00:00Z", 2, 3},
        {R"({"poster": null, "rating": 2.5})", 2.5, "2024-05-01T10:00:00Z", 2, 3},
    };
    std::string lastTime = detail.update_time;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changes);
        ASSERT_TRUE(manager.UpdateMediaProperties(id, JsonObject::FromValue(JsonValue::Parse(c.changes))));
        const MediaObjectDetail stored = Stored(id);
        EXPECT_EQ(stored.rating, c.rating);
        EXPECT_EQ(stored.play_date, c.playDate);
        EXPECT_EQ(stored.poster, c.poster);
        EXPECT_EQ(stored.backdrop, c.backdrop);
        EXPECT_EQ(stored.title, "Song");
        // Times in this format sort as text in the order of time, so a plain string comparison is
        // enough.
        EXPECT_GT(stored.update_time, "2020");
        lastTime = stored.update_time;
    }

    test::LogCapture log;
    // The title is not among the members that may be changed. With nothing else in the request
    // there is nothing to do, and the call fails.
    EXPECT_FALSE(manager.UpdateMediaProperties(id, JsonObject::FromValue(JsonValue::Parse(R"({"title": "x"})"))));
    EXPECT_TRUE(log.Contains("no property to update!"));
    EXPECT_FALSE(manager.UpdateMediaProperties(id + 50, JsonObject::FromValue(JsonValue::Parse(R"({"rating": 1.5})"))));
    EXPECT_TRUE(log.Contains("Cannot get object! object_id: " + std::to_string(id + 50)));
    EXPECT_EQ(Stored(id).title, "Song");
    // The last accepted value, 2.5, is still there after the two refused updates.
    EXPECT_EQ(Stored(id).rating, 2.5);

    JsonObject brief;
    ASSERT_TRUE(manager.GetMediaDetail(id, brief, false, false));
    EXPECT_EQ(Member(brief, "play_date"), "2024-05-01T10:00:00Z");
}

TEST_F(LibraryViews, MusicAlbumSummaryOfImportedTracks) {
    // Two real tracks of the album "Fixtures": the shipped song (genre
    // "Rock/Pop", 2001) and a tone tagged "Jazz".
    const std::string song = dir.Join("song.mp3");
    // Imports a copy in the test's folder, so the shipped file itself stays out of the library.
    fs::copy_file(test::SourceDir() + "/tests/fixtures/readers/song.mp3", song);
    const std::string tone = dir.Join("tone.mp3");
    test::ToneTags tags;
    tags.title = "Tone";
    tags.artist = "The Testers";
    tags.album = "Fixtures";
    tags.genre = "Jazz";
    tags.track = 4;
    tags.date = "2001";
    ASSERT_TRUE(test::MakeTone(tone, tags, "", 2.0));
    ASSERT_TRUE(manager.AddMediaFile(song));
    ASSERT_TRUE(manager.AddMediaFile(tone));
    // AddMediaFile reports only success, so the ids are looked up by path.
    const int songId = manager.FindObjectByFilePath(song);
    const int toneId = manager.FindObjectByFilePath(tone);
    ASSERT_GT(songId, 0);
    ASSERT_GT(toneId, 0);
    // The album node and its two tracks are entered by hand; the summary finds the album by this
    // title and its tracks as the children.
    const int album = AddNode(VirtualFolderId::MusicAlbum, "Fixtures", -1, ObjectClassMusicAlbum);
    AddNode(album, "Morning Song", songId, ObjectClassMusicTrack);
    AddNode(album, "Tone", toneId, ObjectClassMusicTrack);
    // Only the song gets play data. The tone keeps its zeros, so the summary has to combine a
    // played track with an unplayed one.
    MediaObjectDetail played = Stored(songId);
    played.play_date = "2024-02-02T00:00:00Z";
    played.rating = 4.0;
    played.play_count = 3;
    ASSERT_TRUE(db->UpdateObjectDetail(played));

    MusicAlbumInfo info;
    ASSERT_TRUE(manager.GetMusicAlbumInfo("Fixtures", info));
    EXPECT_EQ(info.title, "Fixtures");
    EXPECT_EQ(info.artist, "The Testers");
    EXPECT_EQ(info.track_count, 2u);
    EXPECT_EQ(info.play_count, 3);
    EXPECT_EQ(info.play_date, "2024-02-02T00:00:00Z");
    EXPECT_DOUBLE_EQ(info.rating, 2.0);  // the average of 4 and 0
    EXPECT_GE(info.duration, 2u);
    // "Rock/Pop" is split at the slash, and the genres of both tracks are merged and sorted.
    EXPECT_EQ(info.genres, (std::vector<std::string>{"Jazz", "Pop", "Rock"}));
    EXPECT_FALSE(info.album_art.empty());  // the art extracted from the song
    EXPECT_EQ(info.year, 2001);
    EXPECT_EQ(info.release_date, "2001-01-01");  // no metadata: from the tracks' year
    JsonObject json = info.ToJsonObject();
    EXPECT_EQ(Member(json, "track_count"), "2");

    MusicAlbumInfo missing;
    test::LogCapture log;
    EXPECT_FALSE(manager.GetMusicAlbumInfo("No Such Album", missing));
    EXPECT_TRUE(log.Contains("Cannot get music album container! No Such Album"));
}

// The release date of an album: from its metadata when linked (a date that
// is no number leaves the year alone), else from the tracks' year when it is
// plausible.
TEST_F(LibraryViews, MusicAlbumReleaseDates) {
    struct Case {
        const char* album;
        int trackYear;
        const char* metaDate;  // nullptr: no metadata
        const char* releaseDate;
        int year;
    };
    // "Far Future" and "No Year" have a year that gives no date, yet the year itself is kept.
    // "From Meta" takes date and year from the metadata. "Bad Meta" keeps the odd text as the date
    // but the track's 1990 as the year. "Zero Meta" counts as having no date and falls back to the
    // track.
    const Case cases[] = {
        {"Ninety Nine", 1999, nullptr, "1999-01-01", 1999},
        {"Far Future", 2099, nullptr, "0000-00-00", 2099},
        {"No Year", 0, nullptr, "0000-00-00", 0},
        {"From Meta", 1990, "1987-05-01", "1987-05-01", 1987},
        {"Bad Meta", 1990, "abcd-05-01", "abcd-05-01", 1990},
        {"Zero Meta", 1990, "0000-00-00", "1990-01-01", 1990},
    };
    int metaId = 900;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.album);
        MediaObjectDetail detail;
        detail.album = c.album;
        detail.year = c.trackYear;
        detail.title = "track";
        const int track = AddObject(ObjectClassMusicTrack, detail);
        const int container = AddNode(VirtualFolderId::MusicAlbum, c.album, -1, ObjectClassMusicAlbum);
        AddNode(container, "track", track, ObjectClassMusicTrack);
        if (c.metaDate != nullptr) {
            ++metaId;
            AddMeta(metaId, 0, 0, "album",
                    std::string(R"({"release_date": ")") + c.metaDate +
                        R"(", "images": {"poster": "http://img.example/album.jpg"}})");
            // Album metadata hangs on the container node, not on a track, so Link isn't used here.
            ASSERT_TRUE(manager.ReplaceAlbumMeta(container, metaId));
        }
        MusicAlbumInfo info;
        ASSERT_TRUE(manager.GetMusicAlbumInfo(c.album, info));
        EXPECT_EQ(info.release_date, c.releaseDate);
        EXPECT_EQ(info.year, c.year);
        EXPECT_EQ(info.track_count, 1u);
        if (c.metaDate != nullptr) {
            // The metadata names its poster as a single text, not as a list, and that form has to
            // work too.
            EXPECT_EQ(info.album_art, "http://img.example/album.jpg");
        }
    }
}

TEST_F(LibraryViews, TVSeriesSummaryFromItsEpisodes) {
    // Limits how many entries of the poster list are looked at; the list below has four.
    manager.SetMaxPosters(2);
    AddMeta(700, 0, 0, "series",
            R"({"title": "The Show", "description": "About things.", "classification": "TV-PG",
                "release_date": "2010-09-01", "genres": ["Comedy", 5, "Drama"],
                "images": {"poster": [{"original": "http://img.example/s0.jpg"}, "http://img.example/s-text.jpg",
                                      {"original": "http://img.example/s2.jpg"}, {"original": "http://img.example/s3.jpg"}],
                           "backdrop": [{"original": "http://img.example/bd.jpg"}]}})");
    AddMeta(701, 700, 1, "season", "{}");
    AddMeta(702, 700, 2, "season", "{}");
    AddMeta(711, 701, 1, "episode", "{}");
    AddMeta(712, 701, 2, "episode", "{}");
    AddMeta(721, 702, 1, "episode", "{}");
    // A second series, complete down to an episode, for the one file that is matched wrongly
    // below.
    AddMeta(800, 0, 0, "series", R"({"title": "Other Show"})");
    AddMeta(801, 800, 1, "season", "{}");
    AddMeta(811, 801, 1, "episode", "{}");

    const int series = AddNode(VirtualFolderId::VideoSeries, "The Show", -1, ObjectClassVideoAlbum);
    struct Episode {
        int season, episode, meta;
        const char* added;
        double rating;
        const char* played;
    };
    // Three of the episodes lead up to series 700 and the last one to 800. All four still count as
    // episodes of the album, but the summary has to settle on 700.
    const Episode episodes[] = {
        {1, 1, 711, "2024-01-01T00:00:00Z", 2.0, ""},
        {1, 2, 712, "2024-03-01T00:00:00Z", 4.5, "2024-04-01T00:00:00Z"},
        {2, 1, 721, "2024-02-01T00:00:00Z", 3.0, ""},
        {2, 2, 811, "2024-02-02T00:00:00Z", 1.0, ""},  // wrongly recognised
    };
    for (const Episode& e : episodes) {
        MediaObjectDetail detail;
        detail.series = "The Show";
        detail.season = e.season;
        detail.episode = e.episode;
        detail.date_added = e.added;
        detail.rating = e.rating;
        detail.play_date = e.played;
        // The same choice on every episode, so the summary's poster index is 1 whichever of them
        // it is read from.
        detail.poster = 1;
        const int id = AddObject(ObjectClassVideoItem, detail);
        AddNode(series, "episode", id, ObjectClassVideoItem);
        Link(id, e.meta);
    }

    TVSeriesInfo info;
    ASSERT_TRUE(manager.GetTVSeriesInfo("The Show", info));
    EXPECT_EQ(info.meta_id, 700);
    EXPECT_EQ(info.title, "The Show");
    EXPECT_EQ(info.description, "About things.");
    EXPECT_EQ(info.classification, "TV-PG");
    EXPECT_EQ(info.release_date, "2010-09-01");
    // The number 5 in the metadata's genre list is skipped, as only texts are genres.
    EXPECT_EQ(info.genres, (std::vector<std::string>{"Comedy", "Drama"}));
    EXPECT_EQ(info.album_art, "http://img.example/s0.jpg");
    // The limit counts list entries, not usable posters. Of the first two, s0 is an object and is
    // taken, while the plain text is passed over without s2 moving up.
    EXPECT_EQ(info.poster_images, std::vector<std::string>{"http://img.example/s0.jpg"});  // first 2, objects only
    EXPECT_EQ(info.backdrop_images, std::vector<std::string>{"http://img.example/bd.jpg"});
    EXPECT_EQ(info.season_count, 2u);
    EXPECT_EQ(info.episode_count, 4u);
    // The latest date of the four, which belongs to the second episode and not to the one entered
    // last.
    EXPECT_EQ(info.date_added, "2024-03-01T00:00:00Z");
    // The rating is kept as text here, hence the conversion. It is the highest of the four; their
    // average would be 2.625.
    EXPECT_EQ(std::stod(info.rating), 4.5);
    EXPECT_EQ(info.play_date, "2024-04-01T00:00:00Z");
    EXPECT_EQ(info.poster, 1);
    EXPECT_EQ(info.backdrop, 0);

    TVSeriesInfo none;
    EXPECT_FALSE(manager.GetTVSeriesInfo("the show", none));  // exact title only
    EXPECT_FALSE(manager.GetTVSeriesInfo("Unknown", none));
}

TEST_F(LibraryViews, PhotoAlbumSummaryMakesItsArtOnce) {
    // A title that would leave the cache folder if used as it is.
    const int album = AddNode(VirtualFolderId::PicturesAlbum, "../Trip/2020", -1, ObjectClassPhotoAlbum);
    std::vector<std::string> pictures;
    for (int i = 0; i < 3; ++i) {
        pictures.push_back(dir.Join("pic" + std::to_string(i) + ".jpg"));
        ASSERT_TRUE(test::MakePicture(pictures.back(), 640, 480));
        MediaObjectDetail detail;
        // Dates and ratings rise with i, so the last picture has the highest of both. The first is
        // marked as deleted and must count for nothing.
        detail.date_added = "2024-01-0" + std::to_string(i + 1) + "T00:00:00Z";
        detail.rating = i;
        const int id = AddObject(ObjectClassImageItem, detail, i == 0 ? MediaStatusDeleted : MediaStatusReady,
                                 pictures.back());
        AddNode(album, "pic", id, ObjectClassImageItem);
    }

    PhotoAlbumInfo info;
    ASSERT_TRUE(manager.GetPhotoAlbumInfo(album, info));
    EXPECT_EQ(info.original, pictures[1]);  // the first picture that is not deleted
    EXPECT_EQ(info.photo_count, 2u);
    EXPECT_EQ(info.date_added, "2024-01-03T00:00:00Z");
    // The better of the ratings 1 and 2; an average would give 1.5.
    EXPECT_EQ(info.rating, 2.0);
    const std::string artRoot = appData.Join("ZORVA/ZMediaServer/cache/photo/album_art");
    // Exactly one folder lies between the art's root and the file. If the title were used as a
    // path, its ".." and slashes would put the file somewhere else.
    ASSERT_EQ(fs::path(info.thumbnail).parent_path().parent_path().string(), artRoot);
    EXPECT_EQ(fs::path(info.thumbnail).filename(), "thumb.jpg");
    EXPECT_EQ(fs::path(info.thumbnail_small).filename(), "thumb_small.jpg");
    const test::PictureInfo thumb = test::IdentifyPicture(info.thumbnail);
    const test::PictureInfo small = test::IdentifyPicture(info.thumbnail_small);
    // The pictures are 640 by 480, so equal sides show that the thumbnail is made square and not
    // just scaled down.
    EXPECT_EQ(thumb.width, 400);
    EXPECT_EQ(thumb.height, 400);
    EXPECT_EQ(small.width, 200);
    EXPECT_EQ(small.height, 200);
    EXPECT_EQ(thumb.format, "JPEG");

    // Made once: a second call keeps the files.
    const auto written = fs::last_write_time(info.thumbnail);
    PhotoAlbumInfo again;
    ASSERT_TRUE(manager.GetPhotoAlbumInfo(album, again));
    EXPECT_EQ(again.thumbnail, info.thumbnail);
    // An unchanged write time tells that the file was left alone; comparing paths wouldn't show a
    // rewrite.
    EXPECT_EQ(fs::last_write_time(info.thumbnail), written);

    test::LogCapture log;
    EXPECT_FALSE(manager.GetPhotoAlbumInfo(album + 1000, again));
    EXPECT_TRUE(log.Contains("Photo album doesn't exist! container_id: " + std::to_string(album + 1000)));
}

TEST_F(LibraryViews, ChildrenOfAFolder) {
    const int folder = AddNode(VirtualFolderId::VideoAllVideo, "Folder", -1);
    // Starts with "Z" so that it comes last by title, which the ordered checks further down rely
    // on.
    const int sub = AddNode(folder, "Zeta sub-folder", -1);
    MediaObjectDetail detail;
    const int ready = AddObject(ObjectClassVideoItem, detail, MediaStatusReady);
    const int imported = AddObject(ObjectClassVideoItem, detail, MediaStatusImported);
    // A deleted object still has its node. GetDirectChildren and the count include it; only the
    // call with a status leaves it out.
    const int deleted = AddObject(ObjectClassVideoItem, detail, MediaStatusDeleted);
    const int a = AddNode(folder, "Ocean's Eleven", ready);
    const int b = AddNode(folder, "100% Proof", imported);
    const int c = AddNode(folder, "Bad_Boys", deleted);

    struct Case {
        const char* keyword;
        std::vector<int> ids;
    };
    // As a wildcard "%" would find all four children and "_" likewise; here each finds the one
    // title that contains it. "d_b" also finds "Bad_Boys" because upper and lower case are the
    // same to the search. The last keyword is plain text that no title contains.
    const Case cases[] = {
        {"", {sub, a, b, c}},
        {"OCEAN'S", {a}},          // a quote is just a character of the title
        {"%", {b}},                // wildcards match themselves
        {"d_b", {c}},
        {"_", {c}},
        {"x' OR '1'='1", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.keyword);
        std::vector<int> ids;
        ASSERT_TRUE(manager.GetDirectChildren(folder, k.keyword, ids));
        // This check is about which children are found, so both lists are sorted and their order
        // doesn't matter.
        std::sort(ids.begin(), ids.end());
        std::vector<int> expected = k.ids;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ids, expected);
    }

    // Counts the sub-folder and all three files, whatever their status. An unknown folder has 0
    // children and is no error.
    EXPECT_EQ(manager.GetDirectChildrenCount(folder), 4);
    EXPECT_EQ(manager.GetDirectChildrenCount(folder + 1000), 0);

    // The -1 is there to show that the call appends to the list and keeps what it already holds.
    std::vector<int> ids = {-1};
    // "!" asks for the children whose status is not the given one, and "=" below for those that
    // have it. A sub-folder has no status to compare, so it is in both answers.
    ASSERT_TRUE(manager.GetDirectChildrenByStatus(ids, folder, MediaStatusDeleted, "!"));
    EXPECT_EQ(ids, (std::vector<int>{-1, b, a, sub}));  // title order, sub-folders always
    ids.clear();
    ASSERT_TRUE(manager.GetDirectChildrenByStatus(ids, folder, MediaStatusDeleted, "="));
    EXPECT_EQ(ids, (std::vector<int>{c, sub}));

    VirtualObject node;
    // The whole title has to match, though not its case: "ocean's eleven" is found, but "Ocean"
    // alone isn't.
    ASSERT_TRUE(manager.GetVirtualObjectWithContainerIdAndTitle(folder, "ocean's eleven", node));
    EXPECT_EQ(node.id, a);
    EXPECT_EQ(node.object_id, ready);
    EXPECT_EQ(node.parent_id, folder);
    EXPECT_EQ(node.title, "Ocean's Eleven");
    EXPECT_FALSE(manager.GetVirtualObjectWithContainerIdAndTitle(folder, "Ocean", node));
}

TEST_F(LibraryViews, RecentObjects) {
    struct Row {
        const char* played;
        const char* added;
        const char* changed;
        MediaStatus status;
    };
    // Each date column puts the rows in a different order, so a view that reads the wrong column
    // gives a different list. The deleted row has the latest date in all three, so it would stand
    // out in any answer that let it in.
    const Row rows[] = {
        {"2024-05-01", "2024-01-05", "2024-01-05", MediaStatusReady},
        {"2024-05-03", "2024-01-03", "2024-06-01", MediaStatusReady},
        {"", "2024-01-04", "2024-01-04", MediaStatusImported},
        {"2024-05-02", "2024-01-02", "2024-06-02", MediaStatusReady},
        {"2024-05-04", "2024-01-06", "2024-06-03", MediaStatusDeleted},
        {"2024-04-30", "2023-12-01", "2023-12-01", MediaStatusReady},
    };
    std::vector<int> ids;
    for (const Row& r : rows) {
        MediaObjectDetail detail;
        detail.play_date = r.played;
        detail.date_added = r.added;
        detail.update_time = r.changed;
        ids.push_back(AddObject(ObjectClassVideoItem, detail, r.status));
    }

    std::vector<int> played;
    // The bound itself is left out: the first row was played exactly on 2024-05-01 and doesn't
    // appear. The latest comes first, and a limit of 0 means no limit.
    ASSERT_TRUE(manager.GetRecentPlayedObjects(played, "2024-05-01", 0));
    EXPECT_EQ(played, (std::vector<int>{ids[1], ids[3]}));
    played.clear();
    // Four rows qualify with this earlier bound, and the limit keeps the two latest.
    ASSERT_TRUE(manager.GetRecentPlayedObjects(played, "2024-01-01", 2));
    EXPECT_EQ(played, (std::vector<int>{ids[1], ids[3]}));

    std::vector<int> added;
    ASSERT_TRUE(manager.GetRecentAddedObjects(added, "2024-01-01", 0));
    EXPECT_EQ(added, (std::vector<int>{ids[3], ids[1], ids[2], ids[0]}));  // oldest first
    added.clear();
    // The limit cuts from the end of the oldest-first list, so it is the newest addition, the
    // first row, that is dropped.
    ASSERT_TRUE(manager.GetRecentAddedObjects(added, "2024-01-01", 3));
    EXPECT_EQ(added, (std::vector<int>{ids[3], ids[1], ids[2]}));

    std::vector<int> updated;
    // Here the bound is included: the second row was changed exactly on 2024-06-01 and is listed.
    // The latest change comes first.
    ASSERT_TRUE(manager.GetRecentUpdatedObjects(updated, "2024-06-01", 0));
    EXPECT_EQ(updated, (std::vector<int>{ids[3], ids[1]}));
}

// The request threads of the web server run the views side by side.
TEST_F(LibraryViews, ViewsRunSideBySide) {
    const std::string poster = "http://img.example/poster.jpg";
    AddWebImage(poster, "poster");
    AddMeta(600, 0, 0, "movie", R"({"title": "Film", "images": {"poster": [")" + poster + R"("]}})");
    std::vector<int> ids;
    for (int i = 0; i < 4; ++i) {
        MediaObjectDetail detail;
        detail.title = "Film " + std::to_string(i);
        ids.push_back(AddObject(ObjectClassVideoItem, detail));
        // All four films share one metadata row, so the threads read and rewrite the same poster
        // list for their replies at the same time.
        Link(ids.back(), 600);
        AddNode(VirtualFolderId::VideoAllVideo, detail.title, ids.back());
    }
    std::vector<std::thread> threads;
    // One counter for each thread: no two threads write to the same element, so no lock is needed.
    std::vector<int> failures(6, 0);
    for (int t = 0; t < 6; ++t) {
        // t is captured by value because the loop goes on changing it. The rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                JsonObject out;
                // Starts each thread at a different film and moves on every round; thread 1 in
                // round 3 gives 4 % 4, the first film again.
                const int id = ids[(t + round) % ids.size()];
                // Even rounds ask for the full form and even threads for remote paths, so the
                // variants overlap in time.
                if (!manager.GetMediaDetail(id, out, round % 2 == 0, t % 2 == 0)) ++failures[t];
                std::vector<int> children;
                // The keyword is in lower case and the titles start with "Film", so all four must
                // be found on every call; a short list counts as a failure too.
                if (!manager.GetDirectChildren(VirtualFolderId::VideoAllVideo, "film", children) ||
                    children.size() != ids.size()) {
                    ++failures[t];
                }
            }
        });
    }
    // The counters may be read only after all threads have ended.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(6, 0));
}

}  // namespace
}  // namespace ZORVA
