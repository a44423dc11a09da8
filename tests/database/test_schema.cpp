// The database file: creation, versions, upgrades and the fixed folders.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "database/DatabaseSchema.h"
#include "database/MediaDBPlugin.h"
#include "database/SqliteConnection.h"
#include "database/VirtualFolderTree.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

// Reads or changes the file through the sqlite3 program, so a check does not depend on the
// plugin's own view of it. Each result row ends in a newline, which the expected texts include. A
// failing command is recorded as a test failure, but the output is still returned and the test
// goes on.
std::string Sqlite(const std::string& file, const std::string& sql) {
    test::CommandResult result = test::RunCommand({"sqlite3", file, sql});
    EXPECT_EQ(result.exitCode, 0) << sql << "\n" << result.output;
    return result.output;
}

// Splits the output of sqlite3 into one name per line and relies on the newline after each row. No
// rows give an empty set. For indexes the result also holds those SQLite makes itself for primary
// keys and unique columns.
std::set<std::string> Names(const std::string& file, const std::string& type) {
    std::set<std::string> names;
    std::string out = Sqlite(file, "SELECT name FROM sqlite_master WHERE type = '" + type + "'");
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        names.insert(out.substr(pos, end - pos));
        pos = end + 1;
    }
    return names;
}

// Strips the final newline of the row. A missing key and an empty value both give "", so the tests
// that expect "" do not tell the two apart.
std::string Setting(const std::string& file, const std::string& key) {
    std::string out = Sqlite(file, "SELECT value FROM settings WHERE key = '" + key + "'");
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A table that does not exist yields a count of 0 and so false, not an error. That lets the tests
// ask about columns whatever state the file is in.
bool HasColumn(const std::string& file, const std::string& table, const std::string& column) {
    return Sqlite(file, "SELECT count(*) FROM pragma_table_info('" + table + "') WHERE name = '" +
                            column + "'") == "1\n";
}

// Compared as a whole with a new file's tables, so a table added to the schema has to be added
// here too.
const std::set<std::string> kTables = {
    "accounts", "album_meta", "genres", "images", "import_logs", "metadata", "movies",
    "movie_genres", "movie_posters", "movie_backdrops", "music_albums", "music_album_artworks",
    "music_album_backdrops", "object_meta", "object_details", "objects", "object_classes",
    "object_images", "object_thumbnails", "object_tvepisodes", "object_movies", "settings",
    "thumbnails", "tvseries", "tvepisodes", "tvseries_backdrops", "tvseries_artworks",
    "user_deletions", "user_profiles", "virtual_objects", "watch_folders"};

// Each of these must exist, but others may as well, because SQLite adds automatic indexes of its
// own.
const std::set<std::string> kIndexes = {
    "images_idx", "object_details_idx1", "objects_idx", "thumbnails_idx",
    "virtual_objects_parent_idx", "virtual_objects_object_idx", "objects_status_idx",
    "metadata_parent_idx", "object_thumbnails_object_idx"};

// Compared character by character with the stored setting, so the spaces inside the brackets
// count. The doubled backslashes are JSON escapes and are stored doubled.
const char* const kFileFilters =
    R"({ "permit": [ ], "deny": [ "^(sample\\.[\\w\\d]+)$", "^(trailer\\.[\\w\\d]+)$" ] })";

TEST(DatabaseSchema, NewFileHasTheWholeSchemaAndTheFixedFolders) {
    test::TempDir dir;
    // The folder name contains a space, to show that the path is used as it stands.
    const std::string file = dir.Join("db folder/zorva.db");
    // The folder has to be made first: a start in a missing folder fails, as StartRules shows.
    ASSERT_EQ(test::RunCommand({"mkdir", "-p", dir.Join("db folder")}).exitCode, 0);
    {
        // The plugin lives in its own block so that it is gone before the file is examined from
        // outside.
        MediaDBPlugin plugin(file);
        ASSERT_TRUE(plugin.Start());
        std::string version;
        EXPECT_TRUE(plugin.GetDatabaseVersion(version));
        EXPECT_EQ(version, "0.1.21");
    }
    std::set<std::string> tables = Names(file, "table");
    // SQLite creates this table itself for AUTOINCREMENT columns; it is not part of the schema.
    tables.erase("sqlite_sequence");
    EXPECT_EQ(tables, kTables);
    std::set<std::string> indexes = Names(file, "index");
    for (const std::string& index : kIndexes) EXPECT_EQ(indexes.count(index), 1u) << index;
    EXPECT_EQ(Setting(file, "db_version"), "0.1.21");
    EXPECT_EQ(Setting(file, "media_importer.file_filters"), kFileFilters);
    // Write-ahead logging is recorded in the file itself, which is why a separate program sees it
    // here.
    EXPECT_EQ(Sqlite(file, "PRAGMA journal_mode"), "wal\n");

    EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM virtual_objects"), "48\n");
    // The same count as above, now with conditions, shows that no fixed folder deviates: they have
    // class 0, refer to no object and carry no update time.
    EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM virtual_objects WHERE class_id = 0 AND "
                           "object_id = -1 AND update_time IS NULL"),
              "48\n");
    // A folder's title holds its whole path, not just the last part, while parent_id gives its
    // place in the tree. Joining with || would give NULL if either column were NULL.
    EXPECT_EQ(Sqlite(file, "SELECT parent_id || '|' || title FROM virtual_objects WHERE id = 262"),
              "257|Music/Rating/5 or more stars\n");
    EXPECT_EQ(Sqlite(file, "SELECT parent_id || '|' || title FROM virtual_objects WHERE id = 0"),
              "-1|Root\n");
}

