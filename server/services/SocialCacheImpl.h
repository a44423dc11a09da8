#pragma once
// What a social cache stores and answers: the posts made through the product in
// the user's Facebook home feed, their comments and likers, read marks and the
// user's latest post about a media item. Times are compared as text.
#include <string>
#include <vector>

#include "services/api/SocialRecords.h"

namespace ZORVA {

class SocialCacheImpl {
public:
    virtual ~SocialCacheImpl() = default;

    // Stores a new post, or replaces a known one while keeping every comment seen
    // before and appending only the new ones. Always true.
    virtual bool AddOrUpdatePost(const FacebookPost& post) = 0;
    // Appends a comment not seen before to a stored post; false for a known
    // comment or an unknown post. The post's comment_count is left alone.
    virtual bool AddComment(const std::string& postId, const FacebookComment& comment) = 0;
    // Replaces the stored post's likers; false when the post is not stored.
    virtual bool SetPostLikers(const std::string& postId, const std::vector<FacebookUser>& likers) = 0;
    virtual bool GetPost(const std::string& postId, FacebookPost& post) const = 0;
    // The newest update time, cut before its first "+"; empty without posts.
    virtual std::string GetLatestPostTime() const = 0;
    // The newest comment time; empty without indexed comments.
    virtual std::string GetLatestCommentTime() const = 0;
    // Ids of the posts updated strictly after `since`, oldest update first (an
    // empty text lists every post).
    virtual void GetPostIdsSince(std::vector<std::string>& ids, const std::string& since) const = 0;
    // Appends an alert for each post created and each comment made after `since`,
    // post by post in update order.
    virtual void GetNewActivities(std::vector<SocialAlert>& alerts, const std::string& since) const = 0;
    virtual bool GetComment(const std::string& commentId, FacebookComment& comment) const = 0;
    // Kept only when both the media id and the post's id are not empty.
    virtual void SetLatestPost(const PostMediaLink& link) = 0;
    virtual void GetLatestPost(PostMediaLink& link) const = 0;
    virtual void SetPostRead(const std::string& postId) = 0;
    virtual bool IsPostRead(const std::string& postId) const = 0;
};

}  // namespace ZORVA
