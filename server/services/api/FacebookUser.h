#pragma once
// A Facebook user as posts and comments name them: the author of a post or a
// comment, a liker, a friend.
#include <string>

#include "JsonValue.h"

namespace ZORVA {

struct FacebookUser {
    std::string name;
    std::string id;

    FacebookUser() = default;
    FacebookUser(const std::string& name, const std::string& id) : name(name), id(id) {}
    explicit FacebookUser(const JsonObject& json) { ReadJson(json); }

    // "name" and "id"; members missing or not strings leave their fields as they are.
    void ReadJson(const JsonObject& json);
    JsonObject ToJsonObject() const;

    bool operator==(const FacebookUser& other) const { return name == other.name && id == other.id; }
    bool operator!=(const FacebookUser& other) const { return !(*this == other); }
};

}  // namespace ZORVA