TEST(DatabaseSchema, FixedFoldersAreRestoredAndDynamicRowsKept) {
    test::TempDir dir;
    const std::string file = dir.Join("zorva.db");
    {
        MediaDBPlugin plugin(file);
        ASSERT_TRUE(plugin.Start());
        // A row below a fixed folder but not itself one of them; it must still be there after the
        // next start.
        VirtualObject album(-1, 7, "Some Album", 2, -1);
        ASSERT_TRUE(plugin.InsertVirtualObject(album));
    }
    // Damages the fixed folders in two ways, one changed row and one missing row, because
    // repairing the first takes an overwrite and the second an insert.
    Sqlite(file, "UPDATE virtual_objects SET title = 'Edited', class_id = 9 WHERE id = 2305; "
                 "DELETE FROM virtual_objects WHERE id = 19;");
    {
        MediaDBPlugin plugin(file);
        ASSERT_TRUE(plugin.Start());
    }
    EXPECT_EQ(Sqlite(file, "SELECT title || '|' || class_id FROM virtual_objects WHERE id = 2305"),
              "Video/Movies|0\n");
    EXPECT_EQ(Sqlite(file, "SELECT title FROM virtual_objects WHERE id = 19"),
              "Playlists/All Playlists\n");
    EXPECT_EQ(Sqlite(file, "SELECT title FROM virtual_objects WHERE parent_id = 7"), "Some Album\n");
    // 48 fixed folders plus the album make 49, so the restored rows replaced the old ones instead
    // of being added beside them.
    EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM virtual_objects"), "49\n");
}

TEST(DatabaseSchema, VersionsCompareNumerically) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Compared as text, "0.1.9" would come after "0.1.20", because '9' is greater than '2'; by
    // number 9 is below 20. Missing parts count as zero, so "0.1" equals "0.1.0".
    const Case cases[] = {{"0.1.9", "0.1.20", -1}, {"0.1.20", "0.1.20", 0}, {"0.1.21", "0.1.20", 1},
                          {"0.2", "0.1.20", 1},    {"0.1", "0.1.0", 0},     {"1.0.0", "0.99.99", 1}};
    for (const Case& c : cases) {
        std::vector<int> a, b;
        ASSERT_TRUE(DatabaseSchema::ParseVersion(c.a, a)) << c.a;
        ASSERT_TRUE(DatabaseSchema::ParseVersion(c.b, b)) << c.b;
        EXPECT_EQ(DatabaseSchema::CompareVersions(a, b), c.order) << c.a << " vs " << c.b;
    }
    std::vector<int> parts;
    // Every part has to be a plain number. Empty parts, letters and even a trailing space are
    // rejected, not trimmed away.
    for (const char* bad : {"", "0.1.", ".1", "0.1.x", "v0.1.2", "0..1", "0.1.20 "}) {
        EXPECT_FALSE(DatabaseSchema::ParseVersion(bad, parts)) << bad;
    }
}

