#pragma once
// Small helpers the records share when they build their JSON forms.
#include <string>
#include <vector>

#include "JsonValue.h"

namespace ZORVA {
namespace RecordJson {

// Sets the string member only when the text is not empty.
void SetStringIfNotEmpty(JsonObject& object, const std::string& key, const std::string& value);

// A new JSON array holding the strings in order.
JsonArray StringList(const std::vector<std::string>& values);

// A new JSON array holding each record's ToJsonObject() in order.
template <typename Record>
JsonArray ObjectList(const std::vector<Record>& records) {
    JsonArray array;
    for (const Record& record : records) array.Append(record.ToJsonObject());
    return array;
}

}  // namespace RecordJson
}  // namespace ZORVA
