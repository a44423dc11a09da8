// The playlist file main.zvpl: what is read from each kind of content, what is
// written, and that a file which could not be read is never lost.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "FileSystem.h"
#include "JsonValue.h"
#include "frontend/bridge/PlaylistFile.h"
#include "support/LogCapture.h"
#include "support/SpecialFiles.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

using State = PlaylistFile::State;

// Gives the names in whatever order readdir yields them, so callers count or search and do not
// rely on position. A folder that cannot be opened gives an empty list, the same as an empty
// folder.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The two directory links are left out so that the size of the result is the number of
            // real entries.
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

struct ReadCase {
    const char* name;
    const char* content;
    // Read covers files with a missing list or bad elements, as long as the version is 3. Another
    // version or none gives Outdated, and text that is not a JSON object gives Unreadable.
    State state;
    // "id:title:items" of each playlist read, items joined by ",".
    std::vector<std::string> playlists;
    const char* logged;  // a line expected in the log, or ""
};

class PlaylistFileReadTest : public ::testing::TestWithParam<ReadCase> {
protected:
    // Built before the test body creates its PlaylistFile, whose path must fall inside this
    // temporary folder.
    test::TempAppData home;
};

TEST_P(PlaylistFileReadTest, ReadsWhatItCan) {
    const ReadCase& c = GetParam();
    PlaylistFile file;
    EXPECT_EQ(file.Path(), home.Join("ZORVA/ZORVA/playlists/main.zvpl"));
    // The content is written before Load runs, so the folder has to be made by hand here.
    ASSERT_TRUE(CreateDirectories(home.Join("ZORVA/ZORVA/playlists")));
    ASSERT_TRUE(test::WriteFile(file.Path(), c.content));
    test::LogCapture log;
    std::vector<SavedPlaylist> read;
    EXPECT_EQ(file.Load(read), c.state);
    std::vector<std::string> summary;
    for (const SavedPlaylist& playlist : read) {
        std::string items;
        // The comma goes in front of every item but the first, so items 4 and 5 of list 1 give
        // "1:Rock:4,5".
        for (int item : playlist.items) items += (items.empty() ? "" : ",") + std::to_string(item);
        summary.push_back(std::to_string(playlist.id) + ":" + playlist.title + ":" + items);
    }
    EXPECT_EQ(summary, c.playlists);
    // An empty text means the log is not checked; it does not assert that nothing was logged.
    if (*c.logged != '\0') {
        EXPECT_TRUE(log.Contains(c.logged)) << c.logged;
    }
}

// In BadElements eight elements are dropped and the ninth survives; object[7] counts from zero and
// is the one titled "Empty". The text "3" is refused as a playlist ID, while the text "12" is
// accepted as an item. Items that are no whole number stay in place as -1. In DuplicateIds, B
// repeats 1 and gets 3, not 2, because C further down already claims 2; D then gets 4. A
// replacement id must therefore avoid ids of the whole file, not just those of the lists before
// it.
INSTANTIATE_TEST_SUITE_P(
    Table, PlaylistFileReadTest,
    ::testing::Values(
        ReadCase{"Current",
                 R"({"Description": "ZORVA Playlist File", "version": 3, "Playlists": [
                     {"Title": "Rock", "ID": 1, "Items": [4, 5]}, {"Title": "Jazz", "ID": 2, "Items": [9]}]})",
                 State::Read, {"1:Rock:4,5", "2:Jazz:9"}, ""},
        ReadCase{"VersionTwo", R"({"version": 2, "Playlists": [{"Title": "Rock", "ID": 1, "Items": [4]}]})",
                 State::Outdated, {},
                 "PlaylistManager: Unable to read outdated playlists file! (version is 2, required 3)"},
        ReadCase{"NoVersion", R"({"Playlists": [{"Title": "Rock", "ID": 1, "Items": [4]}]})", State::Outdated, {},
                 "PlaylistManager: Cannot get playlist version from file!"},
        ReadCase{"NoPlaylists", R"({"version": 3})", State::Read, {},
                 "PlaylistManager: Cannot get playlists from file."},
        ReadCase{"NotJson", "{\"version\": 3, \"Playlists\": [", State::Unreadable, {},
                 "PlaylistManager: Unable to read playlists file!"},
        ReadCase{"NotAnObject", "[1, 2]", State::Unreadable, {}, "PlaylistManager: Unable to read playlists file!"},
        ReadCase{"BadElements",
                 R"({"version": 3, "Playlists": [7,
                     {"ID": 1, "Items": [1]},
                     {"Title": "", "ID": 2, "Items": [1]},
                     {"Title": "No id", "Items": [1]},
                     {"Title": "Text id", "ID": "3", "Items": [1]},
                     {"Title": "No items", "ID": 4},
                     {"Title": "Items not a list", "ID": 5, "Items": 6},
                     {"Title": "Empty", "ID": 6, "Items": []},
                     {"Title": "Good", "ID": 7, "Items": [3]}]})",
                 State::Read, {"7:Good:3"}, "PlaylistManager: Playlist appears empty for object[7]"},
        ReadCase{"ItemsThatAreNoNumbers",
                 R"({"version": 3, "Playlists": [{"Title": "Mixed", "ID": 1, "Items": [4, "12", "x", 2.5, null, "7b"]}]})",
                 State::Read, {"1:Mixed:4,12,-1,-1,-1,-1"}, ""},
        ReadCase{"DuplicateIds",
                 R"({"version": 3, "Playlists": [{"Title": "A", "ID": 1, "Items": [1]},
                     {"Title": "B", "ID": 1, "Items": [2]}, {"Title": "C", "ID": 2, "Items": [3]},
                     {"Title": "D", "ID": 2, "Items": [4]}]})",
                 State::Read, {"1:A:1", "3:B:2", "2:C:3", "4:D:4"}, "is already used, given id 3"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// The file a new installation writes has no lists: read quietly.
