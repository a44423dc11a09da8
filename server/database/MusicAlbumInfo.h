#pragma once
// Summary of a music album container, filled by the library for replies (no table).
#include <string>
#include <vector>

#include "JsonValue.h"

namespace ZORVA {

struct MusicAlbumInfo {
    std::string album_art;
    std::string artist;
    std::string date_added;
    std::string description;
    unsigned duration = 0;
    std::string genre;
    int play_count = 0;
    std::string play_date;
    double rating = 0.0;
    std::string release_date = "0000-00-00";
    std::string title;
    unsigned track_count = 0;
    int year = 0;
    std::vector<std::string> genres;
    std::vector<std::string> poster_images;

    JsonObject ToJsonObject() const;
};

}  // namespace ZORVA
