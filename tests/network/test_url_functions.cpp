#include <gtest/gtest.h>

#include "JsonValue.h"
#include "ZNetwork/HttpClient.h"

using namespace ZORVA;

TEST(UrlFunctions, EncodeFormEscapesValuesInKeyOrder) {
    EXPECT_EQ("a=1%262&b=x%20y", HttpClient::EncodeForm({{"b", "x y"}, {"a", "1&2"}}));
    EXPECT_EQ("", HttpClient::EncodeForm({}));
    EXPECT_EQ("k=-._~%2F%3D%C3%A9", HttpClient::EncodeForm({{"k", "-._~/=\xc3\xa9"}}));
    EXPECT_EQ("%2541", UrlEscape("%41"));
}

TEST(UrlFunctions, ParseQueryStringKeepsFirstOccurrence) {
    std::map<std::string, std::string> out;
    EXPECT_EQ(3, ParseQueryString("a=1&&b=%41%42&a=2&c", out));
    EXPECT_EQ((std::map<std::string, std::string>{{"a", "1"}, {"b", "AB"}, {"c", ""}}), out);

    std::map<std::string, std::string> existing{{"a", "old"}};
    EXPECT_EQ(2, ParseQueryString("a=new&x=1+2=3", existing));
    EXPECT_EQ("old", existing["a"]);
    EXPECT_EQ("1+2", existing["x"]);  // a plus stays a plus; text after a second "=" is dropped
    EXPECT_EQ(2, ParseQueryString("", existing));
}

struct JoinCase {
    const char* base;
    const char* path;
    const char* expected;
};

class JoinUrlTable : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinUrlTable, Joins) {
    EXPECT_EQ(GetParam().expected, JoinUrl(GetParam().base, GetParam().path));
}

INSTANTIATE_TEST_SUITE_P(Cases, JoinUrlTable,
                         ::testing::Values(JoinCase{"  base/api  ", "Items", "base/api/Items"},
                                           JoinCase{"http://h/api/", "Items", "http://h/api/Items"},
                                           JoinCase{" http://h/api\t", "", "http://h/api"},
                                           JoinCase{"", "Items", "/Items"},
                                           JoinCase{"", "", ""},
                                           JoinCase{"   ", "x", "/x"}));

TEST(UrlFunctions, MakeUrlAndJsonFormData) {
    EXPECT_EQ("http://h/api/Items?id=7&q=a%20b", MakeUrl("http://h/api", "Items", {{"q", "a b"}, {"id", "7"}}));
    EXPECT_EQ("http://h/api", MakeUrl("http://h/api", "", {}));
    EXPECT_EQ("http://h?x=1", MakeUrl("http://h", {{"x", "1"}}));

    JsonObject object;
    object.SetString("name", "a&b");
    object.SetInt("n", 5);
    EXPECT_EQ("n=5&name=a%26b", JsonToFormData(object));
}
