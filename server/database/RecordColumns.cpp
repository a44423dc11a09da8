/*
 * Converts library records to and from database rows by column name, through SOCI's
 * type_conversion hooks. On reading, from_base calls one Read helper per column, which handles
 * NULL, converts by the type SOCI reports and throws soci_error for a type it cannot use. On
 * writing, to_base calls Write helpers, which choose between a value and NULL. Each from_base must
 * test for a bound record first, because SOCI also calls it after a statement that merely used the
 * record. The two directions have to agree on what NULL stands for. Movies and TV episodes can
 * only be written.
 */
#include "database/RecordColumns.h"
#include "database/ColumnNumbers.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace soci {

namespace {

using ZORVA::IntFromDouble;
using ZORVA::LowBits;

// SOCI converts the values of a use binding back into a non-const record after the
// statement ran. Those values came from the record itself and carry no row.
bool IsBoundRecord(const values& in) {
    // A fetched row has at least one column, so zero columns means there is no row behind the
    // values. Without this test the column lookups that follow would throw after a successful
    // write.
    return in.get_number_of_columns() == 0;
}

// Every Read helper calls this first, so a column missing from the SELECT list fails the read
// instead of passing for NULL.
bool IsNull(const values& in, const char* column) {
    // Looking the column up also raises soci_error when the row lacks it.
    return in.get_indicator(column) == i_null;
}

// The reason continues the sentence, as in "Column 'filesize' is NULL, expected an unsigned
// decimal number". Being noreturn, it can end a branch of a value-returning reader without a
// return statement.
[[noreturn]] void FailColumn(const char* column, const std::string& reason) {
    throw soci_error(std::string("Column '") + column + "' " + reason);
}

// Reads a column as int whatever numeric or text type it arrives with; NULL gives nullValue, which
// callers take from a default-constructed record.
int ReadInt(const values& in, const char* column, int nullValue) {
    if (IsNull(in, column)) return nullValue;
    // The type belongs to the column as SOCI described it, and get has to be asked for that same
    // type, so each case fetches the native type first and narrows it afterwards.
    switch (in.get_properties(column).get_data_type()) {
    case dt_integer:
        return in.get<int>(column);
    case dt_long_long:
        return LowBits(in.get<long long>(column));
    case dt_unsigned_long_long:
        // The cast comes first because LowBits is given a signed value; a number above the signed
        // 64-bit maximum turns negative here.
        return LowBits(static_cast<long long>(in.get<unsigned long long>(column)));
    case dt_double:
        return IntFromDouble(in.get<double>(column));
    case dt_string:
        // A column without a declared type; text that is no number reads as 0,
        // as SQLite reads it.
        return LowBits(std::strtoll(in.get<std::string>(column).c_str(), nullptr, 10));
    // Dates, blobs and XML have no integer reading, so they raise an error rather than yield a
    // made-up 0.
    default:
        FailColumn(column, "cannot be read as an integer");
    }
}

// The counterpart of ReadInt for fractional values, with the same NULL rule and the same dispatch
// on the column type.
double ReadDouble(const values& in, const char* column, double nullValue) {
    if (IsNull(in, column)) return nullValue;
    switch (in.get_properties(column).get_data_type()) {
    case dt_double:
        return in.get<double>(column);
    case dt_integer:
        return in.get<int>(column);
    case dt_long_long:
        // A double holds whole numbers exactly up to 2^53; larger 64-bit values are rounded to a
        // neighbouring double.
        return static_cast<double>(in.get<long long>(column));
    case dt_unsigned_long_long:
        return static_cast<double>(in.get<unsigned long long>(column));
    case dt_string:
        // Reads the longest numeric prefix: "7.5" gives 7.5, "7.5 stars" also gives 7.5, and text
        // that starts with no number gives 0.
        return std::strtod(in.get<std::string>(column).c_str(), nullptr);
    default:
        FailColumn(column, "cannot be read as a number");
    }
}

// Reads a column as text, formatting numbers when the column is numeric. With the default
// nullValue, NULL and an empty string become the same empty string; callers that need another
// meaning for NULL pass their own.
std::string ReadText(const values& in, const char* column,
                     const std::string& nullValue = std::string()) {
    if (IsNull(in, column)) return nullValue;
    switch (in.get_properties(column).get_data_type()) {
    case dt_string:
    case dt_xml:
        return in.get<std::string>(column);
    case dt_integer:
        return std::to_string(in.get<int>(column));
    case dt_long_long:
        return std::to_string(in.get<long long>(column));
    case dt_unsigned_long_long:
        return std::to_string(in.get<unsigned long long>(column));
    case dt_double: {
        // The longest result of the format has 22 characters, as in -1.23456789012345e-308, so 32
        // bytes leave room for the terminator.
        char text[32];
        // Fifteen significant digits hide binary rounding noise: 0.1 prints as "0.1" and 3.0 as
        // "3", without a decimal point.
        std::snprintf(text, sizeof(text), "%.15g", in.get<double>(column));
        return text;
    }
    default:
        FailColumn(column, "cannot be read as text");
    }
}

// objects.filesize is TEXT holding the decimal size; a row without a valid size
// is not used, so anything else fails the read.
uint64_t ReadFileSize(const values& in, const char* column) {
    // Unlike the other readers this one has no fallback value, so a NULL size cannot be mistaken
    // for an empty file.
    if (IsNull(in, column)) FailColumn(column, "is NULL, expected an unsigned decimal number");
    switch (in.get_properties(column).get_data_type()) {
    case dt_integer: {
        const int value = in.get<int>(column);
        // Each break in this switch leads to the common failure at the end. A negative number must
        // go there, because the cast would turn -1 into 18446744073709551615.
        if (value < 0) break;
        return static_cast<uint64_t>(value);
    }
    case dt_long_long: {
        const long long value = in.get<long long>(column);
        if (value < 0) break;
        return static_cast<uint64_t>(value);
    }
    case dt_unsigned_long_long:
        return in.get<unsigned long long>(column);
    case dt_string: {
        const std::string text = in.get<std::string>(column);
        // The digit check comes before the conversion because strtoull is more lenient: it skips
        // leading blanks, accepts "-1" by wrapping it round and reads "12kb" as 12. All three are
        // refused here, as is empty text, which would read as 0.
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) break;
        // strtoull sets errno on overflow but does not clear it on success, so a value left by an
        // earlier call would otherwise reject a good size.
        errno = 0;
        const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
        // 18446744073709551615 is the largest size accepted; one more sets ERANGE, and the clamped
        // result is dropped.
        if (errno == ERANGE) break;
        return value;
    }
    // A floating-point column also ends here, since a double cannot hold every 64-bit size
    // exactly.
    default:
        break;
    }
    FailColumn(column, "does not hold an unsigned decimal number");
}

