// Readers of the movie's values and the number helper every truncation of
// a number from the movie goes through.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "frontend/bridge/ScaleformUtils.h"
#include "frontend/bridge/UiNumbers.h"
#include "frontend/kit/DrawText.h"
#include "frontend/kit/Movie.h"
#include "support/LogCapture.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// Converting NaN or an out-of-range double to int is undefined behaviour in C++, which is why
// these values get cases of their own.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(UiNumbers, TruncationIsDefinedForEveryDouble) {
    // Fractions are cut toward zero, so -12.7 gives -12 and not -13. Values beyond the int range
    // stop at its ends, and NaN becomes 0. The pairs just outside the range, such as 2147483647.9,
    // check the border itself.
    const std::pair<double, int> cases[] = {{12.7, 12},     {-12.7, -12},        {0.0, 0},         {-0.5, 0},
                                            {kNaN, 0},      {kInf, INT_MAX},     {-kInf, INT_MIN}, {1e300, INT_MAX},
                                            {-1e300, INT_MIN}, {2147483647.9, INT_MAX}, {-2147483648.9, INT_MIN}};
    for (const auto& c : cases) EXPECT_EQ(TruncateToInt(c.first), c.second) << c.first;
    // The text form follows the same rule as the number form, NaN included.
    EXPECT_EQ(IntegerPartText(12.7), "12");
    EXPECT_EQ(IntegerPartText(kNaN), "0");
    // Leading spaces and a sign are accepted and reading stops at the first character that is no
    // digit: "  -7x" gives -7 and "12.9" gives 12. Text without a leading number gives 0, and
    // numbers that are too long stop at the int limits.
    const std::pair<const char*, int> texts[] = {{"42", 42},  {"  -7x", -7}, {"abc", 0},        {"", 0},
                                                 {"12.9", 12}, {"+5", 5},    {"99999999999999", INT_MAX},
                                                 {"-99999999999999", INT_MIN}};
    for (const auto& c : texts) EXPECT_EQ(DecimalToInt(c.first), c.second) << c.first;
}

// Builds an object without a movie, so the readers can be tested on their own.
UiValue Object(std::initializer_list<std::pair<const char*, UiValue>> members) {
    UiValue object = UiValue::NewNode(UiObject);
    for (const auto& member : members) object.SetMember(member.first, member.second);
    return object;
}

// The fields from parentId to genre count only when ok is true, and error only when it is false.
struct FetchCase {
    const char* label;
    UiValue value;
    bool ok;
    std::string parentId;
    bool hasFilter;
    std::string genre;
    std::string error;
};

class FetchReader : public ::testing::TestWithParam<FetchCase> {};

TEST_P(FetchReader, ReadsTheRequest) {
    // The capture has to exist before the reader runs, or its messages would be missed.
    LogCapture log;
    FetchMediaEvent event;
    EXPECT_EQ(ScaleformUtils::GetFetchMediaEventFromGFxValue(GetParam().value, event), GetParam().ok);
    if (GetParam().ok) {
        EXPECT_EQ(event.parentId, GetParam().parentId);
        EXPECT_EQ(event.hasFilter, GetParam().hasFilter);
        EXPECT_EQ(event.genre, GetParam().genre);
        // A request that can be read must not log anything, even when its number had to be cut or
        // limited.
        EXPECT_TRUE(log.Lines().empty());
    } else {
        // Comparing all lines shows that the reader reports one problem and stops there.
        EXPECT_EQ(log.Lines(), std::vector<std::string>{GetParam().error});
    }
}

// The online flag is the same in each case, so the genre is the only part of the filter that
// varies.
UiValue Filter(UiValue genre) {
    return Object({{"genre", genre}, {"doOnlineSearch", UiValue::Bool(true)}});
}

// A numeric parent becomes the text of its integer part, so 12.7 gives "12" and 1e300 gives
// "2147483647", while null stands for "-1" and text is kept as it is. A null genre leaves the
// filter present with no genre, but an undefined filter counts as no filter. A boolean parent or a
// numeric media type is refused, not converted.
INSTANTIATE_TEST_SUITE_P(
    Table, FetchReader,
    ::testing::Values(
        FetchCase{"Fraction", Object({{"parentId", UiValue::Number(12.7)}, {"mediaType", UiValue::String("music")}}), true, "12", false, "", ""},
        FetchCase{"NullParent", Object({{"parentId", UiValue::Null()}, {"mediaType", UiValue::String("music")}}), true, "-1", false, "", ""},
        FetchCase{"NaNParent", Object({{"parentId", UiValue::Number(kNaN)}, {"mediaType", UiValue::String("m")}}), true, "0", false, "", ""},
        FetchCase{"HugeParent", Object({{"parentId", UiValue::Number(1e300)}, {"mediaType", UiValue::String("m")}}), true, "2147483647", false, "", ""},
        FetchCase{"TextParent", Object({{"parentId", UiValue::String("x17")}, {"mediaType", UiValue::String("m")}}), true, "x17", false, "", ""},
        FetchCase{"FilterGenreNull", Object({{"parentId", UiValue::String("1")}, {"mediaType", UiValue::String("m")}, {"filter", Filter(UiValue::Null())}}), true, "1", true, "", ""},
        FetchCase{"FilterGenre", Object({{"parentId", UiValue::String("1")}, {"mediaType", UiValue::String("m")}, {"filter", Filter(UiValue::String("Jazz"))}}), true, "1", true, "Jazz", ""},
        FetchCase{"UndefinedFilter", Object({{"parentId", UiValue::String("1")}, {"mediaType", UiValue::String("m")}, {"filter", UiValue()}}), true, "1", false, "", ""},
        FetchCase{"NotAnObject", UiValue::String("x"), false, "", false, "", "Received invalid FetchMediaEvent from UI"},
        FetchCase{"NoParent", Object({{"mediaType", UiValue::String("m")}}), false, "", false, "", "Cannot get 'parentId' value from FetchMediaEvent"},
        FetchCase{"BoolParent", Object({{"parentId", UiValue::Bool(true)}, {"mediaType", UiValue::String("m")}}), false, "", false, "", "Invalid type of 'parentId'"},
        FetchCase{"NumberType", Object({{"parentId", UiValue::String("1")}, {"mediaType", UiValue::Number(1)}}), false, "", false, "", "Cannot get 'mediaType' value from FetchMediaEvent"}),
    [](const ::testing::TestParamInfo<FetchCase>& info) { return std::string(info.param.label); });

