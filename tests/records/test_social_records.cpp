// Account and social records: their JSON forms (keys, kinds, order, omissions)
// and the readers where they go wrong: values of the wrong type, numbers wider
// than the field, partial nested objects and lists with stray elements.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "services/api/SocialRecords.h"

namespace ZORVA {
namespace {

// Drives the record types through two tables and a few direct tests. A writer case builds a record
// and ExpectJson compares its JSON with the expected text; a reader case has its text parsed by
// ParseObject and handed to its own check. FullFacebookProfile and FullPost supply filled records
// for the writer cases, the partial-read case and the round trips. The last tests write records
// and read them back, then try the factories, which return an empty optional for input they
// refuse. Readers mostly skip a bad value and leave the field as it was, so many checks fill the
// fields first.
JsonObject ParseObject(const std::string& text) {
    const JsonValue parsed = JsonValue::Parse(text);
    EXPECT_TRUE(parsed.IsObject()) << text;
    return JsonObject::FromValue(parsed);
}

// Compares member order, kinds and texts, one level deep, with an expected JSON text.
void ExpectJson(const JsonObject& actual, const std::string& expectedText) {
    const JsonObject expected = ParseObject(expectedText);
    // Keys are compared as lists, so a missing, extra or misplaced member fails here. The
    // assertion leaves the function at once, which keeps the loop from looking up keys that actual
    // lacks.
    ASSERT_EQ(actual.GetKeys(), expected.GetKeys()) << actual.AsString();
    for (const std::string& key : expected.GetKeys()) {
        // The kind is checked apart from the text, so a number written as a string fails whatever
        // the two print as.
        EXPECT_EQ(actual.GetType(key), expected.GetType(key)) << key;
        EXPECT_EQ(actual.At(key).AsString(), expected.At(key).AsString()) << key;
    }
}

// Each of the fifteen fields gets a different value, so a writer or reader that mixes up two of
// them, such as url and link, is caught.
FacebookProfile FullFacebookProfile() {
    FacebookProfile p;
    p.id = "100001";
    p.url = "https://example.org/u";
    p.name = "Ann Lee";
    p.image = "https://example.org/u.jpg";
    p.accessToken = "tok-1";
    p.link = "https://example.org/ann";
    p.first_name = "Ann";
    p.last_name = "Lee";
    p.birthday = "01/02/1980";
    p.gender = "female";
    p.email = "ann@example.org";
    p.about = "about";
    p.locale = "en_GB";
    p.updated_time = "2011-03-05T18:04:10+0000";
    p.timezone = 1;
    return p;
}

FacebookPost FullPost() {
    FacebookPost p;
    p.id = "1_2";
    p.from = FacebookUser("Ann Lee", "100001");
    p.message = "Just checked into Film on ZORVA.";
    p.picture = "pic";
    p.link = "link";
    p.name = "Film";
    p.caption = "cap";
    p.description = "desc";
    p.source = "src";
    p.icon = "icon";
    p.type = "status";
    p.created_time = "2011-03-05T18:04:10+0000";
    p.updated_time = "2011-03-06T09:00:00+0000";
    p.attribution = "ZORVA";
    // Both numbers differ from the sizes of the lists below, which hold one entry each. Code that
    // took the like count or comment count from a list's length would give 1 and fail.
    p.likes = 2;
    p.comment_count = 7;
    p.likers = {FacebookUser("Bob", "200002")};
    FacebookComment c;
    c.id = "1_2_3";
    c.from = FacebookUser("Bob", "200002");
    c.message = "nice";
    c.created_time = "2011-03-06T09:00:00+0000";
    p.comments = {c};
    return p;
}

// ---- Writers -------------------------------------------------------------

struct WriterCase {
    const char* name;
    // A function rather than a finished record, so the record is built and converted inside the
    // running test, not while the table is initialised.
    std::function<JsonObject()> build;
    const char* expected;
};

// Lets GoogleTest print the case's name when a test fails, in place of the raw bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const WriterCase& c) { return out << c.name; }

// The order of members in each expected text is part of the check, while its line breaks and
// indentation vanish in parsing. Changing the order in which a record writes its members means
// changing the text here.
const WriterCase kWriterCases[] = {
    {"FacebookUser", [] { return FacebookUser("Ann", "1").ToJsonObject(); },
     R"({"name": "Ann", "id": "1"})"},
    {"FacebookProfileInWriterOrder", [] { return FullFacebookProfile().ToJsonObject(); },
     R"({"id": "100001", "url": "https://example.org/u", "name": "Ann Lee",
         "image": "https://example.org/u.jpg", "accessToken": "tok-1", "about": "about",
         "first_name": "Ann", "last_name": "Lee", "link": "https://example.org/ann",
         "birthday": "01/02/1980", "gender": "female", "email": "ann@example.org", "timezone": 1,
         "locale": "en_GB", "updated_time": "2011-03-05T18:04:10+0000"})"},
    {"SocialAlert",
     [] {
         SocialAlert a;
         a.message = "m";
         a.from = "Bob";
         a.to = "Ann";
         a.picture = "100001";
         a.post_id = "1_2";
         a.comment_id = "1_2_3";
         a.created_time = "t";
         return a.ToJsonObject();
     },
     R"({"message": "m", "from": "Bob", "to": "Ann", "picture": "100001", "post_id": "1_2",
         "comment_id": "1_2_3", "created_time": "t"})"},
    {"FacebookCommentNestsItsAuthor", [] { return FullPost().comments[0].ToJsonObject(); },
     R"({"id": "1_2_3", "from": {"name": "Bob", "id": "200002"}, "message": "nice",
         "created_time": "2011-03-06T09:00:00+0000"})"},
    {"FacebookPostFull", [] { return FullPost().ToJsonObject(); },
     R"({"id": "1_2", "from": {"name": "Ann Lee", "id": "100001"},
         "message": "Just checked into Film on ZORVA.", "picture": "pic", "link": "link",
         "name": "Film", "caption": "cap", "description": "desc", "source": "src", "icon": "icon",
         "type": "status", "created_time": "2011-03-05T18:04:10+0000",
         "updated_time": "2011-03-06T09:00:00+0000", "likes": 2,
         "likers": {"data": [{"name": "Bob", "id": "200002"}]},
         "comments": {"data": [{"id": "1_2_3", "from": {"name": "Bob", "id": "200002"},
                                "message": "nice", "created_time": "2011-03-06T09:00:00+0000"}],
                      "count": 7},
         "attribution": "ZORVA"})"},
    {"FacebookPostWithOptionalFieldsEmptyHasEightMembers",
     [] {
         // The fields left unset here, such as picture, link, caption and attribution, must be
         // missing from the output rather than written as empty strings. With no likers, no
         // comments and a count of 0, the "likers" and "comments" objects are left out as well.
         FacebookPost p;
         p.id = "9";
         p.from = FacebookUser("Ann", "1");
         p.message = "hello";
         p.icon = "i";
         p.type = "status";
         p.created_time = "2011-01-01T00:00:00Z";
         p.updated_time = "2011-01-02T00:00:00Z";
         p.likes = 3;
         p.comment_count = 0;
         return p.ToJsonObject();
     },
     R"({"id": "9", "from": {"name": "Ann", "id": "1"}, "message": "hello", "icon": "i",
         "type": "status", "created_time": "2011-01-01T00:00:00Z",
         "updated_time": "2011-01-02T00:00:00Z", "likes": 3})"},
    {"UserProfileNestsTheFullFacebookProfile",
     [] {
         UserProfile u;
         u.id = 5;
         u.name = "Living room";
         u.status = 1;
         // Both times are above 4294967295, the largest unsigned 32-bit value, so they come out
         // right only if they stay 64-bit all the way to the JSON.
         u.created_at = 5000000000LL;
         u.modified_at = 6000000000LL;
         u.facebook = FullFacebookProfile();
         return u.ToJsonObject();
     },
     R"({"id": 5, "name": "Living room", "status": 1, "created_at": 5000000000,
         "modified_at": 6000000000,
         "external": {"facebook": {"id": "100001", "url": "https://example.org/u",
             "name": "Ann Lee", "image": "https://example.org/u.jpg", "accessToken": "tok-1",
             "about": "about", "first_name": "Ann", "last_name": "Lee",
             "link": "https://example.org/ann", "birthday": "01/02/1980", "gender": "female",
             "email": "ann@example.org", "timezone": 1, "locale": "en_GB",
             "updated_time": "2011-03-05T18:04:10+0000"}}})"},
    {"AccountNeverWritesItsPassword",
     [] {
         // The password is given but must come out as "". The member itself has to stay, because
         // Account::FromJsonValue refuses an object without "password".
         Account a(7, "ann", "ann@example.org", "secret");
         a.token = "t0k";
         return a.ToJsonObject();
     },
     R"({"id": 7, "username": "ann", "email": "ann@example.org", "password": "", "token": "t0k"})"},
    {"AccountAsPlainValue",
     [] {
         // Takes the ToJsonValue path, which must blank the password too. The token was not set
         // and is still written as "", unlike the optional fields of a post, which disappear when
         // empty.
         return JsonObject::FromValue(Account(7, "ann", "ann@example.org", "secret").ToJsonValue());
     },
     R"({"id": 7, "username": "ann", "email": "ann@example.org", "password": "", "token": ""})"},
};

