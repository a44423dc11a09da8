// Records written to and read from the real schema in a real SQLite file through
// their SOCI column mappings, and the shared statements that bind whole records.
#include <gtest/gtest.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "database/DatabaseSchema.h"
#include "database/MediaRecords.h"
#include "database/RecordColumns.h"
#include "database/SqlStatements.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

// Every mapped field, for comparing whole records.
auto Tie(const MediaObject& r) {
    // std::tie keeps references, not copies, so the tuple is valid only while the record lives.
    // Passing a temporary from ReadOne is fine inside one EXPECT_EQ, because it lasts until the
    // end of that full expression. A new mapped field must be added here, or the comparisons in
    // this file will not notice it.
    return std::tie(r.id, r.parent_id, r.class_id, r.dvdid, r.filesize, r.filepath,
                    r.modification_time, r.opensubtitle_hash, r.puid, r.zhash, r.status,
                    r.update_time);
}
// Holds both genre and genres, so a comparison fails if the text is right but the split list is
// not.
auto Tie(const MediaObjectDetail& r) {
    return std::tie(r.id, r.object_id, r.artist, r.album, r.album_art_url, r.backdrop, r.bitrate,
                    r.classification, r.create_time, r.creator, r.date, r.date_added,
                    r.description, r.duration, r.episode, r.genre, r.genres, r.language,
                    r.long_desc, r.media_id, r.play_count, r.play_date, r.poster, r.publisher,
                    r.relation, r.release_date, r.restricted, r.rating, r.rights, r.season,
                    r.series, r.title, r.track_no, r.update_time, r.year);
}
auto Tie(const VirtualObject& r) {
    return std::tie(r.id, r.parent_id, r.class_id, r.object_id, r.title, r.update_time);
}
auto Tie(const ThumbnailInfo& r) {
    return std::tie(r.id, r.image_id, r.path, r.source, r.type, r.width, r.height, r.update_time);
}
auto Tie(const ImageInfo& r) {
    return std::tie(r.id, r.source, r.type, r.cache, r.download_id, r.download_date,
                    r.update_time);
}
auto Tie(const WatchFolderInfo& r) {
    return std::tie(r.id, r.path, r.scan_time, r.status, r.type, r.num_imported, r.num_queued,
                    r.num_total, r.num_unknown, r.update_time);
}
auto Tie(const MetaDataInfo& r) {
    // The JSON value is compared through its text. make_tuple stores the result of AsString in the
    // tuple by value, whereas std::tie accepts only lvalues.
    return std::make_tuple(r.id, r.parent_id, r.meta_no, r.type, r.data.AsString(),
                           r.update_time);
}
auto Tie(const ObjectMetaInfo& r) {
    return std::tie(r.object_id, r.meta_id, r.active, r.update_time);
}
auto Tie(const SettingsInfo& r) { return std::tie(r.key, r.value); }
auto Tie(const AlbumMetaInfo& r) { return std::tie(r.album_id, r.meta_id); }

// Records whose every column holds a value no other column holds, so a value
// bound to the wrong placeholder shows.
MediaObject DistinctObject() {
    MediaObject r;
    r.id = 101;
    r.parent_id = 102;
    r.class_id = 103;
    r.dvdid = "dvdid-v";
    // 5 << 30 is 5368709120, which needs more than 32 bits. Cut to 32 bits it would read back as
    // 1073741824 and fail the comparison.
    r.filesize = 5ULL << 30;  // 5 GiB
    r.filepath = "filepath-v";
    r.modification_time = "modification_time-v";
    r.opensubtitle_hash = "opensubtitle_hash-v";
    r.puid = "puid-v";
    r.zhash = "zhash-v";
    r.status = MediaStatusUnknown;
    r.update_time = "update_time-v";
    return r;
}

// The tag marks every text and the base offsets every number, so two records built with different
// arguments share no value. With base 200 the integers run from 201 to 212. Bases should lie
// further apart than 12, as 1000, 2000 and 3000 do below.
MediaObjectDetail DistinctDetail(const std::string& tag = "v", int base = 200) {
    MediaObjectDetail r;
    r.id = base + 1;
    r.object_id = base + 2;
    r.artist = "artist-" + tag;
    r.album = "album-" + tag;
    r.album_art_url = "album_art_url-" + tag;
    r.backdrop = base + 3;
    r.bitrate = base + 4;
    r.classification = "classification-" + tag;
    r.create_time = "create_time-" + tag;
    r.creator = "creator-" + tag;
    r.date = "date-" + tag;
    r.date_added = "date_added-" + tag;
    r.description = "description-" + tag;
    r.duration = base + 5;
    r.episode = base + 6;
    // Set through SetGenres rather than by assigning genre, because Tie compares the text and the
    // list and both have to match what a read produces.
    r.SetGenres("genre1-" + tag + "/genre2-" + tag);
    r.language = "language-" + tag;
    r.long_desc = "long_desc-" + tag;
    r.media_id = base + 7;
    r.play_count = base + 8;
    r.play_date = "play_date-" + tag;
    r.poster = base + 9;
    r.publisher = "publisher-" + tag;
    r.relation = "relation-" + tag;
    r.release_date = "release_date-" + tag;
    r.restricted = "restricted-" + tag;
    // The quarter has an exact binary form, so 200.25 can be compared with == after the round
    // trip. The fraction also shows up a rating that was cut to an integer.
    r.rating = base + 0.25;
    r.rights = "rights-" + tag;
    r.season = base + 10;
    r.series = "series-" + tag;
    r.title = "title-" + tag;
    r.track_no = base + 11;
    r.update_time = "update_time-" + tag;
    r.year = base + 12;
    return r;
}

