#pragma once
// One Facebook feed entry or status message with its likers and comments.
// Times are ISO 8601 texts as the Graph API gives them, or "%Y-%m-%dT%H:%M:%SZ"
// for posts made here; they are compared as plain text. The system knows its own
// posts by attribution "ZORVA".
#include <string>
#include <vector>

#include "JsonValue.h"
#include "services/api/FacebookComment.h"
#include "services/api/FacebookUser.h"

namespace ZORVA {

struct FacebookPost {
    std::string id;
    FacebookUser from;
    std::string message;
    std::string picture;
    std::string link;
    std::string name;
    std::string caption;
    std::string description;
    std::string source;
    std::string icon;
    std::string type;
    std::string created_time;
    std::string updated_time;
    std::string attribution;  // the application that made the post
    int likes = 0;            // number of likes
    int comment_count = 0;
    std::vector<FacebookUser> likers;
    std::vector<FacebookComment> comments;

    FacebookPost() = default;
    explicit FacebookPost(const JsonObject& json) { ReadJson(json); }

    // Reads the Graph API's form as well as our own: "likes" counts only as a
    // number (Graph's likes object leaves it alone); likers come from
    // "likers"."data", comments and comment_count from "comments"."data" and
    // "comments"."count". Likers and comments are appended to the lists held.
    void ReadJson(const JsonObject& json);
    // The optional texts, likers, comments and attribution are written only when
    // not empty.
    JsonObject ToJsonObject() const;

    bool operator==(const FacebookPost& other) const;
    bool operator!=(const FacebookPost& other) const { return !(*this == other); }
};

}  // namespace ZORVA