TEST(DatabaseSchema, UpgradeStartsAtOwnOrNextHigherMarker) {
    const std::vector<std::string>& script = DatabaseSchema::UpgradeScript();
    // Turns the line index from FindUpgradeStart into the version named on that line, so the cases
    // below do not depend on the length of the script. The return type is spelled out because the
    // branches return different types.
    auto markerAt = [&](const std::string& version) -> std::string {
        int line = DatabaseSchema::FindUpgradeStart(version);
        if (line < 0) return "none";
        std::string marker;
        EXPECT_TRUE(DatabaseSchema::IsMarker(script[line], &marker));
        return marker;
    };
    EXPECT_EQ(markerAt("0.1.11"), "0.1.11");
    EXPECT_EQ(markerAt("0.1.17"), "0.1.17");
    // There is no marker for 0.1.18, so the upgrade begins at the next higher one.
    EXPECT_EQ(markerAt("0.1.18"), "0.1.19");
    EXPECT_EQ(markerAt("0.1.10"), "none");  // older than anything the script knows
    EXPECT_EQ(markerAt(""), "none");
    EXPECT_EQ(markerAt("0.1.20"), "0.1.20");
    // Nothing is left to do for the current version, yet the answer is the same as for 0.1.10,
    // which is too old. A caller has to compare the versions to tell the two apart.
    EXPECT_EQ(markerAt("0.1.21"), "none");

    EXPECT_TRUE(DatabaseSchema::IsComment("   -- update db_version"));
    // A marker is written as a comment line, with leading and trailing blanks allowed.
    EXPECT_TRUE(DatabaseSchema::IsComment("\t-- upgrade from ${DB_VERSION:0.1.11} "));
    // A comment behind a statement does not make the line a comment; otherwise the DELETE would be
    // passed over.
    EXPECT_FALSE(DatabaseSchema::IsComment("DELETE FROM thumbnails; -- trailing"));
    // Checks the real script too, so that code which skips comments does not take a marker for a
    // statement.
    for (const std::string& line : script) {
        if (DatabaseSchema::IsMarker(line)) {
            EXPECT_TRUE(DatabaseSchema::IsComment(line)) << line;
        }
    }
}

