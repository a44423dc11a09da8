#pragma once
// One row of `metadata`: a node of a stored metadata tree, keyed by
// (id, parent_id, meta_no).
#include <string>

#include "JsonValue.h"

namespace ZORVA {

struct MetaDataInfo {
    int id = 0;
    int parent_id = 0;
    int meta_no = 0;  // taken from the metadata's "meta_no" member
    std::string type;
    // Copies of the record share this JSON value (a change through one copy is
    // seen through all), which is fine inside one thread. A record handed to
    // another thread goes as DeepCopy(): json-c's reference count is not atomic.
    JsonObject data;  // each default-constructed record has its own empty object
    std::string update_time;

    // The same record with a JSON value of its own, sharing nothing with this one.
    MetaDataInfo DeepCopy() const;

    // "data" is the record's own JSON value, not a copy.
    JsonObject ToJsonObject() const;
};

}  // namespace ZORVA
