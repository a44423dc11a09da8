/*
 * Runs cached statements directly through SQLite's C interface and turns result columns into
 * values and records. The constructor notes each column's name and kind; then come Bind, BindInt64
 * or BindText for the parameters, and Step until it returns false, with columns read only while
 * the last Step returned true. Int, Double and Text convert by the declared column type, not by
 * the stored value. ObjectRowReader and DetailRowReader find their columns once and return a
 * function to call for each row. Failures are thrown as soci::soci_error.
 */
#include "database/NativeRows.h"
#include "database/ColumnNumbers.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace ZORVA {

namespace {

// Being [[noreturn]], it can stand as the last statement of Column and FileSize, which have no
// value to return at that point.
[[noreturn]] void FailColumn(const std::string& column, const std::string& reason) {
    throw soci::soci_error("Column '" + column + "' " + reason);
}

}  // namespace

// Fills names_ and kinds_ in parallel, so that one column number indexes both. The database handle
// is kept for the error texts in Fail.
NativeRows::NativeRows(StatementCache& cache, soci::session& sql, const std::string& query)
    : db_(StatementCache::NativeHandle(sql)), statement_(cache.Get(sql, query)), lease_(statement_) {
    const int columns = sqlite_api::sqlite3_column_count(statement_);
    for (int i = 0; i < columns; ++i) {
        const char* name = sqlite_api::sqlite3_column_name(statement_, i);
        // SQLite returns a null name when it runs out of memory, and a std::string must not be
        // built from null.
        names_.emplace_back(name == nullptr ? "" : name);
        kinds_.push_back(KindOf(sqlite_api::sqlite3_column_decltype(statement_, i)));
    }
}

// Resets first, since SQLite refuses to bind to a statement that has been stepped and not reset.
// SQLite numbers parameters from 1, so values[0] goes to parameter 1. A reset keeps earlier
// bindings: parameters beyond the given values hold what they had, and an empty vector just
// rewinds the statement.
void NativeRows::Bind(const std::vector<int>& values) {
    sqlite_api::sqlite3_reset(statement_);
    for (size_t i = 0; i < values.size(); ++i) {
        if (sqlite_api::sqlite3_bind_int(statement_, static_cast<int>(i + 1), values[i]) != SQLITE_OK) {
            Fail("Cannot bind value");
        }
    }
}

// Does not reset, so it belongs before the first Step or after a Bind. The parameter number counts
// from 1.
void NativeRows::BindInt64(int parameter, long long value) {
    if (sqlite_api::sqlite3_bind_int64(statement_, parameter, value) != SQLITE_OK) Fail("Cannot bind value");
}

void NativeRows::BindText(int parameter, const std::string& value) {
    using sqlite_api::sqlite3_destructor_type;  // named by SQLITE_TRANSIENT
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's string may go away before
    // Step. Passing the size also keeps text with embedded zero bytes whole. Like BindInt64, this
    // needs a statement that is not in the middle of a run.
    if (sqlite_api::sqlite3_bind_text(statement_, parameter, value.data(), static_cast<int>(value.size()),
                                      SQLITE_TRANSIENT) != SQLITE_OK) {
        Fail("Cannot bind value");
    }
}

// Any result other than a row or the end, a busy database included, becomes an exception, so false
// means the rows really ran out.
bool NativeRows::Step() {
    const int result = sqlite_api::sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    Fail("Cannot execute query");
}

// Searches the half-open range from..to and returns the first match; a negative `to` means up to
// the last column. The range separates equal names in a join: with twelve object columns first,
// "id" from 0 is the object's and "id" from 12 is the detail's.
int NativeRows::Column(const char* name, int from, int to) const {
    const int end = to < 0 ? static_cast<int>(names_.size()) : to;
    for (int i = from; i < end; ++i) {
        if (names_[static_cast<size_t>(i)] == name) return i;
    }
    FailColumn(name, "not found");
}

