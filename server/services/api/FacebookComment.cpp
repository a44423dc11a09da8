/*
 * Converts a comment to and from JSON; reading updates the record in place, while writing gives
 * all four members, empty ones included.
 */
#include "services/api/FacebookComment.h"

#include "services/api/RecordFields.h"

namespace ZORVA {

void FacebookComment::ReadJson(const JsonObject& json) {
    RecordFields::ReadString(json, "id", id);
    JsonObject author;
    // Without a "from" object the author already held stays.
    if (json.GetObject("from", author)) from.ReadJson(author);
    RecordFields::ReadString(json, "message", message);
    RecordFields::ReadString(json, "created_time", created_time);
}

JsonObject FacebookComment::ToJsonObject() const {
    JsonObject json;
    json.SetString("id", id);
    json.SetObject("from", from.ToJsonObject());
    json.SetString("message", message);
    json.SetString("created_time", created_time);
    return json;
}

}  // namespace ZORVA
