/*
 * Builds the JSON reply for an album summary. Numbers, album_art and release_date are written even
 * when unset, so an untouched record still shows "0000-00-00"; other text is left out when empty.
 */
#include "database/MusicAlbumInfo.h"

#include "database/RecordJson.h"

namespace ZORVA {

JsonObject MusicAlbumInfo::ToJsonObject() const {
    JsonObject json;
    json.SetString("album_art", album_art);
    RecordJson::SetStringIfNotEmpty(json, "artist", artist);
    RecordJson::SetStringIfNotEmpty(json, "date_added", date_added);
    RecordJson::SetStringIfNotEmpty(json, "description", description);
    json.SetUInt("duration", duration);
    RecordJson::SetStringIfNotEmpty(json, "genre", genre);
    json.SetInt("play_count", play_count);
    RecordJson::SetStringIfNotEmpty(json, "play_date", play_date);
    json.SetDouble("rating", rating);
    json.SetString("release_date", release_date);
    RecordJson::SetStringIfNotEmpty(json, "title", title);
    json.SetUInt("track_count", track_count);
    json.SetInt("year", year);
    json.SetArray("genres", RecordJson::StringList(genres));
    // The poster list sits one level down, as images.poster, and is set even when there are no
    // posters.
    JsonObject images;
    images.SetArray("poster", RecordJson::StringList(poster_images));
    json.SetObject("images", images);
    return json;
}

}  // namespace ZORVA
