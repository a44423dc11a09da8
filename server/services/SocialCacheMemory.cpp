/*
 * Holds posts and comments by id and answers time queries through ordered sets of (time, id)
 * pairs. AddOrUpdatePost and AddComment fill the maps and then the indexes; GetPostIdsSince walks
 * the post index, and GetNewActivities turns those ids into alerts. Comments are kept twice, in a
 * map for lookup by id and in their post's list, so a change to one copy must also reach the
 * other.
 */
#include "services/SocialCacheMemory.h"

namespace ZORVA {
namespace {

// The first index entry whose time is strictly greater than `since`: the
// smallest text greater than `since` is `since` followed by a zero byte.
template <typename Index>
typename Index::const_iterator FirstAfter(const Index& index, const std::string& since) {
    // With since "2012-05-01", an entry timed "2012-05-01" sorts below the key whatever its id,
    // while "2012-05-01T08" sorts above it. The empty id makes the key the lowest pair of its
    // time.
    return index.lower_bound({since + std::string(1, '\0'), std::string()});
}

}  // namespace

void SocialCacheMemory::Reindex(TimeIndex& index, std::map<std::string, std::string>& indexedTimes,
                                const std::string& id, const std::string& time) {
    // The set cannot be searched by id, so indexedTimes remembers the time each id was entered
    // under. Without it the old pair would stay and the id would be listed twice.
    const auto old = indexedTimes.find(id);
    if (old != indexedTimes.end()) {
        // Erased before old->second is overwritten, since the old time is half of the key.
        index.erase({old->second, id});
        old->second = time;
    } else {
        indexedTimes.emplace(id, time);
    }
    index.insert({time, id});
}

bool SocialCacheMemory::AddOrUpdatePost(const FacebookPost& post) {
    const auto stored = posts.find(post.id);
    if (stored == posts.end()) {
        posts.emplace(post.id, post);
        // These comments are known but not entered in the comment time index:
        // they came with the post and are not news of their own.
        for (const FacebookComment& comment : post.comments) comments.emplace(comment.id, comment);
    } else {
        // The stored comments are taken out before the new post overwrites them, then put back,
        // and AddComment appends those with unknown ids. Stored comments A and B and an update
        // with B and C give A, B, C.
        std::vector<FacebookComment> kept = std::move(stored->second.comments);
        stored->second = post;
        stored->second.comments = std::move(kept);
        for (const FacebookComment& comment : post.comments) AddComment(post.id, comment);
    }
    IndexPostTime(post);
    return true;
}

bool SocialCacheMemory::AddComment(const std::string& postId, const FacebookComment& comment) {
    // The check covers the comments of every post, so a known id is not added a second time, under
    // this post or another.
    if (comments.count(comment.id) != 0) return false;
    const auto stored = posts.find(postId);
    if (stored == posts.end()) return false;
    comments.emplace(comment.id, comment);
    stored->second.comments.push_back(comment);
    IndexCommentTime(comment);
    return true;
}

bool SocialCacheMemory::SetPostLikers(const std::string& postId, const std::vector<FacebookUser>& likers) {
    const auto stored = posts.find(postId);
    if (stored == posts.end()) return false;
    stored->second.likers = likers;
    return true;
}

bool SocialCacheMemory::GetPost(const std::string& postId, FacebookPost& post) const {
    const auto stored = posts.find(postId);
    // The caller's post is left as it was passed in when the id is unknown.
    if (stored == posts.end()) return false;
    post = stored->second;
    return true;
}

std::string SocialCacheMemory::GetLatestPostTime() const {
    if (postUpdateIndex.empty()) return std::string();
    const std::string& latest = postUpdateIndex.rbegin()->first;
    // Without a "+", find gives npos and substr returns the whole text. "2012-05-01T08:00:00+0000"
    // becomes "2012-05-01T08:00:00".
    return latest.substr(0, latest.find('+'));
}

std::string SocialCacheMemory::GetLatestCommentTime() const {
    if (commentTimeIndex.empty()) return std::string();
    return commentTimeIndex.rbegin()->first;
}

void SocialCacheMemory::GetPostIdsSince(std::vector<std::string>& ids, const std::string& since) const {
    for (auto entry = FirstAfter(postUpdateIndex, since); entry != postUpdateIndex.end(); ++entry)
        ids.push_back(entry->second);
}

void SocialCacheMemory::GetNewActivities(std::vector<SocialAlert>& alerts, const std::string& since) const {
    std::vector<std::string> ids;
    GetPostIdsSince(ids, since);
    for (const std::string& id : ids) {
        const auto stored = posts.find(id);
        if (stored == posts.end()) continue;
        const FacebookPost& post = stored->second;
        // Posts get here by their update time, so an older post with a fresh comment gives a
        // comment alert but no post alert. With since "2012-05-02", a post created on 05-01 and
        // updated on 05-03 is passed over here, and its comment of 05-03 is reported below.
        if (since < post.created_time) alerts.push_back(MakePostAlert(post));
        std::vector<std::string> commentIds;
        GetNewCommentIds(commentIds, post, since);
        for (const std::string& commentId : commentIds) {
            const auto comment = comments.find(commentId);
            if (comment != comments.end()) alerts.push_back(MakeCommentAlert(post.id, comment->second));
        }
    }
}

bool SocialCacheMemory::GetComment(const std::string& commentId, FacebookComment& comment) const {
    const auto stored = comments.find(commentId);
    if (stored == comments.end()) return false;
    comment = stored->second;
    return true;
}

void SocialCacheMemory::SetLatestPost(const PostMediaLink& link) {
    if (link.media_id.empty() || link.post.id.empty()) return;
    latestPost = link;
}

void SocialCacheMemory::GetLatestPost(PostMediaLink& link) const { link = latestPost; }

void SocialCacheMemory::SetPostRead(const std::string& postId) { readPosts.insert(postId); }

bool SocialCacheMemory::IsPostRead(const std::string& postId) const { return readPosts.count(postId) != 0; }

void SocialCacheMemory::IndexPostTime(const FacebookPost& post) {
    Reindex(postUpdateIndex, postIndexedTimes, post.id, post.updated_time);
}

void SocialCacheMemory::IndexCommentTime(const FacebookComment& comment) {
    Reindex(commentTimeIndex, commentIndexedTimes, comment.id, comment.created_time);
}

void SocialCacheMemory::GetNewCommentIds(std::vector<std::string>& ids, const FacebookPost& post,
                                         const std::string& since) const {
    for (const FacebookComment& comment : post.comments)
        if (since < comment.created_time) ids.push_back(comment.id);
}

SocialAlert SocialCacheMemory::MakeCommentAlert(const std::string& postId, const FacebookComment& comment) const {
    SocialAlert alert;
    const auto stored = posts.find(postId);
    if (stored == posts.end()) return alert;
    const FacebookPost& post = stored->second;
    alert.message = comment.message;
    alert.from = comment.from.name;
    alert.to = post.from.name;
    alert.picture = post.from.id;
    alert.post_id = postId;
    alert.comment_id = comment.id;
    alert.created_time = comment.created_time;
    return alert;
}

SocialAlert SocialCacheMemory::MakePostAlert(const FacebookPost& post) const {
    SocialAlert alert;
    alert.message = post.message;
    alert.from = post.from.name;
    alert.picture = post.icon;
    alert.post_id = post.id;
    alert.created_time = post.created_time;
    return alert;
}

}  // namespace ZORVA