// Has to be asked before the value is read, because SQLite leaves the reported type undefined once
// a read has converted the value.
bool NativeRows::IsNull(int column) const {
    return sqlite_api::sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

// NULL gives nullValue; otherwise the declared kind picks the conversion.
int NativeRows::Int(int column, int nullValue) const {
    if (IsNull(column)) return nullValue;
    switch (kinds_[static_cast<size_t>(column)]) {
    case Kind::Integer:
        return sqlite_api::sqlite3_column_int(statement_, column);
    case Kind::LongLong:
        return LowBits(sqlite_api::sqlite3_column_int64(statement_, column));
    case Kind::Double:
        return IntFromDouble(sqlite_api::sqlite3_column_double(statement_, column));
    case Kind::Text:
    default:
        // strtoll takes the leading number and ignores the rest: "12abc" gives 12, and text
        // without a number gives 0.
        return LowBits(std::strtoll(TextOf(column).c_str(), nullptr, 10));
    }
}

// Ignores the declared kind and leaves any conversion to SQLite, so the full 64 bits come through.
long long NativeRows::Int64(int column, long long nullValue) const {
    if (IsNull(column)) return nullValue;
    return sqlite_api::sqlite3_column_int64(statement_, column);
}

double NativeRows::Double(int column, double nullValue) const {
    if (IsNull(column)) return nullValue;
    switch (kinds_[static_cast<size_t>(column)]) {
    case Kind::Double:
        return sqlite_api::sqlite3_column_double(statement_, column);
    case Kind::Integer:
        return sqlite_api::sqlite3_column_int(statement_, column);
    case Kind::LongLong:
        return static_cast<double>(sqlite_api::sqlite3_column_int64(statement_, column));
    case Kind::Text:
    default:
        // As with whole numbers, only the leading part counts: "7.5x" gives 7.5, and text without
        // a number gives 0.
        return std::strtod(TextOf(column).c_str(), nullptr);
    }
}

std::string NativeRows::Text(int column, const std::string& nullValue) const {
    if (IsNull(column)) return nullValue;
    switch (kinds_[static_cast<size_t>(column)]) {
    case Kind::Integer:
        return std::to_string(sqlite_api::sqlite3_column_int(statement_, column));
    case Kind::LongLong:
        return std::to_string(sqlite_api::sqlite3_column_int64(statement_, column));
    case Kind::Double: {
        char text[32];
        // Fifteen significant digits print 0.1 as "0.1" without binary rounding noise. The longest
        // result, with sign, point and exponent, stays well within the 32 bytes.
        std::snprintf(text, sizeof(text), "%.15g", sqlite_api::sqlite3_column_double(statement_, column));
        return text;
    }
    case Kind::Text:
    default:
        return TextOf(column);
    }
}

// Stricter than the other readers: NULL, negative numbers, columns of kind Double and malformed
// text throw instead of falling back to a default. Each `break` leads to the common failure at the
// end; `name` serves only the message.
uint64_t NativeRows::FileSize(int column, const char* name) const {
    if (IsNull(column)) FailColumn(name, "is NULL, expected an unsigned decimal number");
    switch (kinds_[static_cast<size_t>(column)]) {
    case Kind::Integer: {
        const int value = sqlite_api::sqlite3_column_int(statement_, column);
        if (value >= 0) return static_cast<uint64_t>(value);
        break;
    }
    case Kind::LongLong: {
        const long long value = sqlite_api::sqlite3_column_int64(statement_, column);
        if (value >= 0) return static_cast<uint64_t>(value);
        break;
    }
    case Kind::Text: {
        const std::string text = TextOf(column);
        // The digits-only test comes first because strtoull accepts blanks and signs, and would
        // turn "-1" into 18446744073709551615.
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) break;
        // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
        // reject a good number. "18446744073709551616", one above the largest value, is refused
        // this way.
        errno = 0;
        const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
        if (errno == ERANGE) break;
        return value;
    }
    default:
        break;
    }
    FailColumn(name, "does not hold an unsigned decimal number");
}

// Looks its columns up by name on each call and over the whole row, so in a join the first column
// of a given name wins. NULL numbers take the defaults of a fresh VirtualObject.
VirtualObject NativeRows::ReadVirtualObject() const {
    const VirtualObject defaults;
    VirtualObject out;
    out.id = Int(Column("id"), defaults.id);
    out.parent_id = Int(Column("parent_id"), defaults.parent_id);
    out.class_id = Int(Column("class_id"), defaults.class_id);
    out.object_id = Int(Column("object_id"), defaults.object_id);
    out.title = Text(Column("title"));
    out.update_time = Text(Column("update_time"));
    return out;
}

NativeRows::Kind NativeRows::KindOf(const char* declared) {
    // The type SOCI's SQLite backend gives a column of this declared type.
    if (declared == nullptr) return Kind::Text;
    // The comparison ignores case, and apart from the search for "int" it needs the whole name:
    // "REAL" is Double, but "DECIMAL(10,2)" is Text. A result such as count(*) has no declared
    // type and is Text as well; Int still reads it through its decimal text.
    std::string type(declared);
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // These names contain "int" too, so they must be tested before the substring search below,
    // which would class them as 32-bit integers.
    if (type == "bigint" || type == "int8" || type == "unsigned big int") return Kind::LongLong;
    if (type == "float" || type == "double" || type == "real" || type == "decimal" ||
        type == "double precision" || type == "numeric") {
        return Kind::Double;
    }
    if (type.find("int") != std::string::npos || type == "boolean") return Kind::Integer;
    return Kind::Text;
}

std::string NativeRows::TextOf(int column) const {
    // The text is fetched before its size, since this call may convert the value and the size must
    // be that of the converted form. The bytes are copied because SQLite's pointer lasts only
    // until the next step, reset or conversion.
    const unsigned char* text = sqlite_api::sqlite3_column_text(statement_, column);
    const int size = sqlite_api::sqlite3_column_bytes(statement_, column);
    if (text == nullptr) return std::string();
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
}

// sqlite3_errmsg describes the latest failed call on the connection, so this must run before
// anything else uses the connection.
void NativeRows::Fail(const char* what) const {
    throw soci::soci_error(std::string(what) + ": " + sqlite_api::sqlite3_errmsg(db_));
}

