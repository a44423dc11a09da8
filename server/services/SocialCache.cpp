/*
 * Creates the in-memory implementation and turns the stored posts into the cache file's JSON and
 * back. Saving lists the posts from newest to oldest update; loading feeds the array elements
 * through AddOrUpdatePost, so posts already stored are merged rather than duplicated.
 */
#include "services/SocialCache.h"

#include "services/SocialCacheMemory.h"

namespace ZORVA {

SocialCache::SocialCache() : impl(std::make_unique<SocialCacheMemory>()) {}

SocialCache::~SocialCache() = default;

void SocialCache::GetPostsNewestFirst(std::vector<FacebookPost>& posts) const {
    std::vector<std::string> ids;
    impl->GetPostIdsSince(ids, std::string());
    posts.reserve(posts.size() + ids.size());
    FacebookPost post;
    for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
        if (impl->GetPost(*id, post)) posts.push_back(post);
    }
}

JsonObject SocialCache::ToFileObject() const {
    std::vector<FacebookPost> posts;
    GetPostsNewestFirst(posts);
    return FileObject(posts);
}

JsonObject SocialCache::FileObject(const std::vector<FacebookPost>& posts) {
    JsonArray data;
    for (const FacebookPost& post : posts) data.Append(post.ToJsonObject());
    JsonObject file;
    file.SetArray("data", data);
    return file;
}

int SocialCache::LoadFileObject(const JsonValue& content) {
    if (!content.IsObject()) return 0;
    JsonArray data;
    if (!JsonObject::FromValue(content).GetArray("data", data)) return 0;
    int added = 0;
    // The file is written newest first, so the cut keeps the newest posts: of 250 elements,
    // indexes 0 to 99 are looked at. Skipped elements count towards the limit.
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