// Writes a record's own id, where -1 means that it has none yet, as NULL. SQLite assigns the id
// itself when NULL is inserted into an INTEGER PRIMARY KEY. References to other rows go through
// WriteInt instead, which keeps -1.
void WriteId(values& out, const char* column, int id) {
    out.set(column, id, id == -1 ? i_null : i_ok);
}

// Stores the number as it is, -1 and 0 included, so no integer written here becomes NULL.
void WriteInt(values& out, const char* column, int value) {
    out.set(column, value);
}

// Like WriteInt it has no NULL case: a rating of 0 is stored as 0.
void WriteDouble(values& out, const char* column, double value) {
    out.set(column, value);
}

// Stores empty text as NULL, which ReadText turns back into an empty string. SQL that looks for
// such rows must therefore test IS NULL, since a comparison with '' does not match them.
void WriteText(values& out, const char* column, const std::string& value) {
    out.set(column, value, value.empty() ? i_null : i_ok);
}

// Stores an empty string as an empty string, for columns whose value must not turn into NULL.
void WriteTextKeepEmpty(values& out, const char* column, const std::string& value) {
    out.set(column, value);
}

}  // namespace

// objects ---------------------------------------------------------------------

void type_conversion<ZORVA::MediaObject>::from_base(const values& in, indicator,
                                                    ZORVA::MediaObject& out) {
    // Leaves the record untouched after a write, so the caller still holds what was bound.
    if (IsBoundRecord(in)) return;
    // Supplies the values for NULL columns, so the fallbacks follow the initialisers of the struct
    // and are not repeated here.
    const ZORVA::MediaObject defaults;
    out.id = ReadInt(in, "id", defaults.id);
    out.parent_id = ReadInt(in, "parent_id", defaults.parent_id);
    out.class_id = ReadInt(in, "class_id", defaults.class_id);
    out.dvdid = ReadText(in, "dvdid");
    // Throws for a NULL or malformed size. The fields above have been overwritten by then, so a
    // record whose read failed is only partly filled.
    out.filesize = ReadFileSize(in, "filesize");
    out.filepath = ReadText(in, "filepath");
    out.modification_time = ReadText(in, "modification_time");
    out.opensubtitle_hash = ReadText(in, "opensubtitle_hash");
    out.puid = ReadText(in, "puid");
    out.zhash = ReadText(in, "zhash");
    // The enumeration has a fixed underlying type, so any stored integer is a value.
    out.status = static_cast<ZORVA::MediaStatus>(ReadInt(in, "status", defaults.status));
    out.update_time = ReadText(in, "update_time");
}

