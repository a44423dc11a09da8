#pragma once
// The fixed SQL statements that several database operations share. Values always
// enter as bound parameters (":name", bound by name); no text from outside ever
// becomes part of a statement.
//
// The texts are constant character arrays, usable from any thread and from static
// initialisers (they need no construction). Statements that bind a whole record
// rely on its column mapping (database/RecordColumns.h): every placeholder named
// after a mapped column receives that column's value, an empty text or an id of -1
// as NULL. Those binding a MediaObjectDetail name both :date and :date_added and
// both :album and :album_art_url, or neither of the longer names.

namespace ZORVA {

// One integer column, NULL while objects is empty.
inline constexpr char SqlSelectMaxObjectId[] = "SELECT MAX(id) FROM objects";

// A MediaObjectDetail bound as a whole: every mapped column but description
// and object_id, of the row chosen by :id. Also the update statement of the
// object_details table.
inline constexpr char SqlUpdateObjectDetail[] =
    "UPDATE object_details SET  artist = :artist,  album = :album,  "
    "album_art_url = :album_art_url,  backdrop = :backdrop,  bitrate = :bitrate,  "
    "create_time = :create_time,  creator = :creator,  classification = :classification,  "
    "date = :date,  date_added = :date_added,  duration = :duration,  episode = :episode,  "
    "genre = :genre,  language = :language,  long_desc = :long_desc,  "
    "media_id = :media_id,  play_count = :play_count,  play_date = :play_date,  "
    "poster = :poster,  publisher = :publisher,  relation = :relation,  "
    "release_date = :release_date,  restricted = :restricted,  rating = :rating,   "
    "rights = :rights,  season = :season,  series = :series,  title = :title,  "
    "track_no = :track_no,  year = :year,  update_time = :update_time"
    " WHERE id = :id AND 1=1";

// Runs after SqlUpdateObjectDetail only for a non-empty description, so an
// empty one keeps what is stored. :description and :id from the bound detail.
inline constexpr char SqlUpdateObjectDescription[] =
    "UPDATE object_details SET   description = :description  WHERE id = :id";

// Bound one by one: :media_id, :update_time, :object_id. Changes every details
// row of the object.
inline constexpr char SqlUpdateObjectDetailMediaId[] =
    "UPDATE object_details SET   media_id = :media_id,  update_time = :update_time"
    " WHERE object_id = :object_id   AND 1=1";

// A MediaObjectDetail bound as a whole, its id included. Also the insert
// statement of the object_details table.
inline constexpr char SqlInsertObjectDetailWithId[] =
    "INSERT INTO object_details(id, object_id, title,  artist, album, album_art_url, "
    "backdrop, bitrate, classification, create_time, creator, date, date_added, "
    "description, duration, episode, genre, language, long_desc, media_id, poster, "
    "publisher,  play_count, play_date, relation, release_date, restricted, rating, "
    "rights, season, series, track_no, year, update_time)VALUES (:id, :object_id, :title,  "
    ":artist, :album, :album_art_url, :backdrop, :bitrate, :classification, :create_time, "
    ":creator, :date, :date_added, :description, :duration, :episode, :genre, :language, "
    ":long_desc, :media_id, :poster, :publisher,  :play_count, :play_date, :relation, "
    ":release_date, :restricted, :rating, :rights, :season, :series, :track_no, :year, "
    ":update_time)";

// A MediaObjectDetail bound as a whole; :id is not named, SQLite assigns it.
inline constexpr char SqlInsertObjectDetail[] =
    "INSERT INTO object_details(object_id, title,  artist, album, album_art_url, backdrop, "
    "bitrate, classification, create_time, creator, date, date_added, description, "
    "duration, episode, genre, language, long_desc, media_id, poster, publisher,  "
    "play_count, play_date, relation, release_date, restricted, rating, rights, season, "
    "series, track_no, year, update_time)VALUES (:object_id, :title,  :artist, :album, "
    ":album_art_url, :backdrop, :bitrate, :classification, :create_time, :creator, :date, "
    ":date_added, :description, :duration, :episode, :genre, :language, :long_desc, "
    ":media_id, :poster, :publisher,  :play_count, :play_date, :relation, :release_date, "
    ":restricted, :rating, :rights, :season, :series, :track_no, :year, :update_time)";

// Bound one by one: :object_id and :thumb_id (a thumbnails row id).
inline constexpr char SqlInsertObjectThumbnail[] =
    "INSERT INTO object_thumbnails (object_id, thumb_id)VALUES (:object_id, :thumb_id)";

// At most one row: the schema version text.
inline constexpr char SqlSelectDbVersion[] =
    "SELECT value FROM settings WHERE key = 'db_version'";

// Whole thumbnails rows (ThumbnailInfo) of the object bound to :id.
inline constexpr char SqlSelectObjectThumbnails[] =
    "SELECT b.* FROM object_thumbnails a LEFT JOIN thumbnails b  ON a.thumb_id = b.id"
    " WHERE a.object_id = :id";

// Whole thumbnails rows (ThumbnailInfo) with the source bound to :source.
inline constexpr char SqlSelectThumbnailBySource[] =
    "SELECT * FROM thumbnails WHERE source = :source";

// The id column of the folders whose path is exactly :path.
inline constexpr char SqlSelectWatchFolderIdByPath[] =
    "SELECT id FROM watch_folders WHERE path = :path";

// Bound: :path (exact text).
inline constexpr char SqlDeleteWatchFolderByPath[] =
    "DELETE FROM watch_folders WHERE path = :path";

// A WatchFolderInfo bound as a whole: status, type, scan_time, the four
// counters and update_time of every row whose path is exactly :path.
inline constexpr char SqlUpdateWatchFolderByPath[] =
    "UPDATE watch_folders SET        status = :status,       type = :type,       "
    "scan_time = :scan_time,       num_imported = :num_imported,\t\t"
    "num_queued = :num_queued,       num_total = :num_total,       "
    "num_unknown = :num_unknown,       update_time = :update_time"
    " WHERE path = :path   AND 1=1";

// An ObjectMetaInfo bound as a whole: active and update_time of the row chosen
// by :object_id and :meta_id.
inline constexpr char SqlUpdateObjectMeta[] =
    "UPDATE object_meta SET   active = :active,  update_time = :update_time  "
    "WHERE object_id = :object_id   AND meta_id = :meta_id   AND 1 = 1";

}  // namespace ZORVA
