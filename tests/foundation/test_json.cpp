/*
 * Pins down how JsonValue, JsonObject and JsonArray convert, compare, print, parse, load, save and
 * share values. One table of JSON texts drives both the object and the array getters through
 * ExpectGet, with the result each getter must give. The remaining tests build values by setters or
 * by parsing and compare the printed text, often reading it back to show that types and contents
 * survive. Objects and arrays are handles onto shared values, so a change through one handle shows
 * through the others until DeepCopy parts them. LogCapture takes the logger's place where a test
 * must tell silent failures from logged ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "Logger.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using ZORVA::test::ReadFile;
using ZORVA::test::TempDir;
using ZORVA::test::WriteFile;

namespace {

// Collects what the logger writes while it lives.
class LogCapture : public LogStream {
public:
    // Swaps itself in and remembers the stream it displaced; the destructor restores it, so the
    // logger keeps no pointer to a dead capture.
    LogCapture() : previous_(Logger::Instance().stream.exchange(this)) {}
    ~LogCapture() override { Logger::Instance().stream.store(previous_); }

    void Write(const char* text) override
    {
        std::lock_guard<std::mutex> lock(linesMutex_);
        lines_.emplace_back(text);
    }
    // Returns a copy made under the lock, so the caller can go through it while more lines arrive.
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(linesMutex_);
        return lines_;
    }

private:
    LogStream* previous_;
    std::mutex linesMutex_;
    std::vector<std::string> lines_;
};

// A text that is not an object is reported with EXPECT, which does not stop the test; FromValue
// then still gives an object view to go on with.
JsonObject ParseObject(const std::string& text)
{
    JsonValue parsed = JsonValue::Parse(text);
    EXPECT_TRUE(parsed.IsObject()) << text;
    return JsonObject::FromValue(parsed);
}

// ---- Typed conversions -----------------------------------------------------------

struct Conversion {
    const char* json;  // the member's value as JSON text
    JsonType type;
    // In this and the following fields an empty optional means that the getter must fail.
    std::optional<int> asInt;
    std::optional<unsigned> asUInt;
    std::optional<int64_t> asInt64;
    std::optional<uint64_t> asUInt64;
    std::optional<double> asDouble;
    std::optional<bool> asBool;
};

// Lets GoogleTest show a case by its JSON text; without it the raw bytes of the struct would be
// printed.
std::ostream& operator<<(std::ostream& out, const Conversion& c) { return out << c.json; }

// Short name that keeps the columns of the table narrow.
const std::nullopt_t no = std::nullopt;

// The rows sit on the edges of each type. 2147483648 is one too large for int but fits unsigned;
// 4294967297 is 2^32 + 1, which a careless cast would turn into 1. Text converts by its leading
// number: blanks and a sign are accepted and what follows is ignored, so " -7 apples" gives -7.
// Numbers out of range fail and are not clamped. Doubles and booleans convert from nothing but
// their own type: 5 is no double, and 1.5 is no integer.
const Conversion kConversions[] = {
    // json                      type            int          uint           int64                  uint64                        double bool
    {"5",                        JsonTypeInt,    5,           5u,            5,                     5u,                           no,    no},
    {"-1",                       JsonTypeInt,    -1,          no,            -1,                    no,                           no,    no},
    {"2147483647",               JsonTypeInt,    2147483647,  2147483647u,   2147483647,            2147483647u,                  no,    no},
    {"-2147483648",              JsonTypeInt,    INT32_MIN,   no,            INT32_MIN,             no,                           no,    no},
    {"2147483648",               JsonTypeInt64,  no,          2147483648u,   2147483648LL,          2147483648ULL,                no,    no},
    {"4294967297",               JsonTypeInt64,  no,          no,            4294967297LL,          4294967297ULL,                no,    no},
    {"-2147483649",              JsonTypeInt64,  no,          no,            -2147483649LL,         no,                           no,    no},
    {"9223372036854775807",      JsonTypeInt64,  no,          no,            INT64_MAX,             9223372036854775807ULL,       no,    no},
    {"18446744073709551615",     JsonTypeInt64,  no,          no,            no,                    UINT64_MAX,                   no,    no},
    {"\"42\"",                   JsonTypeString, 42,          42u,           42,                    42u,                          no,    no},
    {"\" -7 apples\"",           JsonTypeString, -7,          no,            -7,                    no,                           no,    no},
    {"\"+8\"",                   JsonTypeString, 8,           8u,            8,                     8u,                           no,    no},
    {"\"abc\"",                  JsonTypeString, no,          no,            no,                    no,                           no,    no},
    {"\"\"",                     JsonTypeString, no,          no,            no,                    no,                           no,    no},
    {"\"-\"",                    JsonTypeString, no,          no,            no,                    no,                           no,    no},
    {"\"99999999999\"",          JsonTypeString, no,          no,            99999999999LL,         99999999999ULL,               no,    no},
    {"\"18446744073709551615\"", JsonTypeString, no,          no,            no,                    UINT64_MAX,                   no,    no},
    {"\"18446744073709551616\"", JsonTypeString, no,          no,            no,                    no,                           no,    no},
    {"1.5",                      JsonTypeDouble, no,          no,            no,                    no,                           1.5,   no},
    {"true",                     JsonTypeBool,   no,          no,            no,                    no,                           no,    true},
    {"false",                    JsonTypeBool,   no,          no,            no,                    no,                           no,    false},
    {"null",                     JsonTypeNull,   no,          no,            no,                    no,                           no,    no},
    {"[1]",                      JsonTypeArray,  no,          no,            no,                    no,                           no,    no},
    {"{\"x\": 1}",               JsonTypeObject, no,          no,            no,                    no,                           no,    no},
};

// Carries no state; it only binds the table's rows to the two parameterised tests below.
class JsonConversion : public ::testing::TestWithParam<Conversion> {};

// Checks one getter: it succeeds exactly when a value is expected, and writes
// its out parameter only then.
template <typename T, typename Getter>
void ExpectGet(const std::optional<T>& expected, Getter get, const char* what)
{
    T out{};
    // Keeps the starting value so that a failed getter can be shown to have left its out parameter
    // alone.
    const T untouched = out;
    const bool ok = get(out);
    // ASSERT leaves only this helper, so the other getters of the same row are still checked. For
    // an expected 0 or false this is the check that counts, since the out parameter starts with
    // that value.
    ASSERT_EQ(ok, expected.has_value()) << what;
    if (expected)
        EXPECT_EQ(out, *expected) << what;
    else
        EXPECT_EQ(out, untouched) << what;
}

TEST_P(JsonConversion, ObjectGetters)
{
    const Conversion& c = GetParam();
    // The row's text is placed into an object as the member "v", so the parser decides its type.
    const JsonObject object = ParseObject(std::string("{\"v\": ") + c.json + "}");
    EXPECT_EQ(object.GetType("v"), c.type);
    // A member holding null counts as absent here, and GetType answers JsonTypeNull for it just as
    // for a missing name.
    EXPECT_EQ(object.HasKey("v"), c.type != JsonTypeNull);
    ExpectGet(c.asInt, [&](int& o) { return object.GetInt("v", o); }, "GetInt");
    ExpectGet(c.asUInt, [&](unsigned& o) { return object.GetUInt("v", o); }, "GetUInt");
    ExpectGet(c.asInt64, [&](int64_t& o) { return object.GetInt64("v", o); }, "GetInt64");
    ExpectGet(c.asUInt64, [&](uint64_t& o) { return object.GetUInt64("v", o); }, "GetUInt64");
    ExpectGet(c.asDouble, [&](double& o) { return object.GetDouble("v", o); }, "GetDouble");
    ExpectGet(c.asBool, [&](bool& o) { return object.GetBool("v", o); }, "GetBool");

    std::string text;
    // Unlike the integer getters, these three do not convert: only a member of the very type is
    // handed out.
    EXPECT_EQ(object.GetString("v", text), c.type == JsonTypeString);
    JsonObject child;
    EXPECT_EQ(object.GetObject("v", child), c.type == JsonTypeObject);
    JsonArray array;
    EXPECT_EQ(object.GetArray("v", array), c.type == JsonTypeArray);
    // A missing member fails every getter.
    int unused = 0;
    EXPECT_FALSE(object.GetInt("missing", unused));
    EXPECT_EQ(object.GetType("missing"), JsonTypeNull);
}

// Runs the same table through arrays. GetInt and GetUInt still read numbers from text, so "42"
// gives 42, but the 64-bit getters refuse text altogether, which is the one difference from
// objects.
TEST_P(JsonConversion, ArrayGettersTakeNoTextFor64Bits)
{
    const Conversion& c = GetParam();
    const JsonArray array = JsonArray::FromValue(JsonValue::Parse(std::string("[") + c.json + "]"));
    ASSERT_EQ(array.Size(), 1u);
    EXPECT_EQ(array.GetType(0), c.type);
    const bool text = c.type == JsonTypeString;
    ExpectGet(c.asInt, [&](int& o) { return array.GetInt(0, o); }, "GetInt");
    ExpectGet(c.asUInt, [&](unsigned& o) { return array.GetUInt(0, o); }, "GetUInt");
    // For text rows the table's value, meant for objects, is replaced by "must fail".
    ExpectGet(text ? std::nullopt : c.asInt64, [&](int64_t& o) { return array.GetInt64(0, o); }, "GetInt64");
    ExpectGet(text ? std::nullopt : c.asUInt64, [&](uint64_t& o) { return array.GetUInt64(0, o); }, "GetUInt64");
    ExpectGet(c.asDouble, [&](double& o) { return array.GetDouble(0, o); }, "GetDouble");
    ExpectGet(c.asBool, [&](bool& o) { return array.GetBool(0, o); }, "GetBool");
    int unused = 0;
    // An index past the end fails quietly here, whereas At throws for it.
    EXPECT_FALSE(array.GetInt(1, unused));
    EXPECT_EQ(array.GetType(1), JsonTypeNull);
}

INSTANTIATE_TEST_SUITE_P(Table, JsonConversion, ::testing::ValuesIn(kConversions));

// A value is stored in the narrowest type that holds it: 5 as int, 4000000000 as 64-bit since it
// exceeds 2147483647. A uint64_t above INT64_MAX is stored as text; 2^63, one past that limit, is
// the first such value. GetUInt64 reads the text back, so callers need not know which form was
// chosen.
TEST(JsonSetters, UnsignedAndSixtyFourBitValuesKeepTheirWidth)
{
    JsonObject object;
    object.SetUInt("small", 5u);
    object.SetUInt("big", 4000000000u);
    object.SetInt64("i64", -5000000000LL);
    object.SetUInt64("huge", UINT64_MAX);
    object.SetUInt64("top", 1ULL << 63);
    EXPECT_EQ(object.GetType("small"), JsonTypeInt);
    EXPECT_EQ(object.GetType("big"), JsonTypeInt64);
    EXPECT_EQ(object.GetType("i64"), JsonTypeInt64);
    EXPECT_EQ(object.GetType("huge"), JsonTypeString);
    EXPECT_EQ(object.At("huge").AsString(), "18446744073709551615");
    EXPECT_EQ(object.At("top").AsString(), "9223372036854775808");

    unsigned big = 0;
    uint64_t huge = 0;
    EXPECT_TRUE(object.GetUInt("big", big));
    EXPECT_EQ(big, 4000000000u);
    EXPECT_TRUE(object.GetUInt64("huge", huge));
    EXPECT_EQ(huge, UINT64_MAX);

    // What AppendInt64 stores, GetInt64 reads back, small or large.
    JsonArray array;
    array.AppendInt64(5);
    array.AppendInt64(INT64_MIN);
    array.AppendUInt(4000000000u);
    int64_t value = 0;
    EXPECT_TRUE(array.GetInt64(0, value));
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(array.GetInt64(1, value));
    EXPECT_EQ(value, INT64_MIN);
    EXPECT_EQ(array.GetType(2), JsonTypeInt64);

    // Through text and back, the types hold.
    const JsonObject reread = ParseObject(object.AsString());
    // The compact text keeps 4000000000 a number and the huge value a quoted string.
    EXPECT_EQ(reread.GetType("big"), JsonTypeInt64);
    EXPECT_TRUE(reread.GetUInt64("huge", huge));
    EXPECT_EQ(huge, UINT64_MAX);
}

TEST(JsonSetters, CStringLengths)
{
    JsonObject object;
    object.SetCString("whole", "abcdef");
    // The length limits how much is copied: 3 of "abcdef" gives "abc".
    object.SetCString("cut", "abcdef", 3);
    // A null pointer is stored as an empty string, not as null, so GetString succeeds below.
    object.SetCString("none", nullptr);
    // The "x" shows that GetString really writes the empty string.
    std::string whole, cut, none = "x";
    EXPECT_TRUE(object.GetString("whole", whole));
    EXPECT_TRUE(object.GetString("cut", cut));
    EXPECT_TRUE(object.GetString("none", none));
    EXPECT_EQ(whole, "abcdef");
    EXPECT_EQ(cut, "abc");
    EXPECT_EQ(none, "");
}

// Comparing with bool converts: 1 and the text "true" equal true, 0 and the text "yes" equal
// false. Comparing with numbers or text does not: 1.0 is not equal to the int 1, nor to true, and
// the boolean true is not equal to the text "true". Null and arrays equal none of the operands, so
// a value can differ from both true and false.
TEST(JsonValueCompare, OperatorsByType)
{
    struct Case {
        const char* json;
        bool eqTrue, eqFalse, eqOne, eqOneDouble, eqText;
    };
    // eqText compares with the string "true".
    const Case cases[] = {
        {"true", true, false, false, false, false},
        {"false", false, true, false, false, false},
        {"1", true, false, true, false, false},
        {"0", false, true, false, false, false},
        {"1.0", false, false, false, true, false},
        {"\"true\"", true, false, false, false, true},
        {"\"yes\"", false, true, false, false, false},
        {"null", false, false, false, false, false},
        {"[]", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const JsonValue v = JsonValue::Parse(c.json);
        EXPECT_EQ(v == true, c.eqTrue) << c.json;
        EXPECT_EQ(v == false, c.eqFalse) << c.json;
        EXPECT_EQ(v == 1, c.eqOne) << c.json;
        EXPECT_EQ(v == 1.0, c.eqOneDouble) << c.json;
        EXPECT_EQ(v == 1.0f, c.eqOneDouble) << c.json;
        EXPECT_EQ(v == std::string("true"), c.eqText) << c.json;
        EXPECT_EQ(v == "true", c.eqText) << c.json;
    }
    JsonValue nan;
    nan = std::nan("");
    // NaN is unequal even to itself, and the operator keeps that rule.
    EXPECT_FALSE(nan == std::nan(""));
}

// ---- Printing --------------------------------------------------------------------

TEST(JsonPrint, StyledLayout)
{
    // Members print in the order they were added and not sorted, as the names "o", "a", "n" in the
    // table below show.
    JsonObject object;
    object.SetInt("a", 1);
    JsonArray b;
    b.AppendInt(1);
    b.AppendInt(2);
    object.SetArray("b", b);
    EXPECT_EQ(object.ToStyledString(),
              "{\n"
              "  \"a\": 1,\n"
              "  \"b\": [\n"
              "    1,\n"
              "    2\n"
              "  ]\n"
              "}\n");

    struct Case {
        const char* json;
        const char* styled;
    };
    // Empty objects and arrays stay on one line. The double 3.0 keeps its ".0"; printed as 3 it
    // would be read back as an int.
    const Case cases[] = {
        {"{}", "{}\n"},
        {"[]", "[]\n"},
        {"{\"o\": {}, \"a\": [], \"n\": null}", "{\n  \"o\": {},\n  \"a\": [],\n  \"n\": null\n}\n"},
        {"[[1], {\"k\": true}]", "[\n  [\n    1\n  ],\n  {\n    \"k\": true\n  }\n]\n"},
        {"\"text\"", "\"text\"\n"},
        {"-9223372036854775808", "-9223372036854775808\n"},
        {"18446744073709551615", "18446744073709551615\n"},
        {"2.50", "2.5\n"},
        {"3.0", "3.0\n"},
        {"1e300", "1e+300\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsonValue::Parse(c.json).ToStyledString(), c.styled) << c.json;
    EXPECT_EQ(JsonValue().ToStyledString(), "null\n");

    // Depth and step as given.
    std::ostringstream out;
    // Depth 1 and step 4 put the members at (1 + 1) * 4 = 8 spaces, the array's element at 12 and
    // the closing brace at 4. The opening brace is not indented, since it follows whatever the
    // caller has written, and Print adds no newline at the end, unlike ToStyledString.
    JsonValue::Parse("{\"x\": [0]}").Print(out, 1, 4);
    EXPECT_EQ(out.str(), "{\n        \"x\": [\n            0\n        ]\n    }");
}

TEST(JsonPrint, NamesAndStringsAreEscaped)
{
    // The NUL is added as a single char, because a string built from a literal would end at it.
    // The blank after \x1f ends the hex escape.
    const std::string value = std::string("tab\t/ctl\x01\x1f nul") + '\0';
    JsonObject object;
    object.SetString("quote\"back\\slash\nline", value);
    const std::string expected =
        "{\n  \"quote\\\"back\\\\slash\\nline\": \"tab\\t\\/ctl\\u0001\\u001f nul\\u0000\"\n}\n";
    EXPECT_EQ(object.ToStyledString(), expected);
    // Whatever the names hold, the text reads back to the same object.
    const JsonObject reread = ParseObject(object.ToStyledString());
    std::string back;
    ASSERT_TRUE(reread.GetString("quote\"back\\slash\nline", back));
    EXPECT_EQ(back, value);
    // The compact form uses the same escapes.
    EXPECT_EQ(object.AsString(), "{ \"quote\\\"back\\\\slash\\nline\": \"tab\\t\\/ctl\\u0001\\u001f nul\\u0000\" }");
}

// A double must come back bit for bit from its text. The values include some that need 17 digits
// (0.30000000000000004), the smallest and the largest positive double, and 1.0, which has to be
// printed as a double because GetDouble refuses an int.
TEST(JsonPrint, DoublesRoundTripAndNeverBreakJson)
{
    const double values[] = {0.1, 1.0 / 3, -2.5, 1e300, 5e-324, 123456789.125, 1.0, -0.0,
                             std::numeric_limits<double>::max(), 0.30000000000000004};
    for (double value : values) {
        JsonObject object;
        object.SetDouble("d", value);
        const JsonObject reread = ParseObject(object.ToStyledString());
        double back = 0;
        ASSERT_TRUE(reread.GetDouble("d", back)) << object.ToStyledString();
        // Compares bytes because -0.0 == 0.0 holds; a lost sign would go unseen with ==.
        EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0) << object.ToStyledString();
    }
    JsonObject shortest;
    shortest.SetDouble("d", 0.1);
    // Enough digits to read back exactly, but no more: 0.1 and not 0.10000000000000001.
    EXPECT_EQ(shortest.ToStyledString(), "{\n  \"d\": 0.1\n}\n");

    JsonObject bad;
    // JSON has no notation for NaN or infinity, so they print as null. The member or array element
    // keeps its place and the text stays valid.
    bad.SetDouble("nan", std::nan(""));
    bad.SetDouble("inf", std::numeric_limits<double>::infinity());
    JsonArray list;
    list.AppendDouble(-std::numeric_limits<double>::infinity());
    bad.SetArray("list", list);
    EXPECT_EQ(bad.ToStyledString(), "{\n  \"nan\": null,\n  \"inf\": null,\n  \"list\": [\n    null\n  ]\n}\n");
    EXPECT_EQ(bad.AsString(), "{ \"nan\": null, \"inf\": null, \"list\": [ null ] }");
    EXPECT_TRUE(JsonValue::Parse(bad.AsString()).IsObject());
}

TEST(JsonPrint, AsStringGivesTextOrCompactJson)
{
    // For a string AsString gives the bare text without quotes or escapes; the other types give
    // compact JSON. A caller that needs valid JSON for a string has to use ToStyledString.
    JsonValue text;
    text = std::string("plain \"text\"");
    EXPECT_EQ(text.AsString(), "plain \"text\"");
    EXPECT_EQ(JsonValue().AsString(), "null");
    EXPECT_EQ(JsonValue::Parse("{\"a\": 1, \"b\": [1, 2], \"c\": {}, \"d\": []}").AsString(),
              "{ \"a\": 1, \"b\": [ 1, 2 ], \"c\": { }, \"d\": [ ] }");
    JsonObject object;
    object.SetString("s", "v");
    object.SetInt("i", 3);
    // The null member is left out of the map, while the empty array stays as "[ ]".
    object.SetValue("n", JsonValue());
    object.SetArray("a", JsonArray());
    const std::map<std::string, std::string> expected = {{"s", "v"}, {"i", "3"}, {"a", "[ ]"}};
    EXPECT_EQ(object.ToStringMap(), expected);
}

// ---- Parsing, files ----------------------------------------------------------------

TEST(JsonParse, ErrorsGiveNullAndLogOnlyRealFailures)
{
    LogCapture log;
    // No text, the word null and a null pointer are ordinary ways to say "nothing" and leave the
    // log empty. The result alone does not tell them from the broken texts further down; only the
    // log does.
    EXPECT_TRUE(JsonValue::Parse("").IsNull());
    EXPECT_TRUE(JsonValue::Parse("null").IsNull());
    EXPECT_TRUE(JsonValue::ParseCString(nullptr).IsNull());
    EXPECT_TRUE(log.Lines().empty());

    EXPECT_TRUE(JsonValue::Parse("{").IsNull());
    EXPECT_TRUE(JsonValue::ParseCString("[1,").IsNull());
    const std::vector<std::string> lines = log.Lines();
    // An ASSERT, because the lines are indexed next.
    ASSERT_EQ(lines.size(), 2u);
    // By length and beginning: a reply may hold a token.
    EXPECT_NE(lines[0].find("Error parse json from string: 1 bytes: \"{\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Error parse json from string: 3 bytes: \"[1,\""), std::string::npos) << lines[1];
    EXPECT_EQ(JsonValue::ParseCString("[1]").GetType(), JsonTypeArray);
}

TEST(JsonFile, SaveAndLoad)
{
    TempDir dir;
    LogCapture log;
    JsonObject object;
    object.SetString("name", "x");
    // 0.25 has an exact binary form.
    object.SetDouble("ratio", 0.25);
    const std::string path = dir.Join("v.json");
    ASSERT_TRUE(object.SaveToFile(path));
    EXPECT_EQ(ReadFile(path), object.ToStyledString());

    JsonValue loaded;
    // Loading replaces what the handle held; equal styled text stands for equal content.
    ASSERT_TRUE(loaded.LoadFromFile(path));
    EXPECT_EQ(loaded.ToStyledString(), object.ToStyledString());

    // Missing files fail silently; broken ones are logged and change nothing.
    EXPECT_FALSE(loaded.LoadFromFile(""));
    EXPECT_FALSE(loaded.LoadFromFile(dir.Join("missing.json")));
    EXPECT_TRUE(log.Lines().empty());
    // From a file, null and empty content count as broken too, although Parse accepts both in
    // silence.
    for (const char* content : {"{\"a\": ", "null", ""}) {
        ASSERT_TRUE(WriteFile(dir.Join("bad.json"), content));
        EXPECT_FALSE(loaded.LoadFromFile(dir.Join("bad.json"))) << content;
        // The value loaded earlier must survive each failed load.
        EXPECT_EQ(loaded.ToStyledString(), object.ToStyledString());
    }
    // One line for each of the three bad files.
    EXPECT_EQ(log.Lines().size(), 3u);

    EXPECT_FALSE(object.SaveToFile(""));
    // Saving does not create missing folders.
    EXPECT_FALSE(object.SaveToFile(dir.Join("no/such/folder/v.json")));
}

// ---- Sharing -----------------------------------------------------------------------

TEST(JsonShare, HandlesShareOneValue)
{
    JsonObject parent = ParseObject("{\"child\": {\"x\": 1}, \"list\": [1]}");
    JsonObject child;
    // GetObject hands out a second handle onto the member's value, not a copy, so the SetInt on
    // child shows up in parent.
    ASSERT_TRUE(parent.GetObject("child", child));
    child.SetInt("y", 2);
    JsonArray list;
    ASSERT_TRUE(parent.GetArray("list", list));
    // Arrays behave alike: the appended 2 lands in the parent's list.
    list.AppendInt(2);
    EXPECT_EQ(parent.AsString(), "{ \"child\": { \"x\": 1, \"y\": 2 }, \"list\": [ 1, 2 ] }");

    // A deep copy shares nothing.
    JsonObject copy = JsonObject::FromValue(parent.DeepCopy());
    // One change at the top and one inside a nested object, as a shallow copy would pass the first
    // check and fail the second.
    copy.SetInt("z", 3);
    JsonObject copyChild;
    ASSERT_TRUE(copy.GetObject("child", copyChild));
    copyChild.RemoveKey("x");
    EXPECT_FALSE(parent.HasKey("z"));
    EXPECT_TRUE(child.HasKey("x"));

    // Null assignment releases only this handle's reference.
    JsonValue other = child;
    other = JsonValue();
    EXPECT_TRUE(other.IsNull());
    EXPECT_EQ(child.AsString(), "{ \"x\": 1, \"y\": 2 }");
    // The parent holds its own reference, so the member lives on when this handle lets go.
    child = JsonValue();
    EXPECT_TRUE(child.IsNull());
    EXPECT_TRUE(parent.HasKey("child"));

    // Self-assignment keeps the value.
    JsonValue& alias = parent;
    parent = alias;
    EXPECT_TRUE(parent.HasKey("list"));
}

TEST(JsonObjectOps, IndexAtMergeCopyMember)
{
    JsonObject object;
    EXPECT_EQ(object.GetType("k"), JsonTypeNull);
    // Indexing an absent name adds it with an empty string, as the printed object shows, so it is
    // no harmless way to look something up; At and HasKey change nothing.
    const JsonValue added = object["k"];
    EXPECT_TRUE(added == std::string(""));
    EXPECT_EQ(object.AsString(), "{ \"k\": \"\" }");

    try {
        (void)object.At("absent");
        // FAIL returns from the test when nothing was thrown. The try block, unlike EXPECT_THROW,
        // gives access to the message and the key.
        FAIL() << "no exception";
    } catch (const KeyNotFound& e) {
        EXPECT_STREQ(e.what(), "Key not found! key: absent");
        EXPECT_EQ(e.Key(), "absent");
    }
    JsonArray array;
    EXPECT_THROW((void)array.At(0), std::out_of_range);
    try {
        (void)array.At(0);
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "JsonArray out of range!");
    }

    JsonObject target = ParseObject("{\"a\": 1}");
    // A null member in the source does not overwrite: "a" stays 1, and "b" is added.
    target.Merge(ParseObject("{\"a\": null, \"b\": 2}"));
    EXPECT_EQ(target.AsString(), "{ \"a\": 1, \"b\": 2 }");
    // Merging an object into itself reads and writes the same members, and must end without
    // changing or doubling them.
    target.Merge(target);
    EXPECT_EQ(target.GetKeys(), (std::vector<std::string>{"a", "b"}));

    // Source and target may be the same object. A missing source member returns false and creates
    // no "d".
    EXPECT_TRUE(target.CopyMember("c", target, "b"));
    EXPECT_FALSE(target.CopyMember("d", target, "missing"));
    EXPECT_EQ(target.AsString(), "{ \"a\": 1, \"b\": 2, \"c\": 2 }");

    // FromValue never yields a non-object view; appending null fails.
    EXPECT_TRUE(JsonObject::FromValue(JsonValue::Parse("[1, 2]")).IsObject());
    EXPECT_TRUE(JsonArray::FromValue(JsonValue()).IsArray());
    EXPECT_FALSE(array.Append(JsonValue()));
    // The list constructor skips nulls in the same way, so three inputs give two elements.
    EXPECT_EQ(JsonArray({JsonValue::Parse("1"), JsonValue(), JsonValue::Parse("\"s\"")}).AsString(), "[ 1, \"s\" ]");
}

TEST(JsonObjectOps, ObjectViewHoldingOtherValuesIsHarmless)
{
    JsonObject object;
    // Assignment can put a value of another type behind an object handle; the handle then reports
    // that type, JsonTypeInt.
    object = 5;
    EXPECT_EQ(object.GetType(), JsonTypeInt);
    // Setting a member on an int has no effect, as HasKey shows next.
    object.SetInt("a", 1);
    EXPECT_FALSE(object.HasKey("a"));
    // Here indexing yields null and not the empty string it adds to a real object.
    EXPECT_TRUE(object["a"].IsNull());
    EXPECT_THROW((void)object.At("a"), KeyNotFound);
    // With null behind the handle, listing calls give empty results and do not throw.
    object = JsonValue();
    EXPECT_TRUE(object.ToStringMap().empty());
    EXPECT_TRUE(object.GetKeys().empty());
}

}  // namespace