void type_conversion<ZORVA::MediaObject>::to_base(const ZORVA::MediaObject& in, values& out,
                                                  indicator& ind) {
    // The names set here are those that the statement's named parameters refer to; renaming one
    // means changing the SQL with it.
    WriteId(out, "id", in.id);
    WriteInt(out, "parent_id", in.parent_id);
    WriteInt(out, "class_id", in.class_id);
    // All text columns of this table keep empty strings, unlike those of most tables below, which
    // turn them into NULL.
    WriteTextKeepEmpty(out, "dvdid", in.dvdid);
    // The size goes out as decimal digits, the form ReadFileSize accepts: 1024 becomes "1024".
    // Text also holds sizes above SQLite's signed 64-bit integer range.
    WriteTextKeepEmpty(out, "filesize", std::to_string(in.filesize));
    WriteTextKeepEmpty(out, "filepath", in.filepath);
    WriteTextKeepEmpty(out, "modification_time", in.modification_time);
    WriteTextKeepEmpty(out, "opensubtitle_hash", in.opensubtitle_hash);
    WriteTextKeepEmpty(out, "puid", in.puid);
    WriteTextKeepEmpty(out, "zhash", in.zhash);
    // Stored as the plain number of the enumerator, so renumbering the enumeration would change
    // the meaning of existing rows.
    WriteInt(out, "status", static_cast<int>(in.status));
    WriteTextKeepEmpty(out, "update_time", in.update_time);
    // The record as a whole is present; NULL is marked column by column through the indicators set
    // above.
    ind = i_ok;
}

// object_details --------------------------------------------------------------

void type_conversion<ZORVA::MediaObjectDetail>::from_base(const values& in, indicator ind,
                                                          ZORVA::MediaObjectDetail& out) {
    // This test has to precede the one on ind, so that a record that was only bound never has its
    // id replaced by -1.
    if (IsBoundRecord(in)) return;
    // A null indicator means there is no detail row. Only id is set, to -1, and the other fields
    // keep what they held before, so callers must look at id before using the rest.
    if (ind == i_null) {
        out.id = -1;
        return;
    }
    const ZORVA::MediaObjectDetail defaults;
    out.id = ReadInt(in, "id", defaults.id);
    out.object_id = ReadInt(in, "object_id", defaults.object_id);
    out.artist = ReadText(in, "artist");
    out.album = ReadText(in, "album");
    out.album_art_url = ReadText(in, "album_art_url");
    out.backdrop = ReadInt(in, "backdrop", defaults.backdrop);
    out.bitrate = ReadInt(in, "bitrate", defaults.bitrate);
    out.create_time = ReadText(in, "create_time");
    out.creator = ReadText(in, "creator");
    out.classification = ReadText(in, "classification");
    out.date = ReadText(in, "date");
    out.date_added = ReadText(in, "date_added");
    out.description = ReadText(in, "description");
    out.duration = ReadInt(in, "duration", defaults.duration);
    out.episode = ReadInt(in, "episode", defaults.episode);
    // Genres go through the setter rather than straight into the field, unlike the other texts,
    // while to_base writes the genre field as it stands.
    out.SetGenres(ReadText(in, "genre"));
    out.language = ReadText(in, "language");
    out.long_desc = ReadText(in, "long_desc");
    out.media_id = ReadInt(in, "media_id", defaults.media_id);
    out.play_count = ReadInt(in, "play_count", defaults.play_count);
    out.play_date = ReadText(in, "play_date");
    out.poster = ReadInt(in, "poster", defaults.poster);
    out.publisher = ReadText(in, "publisher");
    out.relation = ReadText(in, "relation");
    out.release_date = ReadText(in, "release_date");
    out.restricted = ReadText(in, "restricted");
    // The one fractional column of the record; reading it with ReadInt would cut 7.5 down to a
    // whole number.
    out.rating = ReadDouble(in, "rating", defaults.rating);
    out.rights = ReadText(in, "rights");
    out.season = ReadInt(in, "season", defaults.season);
    out.series = ReadText(in, "series");
    out.title = ReadText(in, "title");
    out.track_no = ReadInt(in, "track_no", defaults.track_no);
    out.update_time = ReadText(in, "update_time");
    out.year = ReadInt(in, "year", defaults.year);
}

