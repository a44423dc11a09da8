/*
 * Turns strings into JSON members and arrays.
 */
#include "database/RecordJson.h"

namespace ZORVA {
namespace RecordJson {

void SetStringIfNotEmpty(JsonObject& object, const std::string& key, const std::string& value) {
    // An empty value leaves the object untouched, so a member set earlier stays.
    if (!value.empty()) object.SetString(key, value);
}

JsonArray StringList(const std::vector<std::string>& values) {
    JsonArray array;
    for (const std::string& value : values) array.AppendString(value);
    return array;
}

}  // namespace RecordJson
}  // namespace ZORVA
