#include "database/MetaDataInfo.h"

namespace ZORVA {

MetaDataInfo MetaDataInfo::DeepCopy() const {
    // Field by field, so that not even the reference count of `data` is touched.
    MetaDataInfo copy;
    copy.id = id;
    copy.parent_id = parent_id;
    copy.meta_no = meta_no;
    copy.type = type;
    copy.data = JsonObject::FromValue(data.DeepCopy());
    copy.update_time = update_time;
    return copy;
}

JsonObject MetaDataInfo::ToJsonObject() const {
    JsonObject json;
    json.SetInt("id", id);
    json.SetInt("parent_id", parent_id);
    json.SetInt("meta_no", meta_no);
    json.SetString("type", type);
    json.SetObject("data", data);
    json.SetString("update_time", update_time);
    return json;
}

}  // namespace ZORVA
