// Server records to movie objects: the eleven field lists against their
// golden description (the member names are the movie's contract), one record
// of each kind as the movie receives it, and the conversion's edge cases,
// played on the shipped movie by the kit stand-in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "Logger.h"
#include "frontend/bridge/FieldMappingTable.h"
#include "frontend/bridge/MetadataManagerSF.h"
#include "frontend/kit/CallRecorder.h"
#include "frontend/kit/Movie.h"
#include "support/LogCapture.h"
#include "support/ShippedMovie.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

using test::Patch;

// Equal JSON values, members in any order.
bool SameJson(const JsonValue& a, const JsonValue& b, std::string& where) {
    // Only two objects are compared member by member. Every other pair, arrays included, falls
    // through to the number and text comparisons below, so the order of array elements counts
    // while the order of members does not.
    if (a.IsObject() && b.IsObject()) {
        const JsonObject x = JsonObject::FromValue(a), y = JsonObject::FromValue(b);
        // The sizes are compared first because the loop walks only the keys of x. With equal
        // counts and each key of x found in y, y can hold no extra member. Without this check a
        // member the movie received in addition would go unnoticed.
        if (x.GetKeys().size() != y.GetKeys().size()) {
            where = "members of " + a.AsString() + " vs " + b.AsString();
            return false;
        }
        for (const std::string& key : x.GetKeys()) {
            JsonValue u, v;
            x.GetValue(key, u);
            if (!y.GetValue(key, v)) {
                where = "missing member " + key;
                return false;
            }
            // The inner call describes the difference and each level on the way out puts its own
            // key in front. A duration of 180 against 181 inside the metadata therefore reads
            // "metaData: duration: 180 vs 181".
            if (!SameJson(u, v, where)) {
                where = key + ": " + where;
                return false;
            }
        }
        return true;
    }
    // One double is enough to compare as numbers: both values go into an array whose GetDouble
    // reads them alike, so 0 and 0.0 need not have the same text. If either cannot be read as a
    // double, or they differ, the text comparison below still decides.
    if (a.GetType() == JsonTypeDouble || b.GetType() == JsonTypeDouble) {
        JsonArray pair;
        pair.Append(a);
        pair.Append(b);
        double u = 0, v = 0;
        if (pair.GetDouble(0, u) && pair.GetDouble(1, v) && u == v) return true;
    }
    // The last resort is the text of the values. An array of genres is equal here only if its
    // elements have the same text in the same order.
    if (a.AsString() == b.AsString()) return true;
    where = a.AsString() + " vs " + b.AsString();
    return false;
}

// Shared ground of the tests here: a freshly built field table, the shipped movie with a recorder
// listening to it, and a capture of the log. A test calls Play first, then Convert, and checks
// what the recorder saw rather than what the table says. The golden-list test needs no movie and
// skips Play.
class FieldTables : public ::testing::Test {
protected:
    // The table is the fixture's own, not FieldMappingTable::Instance(), so a test depends on
    // nothing another test left in the shared one.
    void SetUp() override { BuildFieldMappingTable(table); }

    // Loads the movie, with the given patches applied, and may be called again in one test: the
    // new view then replaces the old one. Convert needs the view made here.
    void Play(const std::vector<Patch>& patches = {}) {
        // The loader gets the recorder before the movie is played, so that the view it makes
        // reports to it.
        loader.SetRecorder(recorder);
        view = test::PlayShippedMovie(loader, dir.Path(), patches);
        ASSERT_TRUE(view);
        // What the movie did while starting is dropped, and a test begins with an empty recording.
        recorder->Clear();
    }

    // Converts the records with one list; the MediaFiles as the movie
    // received them, in order.
    std::vector<JsonValue> Convert(int list, const std::string& records, const std::string* genre = nullptr) {
        // The collection is a real object of the movie, made by the view. Each call gets a new
        // one, so the results of two Convert calls in a test do not mix.
        UiValue collection;
        EXPECT_TRUE(view->CreateObject(&collection, "com.zorva.model.MediaCollection"));
        // Creating the collection may leave entries of its own; they are cleared so that only the
        // conversion's calls are read below.
        recorder->Clear();
        // The call is expected to succeed even when records are rejected: several tests get an
        // empty result through here. Rejection shows in the number of pushed items and in the log,
        // not in the return value. A null genre means no filter.
        EXPECT_TRUE(MetadataManagerSF::AddItemsToCollection(*view, table, JsonValue::Parse(records), list,
                                                            collection, genre));
        std::vector<JsonValue> pushed;
        for (const JsonObject& entry : recorder->Entries("push")) {
            std::string target;
            entry.GetString("target", target);
            // Pushes onto anything but the collection are not media files and are skipped;
            // counting them would spoil the order and number of the results.
            if (target != "com.zorva.model.MediaCollection") continue;
            JsonValue value;
            entry.GetValue("value", value);
            pushed.push_back(value);
        }
        // The recording and the collection must agree. A filtered or misread push would show here
        // as a difference, for example two recorded entries against an array size of three.
        EXPECT_EQ(pushed.size(), collection.GetArraySize());
        return pushed;
    }

