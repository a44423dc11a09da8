/*
 * Turns one library record into its JSON form and compares two records. ToJsonString goes through
 * ToJsonObject, so both describe the same members. The dvdid, hash and puid members are left out
 * when empty, while ids, path, times and status are written whatever they hold.
 */
#include "database/MediaObject.h"

#include <limits>

#include "database/ObjectClass.h"
#include "database/RecordJson.h"

namespace ZORVA {

// Compares all twelve fields, ids and update_time included, so a new field has to be added here or
// a change in it goes unnoticed.
bool MediaObject::operator==(const MediaObject& other) const {
    return id == other.id && parent_id == other.parent_id && class_id == other.class_id &&
           dvdid == other.dvdid && filesize == other.filesize && filepath == other.filepath &&
           modification_time == other.modification_time &&
           opensubtitle_hash == other.opensubtitle_hash && puid == other.puid &&
           zhash == other.zhash && status == other.status && update_time == other.update_time;
}

std::string MediaObject::GetUpnpClass() const {
    return GetUpnpClassName(class_id);
}

JsonObject MediaObject::ToJsonObject() const {
    JsonObject json;
    json.SetInt("id", id);
    json.SetInt("parent_id", parent_id);
    json.SetInt("class_id", class_id);
    RecordJson::SetStringIfNotEmpty(json, "dvdid", dvdid);
    // Sizes that fit 32 bits keep the plain integer form readers have always seen.
    if (filesize <= std::numeric_limits<unsigned>::max()) {
        // 4294967295 still takes this branch; 4294967296 is the first size written through
        // SetUInt64.
        json.SetUInt("filesize", static_cast<unsigned>(filesize));
    } else {
        json.SetUInt64("filesize", filesize);
    }
    json.SetString("filepath", filepath);
    json.SetString("modification_time", modification_time);
    RecordJson::SetStringIfNotEmpty(json, "opensubtitle_hash", opensubtitle_hash);
    RecordJson::SetStringIfNotEmpty(json, "puid", puid);
    RecordJson::SetStringIfNotEmpty(json, "zhash", zhash);
    // Readers get the state as text; a number outside the known states gives an empty string here.
    json.SetString("status", MediaStatusToString(status));
    json.SetString("update_time", update_time);
    return json;
}

std::string MediaObject::ToJsonString() const {
    return ToJsonObject().AsString();
}

}  // namespace ZORVA