// The tables as the upgrade script implies version 0.1.11 had them; the other
// tables have not changed since.
std::string OldSchema(const std::string& version, bool metadataAlreadyRenamed) {
    // Tables that the upgrade alters are written out by hand in their old form. The version
    // argument just sets the stored db_version and adds no columns, so a test for a later version
    // appends the steps that such a file already has.
    std::string sql =
        "CREATE TABLE objects (id INTEGER PRIMARY KEY AUTOINCREMENT, parent_id INTEGER NOT NULL, "
        "class_id INTEGER NOT NULL, object_id TEXT, title TEXT, create_time TEXT, creator TEXT, "
        "description TEXT, duration INTEGER, dvdid TEXT, filesize TEXT, filepath TEXT NOT NULL, "
        "modification_time TEXT, opensubtitle_hash TEXT, zhash TEXT, restricted INTEGER, "
        "status INTEGER, update_time TEXT);\n"
        "CREATE TABLE object_details (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "object_id INTEGER NOT NULL, artist TEXT, album TEXT, album_art_url TEXT, "
        "backdrop INTEGER DEFAULT 0, bitrate INTEGER DEFAULT 0, classification TEXT, "
        "create_time TEXT, creator TEXT, date TEXT, date_added TEXT, description TEXT, "
        "duration INTEGER DEFAULT 0, episode INTEGER DEFAULT 0, genre TEXT, language TEXT, "
        "long_desc TEXT, play_count INTEGER DEFAULT 0, play_date TEXT, poster INTEGER DEFAULT 0, "
        "publisher TEXT, relation TEXT, restricted TEXT, rating FLOAT, rights TEXT, "
        "season INTEGER DEFAULT 0, series TEXT, title TEXT, track_no INTEGER DEFAULT 0, "
        "year INTEGER DEFAULT 0, update_time TEXT);\n"
        "CREATE INDEX object_details_idx1 ON object_details(object_id);\n"
        "CREATE TABLE images (id INTEGER PRIMARY KEY AUTOINCREMENT, source TEXT NOT NULL, "
        "type TEXT, cache TEXT, update_time TEXT);\n"
        "CREATE UNIQUE INDEX images_idx ON images (source);\n";
    // The rename of children_id to meta_no belongs to the 0.1.13 section. Fixtures for later
    // versions therefore take the first form.
    sql += metadataAlreadyRenamed
               ? "CREATE TABLE metadata (id INTEGER, parent_id INTEGER, meta_no INTEGER, "
                 "type TEXT, data TEXT, update_time TEXT, PRIMARY KEY (id, parent_id, meta_no));\n"
               : "CREATE TABLE metadata (id INTEGER, parent_id INTEGER, children_id INTEGER, "
                 "type TEXT, data TEXT, update_time TEXT, "
                 "PRIMARY KEY (id, parent_id, children_id));\n";
    // The remaining tables are taken from the current schema, which works as long as no upgrade
    // step changes them. If one does, its name belongs in the list below, with its old form
    // written above.
    for (const std::string& statement : DatabaseSchema::SchemaStatements()) {
        bool changed = false;
        for (const char* name :
             {"objects", "object_details", "images", "metadata", "settings", "user_deletions"}) {
            // The space after the name makes the match cover the whole table name. It depends on
            // the schema statements beginning exactly like this; a different spelling would create
            // the table twice and make sqlite3 fail.
            std::string prefix = std::string("CREATE TABLE ") + name + " ";
            if (statement.compare(0, prefix.size(), prefix) == 0) changed = true;
        }
        // No current index is copied. The two an old file needs are created above, and objects_idx
        // has to come from the upgrade.
        if (statement.find("INDEX") != std::string::npos) changed = true;
        // The rows a new file starts with are left out, so the old file holds just the rows added
        // below.
        if (statement.compare(0, 6, "INSERT") == 0) changed = true;
        if (!changed) sql += statement + ";\n";
    }
    // Each row has a part in the upgrade checks: last_update_time must go and 'other' must stay,
    // one image has a remote source and one a local path, the thumbnail must be dropped, and
    // folder entry 9000 must disappear when the tree is rebuilt.
    sql += "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT);\n"
           "INSERT INTO settings VALUES ('db_version', '" + version + "');\n"
           "INSERT INTO settings VALUES ('meta_updater.last_update_time', 'x');\n"
           "INSERT INTO settings VALUES ('other', 'kept');\n"
           "INSERT INTO objects (id, parent_id, class_id, filesize, filepath, status) "
           "VALUES (1, -1, 7, '2048', '/v/a.mkv', 1);\n"
           "INSERT INTO object_details (object_id, title) VALUES (1, 'A');\n"
           "INSERT INTO images (source, type, cache) VALUES ('http://x/p.jpg', 'poster', '/c/p.jpg');\n"
           "INSERT INTO images (source, type, cache) VALUES ('/local/a.jpg', 'album_art', '/local/a.jpg');\n"
           "INSERT INTO thumbnails (image_id, path, source) VALUES (1, '/t/p.jpg', 'http://x/p.jpg');\n"
           "INSERT INTO virtual_objects (id, parent_id, class_id, object_id, title) "
           "VALUES (9000, 8, 7, 1, 'A');\n";
    // Two rows in the renamed form and three in the old one, matching kRenamedRows and kOldRows
    // further down.
    sql += metadataAlreadyRenamed
               ? "INSERT INTO metadata VALUES (10, 0, 0, 'movie', '{}', 't');\n"
                 "INSERT INTO metadata VALUES (11, 10, 3, 'image', '{}', 't');\n"
               : "INSERT INTO metadata VALUES (10, 0, 0, 'movie', '{}', 't');\n"
                 "INSERT INTO metadata VALUES (11, 10, 3, 'image', '{}', 't');\n"
                 "INSERT INTO metadata VALUES (12, 10, 4, 'image', '{}', 't');\n";
    return sql;
}

