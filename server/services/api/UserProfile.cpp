/*
 * Converts an account profile to and from JSON. Both factories end in ReadJson, which checks the
 * required keys before it hands over to the lenient reader. Writing covers more of the Facebook
 * part than reading takes back, so a round trip can lose fields.
 */
#include "services/api/UserProfile.h"

#include "services/api/RecordFields.h"

namespace ZORVA {

bool UserProfile::ReadJson(const JsonObject& json) {
    // Checked before the first read, so a refused object leaves the profile untouched.
    if (!json.HasKey("id") || !json.HasKey("name")) return false;
    ReadPresentMembers(json);
    return true;
}

void UserProfile::ReadPresentMembers(const JsonObject& json) {
    RecordFields::ReadInt(json, "id", id);
    RecordFields::ReadString(json, "name", name);
    RecordFields::ReadInt(json, "status", status);
    RecordFields::ReadInt64(json, "created_at", created_at);
    RecordFields::ReadInt64(json, "modified_at", modified_at);
    JsonObject external;
    JsonObject link;
    // The link is looked up only inside a found "external"; if either object is missing, the
    // Facebook fields keep their earlier values.
    if (json.GetObject("external", external) && external.GetObject("facebook", link)) {
        RecordFields::ReadString(link, "id", facebook.id);
        RecordFields::ReadString(link, "url", facebook.url);
        RecordFields::ReadString(link, "name", facebook.name);
        RecordFields::ReadString(link, "image", facebook.image);
        RecordFields::ReadString(link, "accessToken", facebook.accessToken);
    }
}

JsonObject UserProfile::ToJsonObject() const {
    JsonObject json;
    json.SetInt("id", id);
    json.SetString("name", name);
    json.SetInt("status", status);
    json.SetInt64("created_at", created_at);
    json.SetInt64("modified_at", modified_at);
    JsonObject external;
    // Written even for a profile without a link, so "external" is always present.
    external.SetObject("facebook", facebook.ToJsonObject());
    json.SetObject("external", external);
    return json;
}

std::optional<UserProfile> UserProfile::FromJsonObject(const JsonObject& json) {
    UserProfile profile;
    if (!profile.ReadJson(json)) return std::nullopt;
    return profile;
}

std::optional<UserProfile> UserProfile::FromJsonValue(const JsonValue& value) {
    if (!value.IsObject()) return std::nullopt;
    return FromJsonObject(JsonObject::FromValue(value));
}

}  // namespace ZORVA
