#pragma once
// One row of `virtual_objects`: a node of the virtual folder tree.
#include <string>

#include "JsonValue.h"

namespace ZORVA {

struct VirtualObject {
    int id = -1;
    int parent_id = -1;
    int class_id = 0;    // ObjectClass
    int object_id = -1;  // the MediaObject it stands for; -1 for a pure folder
    std::string title;
    std::string update_time;

    VirtualObject() = default;
    VirtualObject(int id, int parent_id, const std::string& title, int class_id, int object_id);

    JsonObject ToJsonObject() const;
    std::string ToJsonString() const;
};

}  // namespace ZORVA