    // Takes the nested metadata object out of a converted file. If it is absent the test is marked
    // as failed, with the file's text, and an empty object is returned so that the caller can go
    // on.
    JsonObject Metadata(const JsonValue& file) {
        JsonObject metadata;
        EXPECT_TRUE(JsonObject::FromValue(file).GetObject("metaData", metadata)) << file.AsString();
        return metadata;
    }

    FieldMappingTable table;
    test::TempDir dir;
    MovieLoader loader;
    // Shared with the loader, which receives it in Play, while the fixture keeps it to read the
    // entries.
    std::shared_ptr<CallRecorder> recorder = std::make_shared<CallRecorder>();
    // Declared after the directory, the loader and the recorder, and so destroyed before them: the
    // movie is gone before what it was loaded from. Keep this order when adding fields.
    std::unique_ptr<MovieView> view;
    // Gathers lines from the start of the test on. Counts therefore include earlier conversions of
    // the same test unless Clear is called between them.
    test::LogCapture log;
};

// Compares the built lists entry by entry with a JSON description, so adding, moving or changing a
// field mapping must be matched in the fixture file. The order of entries is part of the
// comparison.
TEST_F(FieldTables, ElevenListsAreTheGoldenOnesEveryTimeTheyAreBuilt) {
    JsonValue golden;
    ASSERT_TRUE(golden.LoadFromFile(test::SourceDir() + "/tests/fixtures/ui/field-tables.json"));
    JsonArray lists;
    ASSERT_TRUE(JsonObject::FromValue(golden).GetArray("lists", lists));
    // The loops below run over the golden lists, so a shortened fixture would pass with fewer
    // checks if its size were not fixed here.
    ASSERT_EQ(lists.Size(), 11u);

    // Built again (as every Init of the manager does): the same table.
    FieldMappingTable& shared = FieldMappingTable::Instance();
    BuildFieldMappingTable(shared);
    BuildFieldMappingTable(shared);
    // One table was built once, the other twice in a row. If building added to the lists instead
    // of replacing them, the second would fail on its sizes.
    for (const FieldMappingTable* built : {&table, &shared}) {
        ASSERT_EQ(built->lists.size(), 11u);
        for (size_t l = 0; l < lists.Size(); ++l) {
            JsonArray entries;
            ASSERT_TRUE(lists.GetArray(l, entries));
            const auto& list = built->List(static_cast<int>(l));
            // An assertion rather than an expectation, because list[i] below is indexed by the
            // golden count and would run past the end of a shorter list.
            ASSERT_EQ(list.size(), entries.Size()) << "list " << l;
            for (size_t i = 0; i < entries.Size(); ++i) {
                JsonObject want;
                ASSERT_TRUE(entries.GetObject(i, want));
                const FieldMapping& got = list[i];
                std::string member, source, target;
                int kind = -1;
                bool required = false;
                want.GetString("member", member);
                want.GetString("source", source);
                want.GetString("target", target);
                want.GetInt("kind", kind);
                want.GetBool("required", required);
                // Names the list, entry and member in the message of any expectation that fails in
                // this round of the loop.
                SCOPED_TRACE("list " + std::to_string(l) + " entry " + std::to_string(i) + " " + member);
                EXPECT_EQ(got.uiMember, member);
                // The fixture writes a source as one path. A key inside a subobject is joined to
                // it, as in "parent/sources" and "musicbrainz_release" giving
                // "parent/sources/musicbrainz_release"; a top-level key such as "title" stands
                // alone, without a leading slash.
                EXPECT_EQ(got.sourcePath.empty() ? got.sourceKey : got.sourcePath + "/" + got.sourceKey, source);
                EXPECT_EQ(got.kind, kind);
                // The flag decides which of the two movie objects gets the member: the MediaFile
                // itself or the MediaFileMetadata hanging on it as "metaData".
                EXPECT_EQ(got.toMetadata ? "metadata" : "file", target);
                EXPECT_EQ(got.required, required);
            }
        }
    }
    // An index one past the last list and a negative one both give an empty list, so a wrong list
    // number maps no fields instead of reading outside the table.
    EXPECT_TRUE(table.List(11).empty());
    EXPECT_TRUE(table.List(-1).empty());
}

