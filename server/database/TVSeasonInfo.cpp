/*
 * Builds the reply object for a season; only the title can be missing from it, since the other
 * texts are set directly and an unset play_date appears as an empty string.
 */
#include "database/TVSeasonInfo.h"

#include "database/RecordJson.h"

namespace ZORVA {

JsonObject TVSeasonInfo::ToJsonObject() const {
    JsonObject json;
    json.SetString("album_art", album_art);
    json.SetString("date_added", date_added);
    json.SetInt("meta_id", meta_id);
    json.SetInt("play_count", play_count);
    json.SetString("play_date", play_date);
    json.SetDouble("rating", rating);
    json.SetInt("season", season);
    RecordJson::SetStringIfNotEmpty(json, "title", title);
    json.SetInt("episode_count", episode_count);
    return json;
}

}  // namespace ZORVA
