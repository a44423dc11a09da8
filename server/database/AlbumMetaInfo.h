#pragma once
// One row of `album_meta`: links an album container to its metadata.
#include "JsonValue.h"

namespace ZORVA {

struct AlbumMetaInfo {
    int album_id = -1;  // VirtualObject id of the album container
    int meta_id = 0;

    JsonObject ToJsonObject() const;
};

}  // namespace ZORVA