TEST(PlaylistFileTest, AFileWithNoListsIsReadWithoutAWarning) {
    test::TempAppData home;
    PlaylistFile file;
    std::vector<SavedPlaylist> read;
    EXPECT_EQ(file.Load(read), State::Absent);
    // Saving no lists still writes a file, so the next load finds Read instead of Absent.
    ASSERT_TRUE(file.Save({}));
    // Capture starts after the save so that the check concerns the second load.
    test::LogCapture log;
    EXPECT_EQ(file.Load(read), State::Read);
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(log.Contains("PlaylistManager: Cannot get playlists from file."));
}

struct SpecialPlaylistCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*make)(const std::string& path);
    // The start of the reason that follows the path in the log line.
    const char* logged;
};

class PlaylistSpecialFileTest : public ::testing::TestWithParam<SpecialPlaylistCase> {
protected:
    test::TempAppData home;
};

// Read at once and refused, with the reason; the next save keeps it aside.
TEST_P(PlaylistSpecialFileTest, IsRefusedAtOnceAndKeptAside) {
    PlaylistFile file;
    ASSERT_TRUE(CreateDirectories(home.Join("ZORVA/ZORVA/playlists")));
    GetParam().make(file.Path());
    test::LogCapture log;
    // Opening a FIFO without a writer can block, and /dev/zero never ends, so the load runs under
    // a deadline to fail the test instead of hanging it.
    const State state = test::WithinDeadline<State>(file.Path(), [&] {
        std::vector<SavedPlaylist> read;
        return file.Load(read);
    });
    EXPECT_EQ(state, State::Unreadable);
    EXPECT_TRUE(log.Contains("PlaylistManager: Unable to read playlists file! ('" + file.Path() + "': " +
                             GetParam().logged));
    ASSERT_TRUE(file.Save({SavedPlaylist{1, "Rock", {4}, false}}));
    // Two entries mean the refused file is still there beside the newly written one; a save that
    // replaced it would leave one.
    EXPECT_EQ(FolderEntries(home.Join("ZORVA/ZORVA/playlists")).size(), 2u);
}

// The first two rows must be refused for their kind, the last for its size: 60 << 20 is 62914560.
// Its expected text stops at "larger than", so the limit itself is not pinned down here.
INSTANTIATE_TEST_SUITE_P(
    Table, PlaylistSpecialFileTest,
    ::testing::Values(SpecialPlaylistCase{"Fifo", [](const std::string& p) { test::MakeFifo(p); }, "not a regular file"},
                      SpecialPlaylistCase{"LinkToDevZero", [](const std::string& p) { test::MakeLinkToDevZero(p); },
                                          "not a regular file"},
                      SpecialPlaylistCase{"Oversized", [](const std::string& p) { test::MakeLargeFile(p, 60 << 20); },
                                          "larger than"}),
    [](const ::testing::TestParamInfo<SpecialPlaylistCase>& info) { return std::string(info.param.name); });

TEST(PlaylistFileTest, AbsentFileAndItsFolder) {
    test::TempAppData home;
    PlaylistFile file;
    // Starts with one entry so that the check for an empty list proves Load clears what the caller
    // passed in.
    std::vector<SavedPlaylist> read{SavedPlaylist{}};
    EXPECT_EQ(file.Load(read), State::Absent);
    EXPECT_TRUE(read.empty());
    // The test never creates this folder, so it must have come from using the PlaylistFile.
    EXPECT_TRUE(IsValidDirectory(home.Join("ZORVA/ZORVA/playlists")));
}

