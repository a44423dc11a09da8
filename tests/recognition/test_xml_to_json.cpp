// XML documents read as JSON objects.
#include <gtest/gtest.h>

#include "JsonValue.h"
#include "XmlToJson.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

// Checks the string and file converters against one mapping: an element becomes an object, its
// attributes become string members and its trimmed text goes under "data". A child is a member
// under its own tag, turning into an array once the tag repeats. One table drives the string
// converter; the separate tests then cover refusal, nesting depth, file size and long text.
// Malformed input must give false and an object that prints as "{ }", whichever converter reads
// it.
struct XmlCase {
    const char* name;
    const char* xml;
    const char* json;  // compact JSON text of the result
};

void PrintTo(const XmlCase& c, std::ostream* out) { *out << c.name; }

class XmlToJsonExamples : public testing::TestWithParam<XmlCase> {};

TEST_P(XmlToJsonExamples, StringConvertsToTheExpectedObject) {
    const XmlCase& c = GetParam();
    JsonObject out;
    ASSERT_TRUE(XmlStringToJsonObject(c.xml, out));
    // The expected text is parsed and written out again, so both sides have the same spacing and
    // only the content can differ.
    EXPECT_EQ(out.AsString(), JsonValue::Parse(c.json).AsString());
}

// A child that shares its name with an attribute replaces the attribute's value but still lands in
// an array: x="attr" with <x>elem</x> gives "x": [{"data": "elem"}], not the plain object a lone
// child otherwise gets.
INSTANTIATE_TEST_SUITE_P(
    Documents, XmlToJsonExamples,
    testing::Values(
        XmlCase{"AttributesAndRepeatedChildren", "<a x=\"1\"><b>hi</b><b> there </b></a>",
                R"({"a": {"x": "1", "b": [{"data": "hi"}, {"data": "there"}]}})"},
        XmlCase{"OnlyWhiteSpaceGivesNoData", "<a>\n   \t</a>", R"({"a": {}})"},
        XmlCase{"SingleChildIsAnObject", "<a><b>1</b></a>", R"({"a": {"b": {"data": "1"}}})"},
        XmlCase{"ThirdChildJoinsTheArray", "<a><b/><b/><b>3</b></a>",
                R"({"a": {"b": [{}, {}, {"data": "3"}]}})"},
        XmlCase{"ElementWinsOverAttributeOfTheSameName", "<a x=\"attr\"><x>elem</x></a>",
                R"({"a": {"x": [{"data": "elem"}]}})"},
        XmlCase{"EntitiesAreJoinedNotCut", "<t>Tom &amp; Jerry &lt;3</t>", R"({"t": {"data": "Tom & Jerry <3"}})"},
        XmlCase{"CdataAndLineBreaksKeepTheWholeText", "<t>first\nsecond <![CDATA[<raw>]]></t>",
                R"({"t": {"data": "first\nsecond <raw>"}})"},
        XmlCase{"EmptyAttributeNameIsImpossibleButEmptyValuesStay", "<a k=\"\"/>", R"({"a": {"k": ""}})"},
        XmlCase{"DvdIdentifierFile",
                "<?xml version=\"1.0\"?>\n<Disc>\n  <Name>Heat</Name>\n  <ID>4F1A3C2B|00A1B2C3</ID>\n</Disc>\n",
                R"({"Disc": {"Name": {"data": "Heat"}, "ID": {"data": "4F1A3C2B|00A1B2C3"}}})"},
        XmlCase{"Utf8Text", "<t>Amélie — Café</t>", R"({"t": {"data": "Amélie — Café"}})"}),
    [](const testing::TestParamInfo<XmlCase>& info) { return std::string(info.param.name); });

TEST(XmlToJson, MalformedDocumentsAreReportedAndGiveNoPartialObject) {
    const char* const bad[] = {"", "<a><b></a>", "<a>text", "not xml", "<a/><b/>", "<a x='1' x='2'/>"};
    for (const char* xml : bad) {
        JsonObject out;
        // The planted member proves that a failed conversion empties the caller's object; without
        // it, an untouched object would also print as "{ }".
        out.SetString("stale", "1");
        EXPECT_FALSE(XmlStringToJsonObject(xml, out)) << xml;
        EXPECT_EQ(out.AsString(), "{ }") << xml;
        EXPECT_EQ(XmlStringToJsonObject(std::string(xml)).AsString(), "{ }") << xml;
    }
}