// The path is a separate argument because the update test needs several folders with the same or
// nearly the same path but different other values. The numbers run from base + 1 to base + 5.
WatchFolderInfo DistinctFolder(const std::string& path, const std::string& tag, int base) {
    WatchFolderInfo r;
    r.id = base + 1;
    r.path = path;
    r.scan_time = "scan_time-" + tag;
    r.status = "status-" + tag;
    r.type = "type-" + tag;
    r.num_imported = base + 2;
    r.num_queued = base + 3;
    r.num_total = base + 4;
    r.num_unknown = base + 5;
    r.update_time = "update_time-" + tag;
    return r;
}

// Gives each test its own directory, database file and freshly created schema, so tests cannot see
// each other's rows. The helpers build their SQL from the column names of the live tables, which
// means a schema change reaches the tests without editing column lists here.
class RecordColumnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        sql.open(soci::sqlite3, "db=" + dir.Join("zorva.db"));
        sql << "PRAGMA synchronous=OFF";  // durability is not under test here
        DatabaseSchema::Create(sql);
    }

    std::vector<std::string> Columns(const std::string& table) {
        std::vector<std::string> columns;
        soci::rowset<soci::row> rows = (sql.prepare << "PRAGMA table_info(" + table + ")");
        for (const soci::row& row : rows) columns.push_back(row.get<std::string>(1));
        return columns;
    }

    // An insert naming every column of the table, each bound by name.
    std::string InsertText(const std::string& table, const std::string& verb = "INSERT") {
        // For a table with columns a and b this builds "(a,b) VALUES (:a,:b)". Each placeholder
        // has the name of its column, which is what lets SOCI match it to the record's mapping.
        // SQLite treats a placeholder that no mapping fills as NULL.
        std::string names;
        std::string placeholders;
        for (const std::string& column : Columns(table)) {
            names += (names.empty() ? "" : ",") + column;
            placeholders += (placeholders.empty() ? ":" : ",:") + column;
        }
        return verb + " INTO " + table + " (" + names + ") VALUES (" + placeholders + ")";
    }

    // Record is deduced with its constness. A const record is only read, while a non-const one
    // also gets the bound values converted back after the statement, which
    // BindingANonConstRecordLeavesItUnchanged relies on.
    template <typename Record>
    void Insert(const std::string& table, Record& record) {
        sql << InsertText(table), soci::use(record);
    }

    template <typename Record>
    Record ReadOne(const std::string& query) {
        Record record;
        // Only the first row is fetched, so a caller with several rows in the table needs a WHERE
        // clause.
        sql << query, soci::into(record);
        // EXPECT rather than ASSERT, since ASSERT macros return without a value and cannot be used
        // in a function that returns a record. With no row the test is marked as failed and the
        // caller gets the record anyway.
        EXPECT_TRUE(sql.got_data()) << query;
        return record;
    }

    long long SqliteLastId() {
        long long id = 0;
        // SQLite keeps this value per connection, so it has to be read through the same session
        // and before the next insert.
        sql << "SELECT last_insert_rowid()", soci::into(id);
        return id;
    }

    // The columns of the table's only row that hold NULL.
    std::set<std::string> NullColumns(const std::string& table) {
        std::set<std::string> nulls;
        for (const std::string& column : Columns(table)) {
            int isNull = 0;
            // IS NULL yields 0 or 1 and is never NULL itself, so a plain int can receive it
            // without an indicator. Without a WHERE clause the first row decides, hence the need
            // for a table with a single row.
            sql << "SELECT " + column + " IS NULL FROM " + table, soci::into(isNull);
            if (isNull) nulls.insert(column);
        }
        return nulls;
    }

    // One row with every column of the table NULL, except the given replacements.
    std::string AllNullRow(const std::string& table, const std::string& keep = "",
                           const std::string& keepValue = "") {
        // The row is computed, not stored, so NOT NULL constraints do not apply. For columns a and
        // b with keep "b" and keepValue "'0'" the text is "SELECT NULL AS a, '0' AS b". The value
        // is placed as an SQL literal and must bring its own quotes.
        std::string select;
        for (const std::string& column : Columns(table)) {
            select += select.empty() ? "SELECT " : ", ";
            select += (column == keep ? keepValue : std::string("NULL")) + " AS " + column;
        }
        return select;
    }

    // Declared before the session, so it is destroyed after it: the database file is closed before
    // the directory object goes away.
    test::TempDir dir;
    soci::session sql;
};

