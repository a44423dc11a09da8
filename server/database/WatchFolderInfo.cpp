/*
 * Builds the JSON form of a watch-folder row; the counters are set even at 0 and the texts even
 * when empty, except update_time, whose key is then left out.
 */
#include "database/WatchFolderInfo.h"

#include "database/RecordJson.h"

namespace ZORVA {

JsonObject WatchFolderInfo::ToJsonObject() const {
    JsonObject json;
    json.SetInt("id", id);
    json.SetString("path", path);
    json.SetString("scan_time", scan_time);
    json.SetString("status", status);
    json.SetString("type", type);
    json.SetInt("num_imported", num_imported);
    json.SetInt("num_queued", num_queued);
    json.SetInt("num_total", num_total);
    json.SetInt("num_unknown", num_unknown);
    RecordJson::SetStringIfNotEmpty(json, "update_time", update_time);
    return json;
}

}  // namespace ZORVA