// All names are resolved here, so a missing column throws before the first row is read, and no row
// pays for a name search.
std::function<MediaObject()> ObjectRowReader(const NativeRows& rows, int from, int to) {
    auto column = [&](const char* name) { return rows.Column(name, from, to); };
    const int id = column("id"), parentId = column("parent_id"), classId = column("class_id"),
              dvdid = column("dvdid"), filesize = column("filesize"), filepath = column("filepath"),
              modification = column("modification_time"),
              subtitleHash = column("opensubtitle_hash"), puid = column("puid"),
              zhash = column("zhash"), status = column("status"),
              updateTime = column("update_time");
    // The positions are copied but `rows` is held by reference, so the NativeRows object must
    // outlive the returned function. Each call reads the row the latest Step stopped at.
    return [=, &rows]() {
        const MediaObject defaults;
        MediaObject out;
        out.id = rows.Int(id, defaults.id);
        out.parent_id = rows.Int(parentId, defaults.parent_id);
        out.class_id = rows.Int(classId, defaults.class_id);
        out.dvdid = rows.Text(dvdid);
        out.filesize = rows.FileSize(filesize, "filesize");
        out.filepath = rows.Text(filepath);
        out.modification_time = rows.Text(modification);
        out.opensubtitle_hash = rows.Text(subtitleHash);
        out.puid = rows.Text(puid);
        out.zhash = rows.Text(zhash);
        // The stored integer is cast unchecked; NULL becomes MediaStatusInvalid, and a number
        // outside the enum is kept as it is.
        out.status = static_cast<MediaStatus>(rows.Int(status, defaults.status));
        out.update_time = rows.Text(updateTime);
        return out;
    };
}

std::function<MediaObjectDetail()> DetailRowReader(const NativeRows& rows, int from, int to) {
    auto column = [&](const char* name) { return rows.Column(name, from, to); };
    struct Columns {
        int id, objectId, artist, album, albumArtUrl, backdrop, bitrate, createTime, creator,
            classification, date, dateAdded, description, duration, episode, genre, language,
            longDesc, mediaId, playCount, playDate, poster, publisher, relation, releaseDate,
            restricted, rating, rights, season, series, title, trackNo, updateTime, year;
    };
    // Values are matched to the fields of Columns by position and all are int, so a changed order
    // on one side only would compile and silently swap columns.
    const Columns c{column("id"), column("object_id"), column("artist"),
                    column("album"), column("album_art_url"), column("backdrop"),
                    column("bitrate"), column("create_time"), column("creator"),
                    column("classification"), column("date"),
                    column("date_added"), column("description"),
                    column("duration"), column("episode"), column("genre"),
                    column("language"), column("long_desc"), column("media_id"),
                    column("play_count"), column("play_date"), column("poster"),
                    column("publisher"), column("relation"),
                    column("release_date"), column("restricted"),
                    column("rating"), column("rights"), column("season"),
                    column("series"), column("title"), column("track_no"),
                    column("update_time"), column("year")};
    // The same lifetime rule holds here: `rows` must outlive the function. Thumbnails have no
    // column and stay empty in the result.
    return [c, &rows]() {
        const MediaObjectDetail defaults;
        MediaObjectDetail out;
        out.id = rows.Int(c.id, defaults.id);
        out.object_id = rows.Int(c.objectId, defaults.object_id);
        out.artist = rows.Text(c.artist);
        out.album = rows.Text(c.album);
        out.album_art_url = rows.Text(c.albumArtUrl);
        out.backdrop = rows.Int(c.backdrop, defaults.backdrop);
        out.bitrate = rows.Int(c.bitrate, defaults.bitrate);
        out.create_time = rows.Text(c.createTime);
        out.creator = rows.Text(c.creator);
        out.classification = rows.Text(c.classification);
        out.date = rows.Text(c.date);
        out.date_added = rows.Text(c.dateAdded);
        out.description = rows.Text(c.description);
        out.duration = rows.Int(c.duration, defaults.duration);
        out.episode = rows.Int(c.episode, defaults.episode);
        // Goes through SetGenres so that the list and the joined text agree: a stored
        // "Action|Drama" gives two genres and the text "Action,Drama".
        out.SetGenres(rows.Text(c.genre));
        out.language = rows.Text(c.language);
        out.long_desc = rows.Text(c.longDesc);
        out.media_id = rows.Int(c.mediaId, defaults.media_id);
        out.play_count = rows.Int(c.playCount, defaults.play_count);
        out.play_date = rows.Text(c.playDate);
        out.poster = rows.Int(c.poster, defaults.poster);
        out.publisher = rows.Text(c.publisher);
        out.relation = rows.Text(c.relation);
        out.release_date = rows.Text(c.releaseDate);
        out.restricted = rows.Text(c.restricted);
        out.rating = rows.Double(c.rating, defaults.rating);
        out.rights = rows.Text(c.rights);
        out.season = rows.Int(c.season, defaults.season);
        out.series = rows.Text(c.series);
        out.title = rows.Text(c.title);
        out.track_no = rows.Int(c.trackNo, defaults.track_no);
        out.update_time = rows.Text(c.updateTime);
        out.year = rows.Int(c.year, defaults.year);
        return out;
    };
}

}  // namespace ZORVA