void type_conversion<ZORVA::MediaObjectDetail>::to_base(const ZORVA::MediaObjectDetail& in,
                                                        values& out, indicator& ind) {
    // Only the record's own id can become NULL; object_id just below is a reference and is stored
    // even when it is -1.
    WriteId(out, "id", in.id);
    WriteInt(out, "object_id", in.object_id);
    // Empty texts of this table are stored as NULL, and from_base reads them back as empty.
    WriteText(out, "artist", in.artist);
    WriteText(out, "album", in.album);
    WriteText(out, "album_art_url", in.album_art_url);
    WriteInt(out, "backdrop", in.backdrop);
    WriteInt(out, "bitrate", in.bitrate);
    WriteText(out, "create_time", in.create_time);
    WriteText(out, "creator", in.creator);
    WriteText(out, "classification", in.classification);
    WriteText(out, "date", in.date);
    WriteText(out, "date_added", in.date_added);
    WriteText(out, "description", in.description);
    WriteInt(out, "duration", in.duration);
    WriteInt(out, "episode", in.episode);
    // Writes the single text field, which from_base hands to SetGenres on the way back.
    WriteText(out, "genre", in.genre);
    WriteText(out, "language", in.language);
    WriteText(out, "long_desc", in.long_desc);
    WriteInt(out, "media_id", in.media_id);
    WriteInt(out, "play_count", in.play_count);
    WriteText(out, "play_date", in.play_date);
    WriteInt(out, "poster", in.poster);
    WriteText(out, "publisher", in.publisher);
    WriteText(out, "relation", in.relation);
    WriteText(out, "release_date", in.release_date);
    WriteText(out, "restricted", in.restricted);
    WriteDouble(out, "rating", in.rating);
    WriteText(out, "rights", in.rights);
    WriteInt(out, "season", in.season);
    WriteText(out, "series", in.series);
    WriteText(out, "title", in.title);
    WriteInt(out, "track_no", in.track_no);
    WriteText(out, "update_time", in.update_time);
    WriteInt(out, "year", in.year);
    ind = i_ok;
}

// virtual_objects -------------------------------------------------------------

void type_conversion<ZORVA::VirtualObject>::from_base(const values& in, indicator,
                                                      ZORVA::VirtualObject& out) {
    if (IsBoundRecord(in)) return;
    // NULL ids and references take the defaults of the struct, while NULL texts read as empty.
    const ZORVA::VirtualObject defaults;
    out.id = ReadInt(in, "id", defaults.id);
    out.parent_id = ReadInt(in, "parent_id", defaults.parent_id);
    out.class_id = ReadInt(in, "class_id", defaults.class_id);
    out.object_id = ReadInt(in, "object_id", defaults.object_id);
    out.title = ReadText(in, "title");
    out.update_time = ReadText(in, "update_time");
}

