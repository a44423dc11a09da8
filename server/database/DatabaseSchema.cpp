/*
 * Builds the media database's tables in an empty file, brings an older file to the current schema
 * and reads the version a file carries. A new file gets the full statement list; an older one gets
 * the upgrade script from the section chosen by its stored version through to the end, which also
 * writes the new version. Creation, upgrade and query indexes each run in a transaction committed
 * after the last statement, and database errors leave as exceptions. The query indexes name
 * columns that older files may lack, so they belong after creation or upgrade.
 */
#include "database/DatabaseSchema.h"

#include <soci/soci.h>

#include <cstdlib>
#include <regex>

#include "database/SqliteTransaction.h"

namespace ZORVA {

namespace {

// Shared by the full schema, the upgrade section and FinishMetadataCopy, so all three make the
// same table. There is no IF NOT EXISTS: whoever runs it must first make sure that metadata is
// absent. The key spans three columns, so one id may occur under several parents or numbers.
const char* const kMetadataTable =
    "CREATE TABLE metadata (id INTEGER, parent_id INTEGER, meta_no INTEGER, type TEXT, "
    "data TEXT, update_time TEXT, PRIMARY KEY (id, parent_id, meta_no))";

// Part of both the full schema and the 0.1.15 upgrade section. A second run would fail, so the
// upgrade relies on AlreadyApplied to pass over it when the index is there.
const char* const kObjectsIndex = "CREATE INDEX objects_idx ON objects(filepath)\n";

// Objects the user deleted (through the Media service) while their files
// stayed; the importer does not bring them back until the file changes.
const char* const kUserDeletionsTable =
    "CREATE TABLE IF NOT EXISTS user_deletions (object_id INTEGER PRIMARY KEY, delete_time TEXT, "
    "FOREIGN KEY (object_id) REFERENCES objects(id))";

// OR REPLACE makes an upgrade that passes through the 0.1.15 section overwrite a filter row
// already in the file. SQLite stores the doubled backslashes as written and JSON decoding halves
// them, which leaves the pattern ^(sample\.[\w\d]+)$.
const char* const kFileFiltersRow =
    "INSERT OR REPLACE INTO settings (key, value) VALUES ('media_importer.file_filters', "
    R"('{ "permit": [ ], "deny": [ "^(sample\\.[\\w\\d]+)$", "^(trailer\\.[\\w\\d]+)$" ] }'))";

// The section that renames metadata.children_id to meta_no by copying the table.
const char* const kMetadataCopySection = "0.1.13";

bool TableExists(soci::session& session, const std::string& name) {
    int count = 0;
    session << "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = :name",
        soci::use(name), soci::into(count);
    return count > 0;
}

bool IndexExists(soci::session& session, const std::string& name) {
    int count = 0;
    session << "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = :name",
        soci::use(name), soci::into(count);
    return count > 0;
}

bool ColumnExists(soci::session& session, const std::string& table, const std::string& column) {
    int count = 0;
    session << "SELECT count(*) FROM pragma_table_info(:table) WHERE name = :column", soci::use(table),
        soci::use(column), soci::into(count);
    return count > 0;
}

// A program that upgraded without a transaction may have stopped half way through a
// section: the columns and indexes it made are in the file already, and running their
// statements again would fail.
bool AlreadyApplied(soci::session& session, const std::string& line) {
    // For "ALTER TABLE objects ADD COLUMN puid TEXT;" the groups hold objects and puid.
    static const std::regex addColumn(R"(^\s*ALTER\s+TABLE\s+(\w+)\s+ADD\s+COLUMN\s+(\w+))",
                                      std::regex::icase);
    // Group 2 is the name, as group 1 is the optional UNIQUE. The name must directly follow INDEX:
    // in a statement with IF NOT EXISTS the group would hold IF.
    static const std::regex createIndex(R"(^\s*CREATE\s+(UNIQUE\s+)?INDEX\s+(\w+))", std::regex::icase);
    std::smatch match;
    if (std::regex_search(line, match, addColumn)) return ColumnExists(session, match[1].str(), match[2].str());
    if (std::regex_search(line, match, createIndex)) return IndexExists(session, match[2].str());
    return false;
}

// Finishes a metadata copy that an earlier program cut short after the original table
// was dropped or renamed: the rows still in metadata_bak are copied back, never lost.
void FinishMetadataCopy(soci::session& session) {
    // Covers a stop between the drop of metadata and its re-creation: the copy below needs a table
    // to fill.
    if (!TableExists(session, "metadata")) session << kMetadataTable;
    if (!TableExists(session, "metadata_bak")) return;
    std::string number;
    // A backup of the original table still has children_id; one taken from an already converted
    // table has meta_no. Either holds the number that goes into meta_no.
    if (ColumnExists(session, "metadata_bak", "children_id")) {
        number = "children_id";
    } else if (ColumnExists(session, "metadata_bak", "meta_no")) {
        number = "meta_no";
    } else {
        throw soci::soci_error("metadata_bak has neither children_id nor meta_no");
    }
    // Rows that reached metadata before the stop have the same key and are passed over by OR
    // IGNORE. The column name joined in is one of the two literals above.
    session << "INSERT OR IGNORE INTO metadata (id, parent_id, meta_no, type, data, update_time) "
               "SELECT id, parent_id, " + number + ", type, data, update_time FROM metadata_bak";
    // Dropped only after the copy, since until then the backup may be the sole holder of the rows.
    session << "DROP TABLE metadata_bak";
}

}  // namespace

// The same version stands as a literal in the settings row of SchemaStatements and in the last
// UPDATE of UpgradeScript; the three must change together. A new version also needs a script
// section marked with the one it replaces, or FindUpgradeStart returns -1 for files at that
// version.
const std::string& DatabaseSchema::CurrentVersion() {
    static const std::string version("0.1.21");
    return version;
}

// Create runs these in order. A foreign key may name a table made further down, as album_meta does
// with virtual_objects, because SQLite does not look for it at CREATE TABLE; an index or INSERT
// needs its table earlier in the list. A column added by an upgrade section must appear here too,
// as puid and media_id do, or new and upgraded files would differ.
const std::vector<std::string>& DatabaseSchema::SchemaStatements() {
    static const std::vector<std::string> statements = {
        "CREATE TABLE accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT NOT NULL, "
        "email TEXT NOT NULL, password TEXT NOT NULL)",
        "CREATE TABLE album_meta (album_id INTEGER NOT NULL, meta_id INTEGER NOT NULL, "
        "PRIMARY KEY(album_id, meta_id), FOREIGN KEY(album_id) REFERENCES virtual_objects(id), "
        "FOREIGN KEY(meta_id) REFERENCES metadata(id))",
        "CREATE TABLE genres (id INTEGER PRIMARY KEY AUTOINCREMENT, type TEXT, name TEXT)",
        "CREATE TABLE images (id INTEGER PRIMARY KEY AUTOINCREMENT, source TEXT NOT NULL, "
        "type TEXT, cache TEXT, download_id INTEGER DEFAULT -1, download_date TEXT, "
        "update_time TEXT)",
        "CREATE UNIQUE INDEX images_idx ON images (source)",
        "CREATE TABLE import_logs (id INTEGER PRIMARY KEY AUTOINCREMENT, filepath TEXT NOT NULL, "
        "status TEXT NOT NULL, import_time TEXT, update_time TEXT)",
        kMetadataTable,
        "CREATE TABLE movies (id INTEGER PRIMARY KEY AUTOINCREMENT, casts TEXT, "
        "certification TEXT, country TEXT, language TEXT, name TEXT NOT NULL, rating TEXT, "
        "released TEXT, runtime INTEGER, studios TEXT, synopsis TEXT, trailer TEXT, "
        "update_time TEXT)",
        "CREATE TABLE movie_genres (movie_id INTEGER NOT NULL, genre_id INTEGER NOT NULL, "
        "FOREIGN KEY (movie_id) REFERENCES movies(id), FOREIGN KEY (genre_id) REFERENCES genres(id))",
        "CREATE TABLE movie_posters (movie_id INTEGER NOT NULL, image_id INTEGER NOT NULL, "
        "FOREIGN KEY (movie_id) REFERENCES movies(id), FOREIGN KEY (image_id) REFERENCES images(id))",
        "CREATE TABLE movie_backdrops (movie_id INTEGER NOT NULL, image_id INTEGER NOT NULL, "
        "FOREIGN KEY (movie_id) REFERENCES movies(id), FOREIGN KEY (image_id) REFERENCES images(id))",
        "CREATE TABLE music_albums (id INTEGER PRIMARY KEY AUTOINCREMENT, artist TEXT, "
        "certification TEXT, country TEXT, language TEXT, genre TEXT, name TEXT NOT NULL, "
        "rating TEXT, released TEXT, studio TEXT, synopsis TEXT, update_time TEXT)",
        "CREATE TABLE music_album_artworks (album_id INTEGER NOT NULL, image_id INTEGER NOT NULL, "
        "FOREIGN KEY (album_id) REFERENCES music_albums(id), "
        "FOREIGN KEY (image_id) REFERENCES images(id))",
        "CREATE TABLE music_album_backdrops (album_id INTEGER NOT NULL, image_id INTEGER NOT NULL, "
        "FOREIGN KEY (album_id) REFERENCES music_albums(id), "
        "FOREIGN KEY (image_id) REFERENCES images(id))",
        "CREATE TABLE object_meta (object_id INTEGER NOT NULL, meta_id INTEGER NOT NULL, "
        "active TEXT, update_time TEXT, PRIMARY KEY (object_id, meta_id) "
        "FOREIGN KEY (object_id) REFERENCES objects(id), FOREIGN KEY (meta_id) REFERENCES metadata(id))",
        "CREATE TABLE object_details (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "object_id INTEGER NOT NULL, artist TEXT, album TEXT, album_art_url TEXT, "
        "backdrop INTEGER DEFAULT 0, bitrate INTEGER DEFAULT 0, classification TEXT, "
        "create_time TEXT, creator TEXT, date TEXT, date_added TEXT, description TEXT, "
        "duration INTEGER DEFAULT 0, episode INTEGER DEFAULT 0, genre TEXT, language TEXT, "
        "long_desc TEXT, media_id INTEGER DEFAULT -1, play_count INTEGER DEFAULT 0, "
        "play_date TEXT, poster INTEGER DEFAULT 0, publisher TEXT, relation TEXT, "
        "release_date TEXT, restricted TEXT, rating FLOAT, rights TEXT, "
        "season INTEGER DEFAULT 0, series TEXT, title TEXT, track_no INTEGER DEFAULT 0, "
        "year INTEGER DEFAULT 0, update_time TEXT, "
        "FOREIGN KEY (object_id) REFERENCES objects(id))",
        "CREATE INDEX object_details_idx1 ON object_details(object_id)",
        "CREATE TABLE objects (id INTEGER PRIMARY KEY AUTOINCREMENT, parent_id INTEGER NOT NULL, "
        "class_id INTEGER NOT NULL, object_id TEXT, title TEXT, create_time TEXT, creator TEXT, "
        "description TEXT, duration INTEGER, dvdid TEXT, filesize TEXT, filepath TEXT NOT NULL, "
        "modification_time TEXT, opensubtitle_hash TEXT, puid TEXT, zhash TEXT, "
        "restricted INTEGER, status INTEGER, update_time TEXT, "
        "FOREIGN KEY (parent_id) REFERENCES objects(id), "
        "FOREIGN KEY (class_id) REFERENCES object_classes(id))",
        kObjectsIndex,
        "CREATE TABLE object_classes (id INTEGER PRIMARY KEY AUTOINCREMENT, type TEXT NOT NULL, "
        "friendly_name TEXT)",
        "CREATE TABLE object_images (object_id INTEGER NOT NULL, image_id INTEGER NOT NULL, "
        "FOREIGN KEY (object_id) REFERENCES objects(id), FOREIGN KEY (image_id) REFERENCES images(id))",
        "CREATE TABLE object_thumbnails (object_id INTEGER, thumb_id INTEGER, "
        "FOREIGN KEY (object_id) REFERENCES objects(id), "
        "FOREIGN KEY (thumb_id) REFERENCES thumbnails(id))",
        "CREATE TABLE object_tvepisodes (object_id INTEGER NOT NULL, episode_id INTEGER NOT NULL, "
        "FOREIGN KEY (object_id) REFERENCES objects(id), "
        "FOREIGN KEY (episode_id) REFERENCES tvepisodes(id))",
        "CREATE TABLE object_movies (object_id INTEGER NOT NULL, movie_id INTEGER NOT NULL, "
        "FOREIGN KEY (object_id) REFERENCES objects(id), FOREIGN KEY (movie_id) REFERENCES movies(id))",
        "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT)",
        "CREATE TABLE thumbnails (id INTEGER PRIMARY KEY AUTOINCREMENT, image_id INTEGER, "
        "path TEXT, source TEXT NOT NULL, type TEXT, width INTEGER, height INTEGER, "
        "update_time TEXT, FOREIGN KEY (image_id) REFERENCES images(id))",
        "CREATE INDEX thumbnails_idx ON thumbnails (source)",
        "CREATE TABLE tvseries (id INTEGER PRIMARY KEY AUTOINCREMENT, casts TEXT, "
        "certification TEXT, country TEXT, genres TEXT, language TEXT, name TEXT NOT NULL, "
        "rating TEXT, released TEXT, season INTEGER NOT NULL, studio TEXT, synopsis TEXT, "
        "trailer TEXT, update_time TEXT)",
        "CREATE TABLE tvepisodes (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "series_id INTEGER NOT NULL, name TEXT NOT NULL, episode_num INTEGER, rating TEXT, "
        "released TEXT, update_time TEXT, writers TEXT, "
        "FOREIGN KEY (series_id) REFERENCES tvseries(id))",
        "CREATE TABLE tvseries_backdrops (tvseries_id INTEGER NOT NULL, image_id INTEGER NOT NULL, "
        "FOREIGN KEY (tvseries_id) REFERENCES tvseries(id), "
        "FOREIGN KEY (image_id) REFERENCES images(id))",
        "CREATE TABLE tvseries_artworks (tvseries_id INTEGER NOT NULL, image_id INTEGER NOT NULL, "
        "FOREIGN KEY (tvseries_id) REFERENCES tvseries(id), "
        "FOREIGN KEY (image_id) REFERENCES images(id))",
        "CREATE TABLE user_profiles (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "account_id INTEGER NOT NULL, first_name TEXT, last_name TEXT, update_time TEXT)",
        "CREATE TABLE virtual_objects (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "parent_id INTEGER NOT NULL, class_id INTEGER NOT NULL, object_id INTEGER, title TEXT, "
        "update_time TEXT, FOREIGN KEY (parent_id) REFERENCES virtual_objects(id), "
        "FOREIGN KEY (object_id) REFERENCES objects(id))",
        "CREATE TABLE watch_folders (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL, "
        "scan_time TEXT, status TEXT, type TEXT, num_imported INTEGER DEFAULT 0, "
        "num_queued INTEGER DEFAULT 0, num_total INTEGER DEFAULT 0, "
        "num_unknown INTEGER DEFAULT 0, update_time TEXT)",
        kUserDeletionsTable,
        "INSERT INTO settings (key, value) VALUES ('db_version', '0.1.21');",
        kFileFiltersRow,
    };
    return statements;
}