struct RecordCase {
    // Becomes the end of the test's name, so it must be unique in the suite and made of letters
    // and digits.
    const char* name;
    // Index into the table's lists, 0 to 10, in the order of the golden description.
    int list;
    const char* record;
    const char* file;  // the MediaFile as the movie receives it, "metaData" included
};

// Joins the fixture with the parameter, so that Play and Convert serve the table of cases below.
class Records : public FieldTables, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(Records, ReachTheMovieAsMediaFileWithMetadata) {
    Play();
    const RecordCase& c = GetParam();
    // A case holds a single record, while the conversion takes an array of them, hence the
    // brackets.
    const auto pushed = Convert(c.list, std::string("[") + c.record + "]");
    // A rejected record leaves nothing to compare; the captured log lines are printed because they
    // tell which field was the cause.
    ASSERT_EQ(pushed.size(), 1u) << ::testing::PrintToString(log.Lines());
    const JsonValue want = JsonValue::Parse(c.file);
    // Guards against a slip in the expected text itself, which is pieced together from macros and
    // would otherwise look like a conversion error.
    ASSERT_TRUE(want.IsObject());
    std::string where;
    // The comparison is of the whole object: an unexpected extra member fails the case just as a
    // wrong value does, so defaults have to be spelled out in the expected text.
    EXPECT_TRUE(SameJson(pushed[0], want, where)) << where << "\n" << pushed[0].AsString();
}

// These macros rely on adjacent string literals being joined. The members passed in follow the
// class name after a comma, so the text must not end in a comma of its own, and text placed before
// a META_ macro must end in one.
#define FILE_OF(x) "{\"class\": \"com.zorva.model.MediaFile\", " x "}"
#define META_OF(x) "\"metaData\": {\"class\": \"com.zorva.model.MediaFileMetadata\", " x "}"
// For records whose list puts nothing in the metadata: the object is still there, holding only its
// class, and META_OF with no members would leave a dangling comma.
#define META_EMPTY "\"metaData\": {\"class\": \"com.zorva.model.MediaFileMetadata\"}"
// The date is recorded as a constructor call with seven arguments, the time parts zero. The
// numbers are pasted as written, so a leading zero as in 05 would make invalid JSON. The month is
// the one of the text: 5 for "2010-05-06".
#define DATE_OF(y, m, d) \
    "{\"class\": \"com.zorva.utils.ZVDate\", \"arg0\": " #y ", \"arg1\": " #m ", \"arg2\": " #d \
    ", \"arg3\": 0, \"arg4\": 0, \"arg5\": 0, \"arg6\": 0}"