// Writes one row per table and reads it back with SELECT *. Since the values differ within a
// record, two swapped columns, a missing one or a cut number breaks the equality of the tuples.
TEST_F(RecordColumnsTest, EveryReadableRecordRoundTripsWithDistinctColumns) {
    const MediaObject object = DistinctObject();
    Insert("objects", object);
    EXPECT_EQ(Tie(ReadOne<MediaObject>("SELECT * FROM objects")), Tie(object));

    const MediaObjectDetail detail = DistinctDetail();
    Insert("object_details", detail);
    EXPECT_EQ(Tie(ReadOne<MediaObjectDetail>("SELECT * FROM object_details")), Tie(detail));

    // The constructor takes id, parent_id, title, class_id and object_id in that order, which is
    // not the order of the fields in Tie.
    const VirtualObject node(301, 302, "title-v", 303, 304);
    Insert("virtual_objects", node);
    EXPECT_EQ(Tie(ReadOne<VirtualObject>("SELECT * FROM virtual_objects")), Tie(node));

    ThumbnailInfo thumb;
    thumb.id = 401;
    thumb.image_id = 402;
    thumb.path = "path-v";
    thumb.source = "source-v";
    thumb.type = "type-v";
    thumb.width = 403;
    thumb.height = 404;
    thumb.update_time = "update_time-v";
    Insert("thumbnails", thumb);
    EXPECT_EQ(Tie(ReadOne<ThumbnailInfo>("SELECT * FROM thumbnails")), Tie(thumb));

    ImageInfo image;
    image.id = 501;
    image.source = "source-v";
    image.type = "type-v";
    image.cache = "cache-v";
    image.download_id = 502;
    image.download_date = "download_date-v";
    image.update_time = "update_time-v";
    Insert("images", image);
    EXPECT_EQ(Tie(ReadOne<ImageInfo>("SELECT * FROM images")), Tie(image));

    const WatchFolderInfo folder = DistinctFolder("path-v", "v", 600);
    Insert("watch_folders", folder);
    EXPECT_EQ(Tie(ReadOne<WatchFolderInfo>("SELECT * FROM watch_folders")), Tie(folder));

    MetaDataInfo meta;
    meta.id = 701;
    meta.parent_id = 702;
    meta.meta_no = 703;
    meta.type = "type-v";
    meta.data.SetString("name", "value");
    // A number above the 32-bit range checks that the JSON text keeps 64-bit integers.
    meta.data.SetInt64("big", 5368709120LL);
    meta.update_time = "update_time-v";
    Insert("metadata", meta);
    EXPECT_EQ(Tie(ReadOne<MetaDataInfo>("SELECT * FROM metadata")), Tie(meta));

    ObjectMetaInfo link;
    link.object_id = 801;
    link.meta_id = 802;
    // Set to true because false is also what a NULL column reads as, so a lost value would go
    // unnoticed.
    link.active = true;
    link.update_time = "update_time-v";
    Insert("object_meta", link);
    EXPECT_EQ(Tie(ReadOne<ObjectMetaInfo>("SELECT * FROM object_meta")), Tie(link));

    SettingsInfo setting;
    setting.key = "key-v";
    setting.value = "value-v";
    Insert("settings", setting);
    // Selects by key so that a row already present in settings is not read in place of this one.
    EXPECT_EQ(Tie(ReadOne<SettingsInfo>("SELECT * FROM settings WHERE key = 'key-v'")),
              Tie(setting));

    AlbumMetaInfo album;
    album.album_id = 901;
    album.meta_id = 902;
    Insert("album_meta", album);
    EXPECT_EQ(Tie(ReadOne<AlbumMetaInfo>("SELECT * FROM album_meta")), Tie(album));
}

// Text is needed for the top of the range: SQLite integers are signed 64-bit, so
// 18446744073709551615 does not fit in one and would lose digits as a floating-point number.
TEST_F(RecordColumnsTest, FileSizeIsStoredAsDecimalTextOf64Bits) {
    MediaObject object = DistinctObject();
    // Covers zero, both sides of the 32-bit limit (4294967295 and 4294967296), a typical large
    // file and the largest unsigned 64-bit value.
    for (uint64_t size : {0ULL, 4294967295ULL, 4294967296ULL, 5ULL << 30, 18446744073709551615ULL}) {
        // An id of -1 is written as NULL, which makes SQLite assign a new key. Keeping 101 would
        // break the primary key on the second pass.
        object.id = -1;
        object.filesize = size;
        Insert("objects", object);
        const int id = static_cast<int>(SqliteLastId());
        std::string text;
        std::string type;
        // typeof gives the storage class, so a size stored as a number fails here even though it
        // would print as the same digits.
        sql << "SELECT filesize, typeof(filesize) FROM objects WHERE id = :id", soci::use(id),
            soci::into(text), soci::into(type);
        EXPECT_EQ(text, std::to_string(size));
        EXPECT_EQ(type, "text");
        const MediaObject read =
            ReadOne<MediaObject>("SELECT * FROM objects WHERE id = " + std::to_string(id));
        EXPECT_EQ(read.filesize, size);
    }
}

