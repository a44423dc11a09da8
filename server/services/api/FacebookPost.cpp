/*
 * Converts a post to and from JSON and compares posts. Likers and comments sit in "data" arrays
 * inside objects of their own; AppendDataObjects reads both and ToJsonArray writes both. The like
 * and comment counts are separate fields, not derived from the lists. Reading appends to the
 * lists, so a second ReadJson on the same post adds its likers and comments to the earlier ones.
 */
#include "services/api/FacebookPost.h"

#include <tuple>

#include "services/api/RecordFields.h"

namespace ZORVA {
namespace {

// Appends a record for each object element of the container's "data" array;
// other elements are skipped.
template <typename Record>
void AppendDataObjects(const JsonObject& container, std::vector<Record>& list) {
    JsonArray data;
    if (!container.GetArray("data", data)) return;
    for (size_t i = 0; i < data.Size(); ++i) {
        JsonObject element;
        // Builds the record in place from the element, which also works with an explicit
        // constructor such as FacebookComment's.
        if (data.GetObject(i, element)) list.emplace_back(element);
    }
}

template <typename Record>
JsonArray ToJsonArray(const std::vector<Record>& list) {
    JsonArray array;
    for (const Record& record : list) array.Append(record.ToJsonObject());
    return array;
}

}  // namespace

void FacebookPost::ReadJson(const JsonObject& json) {
    RecordFields::ReadString(json, "id", id);
    JsonObject author;
    if (json.GetObject("from", author)) from.ReadJson(author);
    RecordFields::ReadString(json, "message", message);
    RecordFields::ReadString(json, "picture", picture);
    RecordFields::ReadString(json, "link", link);
    RecordFields::ReadString(json, "name", name);
    RecordFields::ReadString(json, "caption", caption);
    RecordFields::ReadString(json, "description", description);
    RecordFields::ReadString(json, "source", source);
    RecordFields::ReadString(json, "icon", icon);
    RecordFields::ReadString(json, "type", type);
    RecordFields::ReadString(json, "created_time", created_time);
    RecordFields::ReadString(json, "updated_time", updated_time);
    RecordFields::ReadInt(json, "likes", likes);
    JsonObject likersObject;
    if (json.GetObject("likers", likersObject)) AppendDataObjects(likersObject, likers);
    JsonObject commentsObject;
    if (json.GetObject("comments", commentsObject)) {
        AppendDataObjects(commentsObject, comments);
        // The count can differ from the entries held: "count" 40 with two objects in "data" gives
        // comment_count 40 and two comments.
        RecordFields::ReadInt(commentsObject, "count", comment_count);
    }
    RecordFields::ReadString(json, "attribution", attribution);
}

JsonObject FacebookPost::ToJsonObject() const {
    JsonObject json;
    json.SetString("id", id);
    json.SetObject("from", from.ToJsonObject());
    json.SetString("message", message);
    RecordFields::SetStringIfNotEmpty(json, "picture", picture);
    RecordFields::SetStringIfNotEmpty(json, "link", link);
    RecordFields::SetStringIfNotEmpty(json, "name", name);
    RecordFields::SetStringIfNotEmpty(json, "caption", caption);
    RecordFields::SetStringIfNotEmpty(json, "description", description);
    RecordFields::SetStringIfNotEmpty(json, "source", source);
    json.SetString("icon", icon);
    json.SetString("type", type);
    json.SetString("created_time", created_time);
    json.SetString("updated_time", updated_time);
    json.SetInt("likes", likes);
    if (!likers.empty()) {
        JsonObject likersObject;
        likersObject.SetArray("data", ToJsonArray(likers));
        json.SetObject("likers", likersObject);
    }
    // The count goes out only beside held comments: comment_count 5 with an empty list writes no
    // "comments" member.
    if (!comments.empty()) {
        JsonObject commentsObject;
        commentsObject.SetArray("data", ToJsonArray(comments));
        commentsObject.SetInt("count", comment_count);
        json.SetObject("comments", commentsObject);
    }
    RecordFields::SetStringIfNotEmpty(json, "attribution", attribution);
    return json;
}

bool FacebookPost::operator==(const FacebookPost& other) const {
    // The parameter must be a reference: the tuple refers to its members and would dangle if p
    // were a local copy. A field missing from this list does not count for equality, so a new
    // field must be added here. The lists compare entry by entry, so their order matters.
    auto fields = [](const FacebookPost& p) {
        return std::tie(p.id, p.from, p.message, p.picture, p.link, p.name, p.caption, p.description,
                        p.source, p.icon, p.type, p.created_time, p.updated_time, p.attribution,
                        p.likes, p.comment_count, p.likers, p.comments);
    };
    return fields(*this) == fields(other);
}

}  // namespace ZORVA