// Worth tracing are the defaults. The movie's "poster": 1 picks "p1t" and "p1s", the second image.
// Its genre 3 is no text and becomes "Other", its actor 5 "Unknown". "genre" is the first of the
// record's genres and is left out when there are none, even where the list falls back to "Other".
// The series has no release date and gets one of zeros, while the episode's "2004" is too short
// and gives no date member. List 7 has three cases because its picture may be a text or an object.
INSTANTIATE_TEST_SUITE_P(
    EachList, Records,
    ::testing::Values(
        RecordCase{"MusicAlbum", 0,
                   R"({"container_id": 41, "title": "Blue", "artist": "Ann", "album_art": {"original": "o.jpg",
                      "thumbnail": "t.jpg", "thumbnail_small": "s.jpg"}, "play_count": 2, "rating": 4.5,
                      "track_count": 3, "play_date": "2020-01-02T03:04:05Z", "duration": 180,
                      "genres": ["Rock", "Pop"], "year": 2010, "release_date": "2010-05-06"})",
                   FILE_OF(R"("type": "Music", "recordType": "Album", "id": "41", "title": "Blue", "artist": "Ann",
                      "largeImage": "o.jpg", "thumbImageLarge": "t.jpg", "thumbImage": "s.jpg", "playCount": 2,
                      "rating": 4.5, "numChildren": 3, "dateLastViewedUTCString": "2020-01-02T03:04:05Z", )"
                           META_OF(R"("duration": 180, "genres": ["Rock", "Pop"], "genre": "Rock",
                      "yearReleased": 2010, "releaseDate": )" DATE_OF(2010, 5, 6)))},
        RecordCase{"MusicTrack", 1,
                   R"({"object_id": 7, "status": "ready", "title": "One", "filepath": "/m/one.mp3", "artist": "Ann",
                      "rating": 3.5, "track_no": 1, "album_art": {"thumbnail": "t1.jpg"}, "play_count": 0,
                      "play_date": "", "album": "Blue", "duration": 61, "genres": [], "classification": "PG"})",
                   FILE_OF(R"("type": "Music", "recordType": "", "id": "7", "dbStatus": "ready", "title": "One",
                      "filePath": "/m/one.mp3", "artist": "Ann", "rating": 3.5, "trackNumber": 1,
                      "thumbImage": "t1.jpg", "playCount": 0, "dateLastViewedUTCString": "", "parentTitle": "Blue", )"
                           META_OF(R"("duration": 61, "genres": [], "classification": "PG")"))},
        RecordCase{"Movie", 2,
                   R"({"object_id": "12", "status": "ready", "title": "Heat", "filepath": "/v/heat.mkv",
                      "images": {"poster": [{"original": "p0o", "thumbnail": "p0t", "thumbnail_small": "p0s"},
                                            {"original": "p1o", "thumbnail": "p1t", "thumbnail_small": "p1s"}],
                                 "backdrop": [{"original": "b0o", "thumbnail": "b0t"}, {"original": "b1o"}]},
                      "poster": 1, "backdrop": 1, "duration": 5400, "genres": ["Drama", 3], "year": "1995",
                      "release_date": "1995-12-15", "casts": {"Director": ["Mann"], "Actor": ["Pacino", 5]},
                      "description": "Cops."})",
                   FILE_OF(R"("type": "Movies", "recordType": "", "id": "12", "dbStatus": "ready", "title": "Heat",
                      "filePath": "/v/heat.mkv", "largeImage": "b1o", "thumbImageLarge": "p1t", "thumbImage": "p1s",
                      "thumbImageIndex": 1, "largeImageIndex": 1, "rating": 0, "dateLastViewedUTCString": "Unknown", )"
                           META_OF(R"("duration": 5400, "genres": ["Drama", "Other"], "genre": "Drama",
                      "yearReleased": 1995, "releaseDate": )" DATE_OF(1995, 12, 15) R"(, "classification": "Unknown",
                      "director": ["Mann"], "synopsis": "Cops.", "cast": ["Pacino", "Unknown"])"))},
        RecordCase{"PhotoAlbum", 3,
                   R"({"container_id": "13", "title": "Trip", "photo_count": 4, "date_added": "2021-01-01",
                      "album_art": {"original": "ao"}})",
                   FILE_OF(R"("type": "Photos", "recordType": "Album", "id": "13", "title": "Trip", "numChildren": 4,
                      "rating": 0, "dateAddedUTCString": "2021-01-01", "dateLastViewedUTCString": "Unknown",
                      "largeImage": "ao", "thumbImageLarge": "Unknown", "thumbImage": "Unknown", )"
                           META_EMPTY)},
        RecordCase{"Photo", 4,
                   R"({"object_id": 9, "title": "Beach", "rating": 1.5, "date_added": "d", "play_date": "p",
                      "thumbnail": "t", "thumbnail_small": "s", "filepath": "/p/beach.jpg"})",
                   FILE_OF(R"("type": "Photos", "recordType": "Image", "id": "9", "title": "Beach", "rating": 1.5,
                      "dateAddedUTCString": "d", "dateLastViewedUTCString": "p", "thumbImageLarge": "t",
                      "thumbImage": "s", "largeImage": "/p/beach.jpg", )" META_EMPTY)},
        RecordCase{"TvSeries", 5,
                   R"({"container_id": 30, "title": "Show", "images": {"poster": [{"thumbnail": "pt"}],
                      "backdrop": [{"original": "bo"}]}, "rating": 2.5, "genres": ["Comedy"], "year": 2004,
                      "episode_count": 10})",
                   FILE_OF(R"("type": "TV Shows", "recordType": "Season", "id": "30", "title": "Show",
                      "largeImage": "bo", "thumbImage": "pt", "thumbImageIndex": -1, "largeImageIndex": -1,
                      "rating": 2.5, "dateLastViewedUTCString": "Unknown", "trackNumber": 10, )"
                           META_OF(R"("genres": ["Comedy"], "genre": "Comedy", "yearReleased": 2004,
                      "releaseDate": )" DATE_OF(0, 0, 0)))},
        RecordCase{"TvEpisode", 6,
                   R"({"object_id": 20, "status": "searching", "title": "Pilot", "filepath": "/v/s01e01.mkv",
                      "episode": 1, "season": "1", "rating": 8.5, "duration": 1300, "year": 2004,
                      "release_date": "2004", "classification": "TV-14", "series": "Show",
                      "album_art": {"original": "ao", "thumbnail_small": "as", "thumbnail": "at"},
                      "description": "First."})",
                   FILE_OF(R"("type": "TV Shows", "recordType": "", "id": "20", "dbStatus": "searching",
                      "title": "Pilot", "filePath": "/v/s01e01.mkv", "numEpisode": 1, "trackNumber": 1,
                      "numSeason": 1, "rating": 8.5, "parentTitle": "Show", "largeImage": "ao", "thumbImage": "as",
                      "thumbImageLarge": "at", )"
                           META_OF(R"("duration": 1300, "genres": ["Other"], "yearReleased": 2004,
                      "classification": "TV-14", "director": ["Unknown"], "synopsis": "First.",
                      "cast": ["Unknown"])"))},
        RecordCase{"PlaylistTrack", 7,
                   R"({"object_id": 70, "title": "Two", "artist": "Bo", "rating": 1.5, "track_no": 2,
                      "album_art": "a.jpg", "play_count": 5, "play_date": "pd", "album": "Red", "duration": 200,
                      "genres": ["Jazz"], "classification": "E"})",
                   FILE_OF(R"("type": "Music", "recordType": "", "id": "70", "title": "Two", "artist": "Bo",
                      "rating": 1.5, "trackNumber": 2, "thumbImage": "a.jpg", "playCount": 5,
                      "dateLastViewedUTCString": "pd", "parentTitle": "Red", )"
                           META_OF(R"("duration": 200, "genres": ["Jazz"], "genre": "Jazz", "classification": "E")"))},
        // A playlist's items are resolved one by one through the Media
        // service, whose item detail carries the picture as an object.
        RecordCase{"PlaylistTrackWithAlbumArtObject", 7,
                   R"({"object_id": 71, "title": "Three", "album_art": {"original": "o.jpg", "thumbnail": "t.jpg",
                      "thumbnail_small": "s.jpg"}})",
                   FILE_OF(R"("type": "Music", "recordType": "", "id": "71", "title": "Three", "artist": "Unknown",
                      "rating": 0, "trackNumber": -1, "thumbImage": "t.jpg", "playCount": -1,
                      "dateLastViewedUTCString": "Unknown", "parentTitle": "Unknown", )"
                           META_OF(R"("duration": -1, "genres": ["Other"], "classification": "Unknown")"))},
        RecordCase{"PlaylistTrackWithAlbumArtWithoutThumbnail", 7,
                   R"({"object_id": 72, "title": "Four", "album_art": {"original": "o.jpg"}})",
                   FILE_OF(R"("type": "Music", "recordType": "", "id": "72", "title": "Four", "artist": "Unknown",
                      "rating": 0, "trackNumber": -1, "thumbImage": "Unknown", "playCount": -1,
                      "dateLastViewedUTCString": "Unknown", "parentTitle": "Unknown", )"
                           META_OF(R"("duration": -1, "genres": ["Other"], "classification": "Unknown")"))},
        RecordCase{"OnlineMovie", 8,
                   R"({"sources": {"themoviedb": 603}, "title": "The Matrix", "year": 1999,
                      "album_art_thumb": "m.jpg"})",
                   FILE_OF(R"("type": "Movies", "id": "603", "title": "The Matrix", "thumbImage": "m.jpg", )"
                           META_OF(R"("yearReleased": 1999)"))},
        RecordCase{"OnlineSeries", 9, R"({"sources": {"thetvdb": "81189"}, "title": "Breaking"})",
                   FILE_OF(R"("type": "TV Shows", "id": "81189", "title": "Breaking", "thumbImage": "Unknown", )"
                           META_OF(R"("yearReleased": -1)"))},
        RecordCase{"OnlineTrack", 10,
                   R"({"sources": {"musicbrainz_track": "t-1"}, "title": "Song", "casts": {"singer": "Ann"},
                      "parent": {"sources": {"musicbrainz_release": "r-9"}, "title": "Album X",
                                 "images": {"poster": "px.jpg"}}})",
                   FILE_OF(R"("type": "Music", "id": "t-1", "parentId": "r-9", "title": "Song", "artist": "Ann",
                      "parentTitle": "Album X", "thumbImage": "px.jpg", )" META_EMPTY)}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// Numbers of server records: a JSON integer or a text that is a decimal