void type_conversion<ZORVA::VirtualObject>::to_base(const ZORVA::VirtualObject& in, values& out,
                                                    indicator& ind) {
    // A node with id -1 is written with a NULL id; its parent_id is written unchanged whatever its
    // value.
    WriteId(out, "id", in.id);
    WriteInt(out, "parent_id", in.parent_id);
    WriteInt(out, "class_id", in.class_id);
    WriteInt(out, "object_id", in.object_id);  // -1 (a pure folder) stays -1
    WriteText(out, "title", in.title);
    WriteText(out, "update_time", in.update_time);
    ind = i_ok;
}

// thumbnails ------------------------------------------------------------------

void type_conversion<ZORVA::ThumbnailInfo>::from_base(const values& in, indicator,
                                                      ZORVA::ThumbnailInfo& out) {
    // Thumbnails follow the common pattern: a bound record is left alone, and a NULL number takes
    // the struct's default.
    if (IsBoundRecord(in)) return;
    const ZORVA::ThumbnailInfo defaults;
    out.id = ReadInt(in, "id", defaults.id);
    out.image_id = ReadInt(in, "image_id", defaults.image_id);
    out.path = ReadText(in, "path");
    out.source = ReadText(in, "source");
    out.type = ReadText(in, "type");
    out.width = ReadInt(in, "width", defaults.width);
    out.height = ReadInt(in, "height", defaults.height);
    out.update_time = ReadText(in, "update_time");
}

void type_conversion<ZORVA::ThumbnailInfo>::to_base(const ZORVA::ThumbnailInfo& in, values& out,
                                                    indicator& ind) {
    WriteId(out, "id", in.id);
    // The link to the image is a plain number, so an unset value is stored as that number and not
    // as NULL.
    WriteInt(out, "image_id", in.image_id);
    WriteText(out, "path", in.path);
    WriteText(out, "source", in.source);
    WriteText(out, "type", in.type);
    WriteInt(out, "width", in.width);
    WriteInt(out, "height", in.height);
    WriteText(out, "update_time", in.update_time);
    ind = i_ok;
}

// images ----------------------------------------------------------------------

void type_conversion<ZORVA::ImageInfo>::from_base(const values& in, indicator,
                                                  ZORVA::ImageInfo& out) {
    // As above, returning here keeps the id and paths of an image record that was just written.
    if (IsBoundRecord(in)) return;
    const ZORVA::ImageInfo defaults;
    out.id = ReadInt(in, "id", defaults.id);
    out.source = ReadText(in, "source");
    out.type = ReadText(in, "type");
    out.cache = ReadText(in, "cache");
    out.download_id = ReadInt(in, "download_id", defaults.download_id);
    out.download_date = ReadText(in, "download_date");
    out.update_time = ReadText(in, "update_time");
}

void type_conversion<ZORVA::ImageInfo>::to_base(const ZORVA::ImageInfo& in, values& out,
                                                indicator& ind) {
    WriteId(out, "id", in.id);
    WriteText(out, "source", in.source);
    WriteText(out, "type", in.type);
    WriteText(out, "cache", in.cache);
    // The download reference keeps its number even when unset, in contrast to the id, which
    // becomes NULL at -1.
    WriteInt(out, "download_id", in.download_id);
    WriteText(out, "download_date", in.download_date);
    WriteText(out, "update_time", in.update_time);
    ind = i_ok;
}

// watch_folders ---------------------------------------------------------------

void type_conversion<ZORVA::WatchFolderInfo>::from_base(const values& in, indicator,
                                                        ZORVA::WatchFolderInfo& out) {
    if (IsBoundRecord(in)) return;
    const ZORVA::WatchFolderInfo defaults;
    out.id = ReadInt(in, "id", defaults.id);
    out.path = ReadText(in, "path");
    out.scan_time = ReadText(in, "scan_time");
    out.status = ReadText(in, "status");
    out.type = ReadText(in, "type");
    // The four counters are read independently; nothing here checks that they add up to num_total.
    out.num_imported = ReadInt(in, "num_imported", defaults.num_imported);
    out.num_queued = ReadInt(in, "num_queued", defaults.num_queued);
    out.num_total = ReadInt(in, "num_total", defaults.num_total);
    out.num_unknown = ReadInt(in, "num_unknown", defaults.num_unknown);
    out.update_time = ReadText(in, "update_time");
}

