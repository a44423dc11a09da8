// Record defaults, their JSON forms (keys, kinds, order, omissions), genre
// splitting, status and class names.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "database/MediaRecords.h"

namespace ZORVA {
namespace {

// Compares key order, member kinds and member texts with an expected JSON text.
void ExpectJson(const JsonObject& actual, const std::string& expectedText) {
    // The expected text is parsed first, so line breaks and spaces in the raw literals below do
    // not count, while the order of the keys still does.
    const JsonValue parsed = JsonValue::Parse(expectedText);
    // An ASSERT leaves this helper only, not the calling test. It stops here when a literal in the
    // table is malformed, before the parsed value is used as an object.
    ASSERT_TRUE(parsed.IsObject()) << expectedText;
    const JsonObject expected = JsonObject::FromValue(parsed);
    // The key lists must match before the loop runs, since it asks the actual object for each
    // expected key. A key too many fails here just like a missing one, which is how the tables
    // below test that a record leaves a member out.
    ASSERT_EQ(actual.GetKeys(), expected.GetKeys()) << actual.AsString();
    for (const std::string& key : expected.GetKeys()) {
        // Kind and text are separate checks: a rating of 0.0 has to be a floating-point member and
        // not an integer 0, even if both were printed alike. Nested arrays and objects are
        // compared through their text.
        EXPECT_EQ(actual.GetType(key), expected.GetType(key)) << key;
        EXPECT_EQ(actual.At(key).AsString(), expected.At(key).AsString()) << key;
    }
}

// One row of the table. The name becomes part of the test's name, so it has to be unique and made
// of letters, digits and underscores. The record is built inside the running test, when build is
// called.
struct JsonCase {
    const char* name;
    std::function<JsonObject()> build;
    const char* expected;
};

// Gives each member a value that differs from its default, so nothing is omitted from the JSON
// form. Two calls return equal but separate objects, which the equality test relies on. The ids 11
// and 12 differ so that swapped members would show.
MediaObject FullObject() {
    MediaObject o;
    o.id = 11;
    o.parent_id = 12;
    o.class_id = 7;
    o.dvdid = "dvd";
    // The size lies above 2^32 = 4294967296. Cut to 32 bits it would become 1073741824, and the
    // expected text would no longer match.
    o.filesize = 5368709120ULL;  // 5 GiB
    o.filepath = "/media/film.mkv";
    o.modification_time = "mtime";
    o.opensubtitle_hash = "osh";
    o.puid = "puid";
    o.zhash = "zh";
    o.status = MediaStatusReady;
    o.update_time = "ut";
    return o;
}

// The counterpart of FullObject for details: it fills the optional members too, so the DetailFull
// case shows the complete key order. That order belongs to the writer and differs from the order
// of assignment here; title, for example, is written third.
MediaObjectDetail FullDetail() {
    MediaObjectDetail d;
    d.id = 1;
    d.object_id = 2;
    d.artist = "artist";
    d.album = "album";
    d.album_art_url = "art.jpg";
    d.backdrop = 3;
    d.bitrate = 128;
    d.classification = "cls";
    d.create_time = "ct";
    d.creator = "creator";
    d.date = "date";
    d.date_added = "added";
    d.description = "desc";
    d.duration = 240;
    d.episode = 5;
    // Sets two members at once: the list becomes Rock and Pop, and the joined text becomes
    // "Rock,Pop". The expected JSON carries both, as "genres" and as "genre".
    d.SetGenres("Rock/Pop");
    d.language = "en";
    d.long_desc = "long";
    d.media_id = 9;
    d.play_count = 4;
    d.play_date = "pd";
    d.poster = 6;
    d.publisher = "pub";
    d.relation = "rel";
    d.release_date = "rd";
    d.restricted = "r";
    // 4.5 has an exact binary form, so comparing the printed text does not depend on rounding.
    d.rating = 4.5;
    d.rights = "rights";
    d.season = 2;
    d.series = "series";
    d.title = "title";
    d.track_no = 7;
    // The expected text of DetailFull has no update_time key, so this value shows that the detail
    // record leaves it out even when it is set.
    d.update_time = "never shown";
    d.year = 1999;
    // With just the id set, the nested object has to look like the ThumbnailDefault case with 8 in
    // place of -1.
    ThumbnailInfo thumb;
    thumb.id = 8;
    d.thumbnails.push_back(thumb);
    return d;
}

// The default rows fix which keys are written even when empty and which are dropped: a default
// MediaObject keeps "filepath" as "" but has no "dvdid". The full rows fix the order once the
// optional keys are present. A new member in a record needs a place in both kinds of row.
const JsonCase kJsonCases[] = {
    {"MediaObjectDefault", [] { return MediaObject().ToJsonObject(); },
     R"({"id": -1, "parent_id": -1, "class_id": 0, "filesize": 0, "filepath": "",
         "modification_time": "", "status": "invalid", "update_time": ""})"},
    {"MediaObjectFull", [] { return FullObject().ToJsonObject(); },
     R"({"id": 11, "parent_id": 12, "class_id": 7, "dvdid": "dvd", "filesize": 5368709120,
         "filepath": "/media/film.mkv", "modification_time": "mtime", "opensubtitle_hash": "osh",
         "puid": "puid", "zhash": "zh", "status": "ready", "update_time": "ut"})"},
    {"MediaObjectOddStatusAndSizeAbove2Pow31",
     [] {
         MediaObject o;
         // 9 is outside the named statuses. The key stays and its text is empty; it does not fall
         // back to "invalid", which is the text of the default status.
         o.status = static_cast<MediaStatus>(9);
         // The value fits 32 unsigned bits but not 31: passed through a signed 32-bit integer it
         // would be printed as -1294967296.
         o.filesize = 3000000000ULL;
         return o.ToJsonObject();
     },
     R"({"id": -1, "parent_id": -1, "class_id": 0, "filesize": 3000000000, "filepath": "",
         "modification_time": "", "status": "", "update_time": ""})"},
    {"DetailDefault", [] { return MediaObjectDetail().ToJsonObject(); },
     R"({"id": -1, "object_id": -1, "title": "", "album_art": "", "backdrop": 0,
         "date_added": "", "description": "", "duration": 0, "media_id": -1, "play_count": 0,
         "play_date": "", "poster": 0, "release_date": "", "rating": 0.0})"},
    {"DetailFull", [] { return FullDetail().ToJsonObject(); },
     R"({"id": 1, "object_id": 2, "title": "title", "album": "album", "album_art": "art.jpg",
         "artist": "artist", "backdrop": 3, "bitrate": 128, "classification": "cls",
         "create_time": "ct", "creator": "creator", "date": "date", "date_added": "added",
         "description": "desc", "duration": 240, "genre": "Rock,Pop", "language": "en",
         "long_desc": "long", "media_id": 9, "play_count": 4, "play_date": "pd", "poster": 6,
         "publisher": "pub", "relation": "rel", "release_date": "rd", "restricted": "r",
         "rating": 4.5, "rights": "rights", "series": "series", "episode": 5, "season": 2,
         "track_no": 7, "year": 1999,
         "thumbnails": [{"id": 8, "image_id": 0, "path": "", "source": "", "type": "",
                         "width": 0, "height": 0}],
         "genres": ["Rock", "Pop"]})"},
    {"DetailNegativeNumbersAndEpisodeWithoutSeries",
     [] {
         MediaObjectDetail d;
         // The series name decides over both numbers. It is empty here, so neither episode nor
         // season is written, although both are set; in DetailFull they follow "series".
         d.episode = 3;
         d.season = 1;
         // Below zero means left out for duration, play_count and rating, while zero is written,
         // as DetailDefault shows. A test for zero instead of for negative values would break one
         // of the two cases.
         d.duration = -1;
         d.play_count = -1;
         d.rating = -1.0;
         return d.ToJsonObject();
     },
     R"({"id": -1, "object_id": -1, "title": "", "album_art": "", "backdrop": 0,
         "date_added": "", "description": "", "media_id": -1, "play_date": "", "poster": 0,
         "release_date": ""})"},
    {"DetailNaNRating",
     [] {
         MediaObjectDetail d;
         // JSON has no NaN, so the key has to go. Since NaN < 0 is false, a plain check for
         // negative ratings would let it through.
         d.rating = std::nan("");
         return d.ToJsonObject();
     },
     R"({"id": -1, "object_id": -1, "title": "", "album_art": "", "backdrop": 0,
         "date_added": "", "description": "", "duration": 0, "media_id": -1, "play_count": 0,
         "play_date": "", "poster": 0, "release_date": ""})"},
    {"VirtualObjectDefault", [] { return VirtualObject().ToJsonObject(); },
     R"({"id": -1, "parent_id": -1, "class_id": 0, "object_id": -1})"},
    {"VirtualObjectConstructed",
     [] {
         // The arguments are id, parent, title, class and object, in that order: the title stands
         // between the numbers, and 2 is the class while 44 is the object.
         VirtualObject v(257, 1, "Music/Rating", 2, 44);
         v.update_time = "ut";
         return v.ToJsonObject();
     },
     R"({"id": 257, "parent_id": 1, "class_id": 2, "object_id": 44, "title": "Music/Rating",
         "update_time": "ut"})"},
    {"ThumbnailDefault", [] { return ThumbnailInfo().ToJsonObject(); },
     R"({"id": -1, "image_id": 0, "path": "", "source": "", "type": "", "width": 0,
         "height": 0})"},
    {"ImageDefault", [] { return ImageInfo().ToJsonObject(); },
     R"({"id": -1, "source": "", "type": "", "cache": "", "download_id": -1,
         "download_date": ""})"},
    {"ImageWithUpdateTime",
     [] {
         ImageInfo i;
         // An empty update_time is dropped from an image, as ImageDefault shows, whereas an empty
         // download_date is kept.
         i.update_time = "ut";
         return i.ToJsonObject();
     },
     R"({"id": -1, "source": "", "type": "", "cache": "", "download_id": -1,
         "download_date": "", "update_time": "ut"})"},
    {"WatchFolderDefault", [] { return WatchFolderInfo().ToJsonObject(); },
     R"({"id": -1, "path": "", "scan_time": "", "status": "", "type": "", "num_imported": 0,
         "num_queued": 0, "num_total": 0, "num_unknown": 0})"},
    {"SettingsDefault", [] { return SettingsInfo().ToJsonObject(); },
     R"({"key": "", "value": ""})"},
    {"MetaDataDefault", [] { return MetaDataInfo().ToJsonObject(); },
     R"({"id": 0, "parent_id": 0, "meta_no": 0, "type": "", "data": {}, "update_time": ""})"},
    {"ObjectMetaDefault", [] { return ObjectMetaInfo().ToJsonObject(); },
     R"({"object_id": -1, "meta_id": 0, "active": false, "update_time": ""})"},
    {"AlbumMetaDefault", [] { return AlbumMetaInfo().ToJsonObject(); },
     R"({"album_id": -1, "meta_id": 0})"},
    {"GenreDefault", [] { return GenreInfo().ToJsonObject(); },
     R"({"id": -1, "type": "", "name": ""})"},
    {"MovieDefault", [] { return MovieInfo().ToJsonObject(); },
     R"({"id": -1, "runtime": 0})"},
    {"MovieFull",
     [] {
         MovieInfo m;
         m.id = 1;
         m.casts = "c";
         m.certification = "PG";
         m.country = "US";
         m.language = "en";
         m.name = "n";
         // A movie's rating is text and must come out quoted, unlike the numeric rating of a
         // detail record.
         m.rating = "7";
         m.released = "2001";
         m.runtime = 90;
         m.studios = "s";
         m.synopsis = "syn";
         m.trailer = "t";
         m.update_time = "ut";
         // A movie without genres has no "genres" key at all, while the album and series records
         // write an empty array. One entry is enough to make the key appear here.
         GenreInfo g;
         g.id = 3;
         g.type = "movie";
         g.name = "Drama";
         m.genres.push_back(g);
         return m.ToJsonObject();
     },
     R"({"id": 1, "casts": "c", "certification": "PG", "country": "US", "language": "en",
         "name": "n", "rating": "7", "released": "2001", "runtime": 90, "studios": "s",
         "synopsis": "syn", "trailer": "t", "update_time": "ut",
         "genres": [{"id": 3, "type": "movie", "name": "Drama"}]})"},
    {"TVEpisodeDefault", [] { return TVEpisodeInfo().ToJsonObject(); },
     R"({"id": -1, "series_id": -1, "episode_num": 0})"},
    {"MusicAlbumDefault", [] { return MusicAlbumInfo().ToJsonObject(); },
     R"({"album_art": "", "duration": 0, "play_count": 0, "rating": 0.0,
         "release_date": "0000-00-00", "track_count": 0, "year": 0, "genres": [],
         "images": {"poster": []}})"},
    {"MusicAlbumFull",
     [] {
         MusicAlbumInfo a;
         a.album_art = "art";
         a.artist = "ar";
         a.date_added = "da";
         a.description = "de";
         a.duration = 3000000000u;
         // The single genre text and the list of genres are set apart from each other and written
         // as they are; nothing joins the list into the text for this record.
         a.genre = "g";
         a.play_count = 2;
         a.play_date = "pd";
         a.rating = 3.5;
         a.release_date = "rd";
         a.title = "t";
         a.track_count = 12;
         a.year = 2001;
         a.genres = {"Rock", "Pop"};
         a.poster_images = {"p1", "p2"};
         return a.ToJsonObject();
     },
     R"({"album_art": "art", "artist": "ar", "date_added": "da", "description": "de",
         "duration": 3000000000, "genre": "g", "play_count": 2, "play_date": "pd",
         "rating": 3.5, "release_date": "rd", "title": "t", "track_count": 12, "year": 2001,
         "genres": ["Rock", "Pop"], "images": {"poster": ["p1", "p2"]}})"},
    {"PhotoAlbumDefault", [] { return PhotoAlbumInfo().ToJsonObject(); },
     R"({"album_art": {"original": "", "thumbnail": "", "thumbnail_small": ""},
         "rating": 0.0, "photo_count": 0})"},
    {"PhotoAlbumFull",
     [] {
         PhotoAlbumInfo p;
         // The three picture paths end up inside one "album_art" object. For music albums and
         // series the same key holds a plain string, so a reader has to know the kind of record.
         p.original = "o";
         p.thumbnail = "t";
         p.thumbnail_small = "ts";
         p.date_added = "da";
         p.play_date = "pd";
         p.rating = 1.5;
         p.title = "ti";
         p.photo_count = 3;
         return p.ToJsonObject();
     },
     R"({"album_art": {"original": "o", "thumbnail": "t", "thumbnail_small": "ts"},
         "date_added": "da", "play_date": "pd", "rating": 1.5, "title": "ti",
         "photo_count": 3})"},
    {"TVSeriesDefault", [] { return TVSeriesInfo().ToJsonObject(); },
     R"({"album_art": "", "backdrop": 0, "description": "", "episode_count": 0, "meta_id": 0,
         "poster": 0, "season_count": 0, "genres": [], "images": {"backdrop": [], "poster": []}})"},
    {"TVSeriesFull",
     [] {
         TVSeriesInfo s;
         s.album_art = "art";
         s.backdrop = 2;
         s.casts = "c";
         s.certification = "ce";
         s.classification = "cl";
         s.country = "co";
         s.date_added = "da";
         s.description = "de";
         s.episode_count = 20;
         s.genres = {"Drama"};
         s.language = "en";
         s.meta_id = 77;
         s.play_date = "pd";
         s.poster = 1;
         s.rating = "8.1";
         s.release_date = "rd";
         s.season_count = 2;
         s.studio = "st";
         s.title = "ti";
         s.trailer = "tr";
         // For a series this is written last, behind "genres" and "images". In the movie record it
         // stands before "genres", so the two writers cannot share one order.
         s.update_time = "ut";
         // Posters are assigned first, yet "backdrop" precedes "poster" inside "images". The
         // writer's order is what counts.
         s.poster_images = {"p"};
         s.backdrop_images = {"b1", "b2"};
         return s.ToJsonObject();
     },
     R"({"album_art": "art", "backdrop": 2, "casts": "c", "certification": "ce",
         "classification": "cl", "country": "co", "date_added": "da", "description": "de",
         "episode_count": 20, "language": "en", "meta_id": 77, "play_date": "pd", "poster": 1,
         "rating": "8.1", "release_date": "rd", "season_count": 2, "studio": "st",
         "title": "ti", "trailer": "tr", "genres": ["Drama"],
         "images": {"backdrop": ["b1", "b2"], "poster": ["p"]}, "update_time": "ut"})"},
    {"TVSeasonDefault", [] { return TVSeasonInfo().ToJsonObject(); },
     R"({"album_art": "", "date_added": "", "meta_id": 0, "play_count": 0, "play_date": "",
         "rating": 0.0, "season": 0, "episode_count": 0})"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// JsonCase. Without it a failing case would be described by the raw bytes of the struct.
