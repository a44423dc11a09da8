#pragma once
// One row of `tvepisodes`; written only, never read back.
#include <string>

#include "JsonValue.h"

namespace ZORVA {

struct TVEpisodeInfo {
    int id = -1;
    int series_id = -1;
    std::string name;
    int episode_num = 0;
    std::string rating;
    std::string released;
    std::string update_time;
    std::string writers;

    JsonObject ToJsonObject() const;
};

}  // namespace ZORVA
