#pragma once
// A comment on a Facebook post.
#include <string>

#include "JsonValue.h"
#include "services/api/FacebookUser.h"

namespace ZORVA {

struct FacebookComment {
    std::string id;
    FacebookUser from;
    std::string message;
    std::string created_time;

    FacebookComment() = default;
    explicit FacebookComment(const JsonObject& json) { ReadJson(json); }

    // "id", "from" (read only when it is an object), "message", "created_time".
    void ReadJson(const JsonObject& json);
    JsonObject ToJsonObject() const;

    bool operator==(const FacebookComment& other) const {
        return id == other.id && from == other.from && message == other.message &&
               created_time == other.created_time;
    }
    bool operator!=(const FacebookComment& other) const { return !(*this == other); }
};

}  // namespace ZORVA