std::string Nested(size_t depth) {
    std::string xml;
    for (size_t i = 0; i < depth; ++i) xml += "<a>";
    xml += "x";
    for (size_t i = 0; i < depth; ++i) xml += "</a>";
    return xml;
}

// Building (and freeing) the tree of a deeply nested document recursed once
// per level; a document nested past any real one is refused as malformed, by
// every caller, the file reader included.
TEST(XmlToJson, NestingBeyondTheLimitIsMalformed) {
    test::TempDir dir;
    // The limit is inclusive: kMaxXmlDepth nested elements are accepted and one more is refused.
    const struct {
        size_t depth;
        bool accepted;
    } cases[] = {{1, true}, {kMaxXmlDepth, true}, {kMaxXmlDepth + 1, false}, {200000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        const std::string xml = Nested(c.depth);
        JsonObject out;
        EXPECT_EQ(c.accepted, XmlStringToJsonObject(xml, out));
        // Even depth 1 has the text x inside it, so an accepted document cannot print as the empty
        // object.
        EXPECT_EQ(c.accepted, out.AsString() != "{ }");
        ASSERT_TRUE(test::WriteFile(dir.Join("nested.xml"), xml));
        EXPECT_EQ(c.accepted, XmlFileToJsonObject(dir.Join("nested.xml"), out));
    }
}

TEST(XmlToJson, AFileLargerThanTheCallersLimitIsNotParsed) {
    test::TempDir dir;
    // The tags add 22 bytes to the 70000, so the file has 70022 bytes: above the 65536 limit of
    // the first call, below the 131072 of the second. The third call shows that the default limit
    // admits it too.
    const std::string xml = "<Disc><ID>" + std::string(70000, 'x') + "</ID></Disc>";
    ASSERT_TRUE(test::WriteFile(dir.Join("big.dvdid.xml"), xml));
    JsonObject out;
    EXPECT_FALSE(XmlFileToJsonObject(dir.Join("big.dvdid.xml"), out, 64 * 1024));
    EXPECT_EQ(out.AsString(), "{ }");
    EXPECT_TRUE(XmlFileToJsonObject(dir.Join("big.dvdid.xml"), out, 128 * 1024));
    EXPECT_TRUE(XmlFileToJsonObject(dir.Join("big.dvdid.xml"), out));
}

TEST(XmlToJson, FilesReadLikeStringsAcrossBufferBoundaries) {
    test::TempDir dir;
    // Text long enough to cross the reader's buffer, with an entity right at the edge.
    std::string longText(64 * 1024 - 20, 'x');
    longText += " &amp; tail";
    const std::string xml = "<?xml version=\"1.0\"?>\n<Disc>\n<ID>abc</ID>\n<Long>" + longText + "</Long></Disc>\n";
    ASSERT_TRUE(test::WriteFile(dir.Join("disc.dvdid.xml"), xml));

    JsonObject out;
    ASSERT_TRUE(XmlFileToJsonObject(dir.Join("disc.dvdid.xml"), out));
    JsonObject disc, id, longer;
    ASSERT_TRUE(out.GetObject("Disc", disc));
    ASSERT_TRUE(disc.GetObject("ID", id));
    ASSERT_TRUE(disc.GetObject("Long", longer));
    std::string data;
    EXPECT_TRUE(id.GetString("data", data));
    EXPECT_EQ(data, "abc");
    EXPECT_TRUE(longer.GetString("data", data));
    // The spaces around the decoded ampersand must survive, since only the ends of an element's
    // text are trimmed.
    EXPECT_EQ(data, std::string(64 * 1024 - 20, 'x') + " & tail");

    ASSERT_TRUE(test::WriteFile(dir.Join("bad.xml"), "<a>\n<b>\n</c>\n</a>\n"));
    // out still holds the disc from the successful read; here </c> closes <b>, so the read must
    // fail.
    EXPECT_FALSE(XmlFileToJsonObject(dir.Join("bad.xml"), out));
    EXPECT_EQ(XmlFileToJsonObject(dir.Join("bad.xml")).AsString(), "{ }");
    // A file that cannot be found is reported just like a malformed one.
    EXPECT_FALSE(XmlFileToJsonObject(dir.Join("missing.xml"), out));
    EXPECT_EQ(XmlFileToJsonObject(dir.Join("missing.xml")).AsString(), "{ }");
}

}  // namespace
}  // namespace ZORVA