TEST_F(RecordColumnsTest, UnreadableFileSizeFailsTheRead) {
    // The flag says whether the text can be read. The whole text must be an unsigned decimal
    // number: a sign, a leading space, trailing letters or a fraction are refused, and so is
    // 18446744073709551616, which is one more than 64 bits can hold.
    const std::vector<std::pair<std::string, bool>> texts = {
        {"", false},        {"abc", false},  {"-1", false},       {"12x", false},
        {" 12", false},     {"1.5", false},  {"18446744073709551616", false},
        {"NULL", false},    {"0", true},     {"5368709120", true},
    };
    for (const auto& [text, readable] : texts) {
        sql << "DELETE FROM objects";
        // The word NULL in the list stands for a real SQL NULL. With i_null the text itself is not
        // stored.
        soci::indicator ind = text == "NULL" ? soci::i_null : soci::i_ok;
        sql << "INSERT INTO objects (parent_id, class_id, filepath, filesize)"
               " VALUES (0, 0, '/f', :filesize)",
            soci::use(text, ind);
        MediaObject object;
        if (readable) {
            // The inner parentheses keep the comma before soci::into from splitting the expression
            // into two macro arguments.
            EXPECT_NO_THROW((sql << "SELECT * FROM objects", soci::into(object))) << text;
            EXPECT_EQ(std::to_string(object.filesize), text);
        } else {
            EXPECT_THROW((sql << "SELECT * FROM objects", soci::into(object)), soci::soci_error)
                << text;
        }
    }
}

// Inserts a default record, with only the required texts filled in, into each table and compares
// the exact set of NULL columns. A column missing from the set and one wrongly in it both fail.
TEST_F(RecordColumnsTest, EmptyTextAndIdMinusOneAreWrittenAsNull) {
    // The insert is a std::function because every case uses a different record type, while the
    // loop needs one common type.
    struct NullCase {
        const char* table;
        std::function<void()> insert;
        std::set<std::string> nulls;
    };
    const std::vector<NullCase> cases = {
        // objects keeps empty texts; only the columns no record field maps stay NULL.
        {"objects", [this] { const MediaObject r; Insert("objects", r); },
         {"object_id", "title", "create_time", "creator", "description", "duration",
          "restricted"}},
        {"object_details",
         [this] {
             const MediaObjectDetail r;
             Insert("object_details", r);
         },
         {"artist", "album", "album_art_url", "classification", "create_time", "creator", "date",
          "date_added", "description", "genre", "language", "long_desc", "play_date",
          "publisher", "relation", "release_date", "restricted", "rights", "series", "title",
          "update_time"}},
        {"virtual_objects", [this] { const VirtualObject r; Insert("virtual_objects", r); },
         {"title", "update_time"}},
        {"thumbnails",
         [this] {
             ThumbnailInfo r;
             r.source = "s";  // NOT NULL
             Insert("thumbnails", r);
         },
         {"path", "type", "update_time"}},
        {"images",
         [this] {
             ImageInfo r;
             r.source = "s";  // NOT NULL
             Insert("images", r);
         },
         {"type", "cache", "download_date", "update_time"}},
        {"watch_folders",
         [this] {
             WatchFolderInfo r;
             r.path = "p";  // NOT NULL
             Insert("watch_folders", r);
         },
         {"scan_time", "status", "type", "update_time"}},
        {"metadata",
         [this] {
             MetaDataInfo r;
             // Unlike the integer primary keys, this id stays NULL in the stored row, as the
             // expected set shows. NullColumnsReadAsTheFieldDefaults checks the way back, from
             // NULL to -1.
             r.id = -1;
             Insert("metadata", r);
         },
         {"id", "type", "update_time"}},
        {"object_meta", [this] { const ObjectMetaInfo r; Insert("object_meta", r); },
         {"update_time"}},
        {"settings", [this] { const SettingsInfo r; Insert("settings", r); }, {"key", "value"}},
        {"movies",
         [this] {
             // The numeric id and runtime are not in the expected set: the key is assigned and
             // runtime is stored as a number.
             MovieInfo r;
             r.name = "n";  // NOT NULL
             Insert("movies", r);
         },
         {"casts", "certification", "country", "language", "rating", "released", "studios",
          "synopsis", "trailer", "update_time"}},
        {"tvepisodes",
         [this] {
             TVEpisodeInfo r;
             r.name = "n";  // NOT NULL
             Insert("tvepisodes", r);
         },
         {"rating", "released", "update_time", "writers"}},
    };
    // NullColumns needs a table with exactly one row, so rows already in settings have to go
    // first.
    sql << "DELETE FROM settings";
    for (const NullCase& c : cases) {
        c.insert();
        EXPECT_EQ(NullColumns(c.table), c.nulls) << c.table;
    }

    // Ids of -1 outside the primary key are kept, and the primary key was assigned.
    int parentId = 0, objectId = 0, id = 0;
    // A NULL read into a plain int would throw, as no indicator is given. The read itself
    // therefore shows that neither parent_id nor object_id became NULL.
    sql << "SELECT id, parent_id, object_id FROM virtual_objects", soci::into(id),
        soci::into(parentId), soci::into(objectId);
    EXPECT_EQ(parentId, -1);
    EXPECT_EQ(objectId, -1);
    EXPECT_GT(id, 0);
    // Objects differ from the other tables: an empty text stays an empty string and a zero size
    // becomes the text "0". As above, a NULL in either column would make this read throw.
    std::string filesize, dvdid;
    sql << "SELECT filesize, dvdid FROM objects", soci::into(filesize), soci::into(dvdid);
    EXPECT_EQ(filesize, "0");
    EXPECT_EQ(dvdid, "");
}

