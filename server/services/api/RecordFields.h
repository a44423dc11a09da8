#pragma once
// The reading rules every account and social record shares, so that the server
// and the front-end read the same members the same way. Each reader changes its
// field only when the member has an accepted type; anything else leaves the field
// as it was.
#include <cstdint>
#include <string>

#include "JsonValue.h"

namespace ZORVA {
namespace RecordFields {

// Only a JSON string.
void ReadString(const JsonObject& json, const std::string& key, std::string& field);

// A JSON integer, or text holding a decimal number. A number outside the 32-bit
// range leaves the field unchanged rather than storing a wrapped value (a profile
// id cut to 32 bits would name another profile).
void ReadInt(const JsonObject& json, const std::string& key, int& field);

// A JSON integer, or text holding a 64-bit decimal number.
void ReadInt64(const JsonObject& json, const std::string& key, int64_t& field);

// Sets the string member only when the text is not empty.
void SetStringIfNotEmpty(JsonObject& json, const std::string& key, const std::string& value);

}  // namespace RecordFields
}  // namespace ZORVA