TEST(DatabaseSchema, UpgradesFromTheOldestKnownVersion) {
    test::TempDir dir;
    const std::string file = dir.Join("zorva.db");
    Sqlite(file, OldSchema("0.1.11", false));
    {
        MediaDBPlugin plugin(file);
        ASSERT_TRUE(plugin.Start());
        MediaObject object;
        ASSERT_TRUE(plugin.SelectObject(1, object));
        EXPECT_EQ(object.filepath, "/v/a.mkv");
        // Writing the new column through the plugin shows that the upgraded connection can use it,
        // beyond its mere existence in the file.
        object.puid = "puid-1";
        EXPECT_TRUE(plugin.UpdateObject(ObjectUpdate::Puid, object));
    }
    EXPECT_EQ(Setting(file, "db_version"), "0.1.21");
    // 0.1.11 .. 0.1.19, each section.
    EXPECT_EQ(Sqlite(file, "SELECT puid FROM objects WHERE id = 1"), "puid-1\n");
    EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM virtual_objects WHERE id = 9000"), "0\n");
    // The values 0, 3 and 4 of the old children_id must arrive in meta_no of the same rows.
    EXPECT_EQ(Sqlite(file, "SELECT id || ':' || parent_id || ':' || meta_no FROM metadata "
                           "ORDER BY id"),
              "10:0:0\n11:10:3\n12:10:4\n");
    EXPECT_FALSE(HasColumn(file, "metadata", "children_id"));
    EXPECT_EQ(Names(file, "table").count("metadata_bak"), 0u);
    // The time of the last metadata update is removed, while the unrelated setting on the next
    // line stays.
    EXPECT_EQ(Setting(file, "meta_updater.last_update_time"), "");
    EXPECT_EQ(Setting(file, "other"), "kept");
    // The remote image loses its cache path and the local one keeps it. The bar after the first
    // source shows that the cache is an empty text: with NULL the whole joined value would be
    // NULL.
    EXPECT_EQ(Sqlite(file, "SELECT source || '|' || cache FROM images ORDER BY id"),
              "http://x/p.jpg|\n/local/a.jpg|/local/a.jpg\n");
    EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM thumbnails"), "0\n");
    EXPECT_EQ(Names(file, "index").count("objects_idx"), 1u);
    EXPECT_EQ(Setting(file, "media_importer.file_filters"), kFileFilters);
    EXPECT_TRUE(HasColumn(file, "object_details", "release_date"));
    // Rows that existed before the column was added take its default, -1, and so does media_id
    // below.
    EXPECT_EQ(Sqlite(file, "SELECT group_concat(download_id) FROM images"), "-1,-1\n");
    EXPECT_TRUE(HasColumn(file, "images", "download_date"));
    EXPECT_EQ(Sqlite(file, "SELECT media_id FROM object_details"), "-1\n");
    EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM user_deletions"), "0\n");
    // Afterwards the file works like a new one.
    EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM virtual_objects"), "48\n");
    EXPECT_EQ(Sqlite(file, "PRAGMA integrity_check"), "ok\n");
}

TEST(DatabaseSchema, VersionWithoutMarkerUpgradesFromTheNextOne) {
    test::TempDir dir;
    const std::string file = dir.Join("zorva.db");
    // A 0.1.18 file has everything up to 0.1.17 and lacks media_id.
    Sqlite(file, OldSchema("0.1.18", true) +
                     "ALTER TABLE objects ADD COLUMN puid TEXT;"
                     "ALTER TABLE object_details ADD COLUMN release_date TEXT;"
                     "ALTER TABLE images ADD COLUMN download_id INTEGER DEFAULT 5;"
                     "ALTER TABLE images ADD COLUMN download_date TEXT;");
    {
        MediaDBPlugin plugin(file);
        ASSERT_TRUE(plugin.Start());
    }
    EXPECT_EQ(Setting(file, "db_version"), "0.1.21");
    EXPECT_TRUE(HasColumn(file, "object_details", "media_id"));
    // Earlier sections did not run again.
    EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM thumbnails"), "1\n");
    // The fixture's column defaults to 5 while the upgrade would add it with -1. Finding 5 shows
    // that the file's own column was left alone.
    EXPECT_EQ(Sqlite(file, "SELECT group_concat(download_id) FROM images"), "5,5\n");
}

// The previous version lacks only the table of the user's deletions: it comes
// empty, so nothing deleted before counts as deleted by the user.
TEST(DatabaseSchema, PreviousVersionGetsAnEmptyTableOfUserDeletions) {
    test::TempDir dir;
    const std::string file = dir.Join("zorva.db");
    {
        MediaDBPlugin plugin(file);
        ASSERT_TRUE(plugin.Start());
    }
    // Turns a new file back into a 0.1.20 one. The object has status 5, the deleted status, to see
    // whether the upgrade takes it for a deletion by the user.
    Sqlite(file, "DROP TABLE user_deletions; "
                 "UPDATE settings SET value = '0.1.20' WHERE key = 'db_version'; "
                 "INSERT INTO objects (id, parent_id, class_id, filesize, filepath, status) "
                 "VALUES (1, -1, 7, '2048', '/v/gone.mkv', 5);");
    {
        MediaDBPlugin plugin(file);
        ASSERT_TRUE(plugin.Start());
    }
    EXPECT_EQ(Setting(file, "db_version"), "0.1.21");
    EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM user_deletions"), "0\n");
    // The upgrade must not touch the object itself either.
    EXPECT_EQ(Sqlite(file, "SELECT status FROM objects WHERE id = 1"), "5\n");
}