class RecordWriters : public ::testing::TestWithParam<WriterCase> {};

TEST_P(RecordWriters, WriteTheMembersInOrder) {
    ExpectJson(GetParam().build(), GetParam().expected);
}

// The case name becomes part of the test name, so it must be unique in its table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Records, RecordWriters, ::testing::ValuesIn(kWriterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Readers -------------------------------------------------------------

struct ReaderCase {
    // Each case brings its own check because the starting state differs: some construct a record
    // from the JSON, others fill one first and read over it to see what stays.
    const char* name;
    const char* json;
    // Reads the JSON and checks the outcome.
    std::function<void(const JsonObject&)> check;
};

std::ostream& operator<<(std::ostream& out, const ReaderCase& c) { return out << c.name; }

const ReaderCase kReaderCases[] = {
    {"GraphLikesObjectReadsAsNoLikes",
     R"({"id": "1", "likes": {"data": [{"name": "Bob", "id": "2"}], "count": 4}})",
     [](const JsonObject& json) {
         // An object under "likes" is not a number, so the count stays 0. Its inner "data" and
         // "count" are not used either: likers are read only from the "likers" member.
         const FacebookPost post(json);
         EXPECT_EQ(post.likes, 0);
         EXPECT_TRUE(post.likers.empty());
     }},
    {"LikesAsTextIsParsed", R"({"likes": "12"})",
     [](const JsonObject& json) { EXPECT_EQ(FacebookPost(json).likes, 12); }},
    {"CommentCountOnlyFromInsideComments",
     R"({"count": 9, "comments": {"data": [], "count": "3"}})",
     [](const JsonObject& json) { EXPECT_EQ(FacebookPost(json).comment_count, 3); }},
    {"TopLevelCountIsIgnored", R"({"count": 9})",
     [](const JsonObject& json) { EXPECT_EQ(FacebookPost(json).comment_count, 0); }},
    {"NonObjectListElementsAreSkipped",
     R"({"likers": {"data": [1, "x", null, {"name": "Bob", "id": "2"}, [], {"id": "3"}]},
         "comments": {"data": [true, {"id": "c1", "from": "Bob", "message": "m"}, 4.5]}})",
     [](const JsonObject& json) {
         // Of the six elements in "likers", the two objects are kept in their order and the
         // number, string, null and array are dropped. An object with a missing name still counts,
         // with an empty name. In "comments", true and 4.5 are dropped in the same way.
         const FacebookPost post(json);
         ASSERT_EQ(post.likers.size(), 2u);
         EXPECT_EQ(post.likers[0], FacebookUser("Bob", "2"));
         EXPECT_EQ(post.likers[1], FacebookUser("", "3"));
         ASSERT_EQ(post.comments.size(), 1u);
         EXPECT_EQ(post.comments[0].id, "c1");
         EXPECT_EQ(post.comments[0].from, FacebookUser());  // "from" not an object
         EXPECT_EQ(post.comments[0].message, "m");
     }},
    {"ListsThatAreNotArraysAreIgnored", R"({"likers": {"data": {"name": "Bob"}}, "comments": []})",
     [](const JsonObject& json) {
         // The two lists fail at different levels: "likers" is an object whose "data" is not an
         // array, while "comments" is itself an array where an object is expected.
         const FacebookPost post(json);
         EXPECT_TRUE(post.likers.empty());
         EXPECT_TRUE(post.comments.empty());
     }},
    {"StringFieldsTakeOnlyStrings", R"({"id": 42, "message": null, "from": {"name": 7, "id": "8"}})",
     [](const JsonObject& json) {
         FacebookPost post;
         // Filling the fields first tells "left alone" apart from "cleared": neither the number 42
         // nor null may overwrite them. The rule also holds inside "from", where the numeric name
         // is ignored but the valid id is taken.
         post.id = "kept";
         post.message = "kept too";
         post.ReadJson(json);
         EXPECT_EQ(post.id, "kept");
         EXPECT_EQ(post.message, "kept too");
         EXPECT_EQ(post.from, FacebookUser("", "8"));
     }},
    {"IntegerWiderThan32BitsLeavesIntFieldsUnchanged",
     R"({"id": 4294967297, "name": "p", "status": "99999999999",
         "created_at": 4294967297, "modified_at": "-5000000000"})",
     [](const JsonObject& json) {
         UserProfile profile;
         // 4294967297 is 2^32 + 1, so plain truncation to 32 bits would store 1 as the id. The
         // range check must leave 17 instead, and it applies to numbers given as text too, as
         // "status" shows. A value out of range does not make ReadJson fail.
         profile.id = 17;
         profile.status = 3;
         ASSERT_TRUE(profile.ReadJson(json));
         EXPECT_EQ(profile.id, 17);
         EXPECT_EQ(profile.status, 3);
         EXPECT_EQ(profile.created_at, 4294967297LL);  // 64-bit fields take them
         EXPECT_EQ(profile.modified_at, -5000000000LL);
     }},
    {"IntegerWiderThan64BitsLeaves64BitFieldsUnchanged",
     R"({"id": 1, "name": "p", "created_at": "99999999999999999999", "modified_at": 1.5})",
     [](const JsonObject& json) {
         UserProfile profile;
         // The text is about 10^20, beyond the 64-bit maximum of about 9.2 * 10^18, and must not
         // be clamped or wrapped. 1.5 is within range but not whole, so it is ignored rather than
         // rounded.
         profile.created_at = 11;
         profile.modified_at = 12;
         ASSERT_TRUE(profile.ReadJson(json));
         EXPECT_EQ(profile.created_at, 11);
         EXPECT_EQ(profile.modified_at, 12);
     }},
    {"OutOfRangeLikesAndTimezoneAreIgnored",
     R"({"likes": -3000000000, "timezone": 2147483648})",
     [](const JsonObject& json) {
         FacebookPost post;
         // -3000000000 is below the 32-bit minimum of -2147483648, and 2147483648 is one above the
         // maximum of 2147483647. Wrapping would turn the second into a large negative timezone.
         // The same JSON is read by both records, each taking just its own member.
         post.likes = 5;
         post.ReadJson(json);
         EXPECT_EQ(post.likes, 5);
         FacebookProfile profile;
         profile.timezone = -4;
         profile.ReadJson(json);
         EXPECT_EQ(profile.timezone, -4);
     }},
    {"AccountIdOutOfRange",
     R"({"id": 8589934592, "username": "u", "email": "e", "password": "p"})",
     [](const JsonObject& json) {
         const std::optional<Account> account = Account::FromJsonValue(json);
         ASSERT_TRUE(account.has_value());
         // An id out of range does not refuse the account: the factory still returns one, with the
         // id at 0 and the other fields read as usual.
         EXPECT_EQ(account->id, 0);
         EXPECT_EQ(account->username, "u");
     }},
    {"ProfileWithoutNameIsNone", R"({"id": 3})",
     [](const JsonObject& json) {
         // A profile needs both "id" and "name". The second read has a name but no id, and must
         // fail before anything is stored: name keeps "untouched" and status stays 0 although the
         // JSON says 2.
         EXPECT_FALSE(UserProfile::FromJsonObject(json).has_value());
         UserProfile profile;
         profile.name = "untouched";
         EXPECT_FALSE(profile.ReadJson(ParseObject(R"({"name": "n", "status": 2})")));
         EXPECT_EQ(profile.name, "untouched");
         EXPECT_EQ(profile.status, 0);
     }},
    {"ProfileWithStringExternalHasAnEmptyFacebookPart",
     R"({"id": 3, "name": "Kids", "external": "facebook"})",
     [](const JsonObject& json) {
         const std::optional<UserProfile> profile = UserProfile::FromJsonObject(json);
         ASSERT_TRUE(profile.has_value());
         EXPECT_EQ(profile->id, 3);
         EXPECT_EQ(profile->name, "Kids");
         // A string where the "external" object belongs is passed over, leaving the nested profile
         // at its defaults while the rest is read.
         EXPECT_EQ(profile->facebook, FacebookProfile());
     }},
    {"ProfileIdGivenAsText", R"({"id": "12", "name": "n", "external": {"facebook": "x"}})",
     [](const JsonObject& json) {
         const std::optional<UserProfile> profile = UserProfile::FromJsonObject(json);
         ASSERT_TRUE(profile.has_value());
         // An id sent as text is converted, so "12" gives 12. Here "external" is missing and
         // "facebook" is a string one level down, which also leaves the nested profile empty.
         EXPECT_EQ(profile->id, 12);
         EXPECT_EQ(profile->facebook, FacebookProfile());
     }},
    {"ReadingOverAFullFacebookProfileReplacesOnlyFiveFields",
     R"({"id": 4, "name": "Den", "external": {"facebook": {
         "id": "300003", "url": "u2", "name": "Cy", "image": "i2", "accessToken": "tok-2",
         "link": "l2", "first_name": "f2", "last_name": "n2", "email": "e2", "timezone": 9,
         "locale": "de_DE", "about": "a2", "birthday": "b2", "gender": "g2",
         "updated_time": "u2"}}})",
     [](const JsonObject& json) {
         UserProfile profile;
         // Reading through a UserProfile takes just id, url, name, image and accessToken from the
         // nested object. The other ten fields keep their old values even though the JSON has new
         // ones: timezone stays 1, not 9. Constructing a FacebookProfile from its own JSON reads
         // them all, as the round trip below shows.
         profile.facebook = FullFacebookProfile();
         ASSERT_TRUE(profile.ReadJson(json));
         FacebookProfile expected = FullFacebookProfile();
         expected.id = "300003";
         expected.url = "u2";
         expected.name = "Cy";
         expected.image = "i2";
         expected.accessToken = "tok-2";
         EXPECT_EQ(profile.facebook, expected);
     }},
    {"AccountWithoutPasswordIsNone", R"({"id": 1, "username": "u", "email": "e", "token": "t"})",
     [](const JsonObject& json) { EXPECT_FALSE(Account::FromJsonValue(json).has_value()); }},
    {"AccountWithoutTokenIsAnAccount", R"({"id": 1, "username": "u", "email": "e", "password": "p"})",
     [](const JsonObject& json) {
         const std::optional<Account> account = Account::FromJsonValue(json);
         ASSERT_TRUE(account.has_value());
         // Unlike the password, the token may be missing; it then has the same value as in an
         // Account constructed without one.
         EXPECT_EQ(*account, Account(1, "u", "e", "p"));
     }},
};

