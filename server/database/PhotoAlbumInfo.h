#pragma once
// Summary of a photo album container, filled by the library for replies (no table).
#include <string>

#include "JsonValue.h"

namespace ZORVA {

struct PhotoAlbumInfo {
    // The album art in its three sizes.
    std::string original;
    std::string thumbnail;
    std::string thumbnail_small;
    std::string date_added;
    std::string play_date;
    double rating = 0.0;
    std::string title;
    unsigned photo_count = 0;

    JsonObject ToJsonObject() const;
};

}  // namespace ZORVA