TEST(PlaylistFileTest, WritesSavedListsInIdOrderAndReadsThemBack) {
    test::TempAppData home;
    PlaylistFile file;
    std::vector<SavedPlaylist> read;
    file.Load(read);
    test::LogCapture log;
    // Of the four lists, 2 is dropped for having no items and 4 because its last field marks it
    // unsaved. Lists 9 and 1 remain and are written as 1, then 9, whatever order they were passed
    // in.
    ASSERT_TRUE(file.Save({SavedPlaylist{9, "Later", {3, 1, 2}, false}, SavedPlaylist{2, "Empty", {}, false},
                           SavedPlaylist{4, "Now playing", {8}, true}, SavedPlaylist{1, "First", {7, 7}, false}}));
    EXPECT_TRUE(log.Contains("PlaylistManager: Not writing empty playlist to file (id=2)"));
    EXPECT_TRUE(log.Contains("PlaylistManager: Discarding unsaved playlist."));

    const JsonObject root = JsonObject::FromValue(JsonValue::Parse(test::ReadFile(file.Path())));
    // Comparing vectors checks the sequence of the keys as well as their names, so reordering them
    // on writing fails here.
    EXPECT_EQ(root.GetKeys(), (std::vector<std::string>{"Description", "version", "Playlists"}));
    std::string description;
    EXPECT_TRUE(root.GetString("Description", description));
    EXPECT_EQ(description, "ZORVA Playlist File");
    JsonArray lists;
    ASSERT_TRUE(root.GetArray("Playlists", lists));
    ASSERT_EQ(lists.Size(), 2u);
    JsonObject first;
    ASSERT_TRUE(lists.GetObject(0, first));
    EXPECT_EQ(first.GetKeys(), (std::vector<std::string>{"Title", "ID", "Items"}));

    // A second object has nothing in memory from the save, so what it returns comes from the disk.
    PlaylistFile again;
    EXPECT_EQ(again.Load(read), State::Read);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].id, 1);
    // Repeated items survive the round trip, and the 3, 1, 2 below shows that items are not sorted
    // although the lists are.
    EXPECT_EQ(read[0].items, (std::vector<int>{7, 7}));
    EXPECT_EQ(read[1].title, "Later");
    EXPECT_EQ(read[1].items, (std::vector<int>{3, 1, 2}));
}

TEST(PlaylistFileTest, AFileThatCouldNotBeReadIsMovedAsideIntact) {
    // The first text is broken JSON and the second is valid but has an old version; both must be
    // preserved in the same way.
    for (const std::string content : {"{\"version\": 3, \"Playlists\": [", "{\"version\": 2, \"Playlists\": []}"}) {
        // A new folder for each pass, so the entry counts below start from nothing.
        test::TempAppData home;
        PlaylistFile file;
        ASSERT_TRUE(CreateDirectories(home.Join("ZORVA/ZORVA/playlists")));
        ASSERT_TRUE(test::WriteFile(file.Path(), content));
        std::vector<SavedPlaylist> read;
        // The load has to come before the save: the refusal found here is what the first save acts
        // on.
        EXPECT_NE(file.Load(read), State::Read);
        test::LogCapture log;
        ASSERT_TRUE(file.Save({SavedPlaylist{1, "New", {5}, false}}));
        std::string aside;
        for (const std::string& name : FolderEntries(home.Join("ZORVA/ZORVA/playlists"))) {
            // rfind with position 0 tests for a prefix. If no name matches, aside stays empty and
            // the length check below stops the test.
            if (name.rfind("main.zvpl.unreadable-", 0) == 0) aside = name;
        }
        // The prefix has 21 characters and 14 more must follow, 35 in all.
        ASSERT_EQ(aside.size(), std::string("main.zvpl.unreadable-").size() + 14) << aside;
        EXPECT_EQ(test::ReadFile(home.Join("ZORVA/ZORVA/playlists/" + aside)), content);
        EXPECT_TRUE(log.Contains(aside));
        EXPECT_TRUE(log.Contains(file.Path() + "'"));
        // Only the first write moves it; later ones replace the new file.
        ASSERT_TRUE(file.Save({SavedPlaylist{1, "New", {5, 6}, false}}));
        // Still the old file and main.zvpl; moving the file aside on the second save as well would
        // have left a third entry.
        EXPECT_EQ(FolderEntries(home.Join("ZORVA/ZORVA/playlists")).size(), 2u);
        PlaylistFile again;
        EXPECT_EQ(again.Load(read), State::Read);
        ASSERT_EQ(read.size(), 1u);
        // The items of the second save, which shows that it replaced the first one's content.
        EXPECT_EQ(read[0].items, (std::vector<int>{5, 6}));
    }
}

}  // namespace
}  // namespace ZORVA