// The counterpart of the previous test: a NULL column must leave the field as a
// default-constructed record has it. Changing a default in a record therefore also means changing
// what its mapping returns for NULL.
TEST_F(RecordColumnsTest, NullColumnsReadAsTheFieldDefaults) {
    // filesize is the one column given a value, because a NULL size makes the read fail. The text
    // '0' gives the default size.
    MediaObject object = ReadOne<MediaObject>(AllNullRow("objects", "filesize", "'0'"));
    EXPECT_EQ(Tie(object), Tie(MediaObject()));
    EXPECT_EQ(Tie(ReadOne<MediaObjectDetail>(AllNullRow("object_details"))),
              Tie(MediaObjectDetail()));
    EXPECT_EQ(Tie(ReadOne<VirtualObject>(AllNullRow("virtual_objects"))), Tie(VirtualObject()));
    EXPECT_EQ(Tie(ReadOne<ThumbnailInfo>(AllNullRow("thumbnails"))), Tie(ThumbnailInfo()));
    EXPECT_EQ(Tie(ReadOne<ImageInfo>(AllNullRow("images"))), Tie(ImageInfo()));
    EXPECT_EQ(Tie(ReadOne<WatchFolderInfo>(AllNullRow("watch_folders"))), Tie(WatchFolderInfo()));
    EXPECT_EQ(Tie(ReadOne<ObjectMetaInfo>(AllNullRow("object_meta"))), Tie(ObjectMetaInfo()));
    EXPECT_EQ(Tie(ReadOne<SettingsInfo>(AllNullRow("settings"))), Tie(SettingsInfo()));
    EXPECT_EQ(Tie(ReadOne<AlbumMetaInfo>(AllNullRow("album_meta"))), Tie(AlbumMetaInfo()));
    // A metadata id of -1 is stored as NULL, so NULL reads back as -1.
    MetaDataInfo expected;
    expected.id = -1;
    EXPECT_EQ(Tie(ReadOne<MetaDataInfo>(AllNullRow("metadata"))), Tie(expected));

    // A link to a thumbnail row that is gone gives the all-NULL row of the join.
    sql << "INSERT INTO object_thumbnails (object_id, thumb_id) VALUES (7, 99)";
    const int objectId = 7;
    std::vector<ThumbnailInfo> thumbs;
    // The thumbnails table is empty here, so the link from object 7 to thumbnail 99 finds no
    // partner. The statement must still return a row for it, which an inner join would drop.
    soci::rowset<ThumbnailInfo> rows = (sql.prepare << SqlSelectObjectThumbnails, soci::use(objectId, "id"));
    for (const ThumbnailInfo& thumb : rows) thumbs.push_back(thumb);
    // Stops the test when there is no row, since thumbs[0] would then be out of range.
    ASSERT_EQ(thumbs.size(), 1u);
    EXPECT_EQ(Tie(thumbs[0]), Tie(ThumbnailInfo()));
}

// Whatever the column holds, the record ends up with a JSON object. SQL NULL, broken text, an
// array, a bare string and empty text all become {}, and only a stored object keeps its content.
TEST_F(RecordColumnsTest, MetadataTextThatIsNoObjectReadsAsEmptyObject) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"NULL", "{}"},       {"'not json'", "{}"}, {"'[1,2]'", "{}"},
        {"'\"text\"'", "{}"}, {"''", "{}"},         {"'{\"a\":1}'", "{\"a\":1}"},
    };
    for (const auto& [stored, expected] : cases) {
        sql << "DELETE FROM metadata";
        // The stored value is pasted in as an SQL literal, so NULL in the list is a true NULL and
        // the texts carry their own quotes.
        sql << "INSERT INTO metadata (id, parent_id, meta_no, data) VALUES (1, 2, 3, " + stored +
                   ")";
        const MetaDataInfo meta = ReadOne<MetaDataInfo>("SELECT * FROM metadata");
        EXPECT_TRUE(meta.data.IsObject()) << stored;
        // Both sides are parsed and printed the same way, so differences in spacing between the
        // printed and the expected text do not matter.
        EXPECT_EQ(JsonValue::Parse(meta.data.AsString()).AsString(),
                  JsonValue::Parse(expected).AsString())
            << stored;
    }
}

