// The pattern manager: shipped files, online updates of the pattern files, and
// the movie-or-TV decision.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "FileSystem.h"
#include "JsonValue.h"
#include "library/readers/PatternManager.h"
#include "support/StandInServer.h"
#include "support/TestSupport.h"

#if defined(__SANITIZE_THREAD__)
// libboost_regex is not built with ThreadSanitizer: the backtracking blocks its
// matchers take from the library's lock-free block cache change threads where
// TSan cannot see the atomic hand-over, which it reports as races.
extern "C" const char* __tsan_default_suppressions() { return "race:perl_matcher\n"; }
#endif

namespace ZORVA {
namespace {

using test::ReadFile;
using test::StandInServer;
using test::TempAppData;
using test::TempDir;
using test::WriteFile;

// GetConfDir and Initialize must be given the same name, or the tests would look at another
// directory than the one the manager fills.
const char* const kApp = "ZMediaServer";

// A pattern file with one pattern that captures the whole input as `member`.
std::string OnePatternFile(int revision, const std::string& member, int weight = 1) {
    // The text is pasted together without escaping, so `member` has to be a plain name without
    // quotes or backslashes.
    return "{\"revision\": " + std::to_string(revision) +
           ", \"patterns\": [{\"pattern\": \"^(.+)$\", \"placeholders\": [{\"idx\": 1, \"name\": \"" + member +
           "\"}], \"weight\": " + std::to_string(weight) + "}]}";
}

std::string Member(const JsonObject& object, const std::string& key) {
    std::string value;
    return object.GetString(key, value) ? value : "<absent>";
}

// Gives each test its own application data, service and reference copy of the shipped TV file. The
// members are constructed before SetUp runs, so the temporary application data is in place when
// the configuration directory is looked up.
class PatternManagerFiles : public testing::Test {
protected:
    void SetUp() override {
        conf = GetConfDir(kApp);
        shipped = PatternManager::FindShippedPatternDir();
        // A failed ASSERT in SetUp keeps GoogleTest from running the test body, so the tests can
        // rely on a shipped file that was found and is not empty.
        ASSERT_FALSE(shipped.empty());
        shippedTv = ReadFile(JoinPath(shipped, PatternManager::kTvFile));
        ASSERT_FALSE(shippedTv.empty());
        shippedTvRevision = PatternManager::LoadPatternFile(JoinPath(shipped, PatternManager::kTvFile));
        // Revision 0 must count as older than the shipped file in the tests below, so the shipped
        // one has to be above it. The check also catches the -1 of an unreadable file.
        ASSERT_GT(shippedTvRevision, 0);
    }

    std::string Conf(const std::string& name) const { return JoinPath(conf, name); }

    // Runs Initialize against the stand-in service.
    bool Start(PatternManager& manager) {
        // The address and the shipped folder have to be set before Initialize, which does the
        // copying and downloading.
        manager.SetServiceUrl(server.BaseUrl());
        manager.SetShippedPatternDir(shipped);
        return manager.Initialize(kApp);
    }

    void ExpectNoLeftovers() const {
        // Two temporary names for each of the two pattern files; neither may survive a start,
        // whether the download was installed, refused or not found.
        for (const char* name : {"tv.patterns.tmp", ".zv_tmp_tv.patterns.tmp", "movies.patterns.tmp",
                                 ".zv_tmp_movies.patterns.tmp"}) {
            EXPECT_FALSE(Exists(Conf(name))) << name;
        }
    }

