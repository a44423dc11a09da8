#pragma once
// One row of `object_meta`: links an object to one of its metadata nodes.
#include <string>

#include "JsonValue.h"

namespace ZORVA {

struct ObjectMetaInfo {
    int object_id = -1;
    int meta_id = 0;
    bool active = false;  // the metadata in use for the object
    std::string update_time;

    JsonObject ToJsonObject() const;
};

}  // namespace ZORVA