// The comparison is case-sensitive and takes no other spelling: TRUE, True and 1 all read as
// false, and so does NULL.
TEST_F(RecordColumnsTest, ActiveIsTrueOnlyForTheExactText) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"'true'", true}, {"'TRUE'", false}, {"'True'", false},
        {"'false'", false}, {"'1'", false},  {"NULL", false},
    };
    for (const auto& [stored, active] : cases) {
        sql << "DELETE FROM object_meta";
        sql << "INSERT INTO object_meta (object_id, meta_id, active) VALUES (1, 2, " + stored + ")";
        EXPECT_EQ(ReadOne<ObjectMetaInfo>("SELECT * FROM object_meta").active, active) << stored;
    }
}

TEST_F(RecordColumnsTest, StoredGenreTextIsSplitOnRead) {
    sql << "INSERT INTO object_details (id, object_id, genre) VALUES (1, 2, 'Rock/ Pop|Jazz')";
    const MediaObjectDetail detail = ReadOne<MediaObjectDetail>("SELECT * FROM object_details");
    // Both / and | separate genres, and the pieces are not trimmed, so the second one keeps its
    // leading space.
    EXPECT_EQ(detail.genres, (std::vector<std::string>{"Rock", " Pop", "Jazz"}));
    // The text is joined again with commas alone. The space after the first comma belongs to "
    // Pop", while there is none before Jazz.
    EXPECT_EQ(detail.genre, "Rock, Pop,Jazz");
}

// These two record types can be bound to a statement but not read back, so the stored rows are
// checked through soci::row, which looks up values by column name.
TEST_F(RecordColumnsTest, WriteOnlyRecordsStoreEveryColumn) {
    MovieInfo movie;
    movie.id = 1001;
    movie.casts = "casts-v";
    movie.certification = "certification-v";
    movie.country = "country-v";
    movie.language = "language-v";
    movie.name = "name-v";
    movie.rating = "rating-v";
    movie.released = "released-v";
    movie.runtime = 1002;
    movie.studios = "studios-v";
    movie.synopsis = "synopsis-v";
    movie.trailer = "trailer-v";
    movie.update_time = "update_time-v";
    Insert("movies", movie);
    soci::row row;
    sql << "SELECT * FROM movies", soci::into(row);
    // soci::row picks the C++ type from the declared column type, and get throws if the requested
    // type does not fit. These calls therefore also depend on the columns being declared as
    // integers.
    EXPECT_EQ(row.get<int>("id"), 1001);
    EXPECT_EQ(row.get<int>("runtime"), 1002);
    for (const char* column : {"casts", "certification", "country", "language", "name", "rating",
                               "released", "studios", "synopsis", "trailer", "update_time"}) {
        // Every text was set to its column name plus "-v", so the expected value follows from the
        // name, and a value in the wrong column is reported.
        EXPECT_EQ(row.get<std::string>(column), std::string(column) + "-v");
    }

    TVEpisodeInfo episode;
    episode.id = 1101;
    episode.series_id = 1102;
    episode.name = "name-v";
    episode.episode_num = 1103;
    episode.rating = "rating-v";
    episode.released = "released-v";
    episode.update_time = "update_time-v";
    episode.writers = "writers-v";
    Insert("tvepisodes", episode);
    soci::row episodeRow;
    sql << "SELECT * FROM tvepisodes", soci::into(episodeRow);
    EXPECT_EQ(episodeRow.get<int>("id"), 1101);
    EXPECT_EQ(episodeRow.get<int>("series_id"), 1102);
    EXPECT_EQ(episodeRow.get<int>("episode_num"), 1103);
    for (const char* column : {"name", "rating", "released", "update_time", "writers"}) {
        EXPECT_EQ(episodeRow.get<std::string>(column), std::string(column) + "-v");
    }

    // Reading into the record must fail with an error instead of silently giving an empty one.
    MovieInfo readBack;
    EXPECT_THROW((sql << "SELECT * FROM movies", soci::into(readBack)), soci::soci_error);
}

