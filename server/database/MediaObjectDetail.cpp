/*
 * Builds the JSON form of a detail record and keeps its two genre fields in step. SetGenres
 * derives both `genres` and `genre` from one text; WriteJson later writes each of them.
 * ToJsonObject is WriteJson on a fresh object, and ToJsonString prints that.
 */
#include "database/MediaObjectDetail.h"

#include "database/RecordJson.h"

namespace ZORVA {

void MediaObjectDetail::SetGenres(const std::string& text) {
    genres.clear();
    std::string::size_type start = 0;
    // The bound is <= so that text ending in a separator still gets a last pass, where start
    // equals the size, nothing is added and the loop breaks. "Action, Drama//War" gives "Action",
    // " Drama" and "War".
    while (start <= text.size()) {
        const std::string::size_type end = text.find_first_of(",\\/|", start);
        const std::string::size_type stop = end == std::string::npos ? text.size() : end;
        if (stop > start) genres.push_back(text.substr(start, stop - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }

    // Cleared only after the split, so the record's own `genre` may be passed in as the text.
    genre.clear();
    for (std::size_t i = 0; i < genres.size(); ++i) {
        if (i > 0) genre += ',';
        genre += genres[i];
    }
}

JsonObject MediaObjectDetail::ToJsonObject() const {
    JsonObject json;
    WriteJson(json);
    return json;
}

// Members that are left out are not touched, so on an object filled earlier a "year" already there
// survives a record whose year is 0.
void MediaObjectDetail::WriteJson(JsonObject& json) const {
    json.SetInt("id", id);
    json.SetInt("object_id", object_id);
    json.SetString("title", title);
    RecordJson::SetStringIfNotEmpty(json, "album", album);
    json.SetString("album_art", album_art_url);
    RecordJson::SetStringIfNotEmpty(json, "artist", artist);
    json.SetInt("backdrop", backdrop);
    if (bitrate > 0) json.SetInt("bitrate", bitrate);
    RecordJson::SetStringIfNotEmpty(json, "classification", classification);
    RecordJson::SetStringIfNotEmpty(json, "create_time", create_time);
    RecordJson::SetStringIfNotEmpty(json, "creator", creator);
    RecordJson::SetStringIfNotEmpty(json, "date", date);
    json.SetString("date_added", date_added);
    json.SetString("description", description);
    // Here 0 is a value worth writing and only a negative number is left out, unlike bitrate,
    // track_no and year, where 0 is left out too.
    if (duration >= 0) json.SetInt("duration", duration);
    RecordJson::SetStringIfNotEmpty(json, "genre", genre);
    RecordJson::SetStringIfNotEmpty(json, "language", language);
    RecordJson::SetStringIfNotEmpty(json, "long_desc", long_desc);
    json.SetInt("media_id", media_id);
    if (play_count >= 0) json.SetInt("play_count", play_count);
    json.SetString("play_date", play_date);
    json.SetInt("poster", poster);
    RecordJson::SetStringIfNotEmpty(json, "publisher", publisher);
    RecordJson::SetStringIfNotEmpty(json, "relation", relation);
    json.SetString("release_date", release_date);
    RecordJson::SetStringIfNotEmpty(json, "restricted", restricted);
    // Also leaves out a NaN rating: every comparison with NaN is false.
    if (rating >= 0.0) json.SetDouble("rating", rating);
    RecordJson::SetStringIfNotEmpty(json, "rights", rights);
    // Episode and season are written only with a series name, but then even when they are 0.
    if (!series.empty()) {
        json.SetString("series", series);
        json.SetInt("episode", episode);
        json.SetInt("season", season);
    }
    if (track_no > 0) json.SetInt("track_no", track_no);
    if (year > 0) json.SetInt("year", year);
    if (!thumbnails.empty()) json.SetArray("thumbnails", RecordJson::ObjectList(thumbnails));
    if (!genres.empty()) json.SetArray("genres", RecordJson::StringList(genres));
}

std::string MediaObjectDetail::ToJsonString() const {
    return ToJsonObject().AsString();
}

}  // namespace ZORVA