// Each marker opens the section that lifts a file from the version it names, and a file runs its
// starting section and the later ones. Markers must rise, because FindUpgradeStart stops at the
// first one not below the stored version. Upgrade treats an entry as a whole as marker, comment or
// statement, so an entry must hold just one of them. The closing version UPDATE sits in the last
// section and so runs for every starting point.
const std::vector<std::string>& DatabaseSchema::UpgradeScript() {
    static const std::vector<std::string> script = {
        "-- upgrade from ${DB_VERSION:0.1.11} ",
        "ALTER TABLE objects ADD COLUMN puid TEXT;",
        "-- upgrade from ${DB_VERSION:0.1.12} ",
        "DELETE FROM virtual_objects;",
        "-- upgrade from ${DB_VERSION:0.1.13} ",
        "DROP TABLE IF EXISTS metadata_bak;",
        "CREATE TABLE metadata_bak AS SELECT * FROM metadata;",
        "DROP TABLE metadata;",
        kMetadataTable,
        "INSERT INTO metadata (id, parent_id, meta_no, type, data, update_time) "
        "SELECT id, parent_id, children_id, type, data, update_time FROM metadata_bak;",
        "DROP TABLE metadata_bak;",
        "-- upgrade from ${DB_VERSION:0.1.14} ",
        "DELETE FROM settings WHERE key like 'meta%';",
        "UPDATE images SET cache = '' WHERE source LIKE 'http%';",
        "DELETE FROM thumbnails;",
        "-- upgrade from ${DB_VERSION:0.1.15} ",
        kObjectsIndex,
        kFileFiltersRow,
        "-- upgrade from ${DB_VERSION:0.1.16} ",
        "ALTER TABLE object_details ADD COLUMN release_date TEXT;",
        "-- upgrade from ${DB_VERSION:0.1.17} ",
        "ALTER TABLE images ADD COLUMN download_id INTEGER DEFAULT -1;",
        "ALTER TABLE images ADD COLUMN download_date TEXT;",
        "UPDATE images SET download_id = -1;",
        "-- upgrade from ${DB_VERSION:0.1.19} ",
        "ALTER TABLE object_details ADD COLUMN media_id INTEGER DEFAULT -1;",
        "-- upgrade from ${DB_VERSION:0.1.20} ",
        kUserDeletionsTable,
        "-- update db_version",
        "UPDATE settings SET value = '0.1.21' WHERE key = 'db_version';",
    };
    return script;
}

