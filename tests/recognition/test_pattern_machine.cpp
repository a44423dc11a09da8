// The pattern machine: order of trial, placeholders, normalizers, pattern files.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "JsonValue.h"
#include "Logger.h"
#include "PatternMachine.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#if defined(__SANITIZE_THREAD__)
// libboost_regex is not built with ThreadSanitizer: the backtracking blocks its
// matchers take from the library's lock-free block cache change threads where
// TSan cannot see the atomic hand-over, which it reports as races.
extern "C" const char* __tsan_default_suppressions() { return "race:perl_matcher\n"; }
#endif

namespace ZORVA {
namespace {

using Pattern = PatternMachine::Pattern;
using Normalizer = PatternMachine::Normalizer;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The keys of `names` are capture group numbers, the values the result members they fill. The
// weight is assigned afterwards because the constructor used here takes only the text and the
// names.
Pattern MakePattern(const std::string& text, std::map<int, std::string> names, int weight) {
    Pattern pattern(text, names);
    pattern.weight = weight;
    return pattern;
}

// A missing member reads as "<absent>", so one EXPECT_EQ checks presence and value together and a
// missing member is not confused with an empty one.
std::string Str(const JsonObject& object, const std::string& key) {
    std::string value;
    return object.GetString(key, value) ? value : "<absent>";
}

// The return value of GetInt is ignored: if it writes nothing, -999 comes back, a weight that no
// test here gives to a pattern.
int Weight(const JsonObject& object) {
    int value = -999;
    object.GetInt("weight", value);
    return value;
}

TEST(PatternMachineOrder, HighestWeightWinsWhateverTheInsertionOrder) {
    PatternMachine machine;
    // All three expressions find something in "word here", so only the weight can decide. The
    // heaviest is added second, so neither a first-added nor a last-added rule would pass.
    machine.AddPattern(MakePattern("(\\w+)", {{1, "low"}}, 1));
    machine.AddPattern(MakePattern("(\\w+)", {{1, "high"}}, 9));
    machine.AddPattern(MakePattern("(\\w+) ", {{1, "mid"}}, 5));

    JsonObject result;
    ASSERT_TRUE(machine.Match("word here", result));
    EXPECT_EQ(Str(result, "high"), "word");
    // Just the winner may write to the result; a member from a lighter pattern would mean that the
    // trial went on after the first success.
    EXPECT_EQ(Str(result, "low"), "<absent>");
    EXPECT_EQ(Weight(result), 9);
}

TEST(PatternMachineOrder, EqualWeightsTryTheGreaterTextFirstAndDuplicatesCountOnce) {
    PatternMachine machine;
    // All three match "ab", so the member that appears tells which pattern was tried first. 'a' is
    // 0x61 and '(' is 0x28, which makes "a(b)" the greater text.
    machine.AddPattern(MakePattern("a(b)", {{1, "first"}}, 3));
    machine.AddPattern(MakePattern("a(b)", {{1, "duplicate"}}, 3));  // same weight and text: dropped
    machine.AddPattern(MakePattern("(a)b", {{1, "second"}}, 3));     // "a(b)" > "(a)b" byte-wise
    // Weight and text together identify a pattern and placeholder names do not, so the second add
    // is dropped although it names another member. The earlier entry stays.
    EXPECT_EQ(machine.GetPatternCount(), 2);

    JsonObject result;
    ASSERT_TRUE(machine.Match("ab", result));
    EXPECT_EQ(Str(result, "first"), "b");
    EXPECT_EQ(Str(result, "duplicate"), "<absent>");
    EXPECT_EQ(Str(result, "second"), "<absent>");
}

TEST(PatternMachineOrder, AMatchWithoutCapturedPlaceholdersLosesToALowerWeight) {
    PatternMachine machine;
    // This expression matches "x" through its first alternative, a hit that fills no member. Match
    // has to count it as a failure and go on to the pattern of weight 1.
    machine.AddPattern(MakePattern("x|(y)", {{1, "never"}}, 10));  // matches "x" with group 1 unset
    machine.AddPattern(MakePattern("(x)", {{1, "got"}}, 1));
    JsonObject result;
    ASSERT_TRUE(machine.Match("x", result));
    EXPECT_EQ(Str(result, "got"), "x");
    // The abandoned attempt must not leave its own weight, 10, in the result.
    EXPECT_EQ(Weight(result), 1);
}

TEST(PatternMachinePlaceholders, GroupNumbersOutOfRangeAreIgnoredAndGroupZeroIsTheWholeMatch) {
    // The expression has groups 0 to 2, so 7 is too high. A negative number needs a check of its
    // own: Boost answers index -1 with the text before the match, here "id ", and not with an
    // unset group.
    Pattern pattern("(\\d+)-(\\d+)", {{-1, "neg"}, {0, "all"}, {1, "a"}, {7, "beyond"}});
    JsonObject out;
    ASSERT_TRUE(pattern.Extract("id 12-34 end", out));
    EXPECT_EQ(Str(out, "all"), "12-34");  // leftmost match anywhere in the text
    EXPECT_EQ(Str(out, "a"), "12");
    EXPECT_EQ(Str(out, "neg"), "<absent>");
    EXPECT_EQ(Str(out, "beyond"), "<absent>");
}

TEST(PatternMachinePlaceholders, TheHigherGroupWinsWhenTwoNameTheSameMember) {
    // Groups act as if written in ascending order: for "ab", "v" is "a" first and then "b". For
    // "a" the optional second group takes no part, and it must not overwrite the "a" already
    // found.
    Pattern pattern("(a)(b)?", {{1, "v"}, {2, "v"}});
    JsonObject both;
    ASSERT_TRUE(pattern.Extract("ab", both));
    EXPECT_EQ(Str(both, "v"), "b");
    JsonObject one;
    ASSERT_TRUE(pattern.Extract("a", one));
    EXPECT_EQ(Str(one, "v"), "a");
}

TEST(PatternMachineNormalizers, MachineThenPatternNormalizersRunBeforeTheSearch) {
    PatternMachine machine;
    // The machine's normalizer turns "the.big.lebowski" into "the big lebowski", then the
    // pattern's own cuts it to "big lebowski", which has the two words the expression wants. In
    // the reverse order "^the " would find no space after "the", and three words would be left.
    machine.AddNormalizer(Normalizer("replace", "\\.", " "));
    Pattern pattern = MakePattern("^(\\w+) (\\w+)$", {{1, "a"}, {2, "b"}}, 0);
    pattern.normalizers.push_back(Normalizer("replace", "^the ", ""));
    machine.AddPattern(pattern);
    JsonObject result;
    ASSERT_TRUE(machine.Match("the.big.lebowski", result));
    EXPECT_EQ(Str(result, "a"), "big");
    EXPECT_EQ(Str(result, "b"), "lebowski");
}

TEST(PatternMachineNormalizers, PostNormalizersRewriteStringsTrimAlwaysAndNeverTouchWeight) {
    PatternMachine machine;
    // The input splits at its slashes into "_big_fish_", "  padded  " and "ignored". The third
    // placeholder aims at "weight" on purpose, to collide with the member that Match sets itself.
    machine.AddPattern(MakePattern("^(.*)/(.*)/(.*)$", {{1, "title"}, {2, "other"}, {3, "weight"}}, 4));
    // "_big_fish_" becomes " big fish " here and "big fish" after the trim. Had the later entry
    // for the same key taken over, the title would be "XbigXfishX".
    machine.AddPostNormalizer("title", Normalizer("replace", "_", " "));
    machine.AddPostNormalizer("title", Normalizer("replace", "_", "X"));  // key taken: ignored
    machine.AddPostNormalizer("other", Normalizer("no-such-action"));
    // If post-normalizers ran on the weight, this one would turn the expected 4 into "0".
    machine.AddPostNormalizer("weight", Normalizer("replace", ".*", "0"));
    // A post-normalizer rewrites a member that exists; it must not create one for a key that no
    // placeholder filled.
    machine.AddPostNormalizer("absent", Normalizer("replace", ".*", "made up"));

    JsonObject result;
    result.SetString("kept", "yes");
    ASSERT_TRUE(machine.Match("_big_fish_/  padded  /ignored", result));
    EXPECT_EQ(Str(result, "title"), "big fish");  // rewritten, then trimmed
    EXPECT_EQ(Str(result, "other"), "padded");    // no-op action, still trimmed
    EXPECT_EQ(Weight(result), 4);                 // the int member wins over the placeholder
    EXPECT_EQ(Str(result, "absent"), "<absent>");
    EXPECT_EQ(Str(result, "kept"), "yes");        // merged, not replaced
}

TEST(PatternMachineNormalizers, NormalizerActions) {
    // In the second case "(?1A:B)" writes A when group 1 took part and B otherwise, so "abc" gives
    // "ABc". In the third, $0 is the whole run "xx" and is written twice, which gives "axxxxb".
    struct Case {
        Normalizer normalizer;
        std::string input;
        std::string expected;
    } cases[] = {
        {Normalizer("boost::trim"), " \t a b \n", "a b"},
        {Normalizer("replace", "(a)|(b)", "(?1A:B)"), "abc", "ABc"},  // boost's format extensions
        {Normalizer("replace", "x+", "$0$0"), "axxb", "axxxxb"},
        {Normalizer("unknown", "a", "b"), "aaa", "aaa"},
        {Normalizer("replace", "(unclosed", "x"), "(unclosed", "(unclosed"},  // invalid: unchanged
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.normalizer.Normalize(c.input), c.expected) << c.normalizer.pattern;
    }
    // A bad expression is reported through IsCompiled and not by an exception from the
    // constructor, so loading can carry on with the remaining entries.
    EXPECT_FALSE(Normalizer("replace", "[", "").IsCompiled());
}

TEST(PatternMachineMatch, NoPatternOrNoMatchLeavesTheResultAlone) {
    PatternMachine empty;
    JsonObject result;
    result.SetString("a", "1");
    EXPECT_FALSE(empty.Match("anything", result));

    PatternMachine machine;
    machine.AddPattern(MakePattern("(\\d+)", {{1, "n"}}, 0));
    // Weight 50 puts the broken expression ahead of the valid one, so the last check also shows
    // that it does not block the patterns below it.
    machine.AddPattern(MakePattern("((", {{1, "bad"}}, 50));  // does not compile: never matches
    EXPECT_FALSE(machine.Match("letters only", result));
    // A failed Match adds neither a placeholder nor "weight": the key set by the caller is still
    // the only one.
    EXPECT_EQ(result.GetKeys(), std::vector<std::string>{"a"});
    EXPECT_TRUE(machine.Match("7", result));
}

TEST(PatternMachineMatch, SinglePatternMatchNeedsTheWholeInputAndTracesOnlyAtTraceLevel) {
    // Match needs the expression to cover the input from end to end, unlike Extract, which
    // searches. "/api/items/more" therefore fails, as \w does not accept the second slash.
    Pattern pattern("/api/\\w+");
    test::LogCapture log;
    Logger& logger = Logger::Instance();
    // The logger is shared by the whole process, so its level is saved and put back. The checks in
    // between are EXPECT and not ASSERT, because an early return would leave the trace level and
    // the stdout capture on.
    const int oldLevel = logger.level.load();
    testing::internal::CaptureStdout();
    logger.level = LogLevelDebug;
    EXPECT_TRUE(pattern.Match("/api/items"));
    EXPECT_EQ(0, log.Count("[Pattern::Match]"));
    logger.level = LogLevelTrace;
    EXPECT_TRUE(pattern.Match("/api/items"));
    EXPECT_FALSE(pattern.Match("/api/items/more"));
    logger.level = oldLevel;
    // The trace goes to the log alone; nothing may be printed to stdout.
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    // The logger indents the block's continuation lines.
    EXPECT_EQ(1, log.Count(" [Pattern::Match]\n    \tinput    : \"/api/items\"\n"
                           "    \tpattern  : \"/api/\\w+\"\n    \tresult   : \"true\""));
    // Of the two calls made at trace level one succeeded and one failed, so each outcome is logged
    // exactly once.
    EXPECT_EQ(1, log.Count("\tresult   : \"false\""));
}

// A form feed, carriage return or line feed inside a text is no line break:
// "^" and "$" stand for the ends of the whole text, in searches, rewrites and
// whole matches alike.
TEST(PatternMachineMatch, AnchorsStandForTheEndsOfTheWholeText) {
    // Boost's Perl syntax by default lets "^" and "$" match at line breaks inside the text.
    // "one\ftwo" would then yield "one", so the machine has to switch that off.
    PatternMachine machine;
    machine.AddPattern(MakePattern("^(\\w+)$", {{1, "word"}}, 1));
    // The last two inputs have the break at the very end and the very start, where a "$" that
    // tolerates a final line break, or a "^" that matches after one, would still find a word.
    for (const char* text : {"one\ftwo", "one\rtwo", "one\ntwo", "one\f", "\ntwo"}) {
        JsonObject result;
        EXPECT_FALSE(machine.Match(text, result)) << Str(result, "word");
    }
    JsonObject whole;
    EXPECT_TRUE(machine.Match("onetwo", whole));
    EXPECT_EQ(Str(whole, "word"), "onetwo");

    // With line-wise anchors the x after the form feed and the one after the line feed would
    // change too, giving "y\fy\ny".
    EXPECT_EQ(Normalizer("replace", "^x", "y").Normalize("x\fx\nx"), "y\fx\nx");
    EXPECT_EQ(Normalizer("replace", "x$", "y").Normalize("x\rx\fx"), "x\rx\fy");
    EXPECT_FALSE(Pattern("^b$").Match("a\fb"));
    // The expression spells out all three characters of the text, so the anchors in its middle are
    // the only thing that can make it fail.
    EXPECT_FALSE(Pattern("a$\\f^b").Match("a\fb"));
}

TEST(PatternMachineMatch, OneMachineServesSeveralThreads) {
    // The machine is filled completely before the first thread starts; from then on the threads
    // only call Match, each with a result object of its own.
    PatternMachine machine;
    machine.AddNormalizer(Normalizer("replace", "_", " "));
    machine.AddPattern(MakePattern("(\\w+) (\\d+)", {{1, "word"}, {2, "n"}}, 1));
    machine.AddPostNormalizer("word", Normalizer("replace", "^w", "W"));
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so the counters need no lock. They are read after the
    // joins.
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                JsonObject result;
                // The numbers of different threads do not overlap (0 to 199, 1000 to 1199 and so
                // on), so text leaking from one call into another would show as a wrong "n".
                const std::string n = std::to_string(t * 1000 + i);
                if (machine.Match("word_" + n, result) && Str(result, "word") == "Word" && Str(result, "n") == n) {
                    ++good[t];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good, std::vector<int>(4, 200));
}

// --- Pattern files ----------------------------------------------------------------

const char* const kFile = R"json({
  "revision": 3,
  "normalizers": [
    {"action": "replace", "pattern": "\\.", "formatter": " "},
    {"action": "boost::trim"},
    {"action": "replace", "pattern": "missing formatter"},
    "not an object"
  ],
  "post-normalizers": [
    {"key": "title", "normalizer": {"action": "replace", "pattern": "_", "formatter": " "}},
    {"key": "broken"},
    {"normalizer": {"action": "boost::trim"}}
  ],
  "patterns": [
    {"description": "tv", "pattern": "(.+) S(\\d+)", "placeholders": [{"idx": 1, "name": "title"}, {"idx": 2, "name": "season"}, {"idx": "x", "name": "skipped"}], "weight": "7",
     "normalizers": [{"action": "replace", "pattern": "s(\\d)", "formatter": "S$1"}]},
    {"pattern": "(.+)", "placeholders": [{"idx": 1, "name": "title"}]},
    {"pattern": "(broken", "placeholders": []},
    {"pattern": "no placeholders array"},
    42
  ]
})json";