// number as a whole; anything else is no number (a required id rejects the
// record, an optional number takes its default).
struct NumberCase {
    const char* name;
    // Pasted into the record as it stands, so a text value brings its own quotes: 7 is a number,
    // "42" with quotes a text.
    const char* value;  // JSON
    const char* id;     // the "id" made of "object_id"; null: the record is rejected
    // The default -1 is expected wherever the value is no number.
    int trackNumber;    // made of "track_no"
};

class RecordNumbers : public FieldTables, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(RecordNumbers, AreWholeDecimalsOrNone) {
    Play();
    const NumberCase& c = GetParam();
    const std::string value = c.value;
    // The same value is tried in two places: as the required id of the first record and as the
    // optional track number of the second, whose own id is valid. The second record must arrive in
    // either case.
    const auto pushed =
        Convert(kListMusicTrack, R"([{"object_id": )" + value + R"(, "status": "ready", "title": "a", "filepath": "/a"},
                                     {"object_id": 1, "status": "ready", "title": "b", "filepath": "/b",
                                      "track_no": )" + value + "}]");
    // With "7b" the first record is dropped and one remains; with "42" both arrive.
    ASSERT_EQ(pushed.size(), c.id ? 2u : 1u);
    std::string id;
    if (c.id) {
        EXPECT_TRUE(JsonObject::FromValue(pushed[0]).GetString("id", id));
        EXPECT_EQ(id, c.id);
    } else {
        EXPECT_TRUE(log.Contains("Adding Metadata failed, error on ExtractData for 'object_id'->'id'"));
    }
    int track = 0;
    // The second record is the last one pushed whether or not the first was rejected, hence back()
    // and not a fixed index.
    EXPECT_TRUE(JsonObject::FromValue(pushed.back()).GetInt("trackNumber", track));
    EXPECT_EQ(track, c.trackNumber);
}

