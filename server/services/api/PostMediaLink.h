#pragma once
// A post and the media library object it is about (media_id empty when none).
#include <string>

#include "services/api/FacebookPost.h"

namespace ZORVA {

struct PostMediaLink {
    FacebookPost post;
    std::string media_id;

    PostMediaLink() = default;
    PostMediaLink(const FacebookPost& post, const std::string& media_id)
        : post(post), media_id(media_id) {}
};

}  // namespace ZORVA
