#pragma once
// One row of `thumbnails`: a thumbnail made from an image.
#include <string>

#include "JsonValue.h"

namespace ZORVA {

struct ThumbnailInfo {
    int id = -1;
    int image_id = 0;  // the ImageInfo it was made from
    std::string path;  // local file of the thumbnail
    std::string source;
    std::string type;  // "normal" or "square"
    int width = 0;
    int height = 0;
    std::string update_time;

    JsonObject ToJsonObject() const;
};

}  // namespace ZORVA