// The limits are those of a 32-bit int: -2147483648 is taken, 2147483648 is one too many both as
// text and as a number. 3.0 is refused although its value is whole, because it is not written as
// an integer. The negated constant in SmallestInt has a wider type than int, but as a constant
// that fits it is allowed inside the braces.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordNumbers,
    ::testing::Values(NumberCase{"Integer", "7", "7", 7}, NumberCase{"DecimalText", R"("42")", "42", 42},
                      NumberCase{"NegativeText", R"("-3")", "-3", -3},
                      NumberCase{"SmallestInt", R"("-2147483648")", "-2147483648", -2147483648},
                      NumberCase{"TrailingLetter", R"("7b")", nullptr, -1},
                      NumberCase{"PathAfterTheNumber", R"("1/../2")", nullptr, -1},
                      NumberCase{"LeadingBlank", R"(" 5")", nullptr, -1},
                      NumberCase{"TrailingBlank", R"("5 ")", nullptr, -1},
                      NumberCase{"PlusSign", R"("+5")", nullptr, -1}, NumberCase{"EmptyText", R"("")", nullptr, -1},
                      NumberCase{"LoneMinus", R"("-")", nullptr, -1},
                      NumberCase{"BeyondInt", R"("2147483648")", nullptr, -1},
                      NumberCase{"IntegerBeyondInt", "2147483648", nullptr, -1},
                      NumberCase{"Fraction", "3.0", nullptr, -1}, NumberCase{"Null", "null", nullptr, -1}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

// The first record has no images at all. The second asks for poster 5 of two and gets the first
// one; its backdrop names no index, and the first entry is not an object, so the large picture is
// empty. Neither case rejects the record.
TEST_F(FieldTables, MovieImagesFallBackToTheFirstOrToEmptyText) {
    Play();
    const auto pushed = Convert(kListMovie, R"([
        {"object_id": 1, "status": "ready", "title": "No images", "filepath": "/a"},
        {"object_id": 2, "status": "ready", "title": "Poster 5", "filepath": "/b", "poster": 5,
         "images": {"poster": [{"thumbnail": "first", "thumbnail_small": "first-s"}, {"thumbnail": "second"}],
                    "backdrop": ["not an object", {"thumbnail": "no original"}]}}])");
    ASSERT_EQ(pushed.size(), 2u);
    const JsonObject none = JsonObject::FromValue(pushed[0]);
    for (const char* member : {"largeImage", "thumbImageLarge", "thumbImage"}) {
        // Starts as a text that is not expected, so a value that was not written cannot pass for
        // the empty one. Movies differ here from albums, whose absent pictures read "Unknown".
        std::string text = "?";
        EXPECT_TRUE(none.GetString(member, text));
        EXPECT_EQ(text, "") << member;
    }
    int index = 0;
    EXPECT_TRUE(none.GetInt("thumbImageIndex", index));
    // With no index in the record the movie gets -1, not 0, which would claim that the first image
    // had been chosen.
    EXPECT_EQ(index, -1);
    EXPECT_TRUE(none.GetInt("largeImageIndex", index));
    EXPECT_EQ(index, -1);

    const JsonObject five = JsonObject::FromValue(pushed[1]);
    std::string text;
    EXPECT_TRUE(five.GetString("thumbImageLarge", text));
    EXPECT_EQ(text, "first");
    EXPECT_TRUE(five.GetString("thumbImage", text));
    EXPECT_EQ(text, "first-s");
    // The variable still holds "first-s" from the line before, so the empty text must come from
    // the movie object.
    EXPECT_TRUE(five.GetString("largeImage", text));
    EXPECT_EQ(text, "");
}

