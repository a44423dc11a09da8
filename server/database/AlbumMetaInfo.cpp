/*
 * Turns an album link into JSON, ids written as they stand.
 */
#include "database/AlbumMetaInfo.h"

namespace ZORVA {

JsonObject AlbumMetaInfo::ToJsonObject() const {
    JsonObject json;
    json.SetInt("album_id", album_id);
    json.SetInt("meta_id", meta_id);
    return json;
}

}  // namespace ZORVA
