#pragma once
// What the user posts about a media item: the text and its attachments. It has
// no JSON form; the social client sends its fields as request members.
#include <string>

namespace ZORVA {

struct ActivityMessage {
    std::string message;
    std::string picture;
    std::string link;
    std::string name;
    std::string caption;
    std::string description;
    std::string media_id;
};

}  // namespace ZORVA
