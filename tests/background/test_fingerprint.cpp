// The fingerprint tool genpuid on real MP3 files made with ffmpeg, and the
// server's side of it: how the tool is started, stopped and understood, shown
// with the real tool and with small shell scripts standing in for it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ConfigManager.h"
#include "library/readers/FingerprintTool.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunCommand;
using test::TempDir;
using test::WriteFile;

// Checks identification by fingerprint at three levels. GenpuidAnswer starts the real program
// directly and parses what it prints; RunWithTool goes through the server's RunFingerprintTool,
// with either the real program or a script written for the test; the last two tests give
// ParseFingerprintOutput fixed documents. The server's side ends in one of three ways: identified,
// no identifier, or not identified yet. The fixture sets the client id in the shared
// configuration, and RunWithTool sets the tool's path there before each run. The tests with real
// audio need ffmpeg.
const char kClientId[] = "0123456789abcdef0123456789abcdef";

std::string Genpuid() { return test::BinaryDir() + "/genpuid"; }

// A mono sine tone of `seconds` as MP3 with ID3v2 title and artist.
void MakeTone(const std::string& path, int frequency, double seconds, const std::string& title,
              const std::string& artist) {
    // ffmpeg generates the tone itself, so no audio file has to be supplied. The assertion leaves
    // only this helper when it fails; the calling test carries on.
    const test::CommandResult made = RunCommand(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         "sine=frequency=" + std::to_string(frequency) + ":duration=" + std::to_string(seconds),
         "-metadata", "title=" + title, "-metadata", "artist=" + artist, "-id3v2_version", "3", path});
    ASSERT_EQ(0, made.exitCode) << made.output;
}

// The same audio frames under other tags.
void Retag(const std::string& from, const std::string& to, const std::string& title) {
    // "-c copy" passes the encoded frames through. Encoding them again would alter the audio, and
    // an equal identifier would no longer show that only the tags are ignored.
    const test::CommandResult made = RunCommand(
        {"ffmpeg", "-v", "error", "-y", "-i", from, "-c", "copy", "-metadata", "title=" + title, to});
    ASSERT_EQ(0, made.exitCode) << made.output;
}

void WriteScript(const std::string& path, const std::string& body) {
    ASSERT_TRUE(WriteFile(path, "#!/bin/sh\n" + body));
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

bool LooksLikeUuid(const std::string& id) {
    // Accepts lower-case UUIDs of version 5 only: the third group starts with 5 and the fourth
    // with 8, 9, a or b. Version 5 is derived from a name by hashing, so equal input gives an
    // equal identifier.
    static const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    return std::regex_match(id, uuid);
}

class Fingerprint : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.Init());
        config.SetString(kFingerprintClientIdKey, kClientId);
    }
    void TearDown() override { config.Release(); }

    // The answer genpuid gives for `file`, checked to be a small, well-formed document.
    FingerprintTrackInfo GenpuidAnswer(const std::string& file) {
        // The same three arguments in the same order as the server passes, which
        // ToolGetsThreeArgumentsUnchangedAndNoOtherDescriptors checks.
        const test::CommandResult run = RunCommand({Genpuid(), kClientId, "-rmd=0", file});
        EXPECT_EQ(0, run.exitCode) << run.output;
        // The server does not use an answer of more than 1024 bytes, so the real tool has to keep
        // within that.
        EXPECT_LE(run.output.size(), 1024u);
        FingerprintTrackInfo info;
        std::string error;
        EXPECT_TRUE(ParseFingerprintOutput(run.output, info, error)) << error << "\n" << run.output;
        return info;
    }

    // Runs the server's side with the given tool and returns the status, after checking that it
    // agrees with the returned bool.
    FingerprintStatus RunWithTool(const std::string& tool, const std::string& file,
                                  FingerprintTrackInfo& info) {
        config.SetString(kFingerprintToolKey, tool);
        // Starts with the value of success on purpose: a failed run that forgets to set the status
        // then disagrees with the returned false, and the check below catches it.
        FingerprintStatus status = FingerprintStatus::Identified;
        const bool identified = RunFingerprintTool(file, info, &status);
        EXPECT_EQ(identified, status == FingerprintStatus::Identified);
        return status;
    }

    ConfigManager& config = ConfigManager::Instance();
    TempDir dir;
};

