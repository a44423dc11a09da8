/*
 * Turns an episode record into a JSON object in which the three numbers are set even at their
 * defaults, such as id -1, while an empty text leaves its key out.
 */
#include "database/TVEpisodeInfo.h"

#include "database/RecordJson.h"

namespace ZORVA {

JsonObject TVEpisodeInfo::ToJsonObject() const {
    JsonObject json;
    json.SetInt("id", id);
    json.SetInt("series_id", series_id);
    RecordJson::SetStringIfNotEmpty(json, "name", name);
    json.SetInt("episode_num", episode_num);
    RecordJson::SetStringIfNotEmpty(json, "rating", rating);
    RecordJson::SetStringIfNotEmpty(json, "released", released);
    RecordJson::SetStringIfNotEmpty(json, "update_time", update_time);
    RecordJson::SetStringIfNotEmpty(json, "writers", writers);
    return json;
}

}  // namespace ZORVA
