#include "services/api/RecordFields.h"

namespace ZORVA {
namespace RecordFields {

void ReadString(const JsonObject& json, const std::string& key, std::string& field) {
    json.GetString(key, field);
}

void ReadInt(const JsonObject& json, const std::string& key, int& field) {
    // GetInt writes only a value that fits; it fails for a wider one.
    json.GetInt(key, field);
}

void ReadInt64(const JsonObject& json, const std::string& key, int64_t& field) {
    json.GetInt64(key, field);
}

void SetStringIfNotEmpty(JsonObject& json, const std::string& key, const std::string& value) {
    if (!value.empty()) json.SetString(key, value);
}

}  // namespace RecordFields
}  // namespace ZORVA
