#pragma once
// The shape of a row of `genres`; used only inside MovieInfo (no column mapping).
#include <string>

#include "JsonValue.h"

namespace ZORVA {

struct GenreInfo {
    int id = -1;
    std::string type;
    std::string name;

    JsonObject ToJsonObject() const;
};

}  // namespace ZORVA
