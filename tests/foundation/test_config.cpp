/*
 * Exercises the process-wide JSON settings store: typed values set and read by slash-separated
 * paths, arrays, loading, saving and use from many threads. The fixture wraps each of its tests in
 * Init and Release on the one shared ConfigManager, and the tests count on finding the store empty
 * after Init. What the store holds is mostly judged by saving it to a temporary folder and
 * comparing the exact text. The lifecycle test does without the fixture because it needs the store
 * in its released state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ConfigManager.h"
#include "JsonValue.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using ZORVA::test::ReadFile;
using ZORVA::test::TempDir;
using ZORVA::test::WriteFile;

namespace {

// The manager is shared by all tests in the process, whereas the temporary folder belongs to one
// test. Releasing in TearDown keeps values from leaking into the next test.
class Config : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(config.Init()); }
    void TearDown() override { config.Release(); }

    // The store as the file would hold it.
    std::string Stored()
    {
        // Leaves snapshot.json behind in the test's folder, so a test that compares Entries()
        // cannot call this first.
        const std::string path = dir.Join("snapshot.json");
        EXPECT_TRUE(config.Save(path));
        return ReadFile(path);
    }

    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives names in no particular order; sorting makes the list
        // comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    ConfigManager& config = ConfigManager::Instance();
    TempDir dir;
};

// Reading with a default must not write that default, nor create the objects "a" and "a/b" on the
// way to a missing value. The store therefore still saves as an empty object.
TEST_F(Config, DefaultsAreNeverStored)
{
    EXPECT_EQ(config.GetInt("ZService/ServerPort", 8898), 8898);
    EXPECT_EQ(config.GetString("LogLevel", "LOG"), "LOG");
    EXPECT_EQ(config.GetString("LogLevel"), "");
    EXPECT_TRUE(config.GetBool("a/b/c", true));
    EXPECT_EQ(Stored(), "{}\n\n");
}

TEST_F(Config, NestedPathsAndTypes)
{
    config.SetInt("Media/MaxPosters", 5);
    config.SetString("Media/Name", "lib");
    config.SetDouble("Media/Ratio", 0.5);
    config.SetBool("Debug", true);
    config.SetString("Numeric", "42");
    // Members come out in the order in which they were first set, not sorted, and "42" keeps its
    // quotes because it was set as a string.
    EXPECT_EQ(Stored(),
              "{\n"
              "  \"Media\": {\n"
              "    \"MaxPosters\": 5,\n"
              "    \"Name\": \"lib\",\n"
              "    \"Ratio\": 0.5\n"
              "  },\n"
              "  \"Debug\": true,\n"
              "  \"Numeric\": \"42\"\n"
              "}\n\n");

    struct Case {
        const char* path;
        int asInt;      // default -1
        double asDouble;  // default 1.5
        bool asBool;    // default false
        const char* asString;  // default "d"
    };
    // Each path is read through all four getters, and a value of another type gives the default.
    // The exception is GetInt, which reads the string "42" as 42; GetDouble converts neither that
    // string nor the integer 5. Leading and doubled slashes are ignored, but a trailing slash
    // means the object itself, which has no scalar value. A path leading through a number, such as
    // "Media/MaxPosters/x", finds nothing.
    const Case cases[] = {
        {"Media/MaxPosters", 5, 1.5, false, "d"},
        {"/Media//MaxPosters", 5, 1.5, false, "d"},
        {"Media/Ratio", -1, 0.5, false, "d"},
        {"Media/Name", -1, 1.5, false, "lib"},
        {"Debug", -1, 1.5, true, "d"},
        {"/Debug", -1, 1.5, true, "d"},
        {"Numeric", 42, 1.5, false, "42"},
        {"Media", -1, 1.5, false, "d"},
        {"Media/", -1, 1.5, false, "d"},
        {"Media/MaxPosters/x", -1, 1.5, false, "d"},
        {"Missing/MaxPosters", -1, 1.5, false, "d"},
        {"", -1, 1.5, false, "d"},
        {"///", -1, 1.5, false, "d"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(config.GetInt(c.path, -1), c.asInt) << c.path;
        EXPECT_EQ(config.GetDouble(c.path, 1.5), c.asDouble) << c.path;
        EXPECT_EQ(config.GetBool(c.path, false), c.asBool) << c.path;
        EXPECT_EQ(config.GetString(c.path, "d"), c.asString) << c.path;
    }
}

// Setting "a/b" turns the string at "a" into an object, and the text is lost. Paths without any
// name are ignored. "keep/" creates the object but has no name to store 9 under, so "keep" stays
// empty.
TEST_F(Config, SettingThroughAValueReplacesIt)
{
    config.SetString("a", "text");
    config.SetBool("a/b", true);
    config.SetInt("x//y", 1);
    config.SetInt("///", 9);
    config.SetInt("", 9);
    config.SetInt("keep/", 9);
    EXPECT_EQ(Stored(), "{\n  \"a\": {\n    \"b\": true\n  },\n  \"x\": {\n    \"y\": 1\n  },\n  \"keep\": {}\n}\n\n");
}

TEST_F(Config, ArraysAreCopiedInAndOut)
{
    JsonArray list;
    list.AppendString("/music");
    config.SetArray("Watch/Folders", list);
    // Appended after SetArray, so it must not reach the store.
    list.AppendString("/later");

    JsonArray out;
    ASSERT_TRUE(config.GetArray("Watch/Folders", out));
    // The JSON writer escapes the slash, hence "\/music" in the text.
    EXPECT_EQ(out.AsString(), "[ \"\\/music\" ]");
    out.AppendString("/changed");
    JsonArray again;
    ASSERT_TRUE(config.GetArray("Watch/Folders", again));
    EXPECT_EQ(again.Size(), 1u);
    // "Watch" exists but is an object, so asking for it as an array fails.
    EXPECT_FALSE(config.GetArray("Watch", again));
}

TEST_F(Config, LoadReplacesTheStore)
{
    const std::string path = dir.Join("zorva.json");
    ASSERT_TRUE(WriteFile(path, "{\"ZService\": {\"ServerPort\": 9000}, \"LogLevel\": \"DEBUG\"}"));
    // Set before the load to show that Load replaces the store and does not merge into it.
    config.SetInt("Old", 1);
    ASSERT_TRUE(config.Load(path));
    EXPECT_EQ(config.GetInt("ZService/ServerPort", 8898), 9000);
    EXPECT_EQ(config.GetString("/LogLevel"), "DEBUG");
    EXPECT_EQ(config.GetInt("Old", -1), -1);

    // Saved and loaded again, nothing changes.
    ASSERT_TRUE(config.Save(path));
    // The first save may lay the text out differently from the hand-written file. From then on a
    // load and a save must give back the same bytes.
    const std::string saved = ReadFile(path);
    ASSERT_TRUE(config.Load(path));
    ASSERT_TRUE(config.Save(path));
    EXPECT_EQ(ReadFile(path), saved);

    // Another JSON value gives an empty store.
    ASSERT_TRUE(WriteFile(path, "[1, 2]"));
    // The file is valid JSON, so Load succeeds, but an array has no named members and the earlier
    // settings are gone.
    ASSERT_TRUE(config.Load(path));
    EXPECT_EQ(Stored(), "{}\n\n");

    EXPECT_FALSE(config.Load(dir.Join("missing.json")));
    EXPECT_FALSE(config.Load(""));
}

// Saving over an existing file must replace its whole content, with "old" gone, and the listing
// must show that no helper file remains beside it.
TEST_F(Config, SaveIsAtomicAndLeavesNoTemporaryFile)
{
    const std::string path = dir.Join("zorva.json");
    ASSERT_TRUE(WriteFile(path, "{\"old\": true}"));
    config.SetInt("new", 1);
    ASSERT_TRUE(config.Save(path));
    EXPECT_EQ(ReadFile(path), "{\n  \"new\": 1\n}\n\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"zorva.json"});

    // A folder that does not exist fails and creates nothing.
    EXPECT_FALSE(config.Save(dir.Join("absent/zorva.json")));
    EXPECT_FALSE(config.Save(""));
    EXPECT_EQ(Entries(), std::vector<std::string>{"zorva.json"});
}

// A file that fails to parse is probably one a user can still repair, so Save must refuse its path
// until a load of it succeeds.
TEST_F(Config, BrokenFileIsNeverOverwritten)
{
    const std::string broken = dir.Join("broken.json");
    const std::string content = "{\"ZService\": {\"ServerPort\": 9000,";
    ASSERT_TRUE(WriteFile(broken, content));
    config.SetInt("Kept", 1);
    EXPECT_FALSE(config.Load(broken));
    // A failed load leaves the values already in the store untouched.
    EXPECT_EQ(config.GetInt("Kept", -1), 1);

    config.SetInt("ZService/ServerPort", 8898);
    EXPECT_FALSE(config.Save(broken));
    // The same file under another spelling; comparing the path text alone would let this save
    // through.
    EXPECT_FALSE(config.Save(dir.Path() + "/./broken.json"));
    EXPECT_EQ(ReadFile(broken), content);
    EXPECT_EQ(Entries(), std::vector<std::string>{"broken.json"});

    // Other files still save; once the file loads, it may be saved again.
    EXPECT_TRUE(config.Save(dir.Join("other.json")));
    ASSERT_TRUE(WriteFile(broken, "{\"ZService\": {\"ServerPort\": 9000}}"));
    // The successful load lifts the refusal and also replaces the store, which drops "Kept".
    ASSERT_TRUE(config.Load(broken));
    EXPECT_TRUE(config.Save(broken));

    // An empty file holds nothing to protect.
    const std::string empty = dir.Join("empty.json");
    ASSERT_TRUE(WriteFile(empty, "\n"));
    // Load reports failure for a file of white space only, yet the save that follows is allowed.
    // The store still holds port 9000 from the repaired file, which is what gets written.
    EXPECT_FALSE(config.Load(empty));
    EXPECT_TRUE(config.Save(empty));
    EXPECT_EQ(ReadFile(empty), "{\n  \"ZService\": {\n    \"ServerPort\": 9000\n  }\n}\n\n");
}

TEST(ConfigLifecycle, UnusableBeforeInitAndAfterRelease)
{
    TempDir dir;
    ConfigManager& config = ConfigManager::Instance();
    // Brings the shared manager into the released state whatever ran before, and shows that
    // Release may be called without an Init in this test.
    config.Release();
    EXPECT_FALSE(config.IsInitialized());
    config.SetInt("a", 1);
    EXPECT_EQ(config.GetInt("a", 7), 7);
    EXPECT_FALSE(config.Save(dir.Join("c.json")));
    ASSERT_TRUE(WriteFile(dir.Join("c.json"), "{\"a\": 2}"));
    // The file is valid, so the failure comes from the missing Init alone.
    EXPECT_FALSE(config.Load(dir.Join("c.json")));
    ASSERT_TRUE(config.Init());
    // Neither the 1 set while released nor the 2 from the refused load may turn up after Init.
    EXPECT_EQ(config.GetInt("a", 7), 7);
    config.Release();
}

// Eight threads write, read and save at once. Each checks only the values under its own name,
// since no other thread writes those.
TEST_F(Config, ManyThreadsSetGetAndSave)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    // Mismatches are counted here and asserted once after the join, rather than from inside the
    // threads.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string mine = "Thread" + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                config.SetInt(mine + "/Count", i);
                config.SetString(mine + "/Name", mine);
                // All threads write this one value, so no particular result can be expected and
                // none is checked.
                config.SetInt("Shared/Value", i);
                if (config.GetInt(mine + "/Count", -1) != i || config.GetString(mine + "/Name") != mine)
                    ++wrong;
                // Reads a neighbour's value while that thread may be writing it. The result is
                // ignored, as any count or the default is possible.
                config.GetInt("Thread" + std::to_string((t + 1) % kThreads) + "/Count", 0);
                // True for rounds 0 and 100, so twice in each thread. The four even-numbered
                // threads also save then, all to the same file.
                if (i % 100 == 0) {
                    JsonArray list;
                    list.AppendInt(i);
                    config.SetArray(mine + "/List", list);
                    JsonArray copy;
                    config.GetArray(mine + "/List", copy);
                    // Changes the thread's own copy only, while other threads may be saving the
                    // stored list.
                    copy.AppendInt(-1);
                    if (t % 2 == 0)
                        config.Save(dir.Join("shared.json"));
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(config.GetInt("Thread" + std::to_string(t) + "/Count", -1), kRounds - 1);

    ASSERT_TRUE(config.Save(dir.Join("shared.json")));
    ASSERT_TRUE(config.Load(dir.Join("shared.json")));
    EXPECT_EQ(config.GetInt("Thread0/Count", -1), kRounds - 1);
    // The overlapping saves to one path must not have left a temporary file either.
    EXPECT_EQ(Entries(), std::vector<std::string>{"shared.json"});
}

}  // namespace
