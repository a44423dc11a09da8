// Content hashes and acoustic-fingerprint identifiers computed from real files
// and stored on objects of a real library database.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ConfigManager.h"
#include "database/DBInterface.h"
#include "database/MediaRecords.h"
#include "library/readers/ContentHash.h"
#include "library/readers/FingerprintTool.h"
#include "library/manager/MediaManager.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

namespace fs = std::filesystem;

// Bytes that differ at every position, so a hash over the wrong block shows.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    // A fixed seed gives the same bytes on every run. It must not be zero, because shifts and
    // exclusive-ors would then yield zero for ever.
    uint32_t state = 2463534242u;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state & 0xFF);
    }
    return bytes;
}

// The movie hash written out independently: size plus the little-endian
// 64-bit words of the first and the last 64 KiB.
std::string ExpectedHash(const std::string& bytes) {
    const size_t block = 65536;
    uint64_t hash = bytes.size();
    // Adds the 8-byte words of one block, whatever the byte order of the machine. The inner loop
    // goes from the last byte to the first, so bytes[i] ends up lowest: 01 followed by seven 00
    // gives 1. The cast keeps bytes from 0x80 up from being sign-extended, and the unsigned sum
    // simply wraps on overflow.
    auto add = [&](size_t from) {
        for (size_t i = from; i < from + block; i += 8) {
            uint64_t word = 0;
            for (int b = 7; b >= 0; --b) word = (word << 8) | static_cast<unsigned char>(bytes[i + b]);
            hash += word;
        }
    };
    add(0);
    // Needs at least one full block, or the subtraction would wrap. For 131073 bytes the last
    // block starts at 65537, so byte 65536 belongs to neither block.
    add(bytes.size() - block);
    char text[17];
    // No leading zeros are written, so the text may be shorter than 16 digits.
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(hash));
    return text;
}

// Gives each test a media manager on a new database file. The configuration is a process-wide
// singleton, so SetUp initialises it and TearDown releases it, after the manager has shut down.
class ContentHashes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.Init());
        config.SetString(kFingerprintClientIdKey, "0123456789abcdef0123456789abcdef");
        manager.PauseBackgroundTasks();  // no checker or updater passes here
        ASSERT_TRUE(manager.Initialize(dir.Join("zorva.db")));
        db = manager.GetDBInterface();
        ASSERT_NE(nullptr, db);
    }
    void TearDown() override {
        manager.Shutdown();
        config.Release();
    }

    int AddObject(const std::string& path, int classId) {
        // Writes straight to the database with a fixed old update_time, so that a later change of
        // that field can be seen. The tests use class 1 for songs and 7 for videos.
        MediaObject object;
        object.class_id = classId;
        object.filepath = path;
        object.status = MediaStatusImported;
        object.update_time = "2024-01-01T00:00:00Z";
        EXPECT_TRUE(db->InsertObject(object));
        return object.id;
    }
    // Reads the row anew each time, so the tests compare what was really saved and not a copy in
    // memory.
    MediaObject Stored(int id) {
        MediaObject object;
        EXPECT_TRUE(db->SelectObject(id, object));
        return object;
    }
    void UseTool(const std::string& body) {
        // Every call makes a new script, tool-1.sh, then tool-2.sh, and points the configuration
        // at it; earlier scripts stay untouched.
        const std::string tool = dir.Join("tool-" + std::to_string(++tools) + ".sh");
        ASSERT_TRUE(test::WriteFile(tool, "#!/bin/sh\n" + body));
        fs::permissions(tool, fs::perms::owner_all);
        config.SetString(kFingerprintToolKey, tool);
    }

    ConfigManager& config = ConfigManager::Instance();
    test::TempAppData appData;
    test::TempDir dir;
    MediaManager manager;
    DBInterface* db = nullptr;
    int tools = 0;
};

