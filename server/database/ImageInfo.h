#pragma once
// One row of `images`: a poster, album art, backdrop or photo known to the library.
#include <string>

#include "JsonValue.h"

namespace ZORVA {

struct ImageInfo {
    int id = -1;
    std::string source;  // URL or path of the original
    std::string type;    // "poster", "backdrop", "album_art", "photo", ...
    std::string cache;   // local file holding the downloaded copy
    int download_id = -1;  // download-manager task id; -1 when none
    std::string download_date;
    std::string update_time;

    JsonObject ToJsonObject() const;
};

}  // namespace ZORVA
