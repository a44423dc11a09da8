#pragma once
// Summary of a TV series container, filled by the library for replies (no table).
#include <string>
#include <vector>

#include "JsonValue.h"

namespace ZORVA {

struct TVSeriesInfo {
    std::string album_art;
    int backdrop = 0;  // the chosen backdrop; the image texts are backdrop_images
    std::string casts;
    std::string certification;
    std::string classification;
    std::string country;
    std::string date_added;
    std::string description;
    unsigned episode_count = 0;
    std::vector<std::string> genres;
    std::string language;
    int meta_id = 0;
    std::string play_date;
    int poster = 0;  // the chosen poster; the image texts are poster_images
    std::string rating;
    std::string release_date;
    unsigned season_count = 0;
    std::string studio;
    std::string title;
    std::string trailer;
    std::string update_time;
    std::vector<std::string> poster_images;
    std::vector<std::string> backdrop_images;

    JsonObject ToJsonObject() const;
};

}  // namespace ZORVA