TEST(PatternMachineFile, LoadReadsWhatIsValidAndSkipsTheRest) {
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.Join("p.patterns"), kFile));
    PatternMachine machine;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(machine.Load(dir.Join("p.patterns")));
    const std::string errors = testing::internal::GetCapturedStderr();
    // Two of the five entries survive: the unclosed group, the entry without a placeholders array
    // and the bare 42 are dropped. In the same way two of four normalizers and one of three
    // post-normalizers remain.
    EXPECT_EQ(machine.GetPatternCount(), 2);
    EXPECT_EQ(machine.GetNormalizers().size(), 2u);
    EXPECT_EQ(machine.GetPostNormalizers().size(), 1u);
    EXPECT_EQ(machine.GetRevision(), 3);
    EXPECT_NE(errors.find("Pattern::FromJsonObject error: "), std::string::npos);

    // Patterns are held in ascending order, so the last one is the first to be tried. The entry
    // without a weight sorts below the 7.
    const Pattern& tv = *machine.GetPatterns().rbegin();
    EXPECT_EQ(tv.weight, 7);  // decimal text accepted
    EXPECT_EQ(tv.description, "tv");
    // The third placeholder has "x" for its index, which is not a number, so it alone is dropped
    // and its pattern is kept.
    EXPECT_EQ(tv.placeholders.size(), 2u);

    JsonObject result;
    // The file's normalizers turn " my_show.s2 " into "my_show s2", and the pattern's own makes
    // that "my_show S2". The groups then give "my_show" and "2", and the post-normalizer changes
    // the underscore to a space.
    ASSERT_TRUE(machine.Match(" my_show.s2 ", result));
    EXPECT_EQ(Str(result, "title"), "my show");
    EXPECT_EQ(Str(result, "season"), "2");
    EXPECT_EQ(Weight(result), 7);
}