TEST_F(ContentHashes, HashOnlyFilesAboveTwoBlocksAndStoreItOnce) {
    struct Case {
        size_t size;
        bool hashed;
    };
    // Two blocks of 65536 bytes are 131072. A file of exactly that size gets no hash, and one byte
    // more is the first that does.
    for (const Case& c : {Case{131071, false}, Case{131072, false}, Case{131073, true}, Case{400001, true}}) {
        const std::string path = dir.Join("video-" + std::to_string(c.size) + ".mkv");
        const std::string bytes = Pattern(c.size);
        ASSERT_TRUE(test::WriteFile(path, bytes));
        EXPECT_EQ(c.hashed ? ExpectedHash(bytes) : "", ComputeOpenSubtitleHash(path)) << c.size;
        EXPECT_EQ(ComputeOpenSubtitleHash(path), GetOpenSubtitleHash(path));
    }
    // A directory or a missing file gives an empty hash, the same answer as for a small file.
    EXPECT_EQ("", ComputeOpenSubtitleHash(dir.Path()));
    EXPECT_EQ("", ComputeOpenSubtitleHash(dir.Join("missing.mkv")));

    // Uses the file that the last round of the loop left behind.
    const std::string video = dir.Join("video-400001.mkv");
    const int id = AddObject(video, 7);
    const std::string hash = ComputeOpenSubtitleHash(video);
    ASSERT_TRUE(manager.SetObjectContentHash(id, hash));
    MediaObject stored = Stored(id);
    EXPECT_EQ(hash, stored.zhash);
    EXPECT_NE("2024-01-01T00:00:00Z", stored.update_time);

    // The same hash again writes nothing, not even a new update_time.
    const std::string marker = "2000-01-01T00:00:00Z";
    stored.update_time = marker;
    // Puts the marker in the row together with the unchanged hash. If the next call wrote the row
    // again, the marker would be replaced by the current time.
    ASSERT_TRUE(db->UpdateObject(ObjectUpdate::Hash, stored));
    EXPECT_TRUE(manager.SetObjectContentHash(id, hash));
    EXPECT_EQ(marker, Stored(id).update_time);

    test::LogCapture log;
    EXPECT_FALSE(manager.SetObjectContentHash(id + 1000, hash));
    EXPECT_TRUE(log.Contains("Object doesn't exist! object_id: " + std::to_string(id + 1000)));
}

TEST_F(ContentHashes, PuidFollowsTheToolsOutcome) {
    struct Case {
        const char* name;
        std::string tool;
        // True when the tool came to an answer, even if that answer is that there is no
        // identifier; "-1" is stored then. A tool that failed or was killed gives false and leaves
        // the field empty, so the two situations stay apart in the database.
        bool result;
        std::string puid;  // stored afterwards; "" = nothing stored
    };
    const std::vector<Case> cases = {
        {"identified", "echo '<genpuid><track><puid-list><puid id=\"a1b2-c3\"/></puid-list></track></genpuid>'\n",
         true, "a1b2-c3"},
        {"ran, no identifier", "echo '<genpuid><track><title>T</title></track></genpuid>'\n", true, "-1"},
        {"failed", "exit 3\n", false, ""},
        {"killed by a signal", "kill -9 $$\n", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string song = dir.Join(std::string("song ") + c.name + ".mp3");
        // The content does not matter, since the scripts never read the file, but it has to exist.
        ASSERT_TRUE(test::WriteFile(song, "ID3 stand-in audio"));
        const int id = AddObject(song, 1);
        UseTool(c.tool);
        EXPECT_EQ(c.result, manager.UpdateMusicPUID(id));
        const MediaObject stored = Stored(id);
        EXPECT_EQ(c.puid, stored.puid);
        // A PUID is no change the views show: update_time stays.
        EXPECT_EQ("2024-01-01T00:00:00Z", stored.update_time);
        EXPECT_EQ(MediaStatusImported, stored.status);
    }

    // A missing tool is "not identified yet" as well.
    const std::string song = dir.Join("later.mp3");
    ASSERT_TRUE(test::WriteFile(song, "audio"));
    const int later = AddObject(song, 1);
    config.SetString(kFingerprintToolKey, dir.Join("no-such-tool"));
    EXPECT_FALSE(manager.UpdateMusicPUID(later));
    EXPECT_EQ("", Stored(later).puid);
}

TEST_F(ContentHashes, PuidRefusesObjectsWithoutAnAudioFile) {
    // This tool would identify anything as X, so an empty puid below proves that the object was
    // refused and not that the tool had no answer.
    UseTool("echo '<genpuid><track><puid-list><puid id=\"X\"/></puid-list></track></genpuid>'\n");
    // Never created on disk: the row exists, its file does not.
    const std::string removed = dir.Join("removed.mp3");
    const std::string video = dir.Join("movie.mkv");
    ASSERT_TRUE(test::WriteFile(video, "video"));
    const int removedId = AddObject(removed, 1);
    const int videoId = AddObject(video, 7);

    test::LogCapture log;
    EXPECT_FALSE(manager.UpdateMusicPUID(removedId));
    EXPECT_TRUE(log.Contains("[ZMediaManager] UpdateMusicPUID, Invalid file: " + removed));
    EXPECT_FALSE(manager.UpdateMusicPUID(videoId));
    EXPECT_FALSE(manager.UpdateMusicPUID(-1));
    EXPECT_TRUE(log.Contains("[ZMediaManager] UpdateMusicPUID, Invalid objectId: -1!"));
    EXPECT_EQ("", Stored(removedId).puid);
    EXPECT_EQ("", Stored(videoId).puid);
}

}  // namespace
}  // namespace ZORVA
