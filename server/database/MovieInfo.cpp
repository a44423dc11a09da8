/*
 * Builds the JSON form of a movie record. Text members are left out when empty, whereas id and
 * runtime are written even at their defaults of -1 and 0.
 */
#include "database/MovieInfo.h"

#include "database/RecordJson.h"

namespace ZORVA {

JsonObject MovieInfo::ToJsonObject() const {
    JsonObject json;
    json.SetInt("id", id);
    RecordJson::SetStringIfNotEmpty(json, "casts", casts);
    RecordJson::SetStringIfNotEmpty(json, "certification", certification);
    RecordJson::SetStringIfNotEmpty(json, "country", country);
    RecordJson::SetStringIfNotEmpty(json, "language", language);
    RecordJson::SetStringIfNotEmpty(json, "name", name);
    RecordJson::SetStringIfNotEmpty(json, "rating", rating);
    RecordJson::SetStringIfNotEmpty(json, "released", released);
    json.SetInt("runtime", runtime);
    RecordJson::SetStringIfNotEmpty(json, "studios", studios);
    RecordJson::SetStringIfNotEmpty(json, "synopsis", synopsis);
    RecordJson::SetStringIfNotEmpty(json, "trailer", trailer);
    RecordJson::SetStringIfNotEmpty(json, "update_time", update_time);
    // Each genre becomes an object, not a plain string; a movie without genres has no "genres"
    // member, so readers must accept its absence.
    if (!genres.empty()) json.SetArray("genres", RecordJson::ObjectList(genres));
    return json;
}

}  // namespace ZORVA
