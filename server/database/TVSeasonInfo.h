#pragma once
// Summary of a TV season container, for replies (no table).
#include <string>

#include "JsonValue.h"

namespace ZORVA {

struct TVSeasonInfo {
    std::string album_art;
    std::string date_added;
    int meta_id = 0;
    int play_count = 0;
    std::string play_date;
    double rating = 0.0;
    int season = 0;
    std::string title;
    int episode_count = 0;

    JsonObject ToJsonObject() const;
};

}  // namespace ZORVA