// A rating counts only when written as a fraction: 4.5 passes unchanged in the album case above,
// while the integer 4 arrives as 0.
TEST_F(FieldTables, IntegerRatingReadsAsZeroAndAShortDateIsLeftOut) {
    Play();
    const auto pushed = Convert(kListMusicAlbum, R"([{"container_id": 3, "title": "A", "rating": 4,
                                                     "release_date": "2010", "album_art": {}}])");
    ASSERT_EQ(pushed.size(), 1u);
    int whole = -1;
    EXPECT_TRUE(JsonObject::FromValue(pushed[0]).GetInt("rating", whole));
    EXPECT_EQ(whole, 0);
    const JsonObject metadata = Metadata(pushed[0]);
    // A date of only a year is dropped as a member, without rejecting the record. The year
    // released does not depend on it: the record has no "year", yet the member is there.
    EXPECT_FALSE(metadata.HasKey("releaseDate"));
    EXPECT_TRUE(metadata.HasKey("yearReleased"));
}

// One bad record must not stop the rest. The first lacks its required id, the second is a plain
// text, and only the third is pushed.
TEST_F(FieldTables, RejectedRecordsAreLoggedAndTheOthersStillArrive) {
    Play();
    const auto tracks = Convert(kListMusicTrack, R"([
        {"status": "ready", "title": "No id", "filepath": "/m/noid.mp3"},
        "not a record",
        {"object_id": 5, "status": "ready", "title": "Fine", "filepath": "/m/fine.mp3"}])");
    ASSERT_EQ(tracks.size(), 1u);
    std::string title;
    EXPECT_TRUE(JsonObject::FromValue(tracks[0]).GetString("title", title));
    EXPECT_EQ(title, "Fine");
    EXPECT_TRUE(log.Contains("Adding Metadata failed, error on ExtractData for 'object_id'->'id'"));
    // The message names what could be read of the record: the path is known here although the id
    // is not, while the plain text below yields neither.
    EXPECT_TRUE(log.Contains("Item (object_id = <INVALID>, path = '/m/noid.mp3') not added!"));
    EXPECT_TRUE(log.Contains("Item (object_id = <INVALID>, path = '<INVALID PATH>') not added!"));

    // The online track's release id is required.
    log.Clear();
    // The whole "parent" is absent, so the failure is about the subobject and not about a key in
    // it. The log was cleared just before, so exactly one line must come from this call.
    EXPECT_TRUE(Convert(kListOnlineTrack, R"([{"sources": {"musicbrainz_track": "t"}, "title": "Song"}])").empty());
    EXPECT_EQ(log.Count("Adding Metadata failed, unable to find subobject 'parent/sources'"), 1);
}