TEST(PatternMachineFile, SaveAndLoadKeepEverythingIncludingRevisionAndPostNormalizers) {
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.Join("in.patterns"), kFile));
    PatternMachine original;
    // The input file has invalid entries on purpose; the capture keeps their messages out of the
    // test output.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(original.Load(dir.Join("in.patterns")));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(original.Save(""));
    ASSERT_TRUE(original.Save(dir.Join("out.patterns")));

    PatternMachine copy;
    ASSERT_TRUE(copy.Load(dir.Join("out.patterns")));
    EXPECT_EQ(copy.GetRevision(), 3);
    EXPECT_EQ(copy.GetPostNormalizers().size(), 1u);
    EXPECT_EQ(copy.GetNormalizers().size(), 2u);
    EXPECT_EQ(copy.GetPatternCount(), 2);
    JsonObject a, b;
    // Equal counts would not reveal changed expressions or normalizers, so both machines also
    // match the same text and their whole results are compared. The underscore brings the
    // post-normalizer into play.
    ASSERT_TRUE(original.Match("x_y S4", a));
    ASSERT_TRUE(copy.Match("x_y S4", b));
    EXPECT_EQ(a.AsString(), b.AsString());

    // Saved in the documented member order.
    const std::string text = ReadFile(dir.Join("out.patterns"));
    // The opening quote belongs to the search text: without it "normalizers" would also be found
    // inside "post-normalizers".
    EXPECT_LT(text.find("\"revision\""), text.find("\"normalizers\""));
    EXPECT_LT(text.find("\"normalizers\""), text.find("\"post-normalizers\""));
    EXPECT_LT(text.find("\"post-normalizers\""), text.find("\"patterns\""));
}