TEST(SettingsReader, StopsAtTheFirstMissingFlagKeepingEarlierOnes) {
    LogCapture log;
    SystemSettings settings;
    // Only three flags are given here, and that is enough for the reader to succeed.
    EXPECT_TRUE(ScaleformUtils::GetSystemSettingsFromGFxValue(
        Object({{"startOnLogin", UiValue::Bool(true)}, {"startFullScreen", UiValue::Bool(false)},
                {"showBackgroundVideo", UiValue::Bool(true)}}),
        settings));
    EXPECT_TRUE(settings.startOnLogin);
    EXPECT_TRUE(settings.showBackgroundVideo);
    SystemSettings partial;
    // The text "yes" is not converted to a boolean, so the second flag counts as missing.
    EXPECT_FALSE(ScaleformUtils::GetSystemSettingsFromGFxValue(
        Object({{"startOnLogin", UiValue::Bool(true)}, {"startFullScreen", UiValue::String("yes")}}), partial));
    // The flag read before the failure stays set. A caller that gets false may therefore hold
    // partly changed settings.
    EXPECT_TRUE(partial.startOnLogin);
    EXPECT_TRUE(log.Contains("Cannot get 'startFullScreen' value from SystemSettings"));
    // A value that is no object is refused with its own message, before any flag is looked up.
    EXPECT_FALSE(ScaleformUtils::GetSystemSettingsFromGFxValue(UiValue::Number(1), partial));
    EXPECT_TRUE(log.Contains("Received invalid system settings from UI"));
}

UiValue Array(std::initializer_list<UiValue> elements) {
    UiValue array = UiValue::NewNode(UiArray);
    for (const UiValue& element : elements) array.PushBack(element);
    return array;
}

TEST(IntArrayReader, NumbersAndDecimalTextsBecomeInts) {
    LogCapture log;
    struct Case {
        UiValue array;
        bool ok;
        std::vector<int> values;
        const char* error;
    };
    // A boolean ends the reading but keeps what came before it, so {3, true} fails with {3} in the
    // output. An empty array is a failure as well. Numbers and texts share the same limits: 1e300
    // and "99999999999999" both give INT_MAX, and -2.9 gives -2.
    const Case cases[] = {
        {Array({UiValue::Number(3), UiValue::String("7")}), true, {3, 7}, ""},
        {Array({UiValue::Number(3), UiValue::Bool(true)}), false, {3}, "GetIntArrayFromGFxValue unable to determine variable type"},
        {Array({}), false, {}, "GetIntArrayFromGFxValue received empty array"},
        {Array({UiValue::Number(kNaN), UiValue::Number(-kInf), UiValue::Number(1e300), UiValue::String("99999999999999"), UiValue::Number(-2.9)}),
         true, {0, INT_MIN, INT_MAX, INT_MAX, -2}, ""},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a message from an earlier case cannot satisfy the check of a
        // later one.
        log.Clear();
        std::vector<int> out;
        EXPECT_EQ(ScaleformUtils::GetIntArrayFromGFxValue(c.array, out), c.ok);
        // Checked after failures too, because the elements read before the bad one remain in the
        // output.
        EXPECT_EQ(out, c.values);
        if (!c.ok) {
            EXPECT_TRUE(log.Contains(c.error)) << c.error;
        }
    }
}

TEST(VisitMembers, LogsEachMemberWithItsTypeCode) {
    LogCapture log;
    // The number in brackets is the type code of the value: 3 for a number and 4 for a string.
    // Changing the order of the value types would change these lines.
    ScaleformUtils::DebugVisitMembers(Object({{"a", UiValue::Number(1)}, {"b", UiValue::String("x")}}));
    EXPECT_TRUE(log.Contains("Visited member: a (3)"));
    EXPECT_TRUE(log.Contains("Visited member: b (4)"));
}

TEST(FontProvider, SetWin32FontProviderInstallsTheSystemFonts) {
    MovieLoader loader;
    EXPECT_TRUE(ScaleformUtils::SetWin32FontProvider(loader));
    // Fatal, because the next line uses the provider.
    ASSERT_NE(loader.GetFontProvider(), nullptr);
    // Only a non-empty result is required, as the font folder differs between systems. Arial must
    // be installed where this runs.
    EXPECT_FALSE(loader.GetFontProvider()->FindFontFile("Arial", false, false).empty());
}

}  // namespace