// Each statement has IF NOT EXISTS, so a repeated run changes nothing. That test looks at the name
// alone: a changed column list under an old name would not reach files that have the index. In an
// older file metadata_parent_idx needs the 0.1.13 section first, which brings in meta_no.
const std::vector<std::string>& DatabaseSchema::QueryIndexes() {
    // (parent_id, object_id) also serves every lookup by parent alone.
    static const std::vector<std::string> indexes = {
        "CREATE INDEX IF NOT EXISTS virtual_objects_parent_idx "
        "ON virtual_objects(parent_id, object_id)",
        "CREATE INDEX IF NOT EXISTS virtual_objects_object_idx ON virtual_objects(object_id)",
        "CREATE INDEX IF NOT EXISTS objects_status_idx ON objects(status)",
        "CREATE INDEX IF NOT EXISTS metadata_parent_idx ON metadata(parent_id, meta_no)",
        "CREATE INDEX IF NOT EXISTS object_thumbnails_object_idx ON object_thumbnails(object_id)",
        "CREATE INDEX IF NOT EXISTS thumbnails_image_idx ON thumbnails(image_id)",
        // An album's summary totals the details that name it.
        "CREATE INDEX IF NOT EXISTS object_details_album_idx ON object_details(album)",
    };
    return indexes;
}