TEST(DatabaseSchema, FailedUpgradeLeavesTheFileAsItWas) {
    test::TempDir dir;
    const std::string file = dir.Join("zorva.db");
    // Without an images table the 0.1.14 section fails, after the 0.1.13 section has
    // already copied metadata through metadata_bak and dropped the original.
    Sqlite(file, OldSchema("0.1.13", false) + "ALTER TABLE objects ADD COLUMN puid TEXT;DROP TABLE images;");
    // The complete file is kept in memory, because the test below demands identical bytes and not
    // just equal tables.
    const std::string before = test::ReadFile(file);
    ASSERT_FALSE(before.empty());
    // The second attempt shows that a failed start leaves nothing behind that would let the next
    // one succeed or fail differently.
    for (int attempt = 0; attempt < 2; ++attempt) {
        MediaDBPlugin plugin(file);
        EXPECT_FALSE(plugin.Start());
        EXPECT_FALSE(plugin.IsInitialised());
    }
    // Compared inside EXPECT_TRUE so that a failure does not print two binary files. Equal bytes
    // also mean that the journal mode, which the header records, is unchanged.
    EXPECT_TRUE(test::ReadFile(file) == before) << "the file changed";
    // The 0.1.13 section had already finished when the next one failed, so the old rows and column
    // can be here just because both were undone together.
    EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM metadata"), "3\n");
    EXPECT_TRUE(HasColumn(file, "metadata", "children_id"));
    EXPECT_EQ(Names(file, "table").count("metadata_bak"), 0u);
    EXPECT_EQ(Setting(file, "db_version"), "0.1.13");
}

// Files that an earlier program left part-way through an upgrade it ran statement by
// statement: the stored version is the old one, but some of its steps are done.
struct HalfUpgradedCase {
    const char* name;
    const char* version;
    bool metadataRenamed;  // the fixture's metadata already has meta_no (2 rows) or still children_id (3)
    const char* done;      // what the interrupted run had done
    // The rows that metadata must hold after the upgrade, one id:parent_id:meta_no per line.
    const char* metadataRows;
};

// The columns and the index that a 0.1.19 file has from earlier sections. The test puts them
// before the case's own statements for that version.
const char* const kColumnsTo019 =
    "ALTER TABLE objects ADD COLUMN puid TEXT;"
    "ALTER TABLE object_details ADD COLUMN release_date TEXT;"
    "ALTER TABLE images ADD COLUMN download_id INTEGER DEFAULT -1;"
    "ALTER TABLE images ADD COLUMN download_date TEXT;"
    "CREATE INDEX objects_idx ON objects(filepath);";

const char* const kOldRows = "10:0:0\n11:10:3\n12:10:4\n";
const char* const kRenamedRows = "10:0:0\n11:10:3\n";

