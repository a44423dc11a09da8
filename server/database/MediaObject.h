#pragma once
// One row of `objects`: an imported media file, DVD folder or other library object.
#include <cstdint>
#include <string>

#include "JsonValue.h"
#include "database/MediaStatus.h"

namespace ZORVA {

struct MediaObject {
    int id = -1;  // -1 until stored; storing -1 lets SQLite assign the id
    int parent_id = -1;
    int class_id = 0;  // ObjectClass
    std::string dvdid;
    // 64 bits: videos of 4 GiB and more are common. Stored as decimal text.
    uint64_t filesize = 0;
    std::string filepath;
    std::string modification_time;
    std::string opensubtitle_hash;
    std::string puid;
    std::string zhash;
    MediaStatus status = MediaStatusInvalid;
    std::string update_time;

    bool operator==(const MediaObject& other) const;
    bool operator!=(const MediaObject& other) const { return !(*this == other); }

    // The UPnP class name of class_id; empty for an id without one.
    std::string GetUpnpClass() const;

    JsonObject ToJsonObject() const;
    std::string ToJsonString() const;
};

}  // namespace ZORVA
