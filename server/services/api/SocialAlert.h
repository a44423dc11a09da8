#pragma once
// One notification of new Facebook activity for the user: a new post (no
// comment_id) or a new comment on a post (both ids). "from" and "to" are display
// names.
#include <string>

#include "JsonValue.h"

namespace ZORVA {

struct SocialAlert {
    std::string message;
    std::string from;
    std::string to;
    std::string picture;
    std::string post_id;
    std::string comment_id;
    std::string created_time;

    SocialAlert() = default;
    explicit SocialAlert(const JsonObject& json) { ReadJson(json); }

    void ReadJson(const JsonObject& json);
    JsonObject ToJsonObject() const;

    bool operator==(const SocialAlert& other) const;
    bool operator!=(const SocialAlert& other) const { return !(*this == other); }
};

}  // namespace ZORVA
