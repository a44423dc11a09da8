#pragma once
// The social cache in ordered maps. No lock of its own: its owner (the Social
// service) calls it under its lock. No size limit and no expiry.
//
// Both time indexes are keyed by (time, id), so posts or comments that share a
// time are all listed; a time text alone would let one hide the other, and the
// hidden post would be neither alerted nor saved.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "services/SocialCacheImpl.h"

namespace ZORVA {

class SocialCacheMemory : public SocialCacheImpl {
public:
    bool AddOrUpdatePost(const FacebookPost& post) override;
    bool AddComment(const std::string& postId, const FacebookComment& comment) override;
    bool SetPostLikers(const std::string& postId, const std::vector<FacebookUser>& likers) override;
    bool GetPost(const std::string& postId, FacebookPost& post) const override;
    std::string GetLatestPostTime() const override;
    std::string GetLatestCommentTime() const override;
    void GetPostIdsSince(std::vector<std::string>& ids, const std::string& since) const override;
    void GetNewActivities(std::vector<SocialAlert>& alerts, const std::string& since) const override;
    bool GetComment(const std::string& commentId, FacebookComment& comment) const override;
    void SetLatestPost(const PostMediaLink& link) override;
    void GetLatestPost(PostMediaLink& link) const override;
    void SetPostRead(const std::string& postId) override;
    bool IsPostRead(const std::string& postId) const override;

    // Moves the post to its current update time in the post index.
    void IndexPostTime(const FacebookPost& post);
    // Enters the comment under its creation time in the comment index.
    void IndexCommentTime(const FacebookComment& comment);
    // Ids of the post's comments, in list order, created strictly after `since`.
    void GetNewCommentIds(std::vector<std::string>& ids, const FacebookPost& post,
                          const std::string& since) const;
    // An alert for a comment on a stored post; seven empty fields when the post
    // is not stored.
    SocialAlert MakeCommentAlert(const std::string& postId, const FacebookComment& comment) const;
    SocialAlert MakePostAlert(const FacebookPost& post) const;

private:
    using TimeIndex = std::set<std::pair<std::string, std::string>>;  // (time, id)

    // Removes the entry of `id` (indexed under `indexedTimes[id]`) and enters it
    // under `time`.
    static void Reindex(TimeIndex& index, std::map<std::string, std::string>& indexedTimes,
                        const std::string& id, const std::string& time);

    std::map<std::string, FacebookPost> posts;
    std::map<std::string, FacebookComment> comments;
    TimeIndex postUpdateIndex;
    TimeIndex commentTimeIndex;
    std::map<std::string, std::string> postIndexedTimes;     // post id -> its time in the index
    std::map<std::string, std::string> commentIndexedTimes;  // comment id -> its time in the index
    PostMediaLink latestPost;
    std::set<std::string> readPosts;
};

}  // namespace ZORVA
