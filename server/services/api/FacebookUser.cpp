/*
 * Reads and writes a user's name and id; an empty field is still written, as an empty string.
 */
#include "services/api/FacebookUser.h"

#include "services/api/RecordFields.h"

namespace ZORVA {

void FacebookUser::ReadJson(const JsonObject& json) {
    RecordFields::ReadString(json, "name", name);
    RecordFields::ReadString(json, "id", id);
}

JsonObject FacebookUser::ToJsonObject() const {
    JsonObject json;
    json.SetString("name", name);
    json.SetString("id", id);
    return json;
}

}  // namespace ZORVA
