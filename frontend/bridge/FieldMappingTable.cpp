#include "frontend/bridge/FieldMappingTable.h"

#include <cctype>
#include <cstdlib>

#include "Logger.h"
#include "frontend/kit/Movie.h"

namespace ZORVA {

namespace {

constexpr bool kFile = false;
constexpr bool kMeta = true;
constexpr bool kRequired = true;
constexpr bool kOptional = false;

FieldMapping Entry(const std::string& uiMember, const std::string& source, int kind, bool toMetadata,
                   bool required) {
    FieldMapping entry;
    entry.uiMember = uiMember;
    entry.kind = kind;
    entry.toMetadata = toMetadata;
    entry.required = required;
    // "a/b/key": descend into a, then b, read key. Constants keep their text whole.
    const size_t slash = kind <= kFieldConstantRecord ? std::string::npos : source.rfind('/');
    if (slash == std::string::npos) {
        entry.sourceKey = source;
    } else {
        entry.sourcePath = source.substr(0, slash);
        entry.sourceKey = source.substr(slash + 1);
    }
    return entry;
}

const std::vector<FieldMapping> kNoList;

// A member of that JSON type, shared. (Reading into a default JsonObject or
// JsonArray would first make an empty one: a hash table per read.)
bool Member(const JsonObject& record, const std::string& key, JsonType type, JsonValue& out) {
    return record.GetValue(key, out) && out.GetType() == type;
}

// The decimal number of `count` characters at `at`; false unless all are digits.
bool Digits(const std::string& text, size_t at, size_t count, int& out) {
    out = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

bool SetMember(UiValue& target, const std::string& name, const UiValue& value) {
    return target.SetMember(name, value);
}

// A movie array of the strings of `array`; other elements become `fallback`.
UiValue StringArray(MovieView& movie, const JsonArray* array, const std::string& fallback) {
    UiValue list;
    movie.CreateArray(&list);
    if (array == nullptr) {
        list.PushBack(UiValue::String(fallback));
        return list;
    }
    for (size_t i = 0; i < array->Size(); ++i) {
        std::string text;
        list.PushBack(UiValue::String(array->GetString(i, text) ? text : fallback));
    }
    return list;
}

bool ConvertDate(MovieView& movie, const std::string& text, UiValue& target, const std::string& member) {
    // Four, two and two digits with one separator character between them.
    if (text.size() != 10) return false;
    int year = 0, month = 0, day = 0;
    if (!Digits(text, 0, 4, year) || !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day)) return false;
    const UiValue args[7] = {UiValue::Number(year), UiValue::Number(month), UiValue::Number(day), UiValue::Number(0),
                             UiValue::Number(0),    UiValue::Number(0),     UiValue::Number(0)};
    UiValue date;
    if (!movie.CreateObject(&date, "com.zorva.utils.ZVDate", args, 7) || !date.IsObject()) return false;
    return SetMember(target, member, date);
}

const char* ImageListName(int kind) { return kind <= kFieldPosterSmallThumb ? "poster" : "backdrop"; }

const char* ImageUrlKey(int kind) {
    if (kind == kFieldPosterThumb || kind == kFieldBackdropThumb) return "thumbnail";
    if (kind == kFieldPosterSmallThumb) return "thumbnail_small";
    return "original";
}

// Visits the addresses an image kind reads, in list order, until `visit`
// returns false.
template <typename Visit>
void ForEachImageUrl(const JsonValue& record, int kind, Visit visit) {
    JsonValue images, list;
    if (!record.IsObject() || !Member(JsonObject::FromValue(record), "images", JsonTypeObject, images) ||
        !Member(JsonObject::FromValue(images), ImageListName(kind), JsonTypeArray, list)) {
        return;
    }
    const JsonArray array = JsonArray::FromValue(list);
    const char* key = ImageUrlKey(kind);
    for (size_t i = 0; i < array.Size(); ++i) {
        JsonValue image, url;
        if (array.GetValue(i, image) && image.IsObject() &&
            Member(JsonObject::FromValue(image), key, JsonTypeString, url) && !visit(url)) {
            return;
        }
    }
}

// Kinds 8 to 12: the chosen poster's or backdrop's address; the first when
// the record's choice is missing or outside the list.
bool ConvertImage(const JsonObject& record, const FieldMapping& entry, UiValue& target) {
    int chosen = -1;
    if (!record.GetInt(ImageListName(entry.kind), chosen)) chosen = -1;
    JsonValue first, picked;
    int index = 0;
    ForEachImageUrl(record, entry.kind, [&](const JsonValue& url) {
        if (index == 0) first = url;
        if (index == chosen) picked = url;
        ++index;
        return index <= chosen;
    });
    if (index == 0) {
        if (entry.required) return false;
        return SetMember(target, entry.uiMember, UiValue::String(""));
    }
    const JsonValue& url = picked.IsNull() ? first : picked;
    return SetMember(target, entry.uiMember, UiValue::String(url.AsString()));
}

bool Convert(MovieView& movie, const JsonObject& record, const FieldMapping& entry, UiValue& target) {
    const std::string& key = entry.sourceKey;
    switch (entry.kind) {
    case kFieldConstant:
    case kFieldConstantRecord: return SetMember(target, entry.uiMember, UiValue::String(key));
    case kFieldIdText: {
        int id = 0;
        if (record.GetInt(key, id)) return SetMember(target, entry.uiMember, UiValue::String(std::to_string(id)));
        return !entry.required && SetMember(target, entry.uiMember, UiValue::String("-1"));
    }
    case kFieldText: {
        std::string text;
        if (record.GetString(key, text)) return SetMember(target, entry.uiMember, UiValue::String(text));
        return !entry.required && SetMember(target, entry.uiMember, UiValue::String("Unknown"));
    }
    case kFieldInteger: {
        int number = 0;
        if (record.GetInt(key, number)) return SetMember(target, entry.uiMember, UiValue::Number(number));
        return !entry.required && SetMember(target, entry.uiMember, UiValue::Number(-1));
    }
    case kFieldNumber: {
        double number = 0;
        if (record.GetDouble(key, number)) return SetMember(target, entry.uiMember, UiValue::Number(number));
        return !entry.required && SetMember(target, entry.uiMember, UiValue::Number(0));
    }
    case kFieldDate: {
        std::string text;
        if (record.GetString(key, text)) return ConvertDate(movie, text, target, entry.uiMember);
        if (entry.required) return false;
        return ConvertDate(movie, "0000-00-00", target, entry.uiMember);
    }
    case kFieldTextList:
    case kFieldGenres: {
        const bool genres = entry.kind == kFieldGenres;
        const std::string fallback = genres ? "Other" : "Unknown";
        JsonValue value;
        if (!Member(record, key, JsonTypeArray, value)) {
            // Not a failure; a required entry just writes nothing.
            if (entry.required) return true;
            return SetMember(target, entry.uiMember, StringArray(movie, nullptr, fallback));
        }
        const JsonArray array = JsonArray::FromValue(value);
        if (!SetMember(target, entry.uiMember, StringArray(movie, &array, fallback))) return false;
        if (genres && array.Size() > 0) {
            std::string first;
            if (!array.GetString(0, first)) first = fallback;
            return SetMember(target, "genre", UiValue::String(first));
        }
        return true;
    }
    case kFieldPosterFull:
    case kFieldPosterThumb:
    case kFieldPosterSmallThumb:
    case kFieldBackdropFull:
    case kFieldBackdropThumb: return ConvertImage(record, entry, target);
    default: return false;
    }
}

bool Apply(MovieView& movie, const JsonObject& record, const FieldMapping& entry, const std::string& path,
           const std::string& fullPath, UiValue& target) {
    if (path.empty()) return Convert(movie, record, entry, target);
    const size_t slash = path.find('/');
    const std::string head = path.substr(0, slash);
    const std::string rest = slash == std::string::npos ? "" : path.substr(slash + 1);
    JsonValue inner;
    if (Member(record, head, JsonTypeObject, inner)) {
        return Apply(movie, JsonObject::FromValue(inner), entry, rest, fullPath, target);
    }
    Logger::Instance().Log(entry.required ? LogLevelError : LogLevelWarn,
                           "Adding Metadata failed, unable to find subobject '%s'", fullPath.c_str());
    if (entry.required) return false;
    // The defaults of the kind, read from nothing.
    return Apply(movie, JsonObject(), entry, rest, fullPath, target);
}

}  // namespace

const std::vector<FieldMapping>& FieldMappingTable::List(int number) const {
    if (number < 0 || static_cast<size_t>(number) >= lists.size()) return kNoList;
    return lists[static_cast<size_t>(number)];
}

FieldMappingTable& FieldMappingTable::Instance() {
    static FieldMappingTable table;
    return table;
}

void BuildFieldMappingTable(FieldMappingTable& table) {
    table.lists.clear();
    table.lists.resize(kFieldListCount);

    table.lists[kListMusicAlbum] = {
        Entry("type", "Music", kFieldConstant, kFile, kRequired),
        Entry("recordType", "Album", kFieldConstantRecord, kFile, kRequired),
        Entry("id", "container_id", kFieldIdText, kFile, kRequired),
        Entry("title", "title", kFieldText, kFile, kRequired),
        Entry("artist", "artist", kFieldText, kFile, kOptional),
        Entry("largeImage", "album_art/original", kFieldText, kFile, kOptional),
        Entry("thumbImageLarge", "album_art/thumbnail", kFieldText, kFile, kOptional),
        Entry("thumbImage", "album_art/thumbnail_small", kFieldText, kFile, kOptional),
        Entry("playCount", "play_count", kFieldInteger, kFile, kOptional),
        Entry("rating", "rating", kFieldNumber, kFile, kOptional),
        Entry("numChildren", "track_count", kFieldInteger, kFile, kOptional),
        Entry("dateLastViewedUTCString", "play_date", kFieldText, kFile, kOptional),
        Entry("duration", "duration", kFieldInteger, kMeta, kOptional),
        Entry("genres", "genres", kFieldGenres, kMeta, kOptional),
        Entry("yearReleased", "year", kFieldInteger, kMeta, kOptional),
        Entry("releaseDate", "release_date", kFieldDate, kMeta, kOptional),
    };
    table.lists[kListMusicTrack] = {
        Entry("type", "Music", kFieldConstant, kFile, kRequired),
        Entry("recordType", "", kFieldConstantRecord, kFile, kRequired),
        Entry("id", "object_id", kFieldIdText, kFile, kRequired),
        Entry("dbStatus", "status", kFieldText, kFile, kRequired),
        Entry("title", "title", kFieldText, kFile, kRequired),
        Entry("filePath", "filepath", kFieldText, kFile, kRequired),
        Entry("artist", "artist", kFieldText, kFile, kOptional),
        Entry("rating", "rating", kFieldNumber, kFile, kOptional),
        Entry("trackNumber", "track_no", kFieldInteger, kFile, kOptional),
        Entry("thumbImage", "album_art/thumbnail", kFieldText, kFile, kOptional),
        Entry("playCount", "play_count", kFieldInteger, kFile, kOptional),
        Entry("dateLastViewedUTCString", "play_date", kFieldText, kFile, kOptional),
        Entry("parentTitle", "album", kFieldText, kFile, kOptional),
        Entry("duration", "duration", kFieldInteger, kMeta, kOptional),
        Entry("genres", "genres", kFieldGenres, kMeta, kOptional),
        Entry("classification", "classification", kFieldText, kMeta, kOptional),
    };
    table.lists[kListMovie] = {
        Entry("type", "Movies", kFieldConstant, kFile, kRequired),
        Entry("recordType", "", kFieldConstantRecord, kFile, kRequired),
        Entry("id", "object_id", kFieldIdText, kFile, kRequired),
        Entry("dbStatus", "status", kFieldText, kFile, kRequired),
        Entry("title", "title", kFieldText, kFile, kRequired),
        Entry("filePath", "filepath", kFieldText, kFile, kRequired),
        Entry("largeImage", "images", kFieldBackdropFull, kFile, kOptional),
        Entry("thumbImageLarge", "images", kFieldPosterThumb, kFile, kOptional),
        Entry("thumbImage", "images", kFieldPosterSmallThumb, kFile, kOptional),
        Entry("thumbImageIndex", "poster", kFieldInteger, kFile, kOptional),
        Entry("largeImageIndex", "backdrop", kFieldInteger, kFile, kOptional),
        Entry("rating", "rating", kFieldNumber, kFile, kOptional),
        Entry("dateLastViewedUTCString", "play_date", kFieldText, kFile, kOptional),
        Entry("duration", "duration", kFieldInteger, kMeta, kOptional),
        Entry("genres", "genres", kFieldGenres, kMeta, kOptional),
        Entry("yearReleased", "year", kFieldInteger, kMeta, kOptional),
        Entry("releaseDate", "release_date", kFieldDate, kMeta, kOptional),
        Entry("classification", "classification", kFieldText, kMeta, kOptional),
        Entry("director", "casts/Director", kFieldTextList, kMeta, kOptional),
        Entry("synopsis", "description", kFieldText, kMeta, kOptional),
        Entry("cast", "casts/Actor", kFieldTextList, kMeta, kOptional),
    };
    table.lists[kListPhotoAlbum] = {
        Entry("type", "Photos", kFieldConstant, kFile, kRequired),
        Entry("recordType", "Album", kFieldConstantRecord, kFile, kRequired),
        Entry("id", "container_id", kFieldIdText, kFile, kRequired),
        Entry("title", "title", kFieldText, kFile, kRequired),
        Entry("numChildren", "photo_count", kFieldInteger, kFile, kOptional),
        Entry("rating", "rating", kFieldNumber, kFile, kOptional),
        Entry("dateAddedUTCString", "date_added", kFieldText, kFile, kOptional),
        Entry("dateLastViewedUTCString", "play_date", kFieldText, kFile, kOptional),
        Entry("largeImage", "album_art/original", kFieldText, kFile, kOptional),
        Entry("thumbImageLarge", "album_art/thumbnail", kFieldText, kFile, kOptional),
        Entry("thumbImage", "album_art/thumbnail_small", kFieldText, kFile, kOptional),
    };
    table.lists[kListPhoto] = {
        Entry("type", "Photos", kFieldConstant, kFile, kRequired),
        Entry("recordType", "Image", kFieldConstantRecord, kFile, kRequired),
        Entry("id", "object_id", kFieldIdText, kFile, kRequired),
        Entry("title", "title", kFieldText, kFile, kRequired),
        Entry("rating", "rating", kFieldNumber, kFile, kOptional),
        Entry("dateAddedUTCString", "date_added", kFieldText, kFile, kOptional),
        Entry("dateLastViewedUTCString", "play_date", kFieldText, kFile, kOptional),
        Entry("thumbImageLarge", "thumbnail", kFieldText, kFile, kOptional),
        Entry("thumbImage", "thumbnail_small", kFieldText, kFile, kOptional),
        Entry("largeImage", "filepath", kFieldText, kFile, kOptional),
    };
    table.lists[kListTvSeries] = {
        Entry("type", "TV Shows", kFieldConstant, kFile, kRequired),
        Entry("recordType", "Season", kFieldConstantRecord, kFile, kRequired),
        Entry("id", "container_id", kFieldIdText, kFile, kRequired),
        Entry("title", "title", kFieldText, kFile, kRequired),
        Entry("largeImage", "images", kFieldBackdropFull, kFile, kOptional),
        Entry("thumbImage", "images", kFieldPosterThumb, kFile, kOptional),
        Entry("thumbImageIndex", "poster", kFieldInteger, kFile, kOptional),
        Entry("largeImageIndex", "backdrop", kFieldInteger, kFile, kOptional),
        Entry("rating", "rating", kFieldNumber, kFile, kOptional),
        Entry("dateLastViewedUTCString", "play_date", kFieldText, kFile, kOptional),
        Entry("genres", "genres", kFieldGenres, kMeta, kOptional),
        Entry("yearReleased", "year", kFieldInteger, kMeta, kOptional),
        Entry("releaseDate", "release_date", kFieldDate, kMeta, kOptional),
        Entry("trackNumber", "episode_count", kFieldInteger, kFile, kOptional),
    };
    table.lists[kListTvEpisode] = {
        Entry("type", "TV Shows", kFieldConstant, kFile, kRequired),
        Entry("recordType", "", kFieldConstantRecord, kFile, kRequired),
        Entry("id", "object_id", kFieldIdText, kFile, kRequired),
        Entry("dbStatus", "status", kFieldText, kFile, kRequired),
        Entry("title", "title", kFieldText, kFile, kRequired),
        Entry("filePath", "filepath", kFieldText, kFile, kRequired),
        Entry("numEpisode", "episode", kFieldInteger, kFile, kOptional),
        Entry("trackNumber", "episode", kFieldInteger, kFile, kOptional),
        Entry("numSeason", "season", kFieldInteger, kFile, kOptional),
        Entry("rating", "rating", kFieldNumber, kFile, kOptional),
        Entry("duration", "duration", kFieldInteger, kMeta, kOptional),
        Entry("genres", "genres", kFieldGenres, kMeta, kOptional),
        Entry("yearReleased", "year", kFieldInteger, kMeta, kOptional),
        Entry("releaseDate", "release_date", kFieldDate, kMeta, kOptional),
        Entry("classification", "classification", kFieldText, kMeta, kOptional),
        Entry("director", "casts/Director", kFieldTextList, kMeta, kOptional),
        Entry("parentTitle", "series", kFieldText, kFile, kOptional),
        Entry("largeImage", "album_art/original", kFieldText, kFile, kOptional),
        Entry("thumbImage", "album_art/thumbnail_small", kFieldText, kFile, kOptional),
        Entry("thumbImageLarge", "album_art/thumbnail", kFieldText, kFile, kOptional),
        Entry("synopsis", "description", kFieldText, kMeta, kOptional),
        Entry("cast", "casts/Actor", kFieldTextList, kMeta, kOptional),
    };
    table.lists[kListPlaylistTrack] = {
        Entry("type", "Music", kFieldConstant, kFile, kRequired),
        Entry("recordType", "", kFieldConstantRecord, kFile, kRequired),
        Entry("id", "object_id", kFieldIdText, kFile, kRequired),
        Entry("title", "title", kFieldText, kFile, kRequired),
        Entry("artist", "artist", kFieldText, kFile, kOptional),
        Entry("rating", "rating", kFieldNumber, kFile, kOptional),
        Entry("trackNumber", "track_no", kFieldInteger, kFile, kOptional),
        Entry("thumbImage", "album_art", kFieldText, kFile, kOptional),
        Entry("playCount", "play_count", kFieldInteger, kFile, kOptional),
        Entry("dateLastViewedUTCString", "play_date", kFieldText, kFile, kOptional),
        Entry("parentTitle", "album", kFieldText, kFile, kOptional),
        Entry("duration", "duration", kFieldInteger, kMeta, kOptional),
        Entry("genres", "genres", kFieldGenres, kMeta, kOptional),
        Entry("classification", "classification", kFieldText, kMeta, kOptional),
    };
    table.lists[kListOnlineMovie] = {
        Entry("type", "Movies", kFieldConstant, kFile, kRequired),
        Entry("id", "sources/themoviedb", kFieldIdText, kFile, kRequired),
        Entry("title", "title", kFieldText, kFile, kRequired),
        Entry("yearReleased", "year", kFieldInteger, kMeta, kOptional),
        Entry("thumbImage", "album_art_thumb", kFieldText, kFile, kOptional),
    };
    table.lists[kListOnlineSeries] = {
        Entry("type", "TV Shows", kFieldConstant, kFile, kRequired),
        Entry("id", "sources/thetvdb", kFieldIdText, kFile, kRequired),
        Entry("title", "title", kFieldText, kFile, kRequired),
        Entry("yearReleased", "year", kFieldInteger, kMeta, kOptional),
        Entry("thumbImage", "album_art_thumb", kFieldText, kFile, kOptional),
    };
    table.lists[kListOnlineTrack] = {
        Entry("type", "Music", kFieldConstant, kFile, kRequired),
        Entry("id", "sources/musicbrainz_track", kFieldText, kFile, kRequired),
        Entry("parentId", "parent/sources/musicbrainz_release", kFieldText, kFile, kRequired),
        Entry("title", "title", kFieldText, kFile, kRequired),
        Entry("artist", "casts/singer", kFieldText, kFile, kOptional),
        Entry("parentTitle", "parent/title", kFieldText, kFile, kOptional),
        Entry("thumbImage", "parent/images/poster", kFieldText, kFile, kOptional),
    };
}

std::vector<std::string> CollectImageUrls(const JsonValue& record, int kind) {
    std::vector<std::string> urls;
    if (kind < kFieldPosterFull || kind > kFieldBackdropThumb) return urls;
    ForEachImageUrl(record, kind, [&](const JsonValue& url) {
        urls.push_back(url.AsString());
        return true;
    });
    return urls;
}

bool ExtractData(MovieView& movie, const JsonValue& record, const FieldMapping& entry, UiValue& target) {
    const JsonObject object = JsonObject::FromValue(record);
    return Apply(movie, object, entry, entry.sourcePath, entry.sourcePath, target);
}

}  // namespace ZORVA
