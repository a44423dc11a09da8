#pragma once
// One row of `movies`; written only, never read back.
#include <string>
#include <vector>

#include "JsonValue.h"
#include "database/GenreInfo.h"

namespace ZORVA {

struct MovieInfo {
    int id = -1;
    std::string casts;
    std::string certification;
    std::string country;
    std::string language;
    std::string name;
    std::string rating;
    std::string released;
    int runtime = 0;
    std::string studios;
    std::string synopsis;
    std::string trailer;
    std::string update_time;
    std::vector<GenreInfo> genres;  // no column

    JsonObject ToJsonObject() const;
};

}  // namespace ZORVA