void type_conversion<ZORVA::WatchFolderInfo>::to_base(const ZORVA::WatchFolderInfo& in,
                                                      values& out, indicator& ind) {
    WriteId(out, "id", in.id);
    WriteText(out, "path", in.path);
    WriteText(out, "scan_time", in.scan_time);
    WriteText(out, "status", in.status);
    WriteText(out, "type", in.type);
    // Zero counters are stored as 0, so a folder without files still has numbers rather than NULL
    // in these columns.
    WriteInt(out, "num_imported", in.num_imported);
    WriteInt(out, "num_queued", in.num_queued);
    WriteInt(out, "num_total", in.num_total);
    WriteInt(out, "num_unknown", in.num_unknown);
    WriteText(out, "update_time", in.update_time);
    ind = i_ok;
}

// metadata --------------------------------------------------------------------

void type_conversion<ZORVA::MetaDataInfo>::from_base(const values& in, indicator,
                                                     ZORVA::MetaDataInfo& out) {
    if (IsBoundRecord(in)) return;
    const ZORVA::MetaDataInfo defaults;
    // A stored id of -1 is written as NULL, so NULL reads back as -1.
    out.id = ReadInt(in, "id", -1);
    // These two take the struct's defaults for NULL, whereas id above names its fallback
    // explicitly.
    out.parent_id = ReadInt(in, "parent_id", defaults.parent_id);
    out.meta_no = ReadInt(in, "meta_no", defaults.meta_no);
    out.type = ReadText(in, "type");
    // Replaces the handle rather than merging, so copies made before keep the old data.
    out.data = ZORVA::JsonObject::FromValue(ZORVA::JsonValue::Parse(ReadText(in, "data", "{}")));
    out.update_time = ReadText(in, "update_time");
}

void type_conversion<ZORVA::MetaDataInfo>::to_base(const ZORVA::MetaDataInfo& in, values& out,
                                                   indicator& ind) {
    WriteId(out, "id", in.id);
    WriteInt(out, "parent_id", in.parent_id);
    WriteInt(out, "meta_no", in.meta_no);
    WriteText(out, "type", in.type);
    // The JSON is stored as its serialised text. Reading replaces NULL with "{}" but hands an
    // empty string to the parser unchanged, so the two are not interchangeable in this column.
    WriteTextKeepEmpty(out, "data", in.data.AsString());
    WriteText(out, "update_time", in.update_time);
    ind = i_ok;
}

// object_meta -----------------------------------------------------------------

void type_conversion<ZORVA::ObjectMetaInfo>::from_base(const values& in, indicator,
                                                       ZORVA::ObjectMetaInfo& out) {
    if (IsBoundRecord(in)) return;
    // With these defaults a NULL object_id reads as -1 and a NULL meta_id as 0.
    const ZORVA::ObjectMetaInfo defaults;
    out.object_id = ReadInt(in, "object_id", defaults.object_id);
    out.meta_id = ReadInt(in, "meta_id", defaults.meta_id);
    // The flag is stored as a word, and only the exact text "true" counts. NULL, "TRUE" and a
    // numeric 1, which ReadText gives as "1", all read as false.
    out.active = ReadText(in, "active", "false") == "true";
    out.update_time = ReadText(in, "update_time");
}

void type_conversion<ZORVA::ObjectMetaInfo>::to_base(const ZORVA::ObjectMetaInfo& in, values& out,
                                                     indicator& ind) {
    // Both ids are references to other rows, so WriteInt is used and an object_id of -1 is stored
    // as -1.
    WriteInt(out, "object_id", in.object_id);
    WriteInt(out, "meta_id", in.meta_id);
    // The words must match the comparison in from_base, and SQL that filters on this column has to
    // compare with the same text.
    WriteTextKeepEmpty(out, "active", in.active ? "true" : "false");
    WriteText(out, "update_time", in.update_time);
    ind = i_ok;
}

// settings --------------------------------------------------------------------