TEST_F(RecordColumnsTest, BindingANonConstRecordLeavesItUnchanged) {
    MetaDataInfo meta;
    meta.id = 3;
    meta.data.SetString("k", "v");
    // Comparing the handle checks more than equal content: the record must still own the same JSON
    // object, not one parsed again from the bound text.
    const json_object* handle = meta.data.Handle();
    Insert("metadata", meta);  // non-const: SOCI converts the bound values back
    EXPECT_EQ(meta.data.Handle(), handle);

    MediaObjectDetail detail = DistinctDetail();
    // This list deliberately disagrees with genre, which still holds the text set by
    // DistinctDetail. If the conversion back split that text again, the list would be replaced and
    // the comparison with the copy would fail.
    detail.genres = {"not", "split", "again"};
    const MediaObjectDetail before = detail;
    Insert("object_details", detail);
    EXPECT_EQ(Tie(detail), Tie(before));
}

TEST_F(RecordColumnsTest, ColumnsWithoutDeclaredTypeAreConverted) {
    // Expressions carry no declared type; SOCI hands them over as text.
    const VirtualObject node = ReadOne<VirtualObject>(
        "SELECT 1+4 AS id, 0 AS parent_id, '2' AS class_id, -1 AS object_id, 'T' AS title,"
        " NULL AS update_time");
    EXPECT_EQ(Tie(node), Tie(VirtualObject(5, 0, "T", 2, -1)));

    sql << "INSERT INTO object_details (id, object_id, rating) VALUES (1, 2, 3.5)";
    // Only rating is an expression and so loses its declared type; the other columns come straight
    // from the table and keep theirs. The stored 3.5 doubled must arrive as 7.0. The extra column,
    // unused, has no field and must not disturb the read.
    const MediaObjectDetail detail = ReadOne<MediaObjectDetail>(
        "SELECT d.*, 0 AS unused FROM (SELECT id, object_id, artist, album, album_art_url,"
        " backdrop, bitrate, create_time, creator, classification, date, date_added,"
        " description, duration, episode, genre, language, long_desc, media_id, play_count,"
        " play_date, poster, publisher, relation, release_date, restricted, rating * 2 AS rating,"
        " rights, season, series, title, track_no, update_time, year FROM object_details) d");
    EXPECT_DOUBLE_EQ(detail.rating, 7.0);
}

TEST_F(RecordColumnsTest, MissingColumnFailsWithTheDatabaseError) {
    sql << "INSERT INTO virtual_objects (id, parent_id, class_id) VALUES (1, 0, 0)";
    VirtualObject node;
    // The result lacks class_id, object_id and others. The read has to throw, since falling back
    // to defaults would hide a mistake in the query.
    EXPECT_THROW((sql << "SELECT id, parent_id FROM virtual_objects", soci::into(node)),
                 soci::soci_error);
}

TEST_F(RecordColumnsTest, EveryStatementPreparesAgainstTheSchema) {
    for (const char* text :
         {SqlSelectMaxObjectId, SqlUpdateObjectDetail, SqlUpdateObjectDescription,
          SqlUpdateObjectDetailMediaId, SqlInsertObjectDetailWithId, SqlInsertObjectDetail,
          SqlInsertObjectThumbnail, SqlSelectDbVersion, SqlSelectObjectThumbnails,
          SqlSelectThumbnailBySource, SqlSelectWatchFolderIdByPath, SqlDeleteWatchFolderByPath,
          SqlUpdateWatchFolderByPath, SqlUpdateObjectMeta}) {
        // Preparing makes SQLite parse the text and look up its tables and columns without running
        // it, so no values need to be bound. A new shared statement should be added to the list
        // above to get the same check.
        EXPECT_NO_THROW(soci::statement st = (sql.prepare << text)) << text;
    }
    soci::indicator ind = soci::i_ok;
    int maxId = 0;
    // The objects table is empty here, and the query still gives one row, holding NULL. Without
    // the indicator SOCI would throw, so users of this statement must handle i_null.
    sql << SqlSelectMaxObjectId, soci::into(maxId, ind);
    EXPECT_EQ(ind, soci::i_null);
}