// Adding a column or index twice is an error in SQLite, so finished steps must be recognised. The
// 0.1.13 cases differ in which table holds the rows. In StaleBackupIn013 the original is complete
// and the backup lacks row 12, so the original counts. After the drop the backup is the sole copy,
// even once a new, empty metadata table exists. In the last case both hold all three rows, and
// copying again would collide with the primary key.
const HalfUpgradedCase kHalfUpgraded[] = {
    {"MediaIdOf019Made", "0.1.19", true,
     "ALTER TABLE object_details ADD COLUMN media_id INTEGER DEFAULT -1;", kRenamedRows},
    {"HalfOf017Made", "0.1.17", true,
     "ALTER TABLE objects ADD COLUMN puid TEXT;"
     "ALTER TABLE object_details ADD COLUMN release_date TEXT;"
     "CREATE INDEX objects_idx ON objects(filepath);"
     "ALTER TABLE images ADD COLUMN download_id INTEGER DEFAULT -1;",
     kRenamedRows},
    {"IndexOfLaterSectionIn012", "0.1.12", false,
     "ALTER TABLE objects ADD COLUMN puid TEXT;CREATE INDEX objects_idx ON objects(filepath);", kOldRows},
    {"StaleBackupIn013", "0.1.13", false,
     "ALTER TABLE objects ADD COLUMN puid TEXT;CREATE TABLE metadata_bak AS SELECT * FROM metadata;"
     "DELETE FROM metadata_bak WHERE id = 12;",
     kOldRows},
    {"CutAfterDropIn013", "0.1.13", false,
     "ALTER TABLE objects ADD COLUMN puid TEXT;CREATE TABLE metadata_bak AS SELECT * FROM metadata;"
     "DROP TABLE metadata;",
     kOldRows},
    {"CutAfterNewTableIn013", "0.1.13", false,
     "ALTER TABLE objects ADD COLUMN puid TEXT;CREATE TABLE metadata_bak AS SELECT * FROM metadata;"
     "DROP TABLE metadata;"
     "CREATE TABLE metadata (id INTEGER, parent_id INTEGER, meta_no INTEGER, type TEXT, data TEXT, "
     "update_time TEXT, PRIMARY KEY (id, parent_id, meta_no));",
     kOldRows},
    {"CutBeforeBackupDropIn013", "0.1.13", false,
     "ALTER TABLE objects ADD COLUMN puid TEXT;CREATE TABLE metadata_bak AS SELECT * FROM metadata;"
     "DROP TABLE metadata;"
     "CREATE TABLE metadata (id INTEGER, parent_id INTEGER, meta_no INTEGER, type TEXT, data TEXT, "
     "update_time TEXT, PRIMARY KEY (id, parent_id, meta_no));"
     "INSERT INTO metadata SELECT * FROM metadata_bak;",
     kOldRows},
};

// The second element of the tuple is the journal mode the file is in before the upgrade.
class HalfUpgradedFile : public ::testing::TestWithParam<std::tuple<HalfUpgradedCase, const char*>> {};

TEST_P(HalfUpgradedFile, UpgradesAndKeepsEveryRow) {
    const HalfUpgradedCase& c = std::get<0>(GetParam());
    const std::string journal = std::get<1>(GetParam());
    test::TempDir dir;
    const std::string file = dir.Join("zorva.db");
    std::string done = c.done;
    if (std::string(c.version) == "0.1.19") done = kColumnsTo019 + done;
    // The mode is set before the first table is created, and in the case of "wal" it stays with
    // the file after sqlite3 exits.
    Sqlite(file, "PRAGMA journal_mode = " + journal + ";" + OldSchema(c.version, c.metadataRenamed) + done);
    ASSERT_EQ(Sqlite(file, "PRAGMA journal_mode"), journal + "\n");

    // The first start upgrades. The second meets a finished file and has to leave it working, with
    // its rows unchanged.
    for (int start = 0; start < 2; ++start) {  // and it starts again afterwards
        MediaDBPlugin plugin(file);
        ASSERT_TRUE(plugin.Start()) << "start " << start;
        MediaObject object;
        ASSERT_TRUE(plugin.SelectObject(1, object));
        EXPECT_EQ(object.filepath, "/v/a.mkv");
    }
    EXPECT_EQ(Setting(file, "db_version"), "0.1.21");
    EXPECT_EQ(Sqlite(file, "PRAGMA integrity_check"), "ok\n");
    // Neither a lost row nor a doubled one passes, since the complete list is compared.
    EXPECT_EQ(Sqlite(file, "SELECT id || ':' || parent_id || ':' || meta_no FROM metadata ORDER BY id"),
              c.metadataRows);
    EXPECT_EQ(Names(file, "table").count("metadata_bak"), 0u);
    EXPECT_FALSE(HasColumn(file, "metadata", "children_id"));
    // Adding columns must keep the detail row, and media_id must be -1 whether the interrupted run
    // or this upgrade added it.
    EXPECT_EQ(Sqlite(file, "SELECT object_id || ':' || title || ':' || media_id FROM object_details"), "1:A:-1\n");
    EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM images"), "2\n");
    EXPECT_EQ(Setting(file, "other"), "kept");
    for (const char* column : {"release_date", "media_id"}) EXPECT_TRUE(HasColumn(file, "object_details", column));
    for (const char* column : {"download_id", "download_date"}) EXPECT_TRUE(HasColumn(file, "images", column));
    EXPECT_TRUE(HasColumn(file, "objects", "puid"));
    EXPECT_EQ(Names(file, "index").count("objects_idx"), 1u);
    std::vector<int> stored, filterSection;
    ASSERT_TRUE(DatabaseSchema::ParseVersion(c.version, stored));
    ASSERT_TRUE(DatabaseSchema::ParseVersion("0.1.15", filterSection));
    // The filters are written by the 0.1.15 section, and a section runs for files at its own
    // version or below. The 0.1.12 and 0.1.13 cases pass through it; those at 0.1.17 and 0.1.19
    // start behind it, and their fixture has no such setting.
    if (DatabaseSchema::CompareVersions(stored, filterSection) <= 0) {
        EXPECT_EQ(Setting(file, "media_importer.file_filters"), kFileFilters);
    }
}