TEST_F(Fingerprint, GenpuidGivesTheSameIdentifierForTheSameAudioOnly) {
    const std::string tone = dir.Join("tone.mp3");
    // Title and artist contain characters that have to be escaped in XML; they must come back from
    // the parser exactly as given.
    MakeTone(tone, 440, 4, "Tone & <\"Friends\">", "AC/DC 'Live'");

    const FingerprintTrackInfo first = GenpuidAnswer(tone);
    EXPECT_TRUE(LooksLikeUuid(first.puid)) << first.puid;
    EXPECT_EQ("Tone & <\"Friends\">", first.title);
    EXPECT_EQ("AC/DC 'Live'", first.artist);
    EXPECT_EQ(first.puid, GenpuidAnswer(tone).puid);

    // Name and tags are not the audio.
    const std::string retagged = dir.Join("other name.mp3");
    Retag(tone, retagged, "Something else");
    EXPECT_EQ(first.puid, GenpuidAnswer(retagged).puid);

    // Only the pitch matters here, 650 instead of 440 Hz at the same length; the different tags
    // were shown above to have no effect.
    const std::string otherTone = dir.Join("other.mp3");
    MakeTone(otherTone, 650, 4, "Tone", "Artist");
    const FingerprintTrackInfo other = GenpuidAnswer(otherTone);
    EXPECT_TRUE(LooksLikeUuid(other.puid)) << other.puid;
    EXPECT_NE(first.puid, other.puid);
}

TEST_F(Fingerprint, GenpuidShortensHugeTagsToFitItsAnswer) {
    // The literal is split because \x takes as many hex digits as follow: "\x01B" would be one
    // character, 0x1B, and not a control character before a B.
    std::string title = "A\x01" "B";
    for (int i = 0; i < 1500; ++i) title += "\xC3\x9C";  // "Ü", two bytes each
    std::string artist;
    // Each "<&>" grows from 3 to 13 bytes when written as references, so 600 of them would need
    // 7800 bytes, far beyond the limit.
    for (int i = 0; i < 600; ++i) artist += "<&>";
    const std::string tone = dir.Join("long.mp3");
    MakeTone(tone, 440, 4, title, artist);

    // GenpuidAnswer also checks that the shortened answer fits into 1024 bytes and still parses.
    const FingerprintTrackInfo info = GenpuidAnswer(tone);
    EXPECT_TRUE(LooksLikeUuid(info.puid));
    // Control characters are dropped, cuts never split a character or a reference.
    ASSERT_GT(info.title.size(), 100u);
    EXPECT_EQ(0u, info.title.rfind("AB\xC3\x9C", 0));
    // "AB" takes two bytes and each following character two more, so 50 of them give 102. An odd
    // length would mean that a character was cut in half.
    EXPECT_EQ(0u, info.title.size() % 2);
    ASSERT_GT(info.artist.size(), 50u);
    // The artist has to be a plain prefix of the original. A reference cut in the middle would
    // break the document or leave other text here.
    EXPECT_EQ(0u, artist.rfind(info.artist, 0));
}