// Turns "0.1.21" into 0, 1, 21. Empty text, an empty part as in "0..1" or "1.", and anything but
// digits give false; parts may then hold the numbers read so far.
bool DatabaseSchema::ParseVersion(const std::string& text, std::vector<int>& parts) {
    parts.clear();
    size_t pos = 0;
    while (true) {
        size_t end = text.find('.', pos);
        if (end == std::string::npos) end = text.size();
        // Nine digits reach at most 999999999, which fits a 32-bit int; ten could overflow the sum
        // below.
        if (end == pos || end - pos > 9) return false;
        int value = 0;
        for (size_t i = pos; i < end; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + (text[i] - '0');
        }
        parts.push_back(value);
        if (end == text.size()) return true;
        pos = end + 1;
    }
}

// Compares by number, so 0.1.9 comes before 0.1.13, which a text comparison would turn round. A
// missing part counts as 0: 0.1 equals 0.1.0.
int DatabaseSchema::CompareVersions(const std::vector<int>& a, const std::vector<int>& b) {
    size_t n = a.size() > b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        int x = i < a.size() ? a[i] : 0;
        int y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// The version needs three numeric parts and a -- before it on the line. The pointer may be null
// when only the yes or no matters, and is written through only on a match.
bool DatabaseSchema::IsMarker(const std::string& line, std::string* version) {
    static const std::regex marker(R"(--.*\$\{DB_VERSION:(\d+\.\d+\.\d+)\})");
    std::smatch match;
    if (!std::regex_search(line, match, marker)) return false;
    if (version != nullptr) *version = match[1].str();
    return true;
}

bool DatabaseSchema::IsComment(const std::string& line) {
    size_t first = line.find_first_not_of(" \t\r\n\f\v");
    return first != std::string::npos && line.compare(first, 2, "--") == 0;
}

// Gives the script index of the marker to start from, or -1 for unreadable text, a version below
// the first marker or one above the last. "0.1.18" has no marker of its own: it passes 0.1.17 and
// starts at 0.1.19. "0.1.21" gives -1, since a current file has nothing to run.
int DatabaseSchema::FindUpgradeStart(const std::string& storedVersion) {
    std::vector<int> stored;
    if (!ParseVersion(storedVersion, stored)) return -1;
    const std::vector<std::string>& script = UpgradeScript();
    bool firstMarker = true;
    for (size_t i = 0; i < script.size(); ++i) {
        std::string text;
        std::vector<int> marker;
        if (!IsMarker(script[i], &text) || !ParseVersion(text, marker)) continue;
        int order = CompareVersions(stored, marker);
        if (order == 0) return static_cast<int>(i);
        // Below the first marker the script lacks the earlier steps, so "0.1.10" is refused.
        if (order < 0) return firstMarker ? -1 : static_cast<int>(i);
        firstMarker = false;
    }
    return -1;
}

bool DatabaseSchema::IsEmpty(soci::session& session) {
    int tables = 0;
    session << "SELECT count(*) FROM sqlite_master WHERE type = 'table'", soci::into(tables);
    return tables == 0;
}

// Meant for a file that IsEmpty reports as empty, as a plain CREATE TABLE fails on a table that is
// already there.
void DatabaseSchema::Create(soci::session& session) {
    SqliteTransaction transaction(session);
    for (const std::string& statement : SchemaStatements()) session << statement;
    transaction.Commit();
}

void DatabaseSchema::Upgrade(soci::session& session, const std::string& storedVersion) {
    // Settled before the transaction opens, so a refused version throws with the file untouched.
    // The current version is refused too, so the caller must compare versions first.
    int start = FindUpgradeStart(storedVersion);
    if (start < 0) throw soci::soci_error("Cannot upgrade database from ver: " + storedVersion);
    const std::vector<std::string>& script = UpgradeScript();
    SqliteTransaction transaction(session);
    bool skipSection = false;
    for (size_t i = static_cast<size_t>(start); i < script.size(); ++i) {
        const std::string& line = script[i];
        std::string section;
        // Every marker sets skipSection afresh, so skipping ends with the section that asked for
        // it: with metadata already converted, the 0.1.13 statements are passed over and the
        // 0.1.14 ones run.
        if (IsMarker(line, &section)) {
            // The copy runs as written only while metadata is still the original table;
            // otherwise an earlier run got past its drop and the copy is finished instead.
            skipSection = section == kMetadataCopySection &&
                          !(TableExists(session, "metadata") && ColumnExists(session, "metadata", "children_id"));
            if (skipSection) FinishMetadataCopy(session);
            continue;
        }
        if (IsComment(line) || skipSection) continue;
        // Asked just before each statement, so it sees the columns and indexes that this run has
        // made so far.
        if (AlreadyApplied(session, line)) continue;
        session << line;
    }
    transaction.Commit();
}

void DatabaseSchema::CreateQueryIndexes(soci::session& session) {
    SqliteTransaction transaction(session);
    for (const std::string& statement : QueryIndexes()) session << statement;
    transaction.Commit();
}

// False means no settings table or no db_version row, and version then keeps its old value. A row
// holding NULL gives true with empty text.
bool DatabaseSchema::ReadVersion(soci::session& session, std::string& version) {
    int tables = 0;
    session << "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'settings'",
        soci::into(tables);
    if (tables == 0) return false;
    std::string value;
    // Without an indicator SOCI throws when the value is NULL.
    soci::indicator indicator = soci::i_null;
    session << "SELECT value FROM settings WHERE key = 'db_version'", soci::into(value, indicator);
    if (!session.got_data()) return false;
    version = indicator == soci::i_ok ? value : std::string();
    return true;
}

}  // namespace ZORVA
