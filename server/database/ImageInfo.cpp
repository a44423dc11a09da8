/*
 * Builds the JSON form of an image record, setting the fields unconditionally except the update
 * time, which goes through RecordJson::SetStringIfNotEmpty.
 */
#include "database/ImageInfo.h"

#include "database/RecordJson.h"

namespace ZORVA {

JsonObject ImageInfo::ToJsonObject() const {
    JsonObject json;
    json.SetInt("id", id);
    json.SetString("source", source);
    json.SetString("type", type);
    json.SetString("cache", cache);
    json.SetInt("download_id", download_id);
    json.SetString("download_date", download_date);
    RecordJson::SetStringIfNotEmpty(json, "update_time", update_time);
    return json;
}

}  // namespace ZORVA