    TempAppData appData;
    // A new service for each test, so its request counts start at zero and a path without a
    // handler answers 404.
    StandInServer server;
    std::string conf;
    std::string shipped;
    std::string shippedTv;
    int shippedTvRevision = 0;
};

TEST_F(PatternManagerFiles, StartsOfflineFromTheShippedFiles) {
    PatternManager manager;
    manager.SetServiceUrl("");
    manager.SetShippedPatternDir(shipped);
    ASSERT_TRUE(manager.Initialize(kApp));
    // Initialize copies the shipped files into the configuration directory byte for byte, and the
    // manager works from there.
    EXPECT_EQ(ReadFile(Conf("tv.patterns")), shippedTv);
    EXPECT_EQ(ReadFile(Conf("movies.patterns")), ReadFile(JoinPath(shipped, "movies.patterns")));
    EXPECT_EQ(PatternManager::LoadPatternFile(Conf("tv.patterns")), shippedTvRevision);

    JsonObject result;
    // Match is given the whole path, folders included, and still takes the title from the file
    // name, with its dots turned into spaces.
    ASSERT_TRUE(manager.Match("/media/Movies/The.Matrix.1999.1080p.BluRay.x264-GRP.mkv", result));
    EXPECT_EQ(Member(result, "type"), "movie");
    EXPECT_EQ(Member(result, "title"), "The Matrix");
    JsonObject episode;
    ASSERT_TRUE(manager.Match("/tv/Lost/Season 2/Lost.S02E05.720p.HDTV.x264.mkv", episode));
    EXPECT_EQ(Member(episode, "type"), "tv");
    // "E05" has to come out as "5", without the leading zero.
    EXPECT_EQ(Member(episode, "episode"), "5");
}

TEST_F(PatternManagerFiles, AnUnreachableServiceOr404KeepsTheLocalFiles) {
    // The 404 carries a well-formed pattern file as its body, so the status has to stop the
    // installation and not some defect in the content.
    server.ServeStatus("/patterns/tv.patterns", 404, OnePatternFile(50, "title"));
    PatternManager manager;
    ASSERT_TRUE(Start(manager));  // movies.patterns: no handler, also 404
    EXPECT_EQ(ReadFile(Conf("tv.patterns")), shippedTv);
    EXPECT_FALSE(Exists(Conf("tv.patterns.bak")));
    ExpectNoLeftovers();
    // One request for each file: a 404 is not tried again.
    EXPECT_EQ(server.RequestCount("/patterns/tv.patterns"), 1);
    EXPECT_EQ(server.RequestCount("/patterns/movies.patterns"), 1);

    std::string closedUrl;
    {
        // The inner block ends the service's life but leaves its address in `closedUrl`, so the
        // next manager meets a refused connection where the first one got an answer.
        StandInServer gone;
        closedUrl = gone.BaseUrl();
    }  // nothing listens there any more
    PatternManager offline;
    offline.SetServiceUrl(closedUrl);
    offline.SetShippedPatternDir(shipped);
    EXPECT_TRUE(offline.Initialize(kApp));
    EXPECT_EQ(ReadFile(Conf("tv.patterns")), shippedTv);
}

TEST_F(PatternManagerFiles, AHigherRevisionIsInstalledAndTheOldFileKeptAsBak) {
    const std::string newer = OnePatternFile(shippedTvRevision + 1, "series", 200);
    server.ServeBytes("/patterns/tv.patterns", newer);
    // Leftovers of an interrupted earlier start never pass for this download.
    ASSERT_TRUE(CheckCreateDirectory(conf));
    ASSERT_TRUE(WriteFile(Conf(".zv_tmp_tv.patterns.tmp"), "{\"revision\": 9"));
    // This leftover is complete and parses, so picking it up by mistake would install a pattern
    // that fills "stale" in place of "series".
    ASSERT_TRUE(WriteFile(Conf("tv.patterns.tmp"), OnePatternFile(7, "stale")));

    PatternManager manager;
    ASSERT_TRUE(Start(manager));
    EXPECT_EQ(ReadFile(Conf("tv.patterns")), newer);
    EXPECT_EQ(ReadFile(Conf("tv.patterns.bak")), shippedTv);
    ExpectNoLeftovers();
    const std::vector<test::StandInRequest> requests = server.Requests("/patterns/tv.patterns");
    ASSERT_EQ(requests.size(), 1u);
    // A Range header would mean that the download resumes from the truncated leftover and joins
    // its bytes to the new file.
    EXPECT_FALSE(requests[0].HasHeader("Range"));

    JsonObject result;
    ASSERT_TRUE(manager.Match("anything at all", result));
    EXPECT_EQ(Member(result, "type"), "tv");  // weight 200 beats every movie pattern
    EXPECT_EQ(Member(result, "series"), "anything at all");

    // The next start with the same revision on offer changes nothing.
    PatternManager again;
    // Installing the same revision again would move the newer file to .bak, so the shipped text
    // still found there proves that nothing was replaced.
    ASSERT_TRUE(Start(again));
    EXPECT_EQ(ReadFile(Conf("tv.patterns")), newer);
    EXPECT_EQ(ReadFile(Conf("tv.patterns.bak")), shippedTv);
}

TEST_F(PatternManagerFiles, AnEqualRevisionKeepsTheLocalFile) {
    // Same revision but different content, so a replacement could not go unnoticed.
    server.ServeBytes("/patterns/tv.patterns", OnePatternFile(shippedTvRevision, "title"));
    PatternManager manager;
    ASSERT_TRUE(Start(manager));
    EXPECT_EQ(ReadFile(Conf("tv.patterns")), shippedTv);
    EXPECT_FALSE(Exists(Conf("tv.patterns.bak")));
    ExpectNoLeftovers();
}

TEST_F(PatternManagerFiles, InvalidDownloadsNeverReplaceTheLocalFile) {
    // Claiming a high revision is not enough: a body has to be a JSON object with at least one
    // pattern that compiles before it may be installed.
    const char* const invalid[] = {
        "not json at all",
        "{\"revision\": 99}",                      // no patterns
        "{\"revision\": 99, \"patterns\": []}",    // no pattern to use
        "{\"revision\": 99, \"patterns\": [{\"pattern\": \"(unclosed\", \"placeholders\": []}]}",
        "[1, 2, 3]",
    };
    for (const char* body : invalid) {
        // Each body gets its own service, while the configuration directory is shared by the
        // rounds. A bad file accepted in one round would therefore also be seen in the next.
        StandInServer service;
        service.ServeBytes("/patterns/tv.patterns", body);
        PatternManager manager;
        manager.SetServiceUrl(service.BaseUrl());
        manager.SetShippedPatternDir(shipped);
        // A refused download is no reason to fail: the manager starts with the file it already
        // has.
        ASSERT_TRUE(manager.Initialize(kApp)) << body;
        EXPECT_EQ(ReadFile(Conf("tv.patterns")), shippedTv) << body;
        EXPECT_FALSE(Exists(Conf("tv.patterns.bak"))) << body;
        ExpectNoLeftovers();
    }
}

TEST_F(PatternManagerFiles, ShippedFilesReplaceOnlyLowerReadableRevisions) {
    ASSERT_TRUE(CheckCreateDirectory(conf));
    const std::string older = OnePatternFile(0, "title");  // no "revision" member counts as 0 too
    ASSERT_TRUE(WriteFile(Conf("tv.patterns"), older));
    // The local file is expected to stay, which relies on the shipped movies.patterns having a
    // revision no higher than 5.
    const std::string newerLocal = OnePatternFile(5, "title");
    ASSERT_TRUE(WriteFile(Conf("movies.patterns"), newerLocal));
    PatternManager manager;
    manager.SetServiceUrl("");
    manager.SetShippedPatternDir(shipped);
    ASSERT_TRUE(manager.Initialize(kApp));
    EXPECT_EQ(ReadFile(Conf("tv.patterns")), shippedTv);
    EXPECT_EQ(ReadFile(Conf("tv.patterns.bak")), older);
    EXPECT_EQ(ReadFile(Conf("movies.patterns")), newerLocal);

    // A damaged local file is not overwritten by the shipped copy; the server
    // then refuses to start rather than lose it.
    ASSERT_TRUE(WriteFile(Conf("movies.patterns"), "{ damaged"));
    PatternManager damaged;
    damaged.SetServiceUrl("");
    damaged.SetShippedPatternDir(shipped);
    EXPECT_FALSE(damaged.Initialize(kApp));
    EXPECT_EQ(ReadFile(Conf("movies.patterns")), "{ damaged");
}

TEST(PatternManagerStart, FailsWithoutAnyPatternFile) {
    TempAppData appData;
    // With fresh application data and an empty shipped folder there is no pattern file in either
    // place.
    TempDir empty;
    PatternManager manager;
    manager.SetServiceUrl("");
    manager.SetShippedPatternDir(empty.Path());
    EXPECT_FALSE(manager.Initialize(kApp));
    JsonObject result;
    // Match may be called even after a failed Initialize; it then reports no match.
    EXPECT_FALSE(manager.Match("Heat (1995).mkv", result));
}

TEST(PatternManagerRevision, LoadPatternFileReadsTheRevision) {
    TempDir dir;
    // None of these files holds a usable pattern, and some lack "patterns" altogether: reading the
    // revision does not depend on the patterns being valid.
    const std::pair<const char*, const char*> files[] = {
        {"seven", "{\"revision\": 7, \"patterns\": []}"},
        {"text", "{\"revision\": \"12\"}"},
        {"none", "{\"patterns\": []}"},
        {"garbage", "{ nope"},
        {"array", "[]"},
    };
    for (const auto& [name, content] : files) ASSERT_TRUE(WriteFile(dir.Join(name), content));
    EXPECT_EQ(PatternManager::LoadPatternFile(dir.Join("seven")), 7);
    EXPECT_EQ(PatternManager::LoadPatternFile(dir.Join("text")), 12);
    // 0 and -1 mean different things: an object without a revision is readable and counts as the
    // oldest, while broken JSON, an array or a missing file is no pattern file at all.
    EXPECT_EQ(PatternManager::LoadPatternFile(dir.Join("none")), 0);
    EXPECT_EQ(PatternManager::LoadPatternFile(dir.Join("garbage")), -1);
    EXPECT_EQ(PatternManager::LoadPatternFile(dir.Join("array")), -1);
    EXPECT_EQ(PatternManager::LoadPatternFile(dir.Join("missing")), -1);
}

// The decision between the two sets, with hand-made files: the movie set's
// pattern "m(\w+)" fills "title", the TV set's "t(\w+)" fills "series" and
// tries to set "type" as well. `tvNormalizers` is the TV file's "normalizers"
// member ("" for none).
bool WriteSets(const std::string& folder, int movieWeight, int tvWeight, const std::string& tvNormalizers = "") {
    // The backslash is escaped twice, once for C++ and once for JSON: four in the source are two
    // in the file and one in the expression. Neither set has a revision, so both count as 0.
    const std::string movies = "{\"patterns\": [{\"pattern\": \"m(\\\\w+)\", \"placeholders\": [{\"idx\": 1, "
                               "\"name\": \"title\"}], \"weight\": " + std::to_string(movieWeight) + "}]}";
    // `tvNormalizers` is placed directly before "patterns" and so must end with a comma when it is
    // not empty. Group 0 is named "type" so that "tx" would end up there if the manager did not
    // set the type itself.
    const std::string tv = "{" + tvNormalizers + "\"patterns\": [{\"pattern\": \"t(\\\\w+)\", \"placeholders\": [{\"idx\": 1, "
                           "\"name\": \"series\"}, {\"idx\": 0, \"name\": \"type\"}], \"weight\": " +
                           std::to_string(tvWeight) + "}]}";
    return WriteFile(JoinPath(folder, "movies.patterns"), movies) && WriteFile(JoinPath(folder, "tv.patterns"), tv);
}

// Uses the hand-made sets as the shipped files. Start must succeed before a test calls Match.
class PatternManagerDecision : public testing::Test {
protected:
    bool Start(int movieWeight, int tvWeight) {
        // GoogleTest's ASSERT macros work only in functions that return void, so a failed write is
        // passed on as false and the caller asserts on it.
        if (!WriteSets(shipped.Path(), movieWeight, tvWeight)) return false;
        manager.SetServiceUrl("");
        manager.SetShippedPatternDir(shipped.Path());
        return manager.Initialize(kApp);
    }