TEST(PatternMachineFile, AFailedLoadChangesNothing) {
    TempDir dir;
    // The machine starts with one entry of each kind, so a load that clears or fills it before
    // failing shows up in the counts.
    PatternMachine machine;
    machine.AddNormalizer(Normalizer("replace", "a", "b"));
    machine.AddPostNormalizer("k", Normalizer("boost::trim"));
    machine.AddPattern(MakePattern("(b)", {{1, "k"}}, 1));

    // A null content means that the file is not written at all. The last file is valid JSON with
    // empty lists and revision 9, so applying its members before noticing that "patterns" is
    // missing would empty the normalizers and change the revision.
    const std::pair<const char*, const char*> files[] = {
        {"missing.patterns", nullptr},
        {"garbage.patterns", "{ not json"},
        {"array.patterns", "[1, 2]"},
        {"nopatterns.patterns",
         R"({"normalizers": [], "post-normalizers": [], "revision": 9})"},
    };
    for (const auto& [name, content] : files) {
        if (content) {
            ASSERT_TRUE(WriteFile(dir.Join(name), content));
        }
        testing::internal::CaptureStderr();
        EXPECT_FALSE(machine.Load(dir.Join(name))) << name;
        const std::string errors = testing::internal::GetCapturedStderr();
        // The message about an unloadable file is required for the three inputs that give no JSON
        // object, and not for the one that merely lacks "patterns".
        if (std::string(name) != "nopatterns.patterns") {
            EXPECT_NE(errors.find("Cannot load PatternMachine from file: " + dir.Join(name)), std::string::npos);
        }
        EXPECT_EQ(machine.GetNormalizers().size(), 1u) << name;
        EXPECT_EQ(machine.GetPostNormalizers().size(), 1u) << name;
        EXPECT_EQ(machine.GetPatternCount(), 1) << name;
        EXPECT_EQ(machine.GetRevision(), 0) << name;
    }

    // A file that carries only patterns keeps the normalizers already held.
    ASSERT_TRUE(WriteFile(dir.Join("only.patterns"),
                          R"json({"patterns": [{"pattern": "(\\w)", "placeholders": [{"idx": 1, "name": "c"}]}]})json"));
    ASSERT_TRUE(machine.Load(dir.Join("only.patterns")));
    EXPECT_EQ(machine.GetNormalizers().size(), 1u);
    EXPECT_EQ(machine.GetPostNormalizers().size(), 1u);
    JsonObject result;
    ASSERT_TRUE(machine.Match("a", result));
    // The input was "a"; getting "b" proves that the normalizer added before the load still runs
    // ahead of the loaded pattern.
    EXPECT_EQ(Str(result, "c"), "b");
}

}  // namespace
}  // namespace ZORVA
