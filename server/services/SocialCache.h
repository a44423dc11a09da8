#pragma once
// The social cache of one Facebook access token, as the Social service holds it:
// a facade over its implementation, plus the cache file's JSON form.
//
// Not locked: the Social service calls every operation under its own lock.
#include <memory>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "services/SocialCacheImpl.h"

namespace ZORVA {

class SocialCache {
public:
    // At most this many posts are read from a cache file.
    static constexpr size_t kMaxLoadedPosts = 100;

    SocialCache();
    ~SocialCache();
    SocialCache(const SocialCache&) = delete;
    SocialCache& operator=(const SocialCache&) = delete;

    bool AddOrUpdatePost(const FacebookPost& post) { return impl->AddOrUpdatePost(post); }
    bool AddComment(const std::string& postId, const FacebookComment& comment) {
        return impl->AddComment(postId, comment);
    }
    bool SetPostLikers(const std::string& postId, const std::vector<FacebookUser>& likers) {
        return impl->SetPostLikers(postId, likers);
    }
    bool GetPost(const std::string& postId, FacebookPost& post) const { return impl->GetPost(postId, post); }
    void GetPostIdsSince(std::vector<std::string>& ids, const std::string& since) const {
        impl->GetPostIdsSince(ids, since);
    }
    void GetNewActivities(std::vector<SocialAlert>& alerts, const std::string& since) const {
        impl->GetNewActivities(alerts, since);
    }
    bool GetComment(const std::string& commentId, FacebookComment& comment) const {
        return impl->GetComment(commentId, comment);
    }
    void SetLatestPost(const PostMediaLink& link) { impl->SetLatestPost(link); }
    void GetLatestPost(PostMediaLink& link) const { impl->GetLatestPost(link); }
    void SetPostRead(const std::string& postId) { impl->SetPostRead(postId); }
    bool IsPostRead(const std::string& postId) const { return impl->IsPostRead(postId); }

    // Copies of the posts listed by update time, newest first.
    void GetPostsNewestFirst(std::vector<FacebookPost>& posts) const;
    // The cache file's content: {"data": [posts]}, newest update first. Read
    // marks and the latest post are not part of it.
    JsonObject ToFileObject() const;
    // The same from posts taken with GetPostsNewestFirst: the JSON can then be
    // built without holding the owner's lock.
    static JsonObject FileObject(const std::vector<FacebookPost>& posts);
    // Adds the first posts of a cache file's "data" array, in file order; elements
    // that are not objects are skipped. The number of posts added; 0 when the
    // content is not such an object.
    int LoadFileObject(const JsonValue& content);

private:
    std::unique_ptr<SocialCacheImpl> impl;
};

}  // namespace ZORVA