class RecordReaders : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(RecordReaders, ReadWhatTheRulesAccept) {
    GetParam().check(ParseObject(GetParam().json));
}

INSTANTIATE_TEST_SUITE_P(Records, RecordReaders, ::testing::ValuesIn(kReaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Round trips and factories ---------------------------------------------

TEST(RecordRoundTrip, WrittenRecordsReadBackEqual) {
    // The optional fields stay empty and are therefore not written, so this also checks that
    // missing members read back as the defaults.
    FacebookPost sparse;
    sparse.id = "9";
    sparse.from = FacebookUser("Ann", "1");
    sparse.message = "hello";
    sparse.icon = "i";
    sparse.type = "status";
    sparse.created_time = "2011-01-01T00:00:00Z";
    sparse.updated_time = "2011-01-02T00:00:00Z";
    sparse.likes = 3;
    EXPECT_EQ(FacebookPost(sparse.ToJsonObject()), sparse);
    // The comment count of 7 travels as "count" inside "comments", next to a list of one, and must
    // come back from there.
    EXPECT_EQ(FacebookPost(FullPost().ToJsonObject()), FullPost());
    EXPECT_EQ(FacebookProfile(FullFacebookProfile().ToJsonObject()), FullFacebookProfile());

    SocialAlert alert;
    alert.message = "m";
    alert.from = "Bob";
    alert.comment_id = "1_2_3";
    EXPECT_EQ(SocialAlert(alert.ToJsonObject()), alert);

    UserProfile profile;
    profile.id = 2;
    profile.name = "Den";
    profile.created_at = 1300000000000LL;
    // Only id and accessToken are set because the nested reader takes just five fields. With a
    // full profile here, fields such as birthday would be written but not read back, and the
    // comparison would fail.
    profile.facebook.id = "100001";
    profile.facebook.accessToken = "tok";
    const std::optional<UserProfile> back = UserProfile::FromJsonObject(profile.ToJsonObject());
    // Stops the test before the optional is dereferenced, which is undefined when it is empty.
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, profile);
}

TEST(RecordRoundTrip, WrittenTextParsesToTheSameRecord) {
    // Through the wire text, as the front-end and the server exchange it.
    const std::string text = FullPost().ToJsonObject().AsString();
    EXPECT_EQ(FacebookPost(ParseObject(text)), FullPost());
}

TEST(RecordFactories, NonObjectValuesGiveNone) {
    // Null, an array, a string and a number must each give an empty optional from both factories,
    // not a record with default fields.
    for (const char* text : {"null", "[1]", "\"x\"", "7"}) {
        const JsonValue value = JsonValue::Parse(text);
        EXPECT_FALSE(UserProfile::FromJsonValue(value).has_value()) << text;
        EXPECT_FALSE(Account::FromJsonValue(value).has_value()) << text;
    }
    // A default-constructed value, which did not come from parsing, must be refused as well.
    EXPECT_FALSE(Account::FromJsonValue(JsonValue()).has_value());
}

TEST(RecordFactories, AccountReadsItsPasswordButWritesItEmpty) {
    const std::optional<Account> account = Account::FromJsonValue(
        ParseObject(R"({"id": 1, "username": "u", "email": "e", "password": "p", "token": "t"})"));
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->password, "p");
    // Writing and reading again loses the password but keeps the token, so an account does not
    // survive a round trip unchanged. Code that still needs the password must keep the original
    // record.
    const std::optional<Account> again = Account::FromJsonValue(account->ToJsonValue());
    ASSERT_TRUE(again.has_value());  // the empty member still satisfies the factory
    EXPECT_EQ(again->password, "");
    EXPECT_EQ(again->token, "t");
}

}  // namespace
}  // namespace ZORVA
