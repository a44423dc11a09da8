/*
 * Converts an alert between its fields and JSON and compares two alerts. ReadJson changes only the
 * fields whose members are strings, while ToJsonObject writes all seven, so a new-post alert
 * carries an empty "comment_id" rather than none.
 */
#include "services/api/SocialAlert.h"

#include <tuple>

#include "services/api/RecordFields.h"

namespace ZORVA {

void SocialAlert::ReadJson(const JsonObject& json) {
    RecordFields::ReadString(json, "message", message);
    RecordFields::ReadString(json, "from", from);
    RecordFields::ReadString(json, "to", to);
    RecordFields::ReadString(json, "picture", picture);
    RecordFields::ReadString(json, "post_id", post_id);
    RecordFields::ReadString(json, "comment_id", comment_id);
    RecordFields::ReadString(json, "created_time", created_time);
}

JsonObject SocialAlert::ToJsonObject() const {
    JsonObject json;
    json.SetString("message", message);
    json.SetString("from", from);
    json.SetString("to", to);
    json.SetString("picture", picture);
    json.SetString("post_id", post_id);
    json.SetString("comment_id", comment_id);
    json.SetString("created_time", created_time);
    return json;
}

bool SocialAlert::operator==(const SocialAlert& other) const {
    auto fields = [](const SocialAlert& a) {
        // The tuples hold references, and times are compared as text, so two spellings of one
        // moment count as different.
        return std::tie(a.message, a.from, a.to, a.picture, a.post_id, a.comment_id, a.created_time);
    };
    return fields(*this) == fields(other);
}

}  // namespace ZORVA
