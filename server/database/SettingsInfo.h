#pragma once
// One row of `settings`: a key and its text value.
#include <string>

#include "JsonValue.h"

namespace ZORVA {

struct SettingsInfo {
    std::string key;
    std::string value;

    JsonObject ToJsonObject() const;
};

}  // namespace ZORVA