void type_conversion<ZORVA::SettingsInfo>::from_base(const values& in, indicator,
                                                     ZORVA::SettingsInfo& out) {
    if (IsBoundRecord(in)) return;
    // No default record is needed, as both columns are text and NULL reads as empty.
    out.key = ReadText(in, "key");
    out.value = ReadText(in, "value");
}

void type_conversion<ZORVA::SettingsInfo>::to_base(const ZORVA::SettingsInfo& in, values& out,
                                                   indicator& ind) {
    WriteText(out, "key", in.key);
    // An empty setting is stored as NULL and reads back as empty, so a reader cannot tell it from
    // a value that was never set.
    WriteText(out, "value", in.value);
    ind = i_ok;
}

// album_meta ------------------------------------------------------------------

void type_conversion<ZORVA::AlbumMetaInfo>::from_base(const values& in, indicator,
                                                      ZORVA::AlbumMetaInfo& out) {
    if (IsBoundRecord(in)) return;
    const ZORVA::AlbumMetaInfo defaults;
    // The row is a bare pair of references, so a NULL on either side yields the struct's default
    // instead of an error.
    out.album_id = ReadInt(in, "album_id", defaults.album_id);
    out.meta_id = ReadInt(in, "meta_id", defaults.meta_id);
}

void type_conversion<ZORVA::AlbumMetaInfo>::to_base(const ZORVA::AlbumMetaInfo& in, values& out,
                                                    indicator& ind) {
    // Neither id is the row's own key, so both are written as numbers and never as NULL.
    WriteInt(out, "album_id", in.album_id);
    WriteInt(out, "meta_id", in.meta_id);
    ind = i_ok;
}

// movies, tvepisodes (written only) -------------------------------------------

void type_conversion<ZORVA::MovieInfo>::from_base(const values& in, indicator, ZORVA::MovieInfo&) {
    // SOCI needs this conversion even for a type that is only written, because it runs after a
    // non-const record was bound. That case returns quietly; a real row throws, so a SELECT into
    // this type fails instead of giving an unfilled record.
    if (IsBoundRecord(in)) return;
    throw soci_error("MovieInfo cannot be read from a row");
}

void type_conversion<ZORVA::TVEpisodeInfo>::from_base(const values& in, indicator,
                                                      ZORVA::TVEpisodeInfo&) {
    // The same rule as for movies: a bound episode passes, a fetched row is refused.
    if (IsBoundRecord(in)) return;
    throw soci_error("TVEpisodeInfo cannot be read from a row");
}

void type_conversion<ZORVA::MovieInfo>::to_base(const ZORVA::MovieInfo& in, values& out,
                                                indicator& ind) {
    WriteId(out, "id", in.id);
    WriteText(out, "casts", in.casts);
    WriteText(out, "certification", in.certification);
    WriteText(out, "country", in.country);
    WriteText(out, "language", in.language);
    WriteText(out, "name", in.name);
    // The rating is text here and in the episodes, so an empty one becomes NULL, while
    // object_details keeps its rating as a number.
    WriteText(out, "rating", in.rating);
    WriteText(out, "released", in.released);
    // A runtime of 0 is stored as 0, since only the id and the texts of this record can become
    // NULL.
    WriteInt(out, "runtime", in.runtime);
    WriteText(out, "studios", in.studios);
    WriteText(out, "synopsis", in.synopsis);
    WriteText(out, "trailer", in.trailer);
    WriteText(out, "update_time", in.update_time);
    ind = i_ok;
}

void type_conversion<ZORVA::TVEpisodeInfo>::to_base(const ZORVA::TVEpisodeInfo& in, values& out,
                                                    indicator& ind) {
    WriteId(out, "id", in.id);
    // The series is a reference, so it keeps its number even if unset; only the episode's own id
    // turns from -1 into NULL.
    WriteInt(out, "series_id", in.series_id);
    WriteText(out, "name", in.name);
    WriteInt(out, "episode_num", in.episode_num);
    WriteText(out, "rating", in.rating);
    WriteText(out, "released", in.released);
    WriteText(out, "update_time", in.update_time);
    WriteText(out, "writers", in.writers);
    ind = i_ok;
}

}  // namespace soci