TEST_F(Fingerprint, GenpuidGivesNoIdentifierForFilesWithoutAudio) {
    const struct {
        const char* name;
        const char* content;
    } cases[] = {{"text.mp3", "this is no audio\n"}, {"empty.mp3", ""}, {"page.mp3", "<html></html>"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.Join(c.name);
        ASSERT_TRUE(WriteFile(file, c.content));
        const test::CommandResult run = RunCommand({Genpuid(), kClientId, "-rmd=0", file});
        // Run alone, the tool reports such files through its exit code;
        // ServerReadsTheRealToolsAnswer shows what the server makes of that.
        EXPECT_NE(0, run.exitCode);
        EXPECT_EQ(std::string::npos, run.output.find("<puid")) << run.output;
    }
}

TEST_F(Fingerprint, ServerReadsTheRealToolsAnswer) {
    const std::string tone = dir.Join("tone.mp3");
    MakeTone(tone, 440, 4, "Title", "Artist");
    FingerprintTrackInfo info;
    EXPECT_EQ(FingerprintStatus::Identified, RunWithTool(Genpuid(), tone, info));
    EXPECT_EQ(GenpuidAnswer(tone).puid, info.puid);
    EXPECT_EQ("Title", info.title);
    EXPECT_EQ("Artist", info.artist);

    // Too short to fingerprint: the tool answers, without identifier.
    const std::string blip = dir.Join("blip.mp3");
    MakeTone(blip, 440, 0.3, "Blip", "Artist");
    // A valid answer without identifier is a final outcome, and the tags in it are still read.
    EXPECT_EQ(FingerprintStatus::NoIdentifier, RunWithTool(Genpuid(), blip, info));
    EXPECT_EQ("", info.puid);
    EXPECT_EQ("Blip", info.title);

    const std::string text = dir.Join("text.mp3");
    ASSERT_TRUE(WriteFile(text, "no audio here\n"));
    // The tool fails on this file, yet the outcome is final too and not a reason to try again.
    EXPECT_EQ(FingerprintStatus::NoIdentifier, RunWithTool(Genpuid(), text, info));
    EXPECT_EQ("", info.puid);
}

TEST_F(Fingerprint, ToolGetsThreeArgumentsUnchangedAndNoOtherDescriptors) {
    // A descriptor the server holds without close-on-exec must not reach the tool.
    const int stray = ::open("/dev/null", O_RDONLY);
    // Numbers 0 to 2 are the standard streams, which the tool may well have open itself; finding
    // one of those would prove nothing.
    ASSERT_GE(stray, 3);
    const std::string record = dir.Join("record");
    const std::string tool = dir.Join("fake genpuid");
    // The script records the number of arguments, each argument on its own line, and whether the
    // stray descriptor exists in its own process. Then it prints a valid answer, so that the run
    // counts as identified.
    WriteScript(tool, "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"
                      "  if [ -e /proc/$$/fd/" + std::to_string(stray) + " ]; then echo leaked; else echo closed; fi\n"
                      "} > '" + record + "'\n"
                      "echo '<genpuid><track><puid-list><puid id=\"fake\"/></puid-list></track></genpuid>'\n");

    // Names that a shell would split, expand or run. None of these files is created, as the script
    // only records the path.
    const char* names[] = {"with blanks.mp3",  "quote \"double\" 'single'.mp3", "rock & roll.mp3",
                           "$(touch pwned).mp3", "semi;colon|pipe>.mp3",         "back\\slash `id`.mp3",
                           "-leading-dash.mp3"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string file = dir.Join(name);
        FingerprintTrackInfo info;
        EXPECT_EQ(FingerprintStatus::Identified, RunWithTool(tool, file, info));
        EXPECT_EQ("fake", info.puid);
        // For "rock & roll.mp3" the record has five lines: 3, the client id, -rmd=0, the full path
        // with its blanks and ampersand, and closed.
        EXPECT_EQ(std::string("3\n") + kClientId + "\n-rmd=0\n" + file + "\nclosed\n", ReadFile(record));
    }
    ::close(stray);
    // Had a shell expanded the name with touch in it, the file would lie in the temporary
    // directory or in the current one.
    EXPECT_FALSE(fs::exists(dir.Join("pwned")));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(Fingerprint, ExitStatusAndAnswerDecideTheOutcome) {
    // Pushes the answer over 1024 bytes while the identifier still stands at its end; it must not
    // be picked up.
    std::string longTitle(1400, 'x');
    // With exit code 0 the answer decides, and an unreadable or oversized one counts as no
    // identifier. Exit code 2 gives the same result without any answer. Another failing code, a
    // signal or endless output says nothing about the song, so the outcome stays open, and the
    // identifier printed before exit 3 is dropped.
    const struct {
        const char* what;
        std::string body;
        FingerprintStatus expected;
        const char* puid;
    } cases[] = {
        {"identifier", "echo '<genpuid><track><puid-list><puid id=\"P\"/></puid-list></track></genpuid>'\n",
         FingerprintStatus::Identified, "P"},
        {"answer without identifier", "echo '<genpuid><track><title>T</title></track></genpuid>'\n",
         FingerprintStatus::NoIdentifier, ""},
        {"unreadable answer", "echo 'not xml'\n", FingerprintStatus::NoIdentifier, ""},
        {"answer over 1024 bytes",
         "echo '<genpuid><track><title>" + longTitle +
             "</title><puid-list><puid id=\"P\"/></puid-list></track></genpuid>'\n",
         FingerprintStatus::NoIdentifier, ""},
        {"no audio in the file", "exit 2\n", FingerprintStatus::NoIdentifier, ""},
        {"failure with an answer",
         "echo '<genpuid><track><puid-list><puid id=\"P\"/></puid-list></track></genpuid>'\nexit 3\n",
         FingerprintStatus::NotIdentifiedYet, ""},
        {"crash", "kill -SEGV $$\n", FingerprintStatus::NotIdentifiedYet, ""},
        {"runaway output", "exec yes '<genpuid>'\n", FingerprintStatus::NotIdentifiedYet, ""},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string tool = dir.Join("tool" + std::to_string(i));
        WriteScript(tool, cases[i].body);
        FingerprintTrackInfo info;
        // The song does not exist: the scripts ignore it, and RunFingerprintTool leaves it to the
        // tool to look at the file.
        EXPECT_EQ(cases[i].expected, RunWithTool(tool, dir.Join("song.mp3"), info));
        EXPECT_EQ(cases[i].puid, info.puid);
    }
}

TEST_F(Fingerprint, ToolThatCannotStartIsTriedAgainLater) {
    const std::string notExecutable = dir.Join("plain");
    ASSERT_TRUE(WriteFile(notExecutable, "#!/bin/sh\necho '<genpuid/>'\n"));
    // A missing file, one without execute permission, a directory, and two bare names. "sh" would
    // be found through PATH, so its failure shows that the tool is not searched for there.
    const std::string tools[] = {dir.Join("missing"), notExecutable, dir.Path(), "genpuid", "sh"};
    for (const std::string& tool : tools) {
        SCOPED_TRACE(tool);
        FingerprintTrackInfo info;
        // A tool that cannot run says nothing about the file, so the song must not be marked as
        // having no identifier.
        EXPECT_EQ(FingerprintStatus::NotIdentifiedYet, RunWithTool(tool, dir.Join("song.mp3"), info));
    }
}

TEST_F(Fingerprint, DefaultToolLiesBesideTheRunningProgram) {
    // Nothing is configured yet at this point. The running program is the test binary, so its
    // directory is the one expected.
    EXPECT_EQ((fs::read_symlink("/proc/self/exe").parent_path() / "genpuid").string(), GetFingerprintToolPath());
    config.SetString(kFingerprintToolKey, "/opt/tools/genpuid");
    EXPECT_EQ("/opt/tools/genpuid", GetFingerprintToolPath());
}

TEST_F(Fingerprint, HangingToolIsKilledAtTheTimeLimit) {
    // One second, so that the limit is reached quickly; the helpers sleep for 30.
    config.SetInt(kFingerprintTimeoutKey, 1);
    const std::string pidFile = dir.Join("helper.pid");
    // In the first case the output stays open and silent, so reading has to be limited in time. In
    // the second the shell closes its output before it starts the helper: the reader sees the end
    // at once, and the wait for the process to exit needs the limit as well.
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        // The helper keeps the output pipe open: the whole session has to go.
        {"silent", "sleep 30 & echo $! > '" + pidFile + "'\nwait\n"},
        {"closed its output", "exec >&-\nsleep 30 & echo $! > '" + pidFile + "'\nwait\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tool = dir.Join("hang");
        WriteScript(tool, c.body);
        // Otherwise the second case could read the helper's number from the first.
        fs::remove(pidFile);
        FingerprintTrackInfo info;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(FingerprintStatus::NotIdentifiedYet, RunWithTool(tool, dir.Join("song.mp3"), info));
        const auto took = std::chrono::steady_clock::now() - start;
        // Slightly under the one second limit to leave room for timing. The upper bound is far
        // below the helper's 30 seconds, so the run cannot have ended by itself.
        EXPECT_GE(took, std::chrono::milliseconds(900));
        EXPECT_LT(took, std::chrono::seconds(10));

        const std::string helper = ReadFile(pidFile);
        ASSERT_FALSE(helper.empty());
        const pid_t pid = std::stoi(helper);
        // Killed: gone, or a zombie waiting for init to collect it.
        bool gone = false;
        // Looks up to 200 times with pauses of 10 ms, about two seconds, since a killed process
        // does not vanish at once.
        for (int i = 0; i < 200 && !gone; ++i) {
            const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
            // An empty read means that the process is gone. Otherwise the state follows the name
            // in brackets, as in "4711 (sleep) Z 1", where Z is a zombie.
            gone = stat.empty() || stat.find(") Z ") != std::string::npos;
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(gone) << "helper " << pid << " still runs";
        // Keeps a failed test from leaving its helper behind.
        if (!gone) ::kill(pid, SIGKILL);
    }
}

TEST_F(Fingerprint, ConcurrentRunsKeepTheirOwnAnswers) {
    const std::string tool = dir.Join("echo-tool");
    // Answers with the file name from the third argument, so each run has its own identifier. The
    // pause makes the six runs overlap.
    WriteScript(tool, "sleep 0.2\nprintf '<genpuid><track><puid-list><puid id=\"%s\"/></puid-list></track></genpuid>' "
                      "\"$(basename \"$3\")\"\n");
    // Set once before the threads start. They call RunFingerprintTool directly because RunWithTool
    // would write the configuration from each of them.
    config.SetString(kFingerprintToolKey, tool);
    std::vector<std::string> puids(6);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < puids.size(); ++i) {
        // The index is captured by value, as the loop goes on changing it. Each thread writes its
        // own element and the vector keeps its size, so no lock is needed; the results are read
        // after all threads are joined.
        threads.emplace_back([&puids, i, this] {
            FingerprintTrackInfo info;
            RunFingerprintTool(dir.Join("song" + std::to_string(i)), info);
            puids[i] = info.puid;
        });
    }
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < puids.size(); ++i) EXPECT_EQ("song" + std::to_string(i), puids[i]);
}

TEST(ParseFingerprintOutput, ReadsTheTrackElements) {
    // Only fixed places count: title directly in track, name inside artist, and puid inside the
    // track's puid-list. The same elements elsewhere, or below another root, are ignored without
    // an error, because the document is still well formed.
    const struct {
        const char* what;
        const char* xml;
        bool ok;
        const char* puid;
        const char* title;
        const char* artist;
    } cases[] = {
        {"complete",
         "<?xml version=\"1.0\"?><genpuid songs=\"1\"><track><title>T</title><artist><name>A</name></artist>"
         "<puid-list><puid id=\"P\"/></puid-list></track></genpuid>",
         true, "P", "T", "A"},
        {"references and sections", "<genpuid><track><title>R&amp;B <![CDATA[<live>]]></title></track></genpuid>",
         true, "", "R&B <live>", ""},
        {"puid without id", "<genpuid><track><puid-list><puid/></puid-list></track></genpuid>", true, "", "", ""},
        {"no puid-list",
         "<genpuid><track><title>T</title><artist><name>A</name></artist></track></genpuid>", true, "", "T", "A"},
        {"last puid wins",
         "<genpuid><track><puid-list><puid id=\"1\"/><puid id=\"2\"/></puid-list></track></genpuid>", true, "2",
         "", ""},
        {"elsewhere in the tree",
         "<genpuid><title>X</title><track><name>Y</name><artist>Z</artist></track>"
         "<puid-list><puid id=\"Q\"/></puid-list></genpuid>",
         true, "", "", ""},
        {"other root", "<other><track><title>T</title></track></other>", true, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FingerprintTrackInfo info;
        // Old values must not survive a parse: the cases without a puid expect an empty one, and a
        // successful parse has to clear the error text.
        info.puid = "stale";
        std::string error = "stale";
        EXPECT_EQ(c.ok, ParseFingerprintOutput(c.xml, info, error));
        EXPECT_EQ("", error);
        EXPECT_EQ(c.puid, info.puid);
        EXPECT_EQ(c.title, info.title);
        EXPECT_EQ(c.artist, info.artist);
    }
}

TEST(ParseFingerprintOutput, ReportsMalformedDocuments) {
    const struct {
        const char* xml;
        const char* error;
    } cases[] = {
        {"", "no element found on line 1"},
        {"<genpuid><track>", "no element found on line 1"},
        {"<genpuid>\n<track>\n</title>\n</genpuid>", "mismatched tag on line 3"},
        {"<genpuid><track><puid id=\"P\"/></track></genpuid>trailing", "junk after document element on line 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        FingerprintTrackInfo info;
        std::string error;
        EXPECT_FALSE(ParseFingerprintOutput(c.xml, info, error));
        EXPECT_EQ(c.error, error);
    }
}

}  // namespace
}  // namespace ZORVA
