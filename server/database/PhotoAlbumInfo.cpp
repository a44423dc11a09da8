/*
 * Builds the JSON of a photo album summary, with the three art sizes nested under "album_art". The
 * art strings, rating and count are set unconditionally, while the dates and title go through the
 * helper for optional strings.
 */
#include "database/PhotoAlbumInfo.h"

#include "database/RecordJson.h"

namespace ZORVA {

JsonObject PhotoAlbumInfo::ToJsonObject() const {
    JsonObject json;
    JsonObject albumArt;
    albumArt.SetString("original", original);
    albumArt.SetString("thumbnail", thumbnail);
    albumArt.SetString("thumbnail_small", thumbnail_small);
    json.SetObject("album_art", albumArt);
    RecordJson::SetStringIfNotEmpty(json, "date_added", date_added);
    RecordJson::SetStringIfNotEmpty(json, "play_date", play_date);
    json.SetDouble("rating", rating);
    RecordJson::SetStringIfNotEmpty(json, "title", title);
    json.SetUInt("photo_count", photo_count);
    return json;
}

}  // namespace ZORVA
