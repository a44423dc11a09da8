/*
 * Fills a node of the virtual folder tree and writes it as JSON, as an object or as text made from
 * that object, so both forms have the same members.
 */
#include "database/VirtualObject.h"

#include "database/RecordJson.h"

namespace ZORVA {

// update_time is not a parameter and stays empty, which keeps its key out of the JSON of a freshly
// built node.
VirtualObject::VirtualObject(int id, int parent_id, const std::string& title, int class_id,
                             int object_id)
    : id(id), parent_id(parent_id), class_id(class_id), object_id(object_id), title(title) {}

JsonObject VirtualObject::ToJsonObject() const {
    JsonObject json;
    json.SetInt("id", id);
    json.SetInt("parent_id", parent_id);
    json.SetInt("class_id", class_id);
    json.SetInt("object_id", object_id);
    RecordJson::SetStringIfNotEmpty(json, "title", title);
    RecordJson::SetStringIfNotEmpty(json, "update_time", update_time);
    return json;
}

std::string VirtualObject::ToJsonString() const {
    return ToJsonObject().AsString();
}

}  // namespace ZORVA
