#include "services/SocialCache.h"

#include "services/SocialCacheMemory.h"

namespace ZORVA {

SocialCache::SocialCache() : impl(std::make_unique<SocialCacheMemory>()) {}

SocialCache::~SocialCache() = default;

JsonObject SocialCache::ToFileObject() const {
    std::vector<std::string> ids;
    impl->GetPostIdsSince(ids, std::string());
    JsonArray data;
    FacebookPost post;
    for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
        if (impl->GetPost(*id, post)) data.Append(post.ToJsonObject());
    }
    JsonObject file;
    file.SetArray("data", data);
    return file;
}

int SocialCache::LoadFileObject(const JsonValue& content) {
    if (!content.IsObject()) return 0;
    JsonArray data;
    if (!JsonObject::FromValue(content).GetArray("data", data)) return 0;
    int added = 0;
    const size_t count = data.Size() < kMaxLoadedPosts ? data.Size() : kMaxLoadedPosts;
    for (size_t i = 0; i < count; ++i) {
        JsonObject element;
        if (!data.GetObject(i, element)) continue;
        impl->AddOrUpdatePost(FacebookPost(element));
        ++added;
    }
    return added;
}

}  // namespace ZORVA
