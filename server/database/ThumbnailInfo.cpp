/*
 * Builds the JSON form of a thumbnail row; path, source and type are set even when empty, and only
 * an empty update_time drops its key.
 */
#include "database/ThumbnailInfo.h"

#include "database/RecordJson.h"

namespace ZORVA {

JsonObject ThumbnailInfo::ToJsonObject() const {
    JsonObject json;
    json.SetInt("id", id);
    json.SetInt("image_id", image_id);
    json.SetString("path", path);
    json.SetString("source", source);
    json.SetString("type", type);
    json.SetInt("width", width);
    json.SetInt("height", height);
    RecordJson::SetStringIfNotEmpty(json, "update_time", update_time);
    return json;
}

}  // namespace ZORVA
