// The social cache: merging of posts and comments, the time indexes (posts that
// share a time, strict "since"), alerts, and the cache file's form and limits.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "services/SocialCache.h"
#include "services/SocialCacheMemory.h"

namespace ZORVA {
namespace {

// The author id follows the name: "Ann" gets 100001, the id Post() gives its own author, and
// everyone else shares 200002. Bob and Cy therefore differ by name alone.
FacebookComment Comment(const std::string& id, const std::string& author, const std::string& time,
                        const std::string& message = "comment") {
    FacebookComment comment;
    comment.id = id;
    comment.from = FacebookUser(author, author == "Ann" ? "100001" : "200002");
    comment.message = message;
    comment.created_time = time;
    return comment;
}

// The author is Ann in each post made here, and message and icon are built from the id, so the
// alert cases can predict them: id 1_2 gives the icon "icon-1_2". Times are taken as plain text,
// which lets cases that don't depend on real dates pass values such as "a".
FacebookPost Post(const std::string& id, const std::string& created, const std::string& updated,
                  std::vector<FacebookComment> comments = {}) {
    FacebookPost post;
    post.id = id;
    post.from = FacebookUser("Ann", "100001");
    post.message = "post " + id;
    post.icon = "icon-" + id;
    post.type = "status";
    post.created_time = created;
    post.updated_time = updated;
    post.attribution = "ZORVA";
    post.comments = std::move(comments);
    // Counted from post.comments, because the parameter has been moved from by now.
    post.comment_count = static_cast<int>(post.comments.size());
    return post;
}

// Wraps the output parameter so that a case can compare the result in one expression. An empty
// since asks for all posts, and the order is the cache's own, oldest update first.
std::vector<std::string> IdsSince(const SocialCacheImpl& cache, const std::string& since) {
    std::vector<std::string> ids;
    cache.GetPostIdsSince(ids, since);
    return ids;
}

// Gives the post ids in file order. The checks are EXPECT and not ASSERT because a fatal check
// can't be used in a function that returns a value; an element that can't be read still adds an
// entry, so the comparison in the caller fails as well.
std::vector<std::string> FileIds(const JsonObject& file) {
    std::vector<std::string> ids;
    JsonArray data;
    EXPECT_TRUE(file.GetArray("data", data));
    for (size_t i = 0; i < data.Size(); ++i) {
        JsonObject post;
        std::string id;
        EXPECT_TRUE(data.GetObject(i, post) && post.GetString("id", id));
        ids.push_back(id);
    }
    return ids;
}

// One row of the table. The name becomes part of the test's name, so it has to be unique and made
// of characters that GoogleTest accepts there.
struct CacheCase {
    const char* name;
    std::function<void()> run;
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it a failing row
// would be shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const CacheCase& c) { return out << c.name; }

// Each row builds its own cache and captures nothing, so rows don't affect one another and can run
// in any order. A failed ASSERT inside a row leaves just that lambda.
const CacheCase kCases[] = {
    {"KnownPostKeepsEarlierCommentsAndAppendsOnlyNewOnes",
     [] {
         SocialCacheMemory cache;
         const FacebookComment c1 = Comment("1_2_1", "Bob", "2011-03-05T10:00:00+0000");
         const FacebookComment c2 = Comment("1_2_2", "Cy", "2011-03-05T11:00:00+0000");
         const FacebookComment c3 = Comment("1_2_3", "Bob", "2011-03-05T12:00:00+0000");
         cache.AddOrUpdatePost(Post("1_2", "2011-03-05T09:00:00+0000", "2011-03-05T11:00:00+0000", {c1, c2}));
         // The newer copy lists c3 before c1 and leaves c2 out. A plain replacement would lose c2
         // and a merge in the incoming order would put c3 first; the expected result is c1, c2,
         // c3, with the scalar fields and likers taken from the newer copy.
         FacebookPost newer = Post("1_2", "2011-03-05T09:00:00+0000", "2011-03-05T12:00:00+0000", {c3, c1});
         newer.message = "edited";
         newer.likes = 4;
         newer.likers = {FacebookUser("Dee", "4")};
         cache.AddOrUpdatePost(newer);

         FacebookPost stored;
         ASSERT_TRUE(cache.GetPost("1_2", stored));
         ASSERT_EQ(stored.comments.size(), 3u);
         EXPECT_EQ(stored.comments[0], c1);
         EXPECT_EQ(stored.comments[1], c2);
         EXPECT_EQ(stored.comments[2], c3);
         EXPECT_EQ(stored.message, "edited");
         EXPECT_EQ(stored.likes, 4);
         EXPECT_EQ(stored.likers, newer.likers);
         // c2 is looked up because it is the comment absent from the second copy: it must stay
         // reachable by its own id too.
         FacebookComment found;
         EXPECT_TRUE(cache.GetComment("1_2_2", found));
         // Only comments added on their own enter the comment time index.
         EXPECT_EQ(cache.GetLatestCommentTime(), "2011-03-05T12:00:00+0000");
         // Adding the post twice must leave one index entry.
         EXPECT_EQ(IdsSince(cache, ""), std::vector<std::string>{"1_2"});
     }},
    {"AddCommentRefusesKnownCommentsAndUnknownPosts",
     [] {
         SocialCacheMemory cache;
         cache.AddOrUpdatePost(Post("1_2", "a", "b", {Comment("1_2_1", "Bob", "t1")}));
         // The first call repeats a comment that came in with the post, the second names a post
         // the cache has never seen, and the third is new on both counts.
         EXPECT_FALSE(cache.AddComment("1_2", Comment("1_2_1", "Bob", "t1")));
         EXPECT_FALSE(cache.AddComment("9_9", Comment("9_9_1", "Bob", "t1")));
         EXPECT_TRUE(cache.AddComment("1_2", Comment("1_2_5", "Bob", "t5")));
         FacebookPost stored;
         ASSERT_TRUE(cache.GetPost("1_2", stored));
         EXPECT_EQ(stored.comments.size(), 2u);
         EXPECT_EQ(stored.comment_count, 1);  // the count is Graph's, not ours
     }},
    {"PostsSharingAnUpdateTimeAreAllListedAndSaved",
     [] {
         // 1_1 and 1_2 share 12:00, so an index that held one post for each time would drop one of
         // them. The listing runs from the oldest update to the newest, while the file runs the
         // other way, which means that a load that stops at its limit keeps the most recently
         // updated posts.
         SocialCache cache;
         cache.AddOrUpdatePost(Post("1_1", "2011-03-05T08:00:00+0000", "2011-03-05T12:00:00+0000"));
         cache.AddOrUpdatePost(Post("1_2", "2011-03-05T09:00:00+0000", "2011-03-05T12:00:00+0000"));
         cache.AddOrUpdatePost(Post("1_3", "2011-03-05T07:00:00+0000", "2011-03-05T13:00:00+0000"));
         std::vector<std::string> ids;
         cache.GetPostIdsSince(ids, "");
         EXPECT_EQ(ids, (std::vector<std::string>{"1_1", "1_2", "1_3"}));
         EXPECT_EQ(FileIds(cache.ToFileObject()), (std::vector<std::string>{"1_3", "1_2", "1_1"}));
     }},
    {"AnUpdatedPostMovesInTheIndex",
     [] {
         SocialCacheMemory cache;
         cache.AddOrUpdatePost(Post("1_1", "a", "2011-03-05T10:00:00+0000"));
         cache.AddOrUpdatePost(Post("1_2", "a", "2011-03-05T11:00:00+0000"));
         // Re-adding 1_1 at 12:00 must also remove its entry at 10:00, or it would be listed twice
         // and still come before 1_2.
         cache.AddOrUpdatePost(Post("1_1", "a", "2011-03-05T12:00:00+0000"));
         EXPECT_EQ(IdsSince(cache, ""), (std::vector<std::string>{"1_2", "1_1"}));
         EXPECT_EQ(IdsSince(cache, "2011-03-05T11:00:00+0000"), std::vector<std::string>{"1_1"});
     }},
    {"SinceEqualToAnUpdateTimeExcludesThatPost",
     [] {
         SocialCacheMemory cache;
         cache.AddOrUpdatePost(Post("1_1", "a", "2011-03-05T10:00:00+0000"));
         cache.AddOrUpdatePost(Post("1_2", "a", "2011-03-05T11:00:00+0000"));
         EXPECT_EQ(IdsSince(cache, "2011-03-05T10:00:00+0000"), std::vector<std::string>{"1_2"});
         EXPECT_TRUE(IdsSince(cache, "2011-03-05T11:00:00+0000").empty());
         // Times are compared as text. "2011-03-05T10:00:00" is the start of
         // "2011-03-05T10:00:00+0000" and so is less than it, which makes even the post of that
         // very second count as later.
         EXPECT_EQ(IdsSince(cache, "2011-03-05T10:00:00").size(), 2u);  // a prefix sorts first
     }},
    {"AlertsWithAnEmptySinceReportEveryPostThenItsComments",
     [] {
         SocialCacheMemory cache;
         cache.AddOrUpdatePost(Post("1_1", "2011-03-05T08:00:00+0000", "2011-03-05T10:00:00+0000",
                                    {Comment("1_1_1", "Bob", "2011-03-05T09:00:00+0000", "hi"),
                                     Comment("1_1_2", "Cy", "2011-03-05T10:00:00+0000", "yo")}));
         cache.AddOrUpdatePost(Post("1_2", "2011-03-05T09:30:00+0000", "2011-03-05T09:30:00+0000"));
         std::vector<SocialAlert> alerts;
         cache.GetNewActivities(alerts, "");
         ASSERT_EQ(alerts.size(), 4u);
         // Ascending update order: 1_2 (09:30), then 1_1 (10:00) and its comments.
         EXPECT_EQ(alerts[0].post_id, "1_2");
         EXPECT_EQ(alerts[0].comment_id, "");
         EXPECT_EQ(alerts[0].from, "Ann");
         EXPECT_EQ(alerts[0].picture, "icon-1_2");
         EXPECT_EQ(alerts[1].post_id, "1_1");
         // The alert is compared as a whole. Note that picture holds the id of the post's author,
         // Ann, and not that of Bob, who wrote the comment.
         SocialAlert comment;
         comment.message = "hi";
         comment.from = "Bob";
         comment.to = "Ann";
         comment.picture = "100001";
         comment.post_id = "1_1";
         comment.comment_id = "1_1_1";
         comment.created_time = "2011-03-05T09:00:00+0000";
         EXPECT_EQ(alerts[2], comment);
         EXPECT_EQ(alerts[3].comment_id, "1_1_2");

         // Later: only activity after the mark.
         alerts.clear();
         cache.GetNewActivities(alerts, "2011-03-05T09:30:00+0000");
         // 1_2 sits exactly on the mark and is left out. 1_1 was updated at 10:00 but created at
         // 08:00, so it gives no post alert; of its comments, 09:00 is before the mark and 10:00
         // after it, which leaves one alert.
         ASSERT_EQ(alerts.size(), 1u);
         EXPECT_EQ(alerts[0].comment_id, "1_1_2");
     }},
    {"AlertForAVanishedPostHasSevenEmptyFields",
     [] {
         SocialCacheMemory cache;
         // The comment has an id and an author, yet none of it may leak into the alert when its
         // post is unknown.
         EXPECT_EQ(cache.MakeCommentAlert("1_9", Comment("1_9_1", "Bob", "t")), SocialAlert());
     }},
    {"LatestPostNeedsAMediaIdAndAPostId",
     [] {
         SocialCacheMemory cache;
         cache.SetLatestPost(PostMediaLink(Post("1_1", "a", "b"), "42"));
         // This link lacks a media id and the next one a post id. Both must be ignored without
         // clearing the valid link set first.
         cache.SetLatestPost(PostMediaLink(Post("1_2", "a", "b"), ""));
         cache.SetLatestPost(PostMediaLink(FacebookPost(), "43"));
         PostMediaLink latest;
         cache.GetLatestPost(latest);
         EXPECT_EQ(latest.post.id, "1_1");
         EXPECT_EQ(latest.media_id, "42");
     }},
    {"LatestPostTimeIsCutAtThePlus",
     [] {
         SocialCacheMemory cache;
         EXPECT_EQ(cache.GetLatestPostTime(), "");
         cache.AddOrUpdatePost(Post("1_1", "a", "2011-03-05T18:04:10+0000"));
         EXPECT_EQ(cache.GetLatestPostTime(), "2011-03-05T18:04:10");
         cache.AddOrUpdatePost(Post("1_2", "a", "2011-03-06T01:00:00Z"));
         // With no plus sign in it the time comes back whole, including the Z.
         EXPECT_EQ(cache.GetLatestPostTime(), "2011-03-06T01:00:00Z");
     }},
    {"LoadKeepsTheFirstHundredPostsOfTheFile",
     [] {
         JsonArray data;
         // Takes up the first of the hundred places, to show that the limit counts file elements
         // and not loaded posts.
         data.AppendString("not a post");
         for (int i = 0; i < 150; ++i) {
             char time[32];
             // Gives rising times, for example 10:01:15 for i = 75, so this file is oldest first
             // and the cut is seen to go by position, not by time.
             std::snprintf(time, sizeof time, "2011-03-05T10:%02d:%02d+0000", i / 60, i % 60);
             data.Append(Post("1_" + std::to_string(i), time, time).ToJsonObject());
         }
         JsonObject file;
         file.SetArray("data", data);
         SocialCache cache;
         // The first hundred of 151 elements are the string and posts 0 to 98, which makes 99
         // loaded; 1_98 is the last one in and 1_99 the first one out.
         EXPECT_EQ(cache.LoadFileObject(file), 99);  // the first element is not an object
         FacebookPost post;
         EXPECT_TRUE(cache.GetPost("1_98", post));
         EXPECT_FALSE(cache.GetPost("1_99", post));
     }},
    {"FileRoundTripKeepsPostsButNotReadMarksOrTheLatestPost",
     [] {
         SocialCache cache;
         FacebookPost post = Post("1_1", "2011-03-05T08:00:00+0000", "2011-03-05T10:00:00+0000",
                                  {Comment("1_1_1", "Bob", "2011-03-05T09:00:00+0000")});
         post.likers = {FacebookUser("Cy", "3")};
         cache.AddOrUpdatePost(post);
         cache.SetPostRead("1_1");
         cache.SetLatestPost(PostMediaLink(post, "7"));
         // Going through text puts the writer and the parser in the round trip as well.
         const JsonValue text = JsonValue::Parse(cache.ToFileObject().ToStyledString());
         EXPECT_EQ(JsonObject::FromValue(text).GetKeys(), std::vector<std::string>{"data"});

         SocialCache loaded;
         EXPECT_EQ(loaded.LoadFileObject(text), 1);
         FacebookPost back;
         ASSERT_TRUE(loaded.GetPost("1_1", back));
         EXPECT_EQ(back, post);
         EXPECT_FALSE(loaded.IsPostRead("1_1"));
         PostMediaLink latest;
         loaded.GetLatestPost(latest);
         EXPECT_EQ(latest.media_id, "");
     }},
    {"ContentThatIsNotACacheFileLoadsNothing",
     [] {
         // Tries an array at the top, a "data" member that is an object, and an empty value. Each
         // must load nothing and leave the cache usable.
         SocialCache cache;
         EXPECT_EQ(cache.LoadFileObject(JsonValue::Parse("[1, 2]")), 0);
         EXPECT_EQ(cache.LoadFileObject(JsonValue::Parse("{\"data\": {}}")), 0);
         EXPECT_EQ(cache.LoadFileObject(JsonValue()), 0);
         std::vector<std::string> ids;
         cache.GetPostIdsSince(ids, "");
         EXPECT_TRUE(ids.empty());
     }},
};

class SocialCacheTable : public ::testing::TestWithParam<CacheCase> {};

TEST_P(SocialCacheTable, Behaves) { GetParam().run(); }

// Names each test after its row instead of its index, so a single row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(SocialCache, SocialCacheTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ZORVA