    TempAppData appData;
    TempDir shipped;
    PatternManager manager;
};

TEST(PatternManagerChoice, HigherWeightWinsAndATieGoesToTheMovie) {
    // In "mx tx" both sets match: the movie pattern finds "mx" and the TV pattern "tx". The other
    // two inputs lack either an m or a t, so one set stays out and the weights no longer matter.
    struct Case {
        int movieWeight;
        int tvWeight;
        const char* input;
        const char* type;
    } cases[] = {
        {10, 10, "mx tx", "movie"},
        {5, 6, "mx tx", "tv"},
        {6, 5, "mx tx", "movie"},
        {90, 1, "tx only", "tv"},  // only the TV set matches, whatever its weight
        {1, 90, "mx only", "movie"},
    };
    for (const Case& c : cases) {
        // Fresh application data for each case is essential. The files all have revision 0, and an
        // equal revision is not replaced, so with a shared directory the later cases would run
        // with the weights of the first.
        TempAppData appData;
        TempDir files;
        ASSERT_TRUE(WriteSets(files.Path(), c.movieWeight, c.tvWeight));
        PatternManager manager;
        manager.SetServiceUrl("");
        manager.SetShippedPatternDir(files.Path());
        ASSERT_TRUE(manager.Initialize(kApp));
        JsonObject result;
        result.SetString("kept", "1");
        ASSERT_TRUE(manager.Match(c.input, result)) << c.input;
        // For the TV cases this also proves that the manager's "tv" wins over the "tx" captured by
        // the placeholder named "type".
        EXPECT_EQ(Member(result, "type"), c.type) << c.movieWeight << "/" << c.tvWeight << " " << c.input;
        EXPECT_EQ(Member(result, "kept"), "1");
        int weight = -1;
        EXPECT_TRUE(result.GetInt("weight", weight));
        // The weight reported is the winner's own and not the higher of the two: for 90 against 1
        // with "tx only" it is 1.
        EXPECT_EQ(weight, std::string(c.type) == "tv" ? c.tvWeight : c.movieWeight);
    }
}

TEST(PatternManagerChoice, SetsWithTheirOwnNormalizersEachNormalizeForThemselves) {
    TempAppData appData;
    TempDir files;
    // Only the TV set turns "q" into "t".
    ASSERT_TRUE(WriteSets(files.Path(), 5, 6,
                          "\"normalizers\": [{\"action\": \"replace\", \"pattern\": \"q\", \"formatter\": \"t\"}], "));
    PatternManager manager;
    manager.SetServiceUrl("");
    manager.SetShippedPatternDir(files.Path());
    ASSERT_TRUE(manager.Initialize(kApp));
    EXPECT_FALSE(manager.GetMoviePatterns().HasSameNormalizers(manager.GetTvPatterns()));
    JsonObject result;
    // The TV set sees "tseries mfilm" and wins with 6 against 5. Without its normalizer there
    // would be no t in the text and the movie set would win.
    ASSERT_TRUE(manager.Match("qseries mfilm", result));
    EXPECT_EQ(Member(result, "type"), "tv");
    EXPECT_EQ(Member(result, "series"), "series");
    JsonObject movie;
    // There is neither a q nor a t here, so the TV set finds nothing and the movie set decides
    // despite its lower weight.
    ASSERT_TRUE(manager.Match("mfilm", movie));
    EXPECT_EQ(Member(movie, "type"), "movie");
    EXPECT_EQ(Member(movie, "title"), "film");
}

// What the pattern sets see of a path: bounded in length, without control
// characters and without long runs of separators; ordinary names unchanged.
struct BoundedCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits or underscores.
    const char* label;
    std::string path;
    std::string seen;
};

class PatternManagerBoundedText : public testing::TestWithParam<BoundedCase> {};

TEST_P(PatternManagerBoundedText, IsWhatThePatternsSee) {
    // BoundedText is static and needs no manager, so the table runs without pattern files.
    EXPECT_EQ(PatternManager::BoundedText(GetParam().path), GetParam().seen);
}

// Adds folders of 101 bytes, slash included, until the path is at least twice the limit. The cut
// then falls among the folders whatever the limit is.
std::string LongFolders() {
    std::string path;
    while (path.size() < 2 * PatternManager::kMaxTextBytes) path += "/" + std::string(100, 'f');
    return path;
}

// A control character becomes one space each: "\r\n\x7f" gives three. A run of separators is cut
// to its first eight, even when the kinds are mixed. A path that is too long loses its beginning:
// in LongPath the last kMaxTextBytes are taken and shortened further to the next slash, so no
// partial folder remains. LongName has no slash in that tail, so all of it is kept: six bytes of
// ending, as the accented letter takes two, and x for the rest.
INSTANTIATE_TEST_SUITE_P(
    Table, PatternManagerBoundedText,
    testing::Values(
        BoundedCase{"Scene", "/m/The.Matrix.1999.1080p.BluRay.x264-GROUP.mkv",
                    "/m/The.Matrix.1999.1080p.BluRay.x264-GROUP.mkv"},
        BoundedCase{"Brackets", "/m/Lost - 2x05 - ...And Found [720p] (2005).avi",
                    "/m/Lost - 2x05 - ...And Found [720p] (2005).avi"},
        BoundedCase{"FormFeeds", "/m/A\fB\r\n\x7f.mkv", "/m/A B   .mkv"},
        BoundedCase{"Dots", "/m/Title" + std::string(200, '.') + "2010.mkv", "/m/Title........2010.mkv"},
        BoundedCase{"MixedRun", "/m/a" + std::string(50, '\f') + "-_ [](),+" + std::string(50, '.') + "b.mkv",
                    "/m/a        b.mkv"},
        BoundedCase{"LongPath", LongFolders() + "/Film.2010.mkv",
                    LongFolders().substr(LongFolders().find('/', LongFolders().size() + 13 + 1 -
                                                                     PatternManager::kMaxTextBytes)) +
                        "/Film.2010.mkv"},
        BoundedCase{"LongName", "/" + std::string(2000, 'x') + "\xc3\xa9.mkv",
                    std::string(PatternManager::kMaxTextBytes - 6, 'x') + "\xc3\xa9.mkv"}),
    [](const testing::TestParamInfo<BoundedCase>& info) { return std::string(info.param.label); });

// Names made to make the patterns backtrack (form feeds, long runs of dots
// between words and episode codes) are recognised from their bounded text,
// as their plain forms are.
TEST(PatternManagerShipped, CraftedNamesAreRecognisedFromTheirBoundedText) {
    TempAppData appData;
    PatternManager manager;
    manager.SetServiceUrl("");
    // These cases run against the real shipped patterns, so a change to those files can alter the
    // outcome here.
    manager.SetShippedPatternDir(PatternManager::FindShippedPatternDir());
    ASSERT_TRUE(manager.Initialize(kApp));
    const std::string dots(200, '.');
    struct Case {
        std::string path;
        const char* type;
        const char* member;
        const char* value;
    } cases[] = {
        {"/media/Movies/The\f" + dots + "\fMatrix.1999.mkv", "movie", "year", "1999"},
        {"/media/TV/Ep1x02" + dots + "E02.mkv", "tv", "episode", "2"},
        {"/media/TV/Show.S01E02" + dots + "\f" + dots + ".mkv", "tv", "season", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string seen = PatternManager::BoundedText(c.path);
        // One dot more than the permitted run must not occur. Checking the bounded text first
        // tells a fault in the shortening from one in the patterns.
        EXPECT_EQ(seen.find(std::string(PatternManager::kMaxSeparatorRun + 1, '.')), std::string::npos);
        EXPECT_EQ(seen.find('\f'), std::string::npos);
        JsonObject result;
        // Match is given the raw path and not `seen`, so it has to bound the text itself.
        ASSERT_TRUE(manager.Match(c.path, result));
        EXPECT_EQ(Member(result, "type"), c.type);
        EXPECT_EQ(Member(result, c.member), c.value);
    }
}

TEST_F(PatternManagerDecision, NoMatchLeavesTheResultAloneAndMatchServesThreads) {
    ASSERT_TRUE(Start(1, 2));
    JsonObject result;
    result.SetString("kept", "1");
    EXPECT_FALSE(manager.Match("xyz 123", result));
    // Neither "type" nor "weight" may be added when both sets fail: "xyz 123" has no m and no t.
    EXPECT_EQ(result.GetKeys(), std::vector<std::string>{"kept"});

    std::vector<std::thread> threads;
    // One counter for each thread, so no two threads write to the same element; the joins come
    // before the comparison.
    std::vector<int> tvWins(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                JsonObject found;
                // The text has no m, so only the TV set can match. Its placeholder would put the
                // whole text into "type", so finding "tv" there shows that the manager's value
                // holds under concurrent calls too.
                if (manager.Match("tseries" + std::to_string(i), found) && Member(found, "type") == "tv") ++tvWins[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(tvWins, std::vector<int>(4, 100));
}

}  // namespace
}  // namespace ZORVA
