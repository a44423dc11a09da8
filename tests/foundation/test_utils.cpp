/*
 * Pins down the general helpers: MD5, scrambling of stored text, URL parsing and cache names, log
 * masking, text shortening and UTF-8 conversion, time formatting, system names and opening a URL
 * or path in an external program. Many cases are tables of input and expected result. A few change
 * process-wide state, namely the TZ variable, the scramble key and the open command, and put it
 * back at the end, because other cases rely on the defaults. The opener tests swap in a small
 * shell script that records its arguments for the test to read.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <ctime>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "LogTexts.h"
#include "Utils.h"
#include "platform/SystemInfo.h"

namespace ZORVA {
namespace {

using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

// Sets TZ for the test and makes the C library read it again on both ends.
class ScopedTimeZone {
public:
    // env_ is set in the initializer list, so tzset already sees the new zone.
    explicit ScopedTimeZone(const char* zone) : env_(std::make_unique<ScopedEnv>("TZ", zone)) { tzset(); }
    ~ScopedTimeZone() {
        // Must go before tzset: members are destroyed after this body, and tzset would otherwise
        // read the test's zone once more.
        env_.reset();
        tzset();
    }

private:
    std::unique_ptr<ScopedEnv> env_;
};

bool IsLowerHex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// ---------------------------------------------------------------------------
// MD5

TEST(Md5Hex, MatchesTheReferenceVectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, digest] : vectors) EXPECT_EQ(Md5Hex(input), digest) << '"' << input << '"';
    // Bytes, not C text: an embedded NUL is hashed too.
    EXPECT_NE(Md5Hex(std::string("a\0b", 3)), Md5Hex("a"));
}

// ---------------------------------------------------------------------------
// Scrambling

TEST(Scramble, RoundTripsAndKeepsTheStoredForm) {
    // The fixed texts below hold under the default key only, so stop here if another key is in
    // force.
    ASSERT_EQ(GetScrambleKey(), kDefaultScrambleKey);
    // Stored passwords depend on this exact form: 8 lower-case hex digits per
    // started group of four bytes, first byte most significant, a short last
    // group packed into the low end.
    EXPECT_EQ(ScrambleString("a"), "f7c1a5ff");
    // abcde makes the groups abcd and e. The second comes out like a lone a except for its last
    // byte, fb against ff: 0x65 and 0x61 differ by the same bit, and the group's position does not
    // matter.
    EXPECT_EQ(ScrambleString("abcde"), "96a3c6faf7c1a5fb");
    EXPECT_EQ(ScrambleString(""), "");

    for (const std::string& text : std::vector<std::string>{"a", "abcd", "abcde", "pass word!", "Pässwörd-東京-🎵", std::string(33, 'x')}) {
        std::string scrambled = ScrambleString(text);
        // Rounds up to whole groups: 5 bytes give (5 + 3) / 4 = 2 groups and 16 digits.
        EXPECT_EQ(scrambled.size(), (text.size() + 3) / 4 * 8) << text;
        EXPECT_TRUE(IsLowerHex(scrambled)) << scrambled;
        EXPECT_EQ(UnscrambleString(scrambled), text);
    }
    EXPECT_EQ(ScrambleString("hello").size(), 16u);
    EXPECT_EQ(UnscrambleString("F7C1A5FF"), "a");  // hex digits of either case

    // Apart from the empty text, these fail for a length that is no multiple of 8 or for a
    // character that is no hex digit. The last one has 16 characters, so only its blank gives it
    // away.
    for (const char* bad : {"", "0123456789ab", "f7c1a5f", "f7c1a5fg", "f7c1a5ff f7c1a5f"}) {
        EXPECT_EQ(UnscrambleString(bad), "") << '"' << bad << '"';
    }
}

TEST(Scramble, KeyIsASettingAndATextGroupEqualToTheKeySurvives) {
    const std::string stored = ScrambleString("secret");
    SetScrambleKey(0x61626364);  // the bytes "abcd"
    EXPECT_NE(ScrambleString("secret"), stored);
    EXPECT_EQ(ScrambleString("abcd"), "00000000");
    // The first group scrambles to zero and must not be taken for an empty one: abcd has to come
    // back in front of xyz.
    EXPECT_EQ(UnscrambleString(ScrambleString("abcdxyz")), "abcdxyz");
    EXPECT_EQ(UnscrambleString(ScrambleString("xyzabcd" "abcd")), "xyzabcdabcd");
    // The key is shared by the whole process, so it is put back for other tests.
    SetScrambleKey(kDefaultScrambleKey);
    EXPECT_EQ(UnscrambleString(stored), "secret");
}

// ---------------------------------------------------------------------------
// URLs

struct UrlCase {
    const char* url;
    const char* fileName;
    const char* host;
};

TEST(UrlHelpers, FileNameAndHost) {
    // Text without a scheme gives neither name nor host, while a URL in the middle of a sentence
    // is found and ends at the blank. Port, query and fragment are cut off, and a host with no
    // path is not mistaken for a file name.
    const UrlCase cases[] = {
        {"http://images.example.com/images/poster.jpg", "poster.jpg", "images.example.com"},
        {"https://cdn.example.com:8443/a/b/fanart-1_x.png?size=big#top", "fanart-1_x.png", "cdn.example.com"},
        {"ftp://files.example.org/pub/archive.tar.gz", "archive.tar.gz", "files.example.org"},
        {"see http://www.example.com/x/cover.jpeg here", "cover.jpeg", "www.example.com"},
        {"http://www.example.com", "", "www.example.com"},
        {"http://localhost:8080", "", "localhost"},
        {"https://example.com?q=1", "", "example.com"},
        {"http://example.com/", "", "example.com"},
        {"http://example.com/folder/", "", "example.com"},
        {"file:///home/me/poster.jpg", "", ""},
        {"www.example.com/poster.jpg", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetUrlFileName(c.url), c.fileName) << c.url;
        EXPECT_EQ(GetUrlHost(c.url), c.host) << c.url;
    }
}

TEST(UrlHelpers, ExtractLinksAppendsInOrder) {
    // Lower-case href values in double quotes are taken, also after several blanks or a line
    // break. Single quotes, an upper-case tag and a value with a blank are passed over.
    const std::string html =
        "<html><a href=\"http://example.com/one.html\">1</a> <a  href=\"/two/page\">2</a>"
        "<a href='single.html'>x</a> <a href=\"has space.html\">y</a> <A HREF=\"upper\">z</A>"
        "<a\nhref=\"three:3\">3</a></html>";
    // The entry already there must survive, and it counts in the result: one kept plus three found
    // is 4. The result is the size of the list, not the number of new links.
    std::vector<std::string> links = {"kept"};
    EXPECT_EQ(ExtractLinks(html, links), 4);
    EXPECT_EQ(links, (std::vector<std::string>{"kept", "http://example.com/one.html", "/two/page", "three:3"}));
    EXPECT_EQ(ExtractLinks("no links", links), 4);
}

TEST(UrlHelpers, CacheFileNames) {
    const std::string url = "http://images.example.com/images/poster.jpg";
    const std::string hash = Md5Hex(url);
    // The name is split at its last dot, and the first 16 of the 32 hash digits go in between.
    // Without a file name only the underscore and the digits are left.
    EXPECT_EQ(MakeCacheFileName(url), "poster_" + hash.substr(0, 16) + ".jpg");
    EXPECT_EQ(MakeCacheFileName("http://example.com/"), "_" + Md5Hex("http://example.com/").substr(0, 16));
    EXPECT_EQ(MakeCacheFileName("http://example.com/a/archive.tar.gz"),
              "archive.tar_" + Md5Hex("http://example.com/a/archive.tar.gz").substr(0, 16) + ".gz");

    // Posters of different films all named poster.jpg must not share a file.
    std::set<std::string> names;
    // The URLs differ only in the folder, so it must be the hash of the whole URL that tells the
    // names apart.
    for (int i = 0; i < 2000; ++i) {
        std::string name = MakeCacheFileName("http://images.example.com/" + std::to_string(i) + "/poster.jpg");
        EXPECT_EQ(name.find('/'), std::string::npos);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 2000u);
}

// ---------------------------------------------------------------------------
// Text

struct ReplyLogCase {
    std::string reply;
    std::string logged;
};

class ReplyForLogForm : public ::testing::TestWithParam<ReplyLogCase> {};

TEST_P(ReplyForLogForm, ShowsLengthAndAMaskedBeginning) {
    EXPECT_EQ(GetParam().logged, ReplyForLog(GetParam().reply));
}

// The count is the full length of the reply; of 100 blanks 48 are shown, then a mark for the rest.
// Quotes and control bytes are escaped, so a reply stays on one log line. In the 61-byte case the
// token starts after 44 blanks and crosses that 48-byte limit. A masked parameter value runs up to
// the next &, blanks included.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyForLogForm,
    ::testing::Values(
        ReplyLogCase{"", "0 bytes: \"\""},
        ReplyLogCase{"{\"status\": \"error\"", "18 bytes: \"{\\\"status\\\": \\\"error\\\"\""},
        ReplyLogCase{"42|x", "4 bytes: \"***\""},
        ReplyLogCase{"[\"abc\", \"EAABsecretToken\"]", "26 bytes: \"[\\\"abc\\\", \\\"***\\\"]\""},
        ReplyLogCase{"<html>\r\nbusy", "12 bytes: \"<html>\\x0d\\x0abusy\""},
        // A token that runs on past the part shown is masked all the same.
        ReplyLogCase{std::string(44, ' ') + "ab|cdefghijklmnop", "61 bytes: \"" + std::string(44, ' ') + "***\""},
        ReplyLogCase{std::string(100, ' '), "100 bytes: \"" + std::string(48, ' ') + " ...\""},
        // A secret's member or parameter name masks its value whatever its shape.
        ReplyLogCase{"{\"token\": \"EA AB se cr et\", \"n\": 1}", "35 bytes: \"{\\\"token\\\": \\\"***\\\", \\\"n\\\": 1}\""},
        ReplyLogCase{"{\"pwd\" : \"my pw is x\"}", "22 bytes: \"{\\\"pwd\\\" : \\\"***\\\"}\""},
        ReplyLogCase{"{\"code\":\"ab \\\" cd\"}", "19 bytes: \"{\\\"code\\\":\\\"***\\\"}\""},
        ReplyLogCase{"pass=a b c&token=x y&q=hi there", "31 bytes: \"pass=***&token=***&q=hi there\""},
        ReplyLogCase{std::string(36, ' ') + "\"key\": \"a b c d e f g h i j\"",
                     "64 bytes: \"" + std::string(36, ' ') + "\\\"key\\\": \\\"*** ...\""},
        // Ordinary words between blanks stay readable.
        ReplyLogCase{"{\"error\": \"Bad OAuth access\"}", "29 bytes: \"{\\\"error\\\": \\\"Bad OAuth access\\\"}\""}));

TEST(Text, AbbreviateKeepsHeadAndTail) {
    std::string text;
    for (int i = 0; i < 100; ++i) text.push_back(static_cast<char>('A' + i % 26));
    std::string shortened = AbbreviateString(text, 30);
    // Head 15, mark 5 and tail 10 add up to the maximum of 30.
    EXPECT_EQ(shortened, text.substr(0, 15) + " ... " + text.substr(90));
    EXPECT_EQ(shortened.size(), 30u);

    EXPECT_EQ(AbbreviateString(text, 100), text);
    EXPECT_EQ(AbbreviateString("short", 5), "short");
    // A maximum below 20 counts as 20: head 7, tail 8.
    EXPECT_EQ(AbbreviateString(text, 3), text.substr(0, 7) + " ... " + text.substr(92));
    EXPECT_EQ(AbbreviateString(text, 90).size(), 90u);
}

TEST(Text, AbbreviateCountsAndCutsWholeUtf8Characters) {
    // Two-, three- and four-byte characters, cut at every possible phase.
    for (const std::string unit : {"é", "東", "🎵", "aé東🎵"}) {
        std::string text;
        while (ToWideString(text).size() < 100) text += unit;
        std::string shortened = AbbreviateString(text, 30);
        std::wstring wide = ToWideString(shortened);
        // wchar_t holds a whole character on Linux, so this size counts characters, not bytes.
        EXPECT_EQ(wide.size(), 30u) << unit;
        EXPECT_EQ(wide.find(L'\uFFFD'), std::wstring::npos) << shortened;
        // The mark's byte position must equal the UTF-8 length of the first 15 characters, for é
        // 15 * 2 = 30.
        EXPECT_EQ(shortened.find(" ... "), ToNarrowString(ToWideString(text).substr(0, 15)).size());
    }
    // 30 characters but 60 bytes: not longer than the maximum.
    std::string thirty;
    for (int i = 0; i < 30; ++i) thirty += "é";
    EXPECT_EQ(AbbreviateString(thirty, 30), thirty);
}

TEST(Text, WideConversionsAreUtf8AndUnbounded) {
    // The test process runs in the "C" locale: conversions must not depend on it.
    const std::string utf8 = "Beyonc\xC3\xA9 \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8E\xB5";
    const std::wstring wide = ToWideString(utf8);
    EXPECT_EQ(wide, std::wstring(L"Beyonc\u00E9 \u2013 \u6771\u4EAC \U0001F3B5"));
    EXPECT_EQ(ToNarrowString(wide.c_str()), utf8);
    EXPECT_EQ(ToNarrowString(static_cast<const wchar_t*>(nullptr)), "");

    // Long paths are not cut.
    std::string longText(10000, 'p');
    EXPECT_EQ(ToNarrowString(ToWideString(longText).c_str()), longText);

    // Invalid and cut-off bytes are replaced, the rest kept.
    EXPECT_EQ(ToWideString("a\xFF" "b\xE6\x9D"), std::wstring(L"a\uFFFDb\uFFFD\uFFFD"));
    EXPECT_EQ(ToNarrowString(std::wstring(L"x") + static_cast<wchar_t>(0xD800) + L"y"), "x\xEF\xBF\xBDy");
}

// ---------------------------------------------------------------------------
// Time

TEST(Time, Formatting) {
    EXPECT_EQ(FormatUtcIso(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(FormatUtcIso(951782400), "2000-02-29T00:00:00Z");
    EXPECT_EQ(FormatUtcIso(-1), "1969-12-31T23:59:59Z");
    EXPECT_EQ(FormatUtcIso(4102444800), "2100-01-01T00:00:00Z");  // past 2038
    // The year would not fit the int in struct tm, so the result is empty.
    EXPECT_EQ(FormatUtcIso(INT64_MAX), "");

    {
        // A fixed zone five hours behind UTC without daylight saving, so moment 0 is 19:00 on the
        // day before.
        ScopedTimeZone zone("EST5");
        EXPECT_EQ(FormatLocalTime(0, "%Y-%m-%d %H:%M:%S"), "1969-12-31 19:00:00");
        EXPECT_EQ(FormatLocalTime(0, nullptr), "");
        EXPECT_EQ(FormatLocalTime(INT64_MAX, "%Y"), "");
        std::string tooLong;
        // Each %Y prints four digits. 80 characters give an empty result, while 19 years, 76
        // characters, still come out whole, so a text that is too long is dropped and not cut.
        for (int i = 0; i < 20; ++i) tooLong += "%Y";  // 80 characters
        EXPECT_EQ(FormatLocalTime(0, tooLong.c_str()), "");
        EXPECT_EQ(FormatLocalTime(0, tooLong.substr(2).c_str()).size(), 76u);
    }

    // Now is read first, so it should not be ahead of the system clock; it may be one second
    // behind if a second boundary falls in between.
    const int64_t before = Now();
    const int64_t system = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LE(before, system);
    EXPECT_GE(before + 1, system);
    EXPECT_EQ(NowCompactString().size(), 14u);
    std::string iso = NowUtcIsoString();
    EXPECT_TRUE(iso == FormatUtcIso(before) || iso == FormatUtcIso(before + 1)) << iso;
}

// IsWithinSecondsOfNow for the moment `shift` seconds from now, asked again
// when a second boundary passed during the call.
bool WithinShiftedNow(int shift, int n) {
    for (int attempt = 0;; ++attempt) {
        const int64_t now = Now();
        time_t t = static_cast<time_t>(now + shift);
        struct tm tm;
        gmtime_r(&t, &tm);
        bool result =
            IsWithinSecondsOfNow(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, n);
        // The fifth attempt is taken as it is, so the loop ends on a slow machine too.
        if (Now() == now || attempt == 4) return result;
    }
}

TEST(Time, IsWithinSecondsOfNow) {
    // A zone with daylight saving must not shift a UTC moment.
    ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
    // The window is open on both sides: with n = 10, 9 seconds off is inside and 10 is not, and n
    // = 0 excludes even the present moment.
    const struct {
        int shift, n;
        bool expected;
    } cases[] = {
        {0, 1, true}, {-9, 10, true}, {-10, 10, false}, {9, 10, true}, {10, 10, false}, {0, 0, false},
        {-7200, 10, false},
    };
    for (const auto& c : cases) EXPECT_EQ(WithinShiftedNow(c.shift, c.n), c.expected) << c.shift << " " << c.n;
    EXPECT_FALSE(IsWithinSecondsOfNow(INT_MAX, 1, 1, 0, 0, 0, INT_MAX));
    EXPECT_FALSE(IsWithinSecondsOfNow(INT_MIN, 1, 1, 0, 0, 0, INT_MAX));
}

// ---------------------------------------------------------------------------
// System

TEST(System, DescribesACurrentSystem) {
    std::ostringstream out;
    int category = -1;
    ASSERT_TRUE(GetOsVersionString(out, &category));
    EXPECT_FALSE(out.str().empty());
    EXPECT_NE(out.str().find("-bit"), std::string::npos) << out.str();
    EXPECT_EQ(category, 3);
    EXPECT_EQ(GetOsCategory(), 4);  // never 2, which keeps data in the working folder
}

TEST(System, OsReleaseNames) {
    // A PRETTY_NAME that is not empty wins; otherwise NAME is used, with VERSION added if there is
    // one. Quotes of either kind are taken off, backslash escapes resolved and a carriage return
    // at the line end dropped.
    const std::pair<const char*, const char*> cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
        {"# comment\n  PRETTY_NAME='Single \"quoted\"'\n", "Single \"quoted\""},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\$HOME\"", "Say \"hi\" $HOME"},
        {"NAME=Fedora\nVERSION=\"39 (Workstation Edition)\"\n", "Fedora 39 (Workstation Edition)"},
        {"NAME=Arch\r\n", "Arch"},
        {"PRETTY_NAME=\"\"\nNAME=Alpine\n", "Alpine"},
        {"garbage\n=\n", ""},
    };
    for (const auto& [content, name] : cases) EXPECT_EQ(SystemInfo::OsNameFromOsRelease(content), name) << content;
}

class ShellOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A stand-in for xdg-open that records what it was given.
        recorder_ = dir_.Join("opener");
        output_ = dir_.Join("opened.txt");
        // Writes down the argument count, the arguments, what standard input is and whether
        // descriptor LEAK_FD is open. It fills a .tmp file and renames it, so the output file is
        // complete from the moment it exists.
        ASSERT_TRUE(WriteFile(recorder_,
                              "#!/bin/sh\n"
                              "{ printf '%s\\n' \"$#\" \"$@\"; readlink /proc/$$/fd/0;"
                              "  [ -e /proc/$$/fd/$LEAK_FD ] && echo leaked; } > '" + output_ + ".tmp'\n"
                              "mv '" + output_ + ".tmp' '" + output_ + "'\n"));
        ASSERT_EQ(chmod(recorder_.c_str(), 0755), 0);
        SystemInfo::SetOpenCommand(recorder_);
    }
    void TearDown() override { SystemInfo::SetOpenCommand("xdg-open"); }

    std::string WaitForOutput() {
        // Waits about 500 * 20 ms = 10 s at most, as the opener may still be running when
        // ShellOpen returns.
        for (int i = 0; i < 500 && access(output_.c_str(), F_OK) != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::string text = ReadFile(output_);
        // Removed so that the next wait cannot pick up the old record.
        unlink(output_.c_str());
        return text;
    }

    TempDir dir_;
    std::string recorder_;
    std::string output_;
};

TEST_F(ShellOpenTest, RefusesAnythingButWebUrlsAndExistingPaths) {
    // Refused are other schemes, a web URL without a host or with a blank or line break, and paths
    // that do not exist.
    for (const std::string& target : std::vector<std::string>{"", "ftp://example.com/file", "file:///etc/passwd", "javascript:alert(1)", "smb://server/share",
          "http://", "http:///etc/passwd", "https://example.com/a b", "http://example.com/\nx",
          dir_.Join("missing.jpg"), "/nonexistent/folder/"}) {
        EXPECT_FALSE(ShellOpen(target)) << target;
    }
    // Gives a wrongly started opener time to leave its record before the check that there is none.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(access(output_.c_str(), F_OK), 0) << "a refused target was handed to the opener";
}

TEST_F(ShellOpenTest, HandsOneArgumentToTheOpenerWithoutAShell) {
    // A descriptor of ours without close-on-exec must not reach the opener.
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    ScopedEnv leak("LEAK_FD", std::to_string(fd));

    // The scheme may be upper case. A shell would act on the dollar sign, backquotes, semicolon,
    // pipe and > if the URL reached it unquoted, so the record must match unchanged.
    const std::string url = "HTTPS://example.com/p?a=1&b=$(id);`id`|x>y&c=%20";
    ASSERT_TRUE(ShellOpen(url));
    EXPECT_EQ(WaitForOutput(), "1\n" + url + "\n/dev/null\n");

    ASSERT_TRUE(WriteFile(dir_.Join("-picture.jpg"), "x"));
    ASSERT_EQ(mkdir(dir_.Join("sub").c_str(), 0700), 0);
    ASSERT_TRUE(ShellOpen(dir_.Path() + "/./sub/../-picture.jpg"));
    // The opener gets the resolved absolute path; a bare -picture.jpg could be read as an option.
    EXPECT_EQ(WaitForOutput(), "1\n" + dir_.Join("-picture.jpg") + "\n/dev/null\n");
    close(fd);
}

TEST(ShellOpen, ReportsAMissingOpener) {
    SystemInfo::SetOpenCommand("/nonexistent/zorva-opener");
    // The failure to start the program has to reach the caller.
    EXPECT_FALSE(ShellOpen("http://example.com/"));
    SystemInfo::SetOpenCommand("xdg-open");
}

}  // namespace
}  // namespace ZORVA

namespace ZORVA {
namespace {

TEST(Utf8Text, ValidityRepairAndCutting) {
    const std::string euro = "\xE2\x82\xAC";       // U+20AC, 3 bytes
    const std::string replacement = "\xEF\xBF\xBD";
    // Bytes that form no valid character are replaced one by one, so the repaired text has as many
    // U+FFFD as there were bad bytes: two for the cut E2 82, three for the surrogate.
    const struct {
        std::string text;
        bool valid;
        std::string repaired;
    } cases[] = {
        {"", true, ""},
        {"plain", true, "plain"},
        {"caf\xC3\xA9 " + euro + " \xF0\x9F\x8E\xB5", true, "caf\xC3\xA9 " + euro + " \xF0\x9F\x8E\xB5"},
        {"bad\xFF\xFE.mp3", false, "bad" + replacement + replacement + ".mp3"},
        {"cut\xE2\x82", false, "cut" + replacement + replacement},
        {"\xC0\xAF", false, replacement + replacement},           // overlong "/"
        {"\xED\xA0\x80", false, replacement + replacement + replacement},  // surrogate
        {"\xF4\x90\x80\x80", false, replacement + replacement + replacement + replacement},  // above U+10FFFF
        {std::string("nul\0inside", 10), true, std::string("nul\0inside", 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.valid, IsValidUtf8(c.text));
        EXPECT_EQ(c.repaired, MakeValidUtf8(c.text));
        EXPECT_TRUE(IsValidUtf8(MakeValidUtf8(c.text)));
    }

    // Limit 4 leaves room for only two of the euro sign's three bytes, so the cut falls back to 2;
    // limit 5 holds ab and the whole sign.
    const std::string text = "ab" + euro + "c";  // 6 bytes
    const struct {
        size_t limit;
        std::string cut;
    } cuts[] = {{0, ""}, {2, "ab"}, {3, "ab"}, {4, "ab"}, {5, "ab" + euro}, {6, text}, {100, text}};
    for (const auto& c : cuts) EXPECT_EQ(c.cut, CutUtf8(text, c.limit)) << c.limit;
}

}  // namespace
}  // namespace ZORVA
