/*
 * Flattens a series summary into one JSON object, with the genres as an array and the image texts
 * in a nested object. album_art and description are set even when empty, while the other single
 * texts drop their key.
 */
#include "database/TVSeriesInfo.h"

#include "database/RecordJson.h"

namespace ZORVA {

JsonObject TVSeriesInfo::ToJsonObject() const {
    JsonObject json;
    json.SetString("album_art", album_art);
    json.SetInt("backdrop", backdrop);
    RecordJson::SetStringIfNotEmpty(json, "casts", casts);
    RecordJson::SetStringIfNotEmpty(json, "certification", certification);
    RecordJson::SetStringIfNotEmpty(json, "classification", classification);
    RecordJson::SetStringIfNotEmpty(json, "country", country);
    RecordJson::SetStringIfNotEmpty(json, "date_added", date_added);
    json.SetString("description", description);
    json.SetUInt("episode_count", episode_count);
    RecordJson::SetStringIfNotEmpty(json, "language", language);
    json.SetInt("meta_id", meta_id);
    RecordJson::SetStringIfNotEmpty(json, "play_date", play_date);
    json.SetInt("poster", poster);
    RecordJson::SetStringIfNotEmpty(json, "rating", rating);
    RecordJson::SetStringIfNotEmpty(json, "release_date", release_date);
    json.SetUInt("season_count", season_count);
    RecordJson::SetStringIfNotEmpty(json, "studio", studio);
    RecordJson::SetStringIfNotEmpty(json, "title", title);
    RecordJson::SetStringIfNotEmpty(json, "trailer", trailer);
    json.SetArray("genres", RecordJson::StringList(genres));
    // The keys backdrop and poster occur twice: at the top level they hold the chosen numbers, in
    // here the lists of image texts.
    JsonObject images;
    images.SetArray("backdrop", RecordJson::StringList(backdrop_images));
    images.SetArray("poster", RecordJson::StringList(poster_images));
    // Attached after both lists are set, so that it is complete even if SetObject takes a copy.
    json.SetObject("images", images);
    RecordJson::SetStringIfNotEmpty(json, "update_time", update_time);
    return json;
}

}  // namespace ZORVA
