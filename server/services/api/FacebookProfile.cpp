/*
 * Converts a profile between its fields and JSON and compares two profiles. Reading merges, so a
 * partial reply can be laid over a filled profile. Writing puts out all fifteen members, empty
 * texts and a zero timezone included, so reading that JSON into another profile overwrites every
 * field there. A new field has to be added to all three methods.
 */
#include "services/api/FacebookProfile.h"

#include <tuple>

#include "services/api/RecordFields.h"

namespace ZORVA {

void FacebookProfile::ReadJson(const JsonObject& json) {
    RecordFields::ReadString(json, "id", id);
    RecordFields::ReadString(json, "url", url);
    RecordFields::ReadString(json, "name", name);
    RecordFields::ReadString(json, "image", image);
    RecordFields::ReadString(json, "accessToken", accessToken);
    RecordFields::ReadString(json, "link", link);
    RecordFields::ReadString(json, "first_name", first_name);
    RecordFields::ReadString(json, "last_name", last_name);
    RecordFields::ReadString(json, "birthday", birthday);
    RecordFields::ReadString(json, "gender", gender);
    RecordFields::ReadString(json, "email", email);
    RecordFields::ReadString(json, "about", about);
    RecordFields::ReadString(json, "locale", locale);
    RecordFields::ReadString(json, "updated_time", updated_time);
    RecordFields::ReadInt(json, "timezone", timezone);
}

JsonObject FacebookProfile::ToJsonObject() const {
    JsonObject json;
    json.SetString("id", id);
    json.SetString("url", url);
    json.SetString("name", name);
    json.SetString("image", image);
    // The credential goes into the object like the other members, so the JSON has to be kept out
    // of logs too.
    json.SetString("accessToken", accessToken);
    json.SetString("about", about);
    json.SetString("first_name", first_name);
    json.SetString("last_name", last_name);
    json.SetString("link", link);
    json.SetString("birthday", birthday);
    json.SetString("gender", gender);
    json.SetString("email", email);
    json.SetInt("timezone", timezone);
    json.SetString("locale", locale);
    json.SetString("updated_time", updated_time);
    return json;
}

bool FacebookProfile::operator==(const FacebookProfile& other) const {
    // std::tie holds references, so no text is copied; a field left out of this list would be
    // ignored by the comparison.
    auto fields = [](const FacebookProfile& p) {
        return std::tie(p.id, p.url, p.name, p.image, p.accessToken, p.link, p.first_name, p.last_name,
                        p.birthday, p.gender, p.email, p.about, p.locale, p.updated_time, p.timezone);
    };
    return fields(*this) == fields(other);
}

}  // namespace ZORVA
