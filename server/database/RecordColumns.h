#pragma once
// How each media record is read from and written to its table through SOCI.
//
// Include this header wherever a record is bound to a statement as a whole:
//   session << "SELECT * FROM objects WHERE id = :id", soci::use(id), soci::into(object);
//   session << "INSERT OR REPLACE INTO virtual_objects (...) VALUES (:id, ...)", soci::use(node);
//
// Writing (to_base) sets one named value per mapped column, named after the
// column; a statement binds those of its ":column" placeholders it names and
// leaves the others unused. An id of -1 and an empty text are written as NULL,
// except that MediaObject keeps empty texts as empty texts (objects only).
// MediaObject::filesize is written as the decimal text of its 64-bit value.
//
// Reading (from_base) looks every mapped column up by name; a column missing from
// the row raises soci::soci_error. A NULL column reads as the field's default
// (a NULL id as -1, the value that is written as NULL). Integer, text and real
// columns are converted as SQLite converts them, so a column of another declared
// type never raises std::bad_cast. objects.filesize must hold an unsigned decimal
// number: NULL or any other text raises soci::soci_error. An unparsable
// metadata.data, or one that is not a JSON object, reads as an empty object.
//
// After executing a statement that bound a non-const record with soci::use, SOCI
// hands the bound values back to from_base; that leaves the record unchanged (it
// was the source of the values), so a MetaDataInfo keeps sharing its JSON.
//
// MovieInfo and TVEpisodeInfo are written only.
//
// SOCI looks a named value up in the statement text by its first occurrence and
// takes "_" as the end of a name, so a statement that names ":date_added" but not
// ":date" fails to bind a MediaObjectDetail (likewise ":album_art_url" without
// ":album"). A statement binding a detail as a whole names both or neither.
#include <soci/type-conversion-traits.h>
#include <soci/values.h>

#include "database/AlbumMetaInfo.h"
#include "database/ImageInfo.h"
#include "database/MediaObject.h"
#include "database/MediaObjectDetail.h"
#include "database/MetaDataInfo.h"
#include "database/MovieInfo.h"
#include "database/ObjectMetaInfo.h"
#include "database/SettingsInfo.h"
#include "database/ThumbnailInfo.h"
#include "database/TVEpisodeInfo.h"
#include "database/VirtualObject.h"
#include "database/WatchFolderInfo.h"

namespace soci {

template <>
struct type_conversion<ZORVA::MediaObject> {
    typedef values base_type;
    static void from_base(const values& in, indicator ind, ZORVA::MediaObject& out);
    static void to_base(const ZORVA::MediaObject& in, values& out, indicator& ind);
};

template <>
struct type_conversion<ZORVA::MediaObjectDetail> {
    typedef values base_type;
    static void from_base(const values& in, indicator ind, ZORVA::MediaObjectDetail& out);
    static void to_base(const ZORVA::MediaObjectDetail& in, values& out, indicator& ind);
};

template <>
struct type_conversion<ZORVA::VirtualObject> {
    typedef values base_type;
    static void from_base(const values& in, indicator ind, ZORVA::VirtualObject& out);
    static void to_base(const ZORVA::VirtualObject& in, values& out, indicator& ind);
};

template <>
struct type_conversion<ZORVA::ThumbnailInfo> {
    typedef values base_type;
    static void from_base(const values& in, indicator ind, ZORVA::ThumbnailInfo& out);
    static void to_base(const ZORVA::ThumbnailInfo& in, values& out, indicator& ind);
};

template <>
struct type_conversion<ZORVA::ImageInfo> {
    typedef values base_type;
    static void from_base(const values& in, indicator ind, ZORVA::ImageInfo& out);
    static void to_base(const ZORVA::ImageInfo& in, values& out, indicator& ind);
};

template <>
struct type_conversion<ZORVA::WatchFolderInfo> {
    typedef values base_type;
    static void from_base(const values& in, indicator ind, ZORVA::WatchFolderInfo& out);
    static void to_base(const ZORVA::WatchFolderInfo& in, values& out, indicator& ind);
};

template <>
struct type_conversion<ZORVA::MetaDataInfo> {
    typedef values base_type;
    static void from_base(const values& in, indicator ind, ZORVA::MetaDataInfo& out);
    static void to_base(const ZORVA::MetaDataInfo& in, values& out, indicator& ind);
};

template <>
struct type_conversion<ZORVA::ObjectMetaInfo> {
    typedef values base_type;
    static void from_base(const values& in, indicator ind, ZORVA::ObjectMetaInfo& out);
    static void to_base(const ZORVA::ObjectMetaInfo& in, values& out, indicator& ind);
};

template <>
struct type_conversion<ZORVA::SettingsInfo> {
    typedef values base_type;
    static void from_base(const values& in, indicator ind, ZORVA::SettingsInfo& out);
    static void to_base(const ZORVA::SettingsInfo& in, values& out, indicator& ind);
};

template <>
struct type_conversion<ZORVA::AlbumMetaInfo> {
    typedef values base_type;
    static void from_base(const values& in, indicator ind, ZORVA::AlbumMetaInfo& out);
    static void to_base(const ZORVA::AlbumMetaInfo& in, values& out, indicator& ind);
};

template <>
struct type_conversion<ZORVA::MovieInfo> {
    typedef values base_type;
    // Written only: reading a row raises soci_error. (SOCI also calls this after a
    // statement that bound a non-const record; that leaves the record unchanged.)
    static void from_base(const values& in, indicator ind, ZORVA::MovieInfo& out);
    static void to_base(const ZORVA::MovieInfo& in, values& out, indicator& ind);
};

template <>
struct type_conversion<ZORVA::TVEpisodeInfo> {
    typedef values base_type;
    // Written only: reading a row raises soci_error. (SOCI also calls this after a
    // statement that bound a non-const record; that leaves the record unchanged.)
    static void from_base(const values& in, indicator ind, ZORVA::TVEpisodeInfo& out);
    static void to_base(const ZORVA::TVEpisodeInfo& in, values& out, indicator& ind);
};

}  // namespace soci