// Runs the shared detail statements in sequence on the same table. After each step the whole row
// is compared with expected, which carries the earlier changes along, so a column that is wrongly
// changed is caught as well as one that is not written.
TEST_F(RecordColumnsTest, DetailStatementsBindEveryColumnToItsOwnValue) {
    // Without an id SQLite assigns one.
    const MediaObjectDetail first = DistinctDetail("a", 1000);
    // The record carries id 1001, but this statement leaves the choice to SQLite, so expected
    // takes the assigned id before the rows are compared.
    sql << SqlInsertObjectDetail, soci::use(first);
    MediaObjectDetail expected = first;
    expected.id = static_cast<int>(SqliteLastId());
    EXPECT_NE(expected.id, first.id);
    EXPECT_EQ(Tie(ReadOne<MediaObjectDetail>("SELECT * FROM object_details")), Tie(expected));
    // ReadOne takes the first row, so the table is emptied before the next record is stored.
    sql << "DELETE FROM object_details";

    const MediaObjectDetail stored = DistinctDetail("a", 2000);
    sql << SqlInsertObjectDetailWithId, soci::use(stored);
    EXPECT_EQ(Tie(ReadOne<MediaObjectDetail>("SELECT * FROM object_details")), Tie(stored));

    // The update changes every column but object_id and description.
    MediaObjectDetail update = DistinctDetail("b", 3000);
    // The row is found by its id, 2001. With the id 3001 from DistinctDetail the update would
    // match nothing.
    update.id = stored.id;
    sql << SqlUpdateObjectDetail, soci::use(update);
    expected = update;
    // The update record holds object_id 3002 and description-b, but the row must keep 2002 and
    // description-a.
    expected.object_id = stored.object_id;
    expected.description = stored.description;
    EXPECT_EQ(Tie(ReadOne<MediaObjectDetail>("SELECT * FROM object_details")), Tie(expected));

    // Everything but the id and the description is left at its default. If the statement wrote
    // another column, that default would overwrite a stored value and the comparison would show
    // it.
    MediaObjectDetail description;
    description.id = stored.id;
    description.description = "description-c";
    sql << SqlUpdateObjectDescription, soci::use(description);
    expected.description = "description-c";
    EXPECT_EQ(Tie(ReadOne<MediaObjectDetail>("SELECT * FROM object_details")), Tie(expected));

    // Bound one by one, for every details row of the object.
    const MediaObjectDetail sibling = DistinctDetail("d", 4000);
    MediaObjectDetail sameObject = sibling;
    // Now rows 2001 and 4001 both belong to object 2002, so an update by object_id has to change
    // two rows.
    sameObject.object_id = stored.object_id;
    sql << SqlInsertObjectDetailWithId, soci::use(sameObject);
    const int mediaId = 42;
    const std::string now = "2024-01-01T00:00:00Z";
    // The names tie each value to its placeholder, so they must match the names used in the
    // statement text.
    sql << SqlUpdateObjectDetailMediaId, soci::use(mediaId, "media_id"),
        soci::use(now, "update_time"), soci::use(stored.object_id, "object_id");
    int changed = 0;
    sql << "SELECT count(*) FROM object_details WHERE media_id = 42 AND update_time = :t",
        soci::use(now), soci::into(changed);
    // Before the update the rows held media ids 3007 and 4007, so both matches come from this
    // statement.
    EXPECT_EQ(changed, 2);
}

// Rows 1 and 2 have the same path and must both change. Row 3 differs only in case and row 4 only
// by a trailing slash, and neither may match.
TEST_F(RecordColumnsTest, WatchFolderUpdateChangesRowsWithTheExactPath) {
    for (const auto& [id, path] : std::vector<std::pair<int, std::string>>{
             {1, "/media/music"}, {2, "/media/music"}, {3, "/media/Music"}, {4, "/media/music/"}}) {
        WatchFolderInfo folder = DistinctFolder(path, "old" + std::to_string(id), id * 10);
        // Replaces the generated id, 11 for the first folder, so that the check below can find
        // each row by 1 to 4.
        folder.id = id;
        Insert("watch_folders", folder);
    }
    const WatchFolderInfo update = DistinctFolder("/media/music", "new", 500);
    sql << SqlUpdateWatchFolderByPath, soci::use(update);

    for (int id = 1; id <= 4; ++id) {
        const WatchFolderInfo read = ReadOne<WatchFolderInfo>(
            "SELECT * FROM watch_folders WHERE id = " + std::to_string(id));
        // The expected old record is rebuilt with the same tag and base as at the insert: "old3"
        // and 30 for row 3.
        WatchFolderInfo expected = id <= 2 ? update : DistinctFolder(read.path, "old" + std::to_string(id), id * 10);
        // The update record carries id 501, which must not reach the rows: each keeps its own id.
        expected.id = id;
        expected.path = read.path;
        EXPECT_EQ(Tie(read), Tie(expected)) << id;
    }
}

// Both links share object 1, so the statement has to match on object_id and meta_id together.
// Matching on the object alone would change link 3 too.
TEST_F(RecordColumnsTest, ObjectMetaUpdateChangesOneLink) {
    for (int metaId : {2, 3}) {
        ObjectMetaInfo link;
        link.object_id = 1;
        link.meta_id = metaId;
        link.update_time = "old";
        Insert("object_meta", link);
    }
    ObjectMetaInfo update;
    update.object_id = 1;
    update.meta_id = 2;
    update.active = true;
    update.update_time = "new";
    sql << SqlUpdateObjectMeta, soci::use(update);
    EXPECT_EQ(Tie(ReadOne<ObjectMetaInfo>("SELECT * FROM object_meta WHERE meta_id = 2")),
              Tie(update));
    // Equal to the second link as inserted, with active at its default of false, so any change to
    // that row shows.
    ObjectMetaInfo untouched;
    untouched.object_id = 1;
    untouched.meta_id = 3;
    untouched.update_time = "old";
    EXPECT_EQ(Tie(ReadOne<ObjectMetaInfo>("SELECT * FROM object_meta WHERE meta_id = 3")),
              Tie(untouched));
}

}  // namespace
}  // namespace ZORVA
