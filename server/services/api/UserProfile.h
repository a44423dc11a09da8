#pragma once
// A profile of the online account; each profile owns at most one Facebook link.
#include <cstdint>
#include <optional>
#include <string>

#include "JsonValue.h"
#include "services/api/FacebookProfile.h"

namespace ZORVA {

struct UserProfile {
    int id = 0;
    std::string name;
    int status = 0;
    int64_t created_at = 0;
    int64_t modified_at = 0;
    FacebookProfile facebook;

    UserProfile() = default;

    // False, reading nothing, unless the object has both "id" and "name". Of the
    // Facebook part ("external"."facebook") only id, url, name, image and
    // accessToken are read; the other Facebook fields keep their values.
    bool ReadJson(const JsonObject& json);
    // The members the object has, without asking for any (the online service's
    // reply to a request for one profile).
    void ReadPresentMembers(const JsonObject& json);
    // The full Facebook profile goes under "external"."facebook".
    JsonObject ToJsonObject() const;

    // A new profile read from the object; none without "id" or "name".
    static std::optional<UserProfile> FromJsonObject(const JsonObject& json);
    // As FromJsonObject; none when the value is not an object.
    static std::optional<UserProfile> FromJsonValue(const JsonValue& value);

    bool operator==(const UserProfile& other) const {
        return id == other.id && name == other.name && status == other.status &&
               created_at == other.created_at && modified_at == other.modified_at &&
               facebook == other.facebook;
    }
    bool operator!=(const UserProfile& other) const { return !(*this == other); }
};

}  // namespace ZORVA