void PrintTo(const JsonCase& c, std::ostream* out) { *out << c.name; }

class RecordJsonTest : public ::testing::TestWithParam<JsonCase> {};

TEST_P(RecordJsonTest, KeysKindsAndOrder) {
    ExpectJson(GetParam().build(), GetParam().expected);
}

// The generator turns the row's name into the test's suffix, so one row can be picked with a
// filter such as *MovieFull.
INSTANTIATE_TEST_SUITE_P(Records, RecordJsonTest, ::testing::ValuesIn(kJsonCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The table checks the object form alone. Tying the string form to it here carries those results
// over to ToJsonString for three of the records.
TEST(RecordJson, JsonStringIsTheObjectsText) {
    const MediaObject object = FullObject();
    const MediaObjectDetail detail = FullDetail();
    const VirtualObject node(4, 1, "Music/All Music", 0, -1);
    EXPECT_EQ(object.ToJsonString(), object.ToJsonObject().AsString());
    EXPECT_EQ(detail.ToJsonString(), detail.ToJsonObject().AsString());
    EXPECT_EQ(node.ToJsonString(), node.ToJsonObject().AsString());
}

// The album's release date starts as a date of zeros and therefore appears in its default JSON,
// while the series starts with an empty one and omits the key. Code that tests for an empty date
// treats the two differently.
TEST(RecordDefaults, ViewRecordsStartEmptyExceptAlbumReleaseDate) {
    EXPECT_EQ(MusicAlbumInfo().release_date, "0000-00-00");
    EXPECT_EQ(TVSeriesInfo().release_date, "");
    EXPECT_EQ(TVSeasonInfo().album_art, "");
    EXPECT_EQ(PhotoAlbumInfo().original, "");
    EXPECT_TRUE(MusicAlbumInfo().genres.empty());
    EXPECT_EQ(MediaObject().filesize, 0u);
}

TEST(MediaObjectRecord, EqualityCoversEveryField) {
    const MediaObject base = FullObject();
    EXPECT_EQ(base, FullObject());
    // One change for each member that FullObject sets. If the comparison skipped a member, the
    // entry with that index would fail; a new member needs its own entry, or its absence from the
    // comparison goes unnoticed.
    const std::vector<std::function<void(MediaObject&)>> changes = {
        [](MediaObject& o) { o.id++; },
        [](MediaObject& o) { o.parent_id++; },
        [](MediaObject& o) { o.class_id++; },
        [](MediaObject& o) { o.dvdid += "x"; },
        [](MediaObject& o) { o.filesize += 1ULL << 32; },  // differs only above 32 bits
        [](MediaObject& o) { o.filepath += "x"; },
        [](MediaObject& o) { o.modification_time += "x"; },
        [](MediaObject& o) { o.opensubtitle_hash += "x"; },
        [](MediaObject& o) { o.puid += "x"; },
        [](MediaObject& o) { o.zhash += "x"; },
        [](MediaObject& o) { o.status = MediaStatusDeleted; },
        [](MediaObject& o) { o.update_time += "x"; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // Each round starts from a new copy. Changes piling up in one object would hide a member
        // that the comparison ignores.
        MediaObject changed = base;
        changes[i](changed);
        // This line uses operator!= and the next one operator==, so both are checked and cannot
        // disagree.
        EXPECT_NE(base, changed) << "field " << i;
        EXPECT_FALSE(base == changed) << "field " << i;
    }
}

struct GenreCase {
    const char* text;
    std::vector<std::string> genres;
    const char* genre;
};

void PrintTo(const GenreCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class SetGenresTest : public ::testing::TestWithParam<GenreCase> {};

TEST_P(SetGenresTest, SplitsAtEverySeparatorAndJoinsWithComma) {
    MediaObjectDetail detail;
    // Old values are put in first to show that SetGenres replaces both members instead of
    // appending, and that an empty text clears them.
    detail.genres = {"stale"};
    detail.genre = "stale";
    detail.SetGenres(GetParam().text);
    EXPECT_EQ(detail.genres, GetParam().genres);
    EXPECT_EQ(detail.genre, GetParam().genre);
}

// Comma, slash, bar and backslash all separate, and empty pieces vanish: "Rock,,Pop" gives two
// genres. Spaces are not trimmed: "Rock, Pop" becomes "Rock" and " Pop", and joining with a bare
// comma restores the original text.
INSTANTIATE_TEST_SUITE_P(
    Texts, SetGenresTest,
    ::testing::Values(GenreCase{"Rock", {"Rock"}, "Rock"},
                      GenreCase{"Rock, Pop", {"Rock", " Pop"}, "Rock, Pop"},
                      GenreCase{"Rock/Pop|Jazz", {"Rock", "Pop", "Jazz"}, "Rock,Pop,Jazz"},
                      GenreCase{"Rock\\Pop", {"Rock", "Pop"}, "Rock,Pop"},
                      GenreCase{"Rock,,Pop", {"Rock", "Pop"}, "Rock,Pop"},
                      GenreCase{"/Rock|", {"Rock"}, "Rock"},
                      GenreCase{"", {}, ""},
                      GenreCase{",/\\|", {}, ""}));

TEST(MediaStatusNames, BothDirections) {
    // The position in this array is the numeric value of the status, so reordering the enum breaks
    // the test.
    const char* names[] = {"invalid", "imported", "searching", "ready", "unknown", "deleted"};
    for (int value = 0; value < 6; ++value) {
        EXPECT_EQ(MediaStatusToString(static_cast<MediaStatus>(value)), names[value]);
        EXPECT_EQ(ParseMediaStatus(names[value]), value);
    }
    // Values on either side of the range give an empty text instead of an error.
    for (int value : {-1, 6, 9}) {
        EXPECT_EQ(MediaStatusToString(static_cast<MediaStatus>(value)), "") << value;
    }
    // Names match exactly, including case and trailing spaces. The empty text parses to the
    // invalid status, so an out-of-range value does not survive a round trip: 9 becomes "", and ""
    // becomes 0.
    for (const char* text : {"Ready", "READY", "ready ", "", "gone"}) {
        EXPECT_EQ(ParseMediaStatus(text), MediaStatusInvalid) << text;
    }
}

TEST(ObjectClasses, ContainersItemsAndUpnpNames) {
    struct ClassCase {
        int id;
        bool container;
        const char* upnp;
    };
    // The two predicates are exact opposites, even for ids without a name: 1000 counts as an item.
    // Having a name is a separate matter, since 12 is a container and still has none.
    const ClassCase cases[] = {
        {0, true, "object.container"},
        {1, false, "object.item"},
        {2, true, "object.container.album.musicAlbum"},
        {3, true, "object.container.person.musicArtist"},
        {4, true, "object.container.genre.musicGenre"},
        {5, false, "object.item.audioItem"},
        {6, false, "object.item.audioItem.musicTrack"},
        {7, false, "object.item.videoItem"},
        {8, false, "object.item.imageItem"},
        {9, false, "object.item.imageItem.photo"},
        {10, true, "object.container.genre.videoGenre"},
        {11, true, "object.container.album.photoAlbum"},
        {12, true, ""},
        {13, false, ""},
        {14, true, "object.container.album.videoAlbum"},
        {15, true, "object.container.playlistContainer"},
        {16, false, ""},
        {-1, false, ""},
        {1000, false, ""},
    };
    for (const ClassCase& c : cases) {
        EXPECT_EQ(IsContainerClass(c.id), c.container) << c.id;
        EXPECT_EQ(IsItemClass(c.id), !c.container) << c.id;
        EXPECT_EQ(GetUpnpClassName(c.id), c.upnp) << c.id;
        MediaObject object;
        object.class_id = c.id;
        EXPECT_EQ(object.GetUpnpClass(), c.upnp) << c.id;
    }
    // The 14 names belong to the ids 0 to 11, 14 and 15; the other ids in the table yield an empty
    // text.
    EXPECT_EQ(UpnpClassNames().size(), 14u);
}

TEST(MetaDataRecord, CopiesShareDataAndDeepCopiesDoNot) {
    MetaDataInfo first;
    MetaDataInfo second;
    // If defaults shared one object, a value set in one record would show up in each of the
    // others.
    EXPECT_NE(first.data.Handle(), second.data.Handle());  // each default has its own object

    first.id = 5;
    first.data.SetString("title", "A");
    MetaDataInfo copy = first;
    // Copying the record copies the handle, so this write through the copy has to be visible in
    // the original.
    copy.data.SetInt("meta_no", 2);
    EXPECT_TRUE(first.data.HasKey("meta_no"));

    JsonObject reply = first.ToJsonObject();
    JsonObject replyData;
    ASSERT_TRUE(reply.GetObject("data", replyData));
    // The reply embeds the record's own data object, not a copy. A later change to the data
    // therefore also changes a reply that has already been built.
    EXPECT_EQ(replyData.Handle(), first.data.Handle());

    MetaDataInfo deep = first.DeepCopy();
    EXPECT_EQ(deep.id, 5);
    // At this moment the texts are equal, including the meta_no that came in through the copy. The
    // writes below then go one way each, to show that neither side reaches the other.
    EXPECT_EQ(deep.data.AsString(), first.data.AsString());
    deep.data.SetString("title", "B");
    first.data.SetString("extra", "x");
    std::string title;
    ASSERT_TRUE(first.data.GetString("title", title));
    EXPECT_EQ(title, "A");
    EXPECT_FALSE(deep.data.HasKey("extra"));
}

TEST(MetaDataRecord, DeepCopyCanLeaveForAnotherThread) {
    MetaDataInfo cached;
    cached.data.SetString("title", "T");
    // A copy that duplicated just the outer object would still share this inner one between the
    // threads.
    JsonObject nested;
    nested.SetInt("n", 1);
    cached.data.SetObject("nested", nested);

    // The deep copy is made before the thread starts, so the cache is read on the owning thread
    // alone.
    MetaDataInfo handedOver = cached.DeepCopy();
    std::string printed;
    // Both variables are captured by reference and must outlive the thread, which the join below
    // ensures.
    std::thread worker([&handedOver, &printed] {
        for (int i = 0; i < 200; ++i) {
            JsonObject reply = handedOver.ToJsonObject();
            reply.SetInt("i", i);
            printed = reply.AsString();
        }
    });
    for (int i = 0; i < 200; ++i) {
        MetaDataInfo local = cached;  // copies on this thread share with the cache
        local.data.SetInt("i", i);
        JsonObject inner;
        cached.data.GetObject("nested", inner);
    }
    // The join has to come before printed is read, because the worker writes it without a lock.
    // Destroying a thread that has not been joined would also end the program.
    worker.join();
    EXPECT_NE(printed.find("\"title\""), std::string::npos);
}

}  // namespace
}  // namespace ZORVA
