/*
 * Turns an object_meta link into JSON, passing on every field even when update_time is empty.
 */
#include "database/ObjectMetaInfo.h"

namespace ZORVA {

JsonObject ObjectMetaInfo::ToJsonObject() const {
    JsonObject json;
    json.SetInt("object_id", object_id);
    json.SetInt("meta_id", meta_id);
    json.SetBool("active", active);
    json.SetString("update_time", update_time);
    return json;
}

}  // namespace ZORVA