// Seven cases in two journal modes make fourteen tests, with names such as StaleBackupIn013_wal.
INSTANTIATE_TEST_SUITE_P(Files, HalfUpgradedFile,
                         ::testing::Combine(::testing::ValuesIn(kHalfUpgraded), ::testing::Values("delete", "wal")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

TEST(DatabaseSchema, UnknownOrMissingVersionIsRefused) {
    test::TempDir dir;
    const std::string old = dir.Join("old.db");
    // 0.1.10 lies below the first marker, so no section fits. The start has to fail without
    // writing to the file.
    Sqlite(old, OldSchema("0.1.10", false));
    const std::string before = test::ReadFile(old);
    MediaDBPlugin oldPlugin(old);
    EXPECT_FALSE(oldPlugin.Start());
    EXPECT_TRUE(test::ReadFile(old) == before);

    const std::string foreign = dir.Join("foreign.db");
    // A file with tables but no stored version belongs to something else and is refused, in
    // contrast to a file without any tables.
    Sqlite(foreign, "CREATE TABLE unrelated (x);");
    MediaDBPlugin foreignPlugin(foreign);
    EXPECT_FALSE(foreignPlugin.Start());

    // A newer version is used as it is.
    const std::string newer = dir.Join("newer.db");
    {
        MediaDBPlugin plugin(newer);
        ASSERT_TRUE(plugin.Start());
    }
    Sqlite(newer, "UPDATE settings SET value = '0.1.22' WHERE key = 'db_version'");
    MediaDBPlugin newerPlugin(newer);
    EXPECT_TRUE(newerPlugin.Start());
    // The stored version stays at 0.1.22; starting must not set it back to 0.1.21.
    EXPECT_EQ(newerPlugin.GetDBVersion(), "0.1.22");
}

// A creation that never committed leaves a file without tables (here: empty);
// the next start builds the schema into it instead of refusing it.
TEST(DatabaseSchema, FileWithoutTablesIsBuiltAgain) {
    test::TempDir dir;
    const std::string file = dir.Join("zorva.db");
    // SQLite accepts a file of zero length as an empty database, so opening it succeeds and the
    // missing tables have to be noticed by the plugin.
    ASSERT_TRUE(test::WriteFile(file, ""));
    MediaDBPlugin plugin(file);
    ASSERT_TRUE(plugin.Start());
    EXPECT_EQ(plugin.GetDBVersion(), "0.1.21");
    EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM virtual_objects"), "48\n");
}

TEST(DatabaseSchema, StartRules) {
    test::TempDir dir;
    MediaDBPlugin noPath;
    EXPECT_FALSE(noPath.Start());

    // The plugin does not create missing folders; the start fails instead.
    MediaDBPlugin inMissingFolder(dir.Join("no/such/folder/zorva.db"));
    EXPECT_FALSE(inMissingFolder.Start());

    const std::string file = dir.Join("zorva.db");
    // Declared before the plugin and so destroyed after it, because the callback keeps a reference
    // to this vector for as long as the plugin exists.
    std::vector<DBInterface*> handed;
    MediaDBPlugin plugin(nullptr, file, 4);
    plugin.SetManagerCalls({[&](DBInterface* db) { handed.push_back(db); }, nullptr});
    ASSERT_TRUE(plugin.Start());
    // The refused second start must not call the manager again: the two entries checked below come
    // from the one successful start and the stop.
    EXPECT_FALSE(plugin.Start());  // already initialised
    plugin.Stop();
    // Fatal, because the next lines index the vector. The start hands over the plugin itself and
    // the stop hands over null, which withdraws it.
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0], static_cast<DBInterface*>(&plugin));
    EXPECT_EQ(handed[1], nullptr);
    // Stopped, the connections still serve.
    EXPECT_EQ(plugin.GetDBVersion(), "0.1.21");
}

}  // namespace
}  // namespace ZORVA