// Records without album art (or a cast) are common: the whole listing
// passes with the defaults and not one line at the levels a log keeps.
TEST_F(FieldTables, MissingOptionalPartsGiveDefaultsQuietly) {
    Play();
    // The level belongs to the process-wide logger, so the old value is kept and put back.
    // Lowering it to debug lets a message about an optional part show up in the capture.
    const int kept = Logger::Instance().level.exchange(LogLevelDebug);
    const auto albums = Convert(kListMusicAlbum, R"([{"container_id": 3, "title": "A"}])");
    const auto tracks = Convert(kListMusicTrack, R"([
        {"object_id": 5, "status": "ready", "title": "One", "filepath": "/m/1.mp3"},
        {"object_id": 6, "status": "ready", "title": "Two", "filepath": "/m/2.mp3"}])");
    const auto movies = Convert(kListMovie, R"([{"object_id": 7, "status": "ready", "title": "F", "filepath": "/v/f.mkv"}])");
    // Put back before the assertions, which leave the test at once when they fail and would
    // otherwise carry the debug level into later tests.
    Logger::Instance().level.store(kept);
    ASSERT_EQ(albums.size(), 1u);
    ASSERT_EQ(tracks.size(), 2u);
    ASSERT_EQ(movies.size(), 1u);
    // Covers the three conversions above together: neither the absent album art nor the absent
    // images and casts may be mentioned.
    EXPECT_EQ(log.Count("subobject"), 0);
    for (const char* member : {"largeImage", "thumbImageLarge", "thumbImage"}) {
        std::string text;
        EXPECT_TRUE(JsonObject::FromValue(albums[0]).GetString(member, text));
        EXPECT_EQ(text, "Unknown") << member;
    }
    std::string thumb;
    EXPECT_TRUE(JsonObject::FromValue(tracks[1]).GetString("thumbImage", thumb));
    EXPECT_EQ(thumb, "Unknown");
    // A required part missing is still an error.
    EXPECT_TRUE(Convert(kListOnlineTrack, R"([{"sources": {"musicbrainz_track": "t"}, "title": "Song"}])").empty());
    EXPECT_EQ(log.Count("Adding Metadata failed, unable to find subobject 'parent/sources'"), 1);
}

// The filter looks at each genre of the record, not only the first: "Pop", "Rock" passes. Case
// matters, so "rock" is dropped, and so is the record without genres. Items 1 and 4 remain, in
// their order.
TEST_F(FieldTables, GenreFilterKeepsExactMatchesOnly) {
    Play();
    const std::string rock = "Rock";
    const auto pushed = Convert(kListMusicTrack, R"([
        {"object_id": 1, "status": "ready", "title": "a", "filepath": "/a", "genres": ["Pop", "Rock"]},
        {"object_id": 2, "status": "ready", "title": "b", "filepath": "/b", "genres": ["rock"]},
        {"object_id": 3, "status": "ready", "title": "c", "filepath": "/c"},
        {"object_id": 4, "status": "ready", "title": "d", "filepath": "/d", "genres": ["Rock"]}])",
                                &rock);
    ASSERT_EQ(pushed.size(), 2u);
    std::string id;
    EXPECT_TRUE(JsonObject::FromValue(pushed[0]).GetString("id", id));
    EXPECT_EQ(id, "1");
    EXPECT_TRUE(JsonObject::FromValue(pushed[1]).GetString("id", id));
    EXPECT_EQ(id, "4");
    // An empty filter accepts even a record that has no genres.
    EXPECT_TRUE(MetadataManagerSF::HasGenre(JsonValue::Parse("{}"), ""));
}

// Here the record is fine and the movie object refuses the member. The optional artist is given up
// and the file still arrives; the required title takes the whole record with it.
TEST_F(FieldTables, AMemberTheMovieRefusesRejectsOnlyWhenRequired) {
    Play({test::RefuseInClass("com.zorva.model.MediaFile", "artist")});
    EXPECT_EQ(Convert(kListMusicTrack, R"([{"object_id": 1, "status": "ready", "title": "a", "filepath": "/a"}])")
                  .size(),
              1u);
    // A fresh movie replaces the first, so that only the title is refused now and the artist is
    // accepted again.
    Play({test::RefuseInClass("com.zorva.model.MediaFile", "title")});
    EXPECT_TRUE(
        Convert(kListMusicTrack, R"([{"object_id": 1, "status": "ready", "title": "a", "filepath": "/a"}])").empty());
    EXPECT_TRUE(log.Contains("error on ExtractData for 'title'->'title'"));
}

}  // namespace
}  // namespace ZORVA
