// SubRip files into timed lines: the parser's rules, the file's encodings and
// the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/bridge/Subtitles.h"
#include "support/LogCapture.h"
#include "support/SpecialFiles.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

struct SrtCase {
    const char* name;
    // A std::string rather than a C string, since the UTF-16 case contains zero bytes.
    std::string bytes;
    bool ok;
    // "start-end:text" of each entry.
    std::vector<std::string> entries;
};

class SubtitleParseTest : public ::testing::TestWithParam<SrtCase> {
protected:
    test::TempDir dir;
};

// Writes the byte order mark FF FE and then each character as its low byte followed by a zero, so
// "H" becomes 48 00. This holds for ASCII input only.
std::string Utf16LittleEndian(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

TEST_P(SubtitleParseTest, ReadsEntries) {
    const SrtCase& c = GetParam();
    const std::string path = dir.Join("movie.srt");
    ASSERT_TRUE(test::WriteFile(path, c.bytes));
    Subtitles subtitles;
    test::LogCapture log;
    EXPECT_EQ(subtitles.Load(path), c.ok);
    if (!c.ok) {
        EXPECT_TRUE(log.Contains("Error on reading subtitle file"));
    }
    std::vector<std::string> got;
    // Compared after a refusal too: entries read before the fault stay in the object, as in
    // TwoEmptyLines, which fails but keeps "1000-2000:Hi".
    for (const SubtitleEntry& entry : subtitles.Entries()) {
        got.push_back(std::to_string(entry.startMs) + "-" + std::to_string(entry.endMs) + ":" + entry.text);
    }
    EXPECT_EQ(got, c.entries);
}

// The first entry starts at 1 * 60000 + 2 * 1000 + 500 = 62500 ms. It has two text lines, which
// are joined with <br>.
const std::string kTwoEntries =
    "1\n00:01:02,500 --> 00:01:04,000\nHello\nWorld\n\n2\n01:00:00,001 --> 01:00:00,002\nBye\n\n";

// Numbering has to start at 1, and a second empty line between entries is an error. A line keeps
// at most 1022 bytes: after 1021 letters the two-byte character would end at 1023, so it is
// dropped whole along with the rest of its line. Bytes that are not valid UTF-8 are read as
// Windows-1252, so E9 becomes C3 A9. Parts of a time that are no number count as 0, and an end
// before the start is accepted. Some literals are split because a hex escape would swallow the
// digit after it.
INSTANTIATE_TEST_SUITE_P(
    Table, SubtitleParseTest,
    ::testing::Values(
        SrtCase{"TwoEntries", kTwoEntries, true, {"62500-64000:Hello<br>World", "3600001-3600002:Bye"}},
        SrtCase{"Crlf", "1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n\r\n", true, {"1000-2000:Hi"}},
        SrtCase{"ByteOrderMark", "\xEF\xBB\xBF" "1\n00:00:01,000 --> 00:00:02,000\nHi\n", true, {"1000-2000:Hi"}},
        SrtCase{"Utf16", Utf16LittleEndian("1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n"), true,
                {"1000-2000:Hi"}},
        SrtCase{"Windows1252", "1\n00:00:01,000 --> 00:00:02,000\nCaf\xE9 \x80" "5\n", true,
                {"1000-2000:Caf\xC3\xA9 \xE2\x82\xAC" "5"}},
        SrtCase{"Utf8Kept", "1\n00:00:01,000 --> 00:00:02,000\nCaf\xC3\xA9\n", true, {"1000-2000:Caf\xC3\xA9"}},
        SrtCase{"LongLine", "1\n00:00:01,000 --> 00:00:02,000\n" + std::string(2000, 'a') + "\n", true,
                {"1000-2000:" + std::string(1022, 'a')}},
        SrtCase{"LongLineCutAtACharacter",
                "1\n00:00:01,000 --> 00:00:02,000\n" + std::string(1021, 'a') + "\xC3\xA9tail\nNext\n", true,
                {"1000-2000:" + std::string(1021, 'a') + "<br>Next"}},
        SrtCase{"NumberedFromZero", "0\n00:00:01,000 --> 00:00:02,000\nHi\n", false, {}},
        SrtCase{"NumberedFromTwo", "2\n00:00:01,000 --> 00:00:02,000\nHi\n", false, {}},
        SrtCase{"TwoEmptyLines", "1\n00:00:01,000 --> 00:00:02,000\nHi\n\n\n2\n00:00:03,000 --> 00:00:04,000\nX\n",
                false, {"1000-2000:Hi"}},
        SrtCase{"EndsAfterTheTimeLine", "1\n00:00:01,000 --> 00:00:02,000\n", true, {"1000-2000:"}},
        SrtCase{"TimeLineCutAfterTheArrow", "1\n00:00:01,000 -->\nHi\n", false, {"0-0:"}},
        SrtCase{"TimeLineWithoutSeparator", "1\n00:00:01,000\nHi\n", false, {"0-0:"}},
        SrtCase{"NotNumbersCountAsZero", "1\nxx:01:02,abc --> 00:aa:03,004\nHi\n", true, {"62000-3004:Hi"}},
        SrtCase{"Empty", "", true, {}}),
    [](const ::testing::TestParamInfo<SrtCase>& info) { return std::string(info.param.name); });

// The extension is compared without case, and it alone decides the format: the same text is
// refused as .sub, and so is a name with no extension.
TEST(SubtitleFileTest, ExtensionsAndMissingFiles) {
    test::TempDir dir;
    const std::string upper = dir.Join("movie.SRT");
    ASSERT_TRUE(test::WriteFile(upper, kTwoEntries));
    Subtitles subtitles;
    EXPECT_TRUE(subtitles.Load(upper));
    EXPECT_EQ(subtitles.Entries().size(), 2u);

    test::LogCapture log;
    const std::string sub = dir.Join("movie.sub");
    ASSERT_TRUE(test::WriteFile(sub, kTwoEntries));
    EXPECT_FALSE(subtitles.Load(sub));
    // The object still held two entries from the load before, so a refused load must clear them.
    EXPECT_TRUE(subtitles.Entries().empty());
    EXPECT_TRUE(log.Contains("Unsupported subtitle format in"));
    EXPECT_FALSE(subtitles.Load(dir.Join("movie")));
    EXPECT_FALSE(subtitles.Load(""));
    EXPECT_FALSE(subtitles.Load(dir.Join("missing.srt")));
    EXPECT_TRUE(log.Contains("Unable to open file"));
}

// A subtitle file beside a video is outside input: a FIFO, a link to a device
// or a file far too large is refused at once with its reason.
TEST(SubtitleFileTest, SpecialFilesAreRefusedAtOnce) {
    test::TempDir dir;
    test::MakeFifo(dir.Join("fifo.srt"));
    test::MakeLinkToDevZero(dir.Join("zero.srt"));
    // 100 << 20 is 104857600 bytes, or 100 MiB.
    test::MakeLargeFile(dir.Join("large.srt"), 100 << 20);
    for (const char* name : {"fifo.srt", "zero.srt", "large.srt"}) {
        SCOPED_TRACE(name);
        test::LogCapture log;
        const std::string path = dir.Join(name);
        EXPECT_FALSE(test::WithinDeadline<bool>(path, [&] {
            Subtitles subtitles;
            return subtitles.Load(path);
        }));
        // The link is judged by its target, so zero.srt is reported like the FIFO as not a regular
        // file. Only large.srt gets as far as the size check.
        EXPECT_TRUE(log.Contains("Error on reading subtitle file '" + path + "' (" +
                                 (std::string(name) == "large.srt" ? "too large" : "not a regular file") + ")"));
    }
}

}  // namespace
}  // namespace ZORVA
