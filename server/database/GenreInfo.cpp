/*
 * Builds the JSON form of a genre from its id, type and name.
 */
#include "database/GenreInfo.h"

namespace ZORVA {

JsonObject GenreInfo::ToJsonObject() const {
    JsonObject json;
    json.SetInt("id", id);
    json.SetString("type", type);
    json.SetString("name", name);
    return json;
}

}  // namespace ZORVA
