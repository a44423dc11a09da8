// The playlist manager over a real main.zvpl: what is loaded, which ids new
// playlists take, the temporary playlist of playback and when the file is
// written; the UI's playlist actions.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "JsonValue.h"
#include "frontend/bridge/Events.h"
#include "frontend/bridge/PlaylistManager.h"
#include "frontend/common/ApplicationConfig.h"
#include "support/FrontEndTest.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

using Ids = std::vector<int>;

// One playlist entry of main.zvpl, cut down to the members the tests compare. Equality covers the
// order of the items as well, so {1, 2} and {2, 1} are different playlists.
struct StoredPlaylist {
    int id;
    std::string title;
    Ids items;
    bool operator==(const StoredPlaylist& o) const { return id == o.id && title == o.title && items == o.items; }
};

// googletest finds this operator through the namespace of the type and uses it when a comparison
// fails. Playlist 0 titled Mix with items 1 and 2 prints as {0, 'Mix', [1 2 ]}.
std::ostream& operator<<(std::ostream& out, const StoredPlaylist& p) {
    out << "{" << p.id << ", '" << p.title << "', [";
    for (int item : p.items) out << item << " ";
    return out << "]}";
}

// The script interface of a test UI: the values returned to the movie.
class ReturningScript : public test::RecordingScript {
public:
    // Each answer is appended, so a test can check how many answers were given and in which order,
    // not just the last one.
    void SetReturnBool(bool value) override { returned.push_back(value); }
    std::vector<bool> returned;
};

// Hands out its own script object, so whatever the manager answers through the UI's script
// interface ends up in returning.returned.
class ReturningUI : public test::RecordingUI {
public:
    UIScriptInterface* GetScriptInterface() override { return &returning; }
    ReturningScript returning;
};

class PlaylistManagerTest : public ::testing::Test {
protected:
    // Init is left to the tests, because some must put a main.zvpl in place before the manager
    // loads it and one never calls it at all.
    void SetUp() override {
        RegisterEventTypes();
        context.ui = &ui;
        context.config = &config;
    }
    // The manager is a single instance that outlives the fixture. Shutting it down here, while the
    // folder, UI and context of the test still exist, keeps playlists and ids from reaching the
    // next test.
    void TearDown() override { manager().Shutdown(); }

    static PlaylistManager& manager() { return PlaylistManager::Instance(); }
    std::string FilePath() const { return JoinPath(JoinPath(GetAppDir("ZORVA"), "playlists"), "main.zvpl"); }
    // The assertions end only this helper when they fail, not the test that called it; the failure
    // is still recorded. ASSERT macros also require the function to return void.
    void WritePlaylists(const std::string& text) {
        ASSERT_TRUE(CreateDirectories(JoinPath(GetAppDir("ZORVA"), "playlists")));
        ASSERT_TRUE(test::WriteFile(FilePath(), text));
    }
    bool FileExists() const { return Exists(FilePath()); }
    // The playlists stored in main.zvpl, in file order.
    std::vector<StoredPlaylist> Stored() {
        // A file that is missing or does not parse gives an empty list, just like a file without
        // playlists. Tests for which the difference matters check FileExists as well.
        JsonValue root;
        if (!root.LoadFromFile(FilePath())) return {};
        JsonObject object = JsonObject::FromValue(root);
        // Starts at 0 so that the comparison with 3 cannot pass by accident. Every read of the
        // file through this helper therefore also checks the version that was written.
        int version = 0;
        EXPECT_TRUE(object.GetInt("version", version));
        EXPECT_EQ(version, 3);
        JsonArray list;
        object.GetArray("Playlists", list);
        std::vector<StoredPlaylist> out;
        for (size_t i = 0; i < list.Size(); ++i) {
            JsonObject entry;
            list.GetObject(i, entry);
            StoredPlaylist playlist{0, "", {}};
            entry.GetInt("ID", playlist.id);
            entry.GetString("Title", playlist.title);
            JsonArray items;
            entry.GetArray("Items", items);
            for (size_t k = 0; k < items.Size(); ++k) {
                int item = 0;
                items.GetInt(k, item);
                playlist.items.push_back(item);
            }
            out.push_back(playlist);
        }
        return out;
    }
    // Calls OnEvent directly, so the effect can be checked on the next line. In these tests action
    // 0 adds items, 1 removes one, 3 saves under a name and 4 deletes; a playlist id of -1 means
    // the list that plays.
    bool Event(int action, int playlistId, int first = -1, int second = -1, const std::string& name = "",
               Ids items = {}) {
        Event_OnMediaPlayerPlaylistEvent event(action, playlistId, first, second, name, std::move(items));
        return manager().OnEvent(event);
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    test::TempAppData appData;
    ApplicationConfig config;
    ReturningUI ui;
    // Comes after config and ui because SetUp stores their addresses in it; members are destroyed
    // in reverse order, so the context goes before what it points to.
    test::TestContext context;
    test::LogCapture log;
};

// Version 2 is refused as a whole, although its one playlist would be readable. Init still
// succeeds, with an empty manager.
TEST_F(PlaylistManagerTest, OutdatedFileLoadsNothingAndIsKeptAsideAtTheFirstSave) {
    WritePlaylists(R"({"Description": "ZORVA Playlist File", "version": 2,
        "Playlists": [{"Title": "Old", "ID": 1, "Items": [5, 6]}]})");
    ASSERT_TRUE(manager().Init());
    EXPECT_EQ(log.Count("PlaylistManager: Unable to read outdated playlists file! (version is 2, required 3)"), 1);
    EXPECT_EQ(manager().FirstPlaylist(), nullptr);

    ASSERT_GE(manager().CreatePlaylist({8}, false, false, false, -1), 0);
    EXPECT_TRUE(manager().Save());
    // The old file was moved aside, not written over.
    int aside = 0;
    // The name of the moved file has a part after the dash that the test does not fix, so the
    // folder is searched for the beginning of the name. The title is looked for with its quotes to
    // show that the old content is intact.
    for (const auto& entry : std::filesystem::directory_iterator(JoinPath(GetAppDir("ZORVA"), "playlists"))) {
        if (entry.path().filename().string().find("main.zvpl.unreadable-") != std::string::npos) {
            ++aside;
            EXPECT_NE(test::ReadFile(entry.path().string()).find("\"Old\""), std::string::npos);
        }
    }
    EXPECT_EQ(aside, 1);
    // The new file holds only the list created above. It has id 0, so nothing of the old file
    // takes part in the numbering.
    EXPECT_EQ(Stored(), (std::vector<StoredPlaylist>{{0, "Unnamed Playlist(0)", {8}}}));
}

// Only the first of the four entries can be loaded. The others fail for different reasons: an
// empty title, no items, and items that are all unusable (a text and a negative number). A bad
// entry is skipped without stopping the load.
TEST_F(PlaylistManagerTest, StoredIdsAreKeptAndNewPlaylistsTakeTheSmallestFreeId) {
    WritePlaylists(R"({"Description": "ZORVA Playlist File", "version": 3, "Playlists": [
        {"Title": "Seven", "ID": 7, "Items": [3, 4]},
        {"Title": "", "ID": 8, "Items": [1]},
        {"Title": "Empty", "ID": 9, "Items": []},
        {"Title": "Bad items", "ID": 10, "Items": ["x", -3]}]})");
    ASSERT_TRUE(manager().Init());
    Playlist* seven = manager().GetPlaylist(7);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->GetTitle(), "Seven");
    EXPECT_EQ(seven->ItemIds(), (Ids{3, 4}));
    EXPECT_EQ(manager().GetPlaylist(8), nullptr);
    EXPECT_EQ(manager().GetPlaylist(9), nullptr);
    EXPECT_EQ(manager().GetPlaylist(10), nullptr);
    // The number in object[1] is the position in the file's array counted from zero, not the
    // playlist id, which is 8 here.
    EXPECT_EQ(log.Count("PlaylistManager: Cannot read playlist title for object[1]"), 1);
    EXPECT_EQ(log.Count("PlaylistManager: Playlist appears empty for object[2], [title='Empty', id=9]"), 1);
    EXPECT_EQ(log.Count("PlaylistManager: Unable to create Playlist"), 1);

    // Id 0 is free although 7 is in use, so numbering fills gaps from below and does not go on
    // from the highest stored id.
    EXPECT_EQ(manager().CreatePlaylist({1}, false, false, false, -1), 0);
    EXPECT_EQ(manager().GetPlaylist(0)->GetTitle(), "Unnamed Playlist(0)");
    // A last argument other than -1 demands that very id. Playlist 7 exists, so the call fails
    // with -1 and does not replace it or fall back to another id.
    EXPECT_EQ(manager().CreatePlaylist({1}, false, false, false, 7), -1);
    EXPECT_EQ(log.Count("PlaylistManager: Cannot create playlist with (forced) ID of 7"), 1);
    // A playlist without items is refused, the same rule that kept entry 9 of the file out.
    EXPECT_EQ(manager().CreatePlaylist({}, false, false, false, -1), -1);

    std::vector<int> order;
    // The walk goes by ascending id, not by age: 0 was created after 7 was loaded but comes first.
    // NextPlaylist takes no argument, so the position is kept in the manager.
    for (Playlist* p = manager().FirstPlaylist(); p; p = manager().NextPlaylist()) order.push_back(p->GetId());
    EXPECT_EQ(order, (Ids{0, 7}));
}

// One scenario of temporary and saved playlists, then the manager's ids and
// the file.
struct TemporaryCase {
    const char* name;
    // Gets the fixture to send events and the manager for direct calls. What the steps expect
    // along the way is checked inside them, the final state by the fields below.
    std::function<void(PlaylistManagerTest&, PlaylistManager&)> steps;
    // -1 here or in temporaryId means that there is no such playlist.
    int currentId;
    int temporaryId;
    Ids existing;  // ids of the playlists the manager holds
    // Kept apart from stored, because an empty stored list alone cannot tell a file without
    // playlists from no file at all.
    bool fileWritten;
    std::vector<StoredPlaylist> stored;
};

// Event is protected in the fixture, and the steps are lambdas outside the class. The using
// declaration makes it public, and the steps cast the fixture they get to this class to reach it;
// the cast holds because the running test derives from it.
class TemporaryPlaylists : public PlaylistManagerTest, public ::testing::WithParamInterface<TemporaryCase> {
public:
    using PlaylistManagerTest::Event;
};

// Every case starts without a main.zvpl. Init must not create one, or the cases that expect no
// file would fail.
TEST_P(TemporaryPlaylists, Behave) {
    const TemporaryCase& c = GetParam();
    ASSERT_TRUE(manager().Init());
    c.steps(*this, manager());
    EXPECT_EQ(manager().GetCurrentId(), c.currentId);
    EXPECT_EQ(manager().GetTemporaryId(), c.temporaryId);
    Ids existing;
    for (Playlist* p = manager().FirstPlaylist(); p; p = manager().NextPlaylist()) existing.push_back(p->GetId());
    EXPECT_EQ(existing, c.existing);
    EXPECT_EQ(FileExists(), c.fileWritten);
    if (c.fileWritten) {
        EXPECT_EQ(Stored(), c.stored);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TemporaryPlaylists,
    ::testing::Values(
        TemporaryCase{"ANewTemporaryPlaylistReplacesTheOld",
                      [](PlaylistManagerTest&, PlaylistManager& m) {
                          // The second list gets id 1 because the first still holds 0 when the id
                          // is chosen. The old temporary list goes only after that, which leaves
                          // {1}.
                          EXPECT_EQ(m.CreatePlaylist({1, 2}, false, false, true, -1), 0);
                          EXPECT_EQ(m.CreatePlaylist({3}, false, false, true, -1), 1);
                      },
                      1, 1, {1}, false, {}},
        TemporaryCase{"AddingToTheTemporaryListWritesNothing",
                      [](PlaylistManagerTest& t, PlaylistManager& m) {
                          EXPECT_EQ(m.CreatePlaylist({1}, false, false, true, -1), 0);
                          // Id -1 reaches list 0 because creating a temporary list also made it
                          // the current one. The items are appended to {1}, giving {1, 2, 3}.
                          static_cast<TemporaryPlaylists&>(t).Event(0, -1, -1, -1, "", {2, 3});
                          EXPECT_EQ(m.GetPlaylist(0)->ItemIds(), (Ids{1, 2, 3}));
                      },
                      0, 0, {0}, false, {}},
        TemporaryCase{"AddingToASavedListWritesTheFile",
                      [](PlaylistManagerTest& t, PlaylistManager& m) {
                          EXPECT_EQ(m.CreatePlaylist({1}, false, false, false, -1), 0);
                          // The id is given here since creating a saved list makes nothing
                          // current. The event itself writes the file; no Save is called.
                          static_cast<TemporaryPlaylists&>(t).Event(0, 0, -1, -1, "", {2});
                      },
                      -1, -1, {0}, true, {{0, "Unnamed Playlist(0)", {1, 2}}}},
        TemporaryCase{"AnEmptiedListIsLeftOutOfTheFile",
                      [](PlaylistManagerTest& t, PlaylistManager& m) {
                          EXPECT_EQ(m.CreatePlaylist({1}, false, false, false, -1), 0);
                          EXPECT_EQ(m.CreatePlaylist({4, 5}, false, false, false, -1), 1);
                          // Removes the only item of list 0. The list stays in the manager, so
                          // existing is {0, 1}, while the file holds list 1 alone.
                          static_cast<TemporaryPlaylists&>(t).Event(1, 0, 1);
                      },
                      -1, -1, {0, 1}, true, {{1, "Unnamed Playlist(1)", {4, 5}}}},
        TemporaryCase{"ADeletedTemporaryIdIsNotLeftBehind",
                      // The temporary (and current) list is deleted; a saved
                      // list takes its id; the next temporary list must not
                      // delete that saved list.
                      [](PlaylistManagerTest&, PlaylistManager& m) {
                          EXPECT_EQ(m.CreatePlaylist({1}, false, false, true, -1), 0);
                          EXPECT_TRUE(m.DeletePlaylist(0));
                          EXPECT_EQ(m.CreatePlaylist({2}, false, false, false, -1), 0);
                          EXPECT_EQ(m.CreatePlaylist({3}, false, false, true, -1), 1);
                          // The file gets list 0 only: list 1 is temporary and is left out of a
                          // save.
                          EXPECT_TRUE(m.Save());
                      },
                      1, 1, {0, 1}, true, {{0, "Unnamed Playlist(0)", {2}}}},
        TemporaryCase{"AListSavedWhileItPlaysSurvivesStop",
                      [](PlaylistManagerTest& t, PlaylistManager& m) {
                          EXPECT_EQ(m.CreatePlaylist({1, 2}, false, false, true, -1), 0);
                          // Saving names the list in place. It keeps id 0 but is no longer
                          // temporary, so DeleteCurrentPlaylist only ends its role as the current
                          // list.
                          static_cast<TemporaryPlaylists&>(t).Event(3, -1, -1, -1, "Evening");
                          m.DeleteCurrentPlaylist();
                      },
                      -1, -1, {0}, true, {{0, "Evening", {1, 2}}}},
        TemporaryCase{"SavingAnotherListKeepsTheTemporaryOne",
                      [](PlaylistManagerTest& t, PlaylistManager& m) {
                          EXPECT_EQ(m.CreatePlaylist({7}, false, false, false, -1), 0);
                          EXPECT_EQ(m.CreatePlaylist({1, 2}, false, false, true, -1), 1);
                          // Names list 0 while list 1 plays. Temporary status must be taken only
                          // from the list that is saved; otherwise list 1 would survive the stop
                          // below.
                          static_cast<TemporaryPlaylists&>(t).Event(3, 0, -1, -1, "Morning");
                          // Stopping playback still drops the temporary list.
                          m.DeleteCurrentPlaylist();
                      },
                      -1, -1, {0}, true, {{0, "Morning", {7}}}},
        TemporaryCase{"SavingWhatPlaysTwiceMakesASecondPlaylist",
                      // The first save names the list that plays; the second
                      // makes a new one and leaves the first as it was.
                      [](PlaylistManagerTest& t, PlaylistManager& m) {
                          EXPECT_EQ(m.CreatePlaylist({1, 2}, false, false, true, -1), 0);
                          static_cast<TemporaryPlaylists&>(t).Event(3, -1, -1, -1, "Mix One");
                          // After the first save list 0 is an ordinary saved list, so this one
                          // copies its items into a new list with the next free id, 1, instead of
                          // renaming it.
                          static_cast<TemporaryPlaylists&>(t).Event(3, -1, -1, -1, "Mix Two");
                          m.DeleteCurrentPlaylist();
                      },
                      -1, -1, {0, 1}, true, {{0, "Mix One", {1, 2}}, {1, "Mix Two", {1, 2}}}},
        TemporaryCase{"DeletingTheSavedListThatPlaysKeepsItPlaying",
                      [](PlaylistManagerTest& t, PlaylistManager& m) {
                          EXPECT_EQ(m.CreatePlaylist({1, 2, 3}, false, false, true, -1), 0);
                          static_cast<TemporaryPlaylists&>(t).Event(3, -1, -1, -1, "Mix");
                          ASSERT_NE(m.GetCurrentPlaylist(), nullptr);
                          EXPECT_EQ(m.GetCurrentPlaylist()->Next(), 1);
                          // Deleting takes the list out of the file but turns it back into the
                          // temporary one, hence 0 for both ids. Next gave 1 before and gives 2
                          // after, so the playing position is kept too.
                          static_cast<TemporaryPlaylists&>(t).Event(4, 0);
                          // Gone from the saved lists, still the list that plays.
                          ASSERT_NE(m.GetCurrentPlaylist(), nullptr);
                          EXPECT_EQ(m.GetCurrentPlaylist()->Next(), 2);
                      },
                      0, 0, {0}, true, {}},
        TemporaryCase{"ASavedTemporaryListOutlivesTheNextTemporaryList",
                      [](PlaylistManagerTest& t, PlaylistManager& m) {
                          EXPECT_EQ(m.CreatePlaylist({1, 2}, false, false, true, -1), 0);
                          // Naming the playing list by its id works like -1: it stops being
                          // temporary, so the next temporary list takes id 1 and does not remove
                          // it.
                          static_cast<TemporaryPlaylists&>(t).Event(3, 0, -1, -1, "Kept");
                          EXPECT_EQ(m.CreatePlaylist({9}, false, false, true, -1), 1);
                          EXPECT_TRUE(m.Save());
                      },
                      1, 1, {0, 1}, true, {{0, "Kept", {1, 2}}}}),
    [](const ::testing::TestParamInfo<TemporaryCase>& info) { return std::string(info.param.name); });

TEST_F(PlaylistManagerTest, SaveAndDeleteAnswerTheUI) {
    ASSERT_TRUE(manager().Init());
    EXPECT_EQ(manager().CreatePlaylist({1, 2}, false, false, true, -1), 0);
    // List 0 is the temporary list that plays, so this names it in place, writes the file and
    // answers true.
    Event(3, 0, -1, -1, "Named");
    EXPECT_EQ(Stored(), (std::vector<StoredPlaylist>{{0, "Named", {1, 2}}}));
    // A saved list that is not playing goes at once, from the file too.
    ASSERT_EQ(manager().CreatePlaylist({3}, false, false, false, -1), 1);
    Event(4, 1);
    EXPECT_EQ(ui.returning.returned, (std::vector<bool>{true, true}));
    EXPECT_EQ(manager().GetPlaylist(1), nullptr);
    EXPECT_EQ(Stored(), (std::vector<StoredPlaylist>{{0, "Named", {1, 2}}}));
    // Playback has to end first. A saved list that still plays would be kept as the temporary one
    // when deleted, and the check for null below would fail. Being saved, list 0 survives this
    // call.
    manager().DeleteCurrentPlaylist();
    Event(4, 0);
    EXPECT_EQ(ui.returning.returned, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(manager().GetPlaylist(0), nullptr);
    EXPECT_EQ(Stored(), std::vector<StoredPlaylist>{});
    // An unknown playlist is reported; nothing is changed or answered.
    Event(4, 5);
    // Adding to an id that does not exist makes no playlist, whatever the wording of the logged
    // line suggests.
    Event(0, 42, -1, -1, "", {1});
    EXPECT_EQ(log.Count("PlaylistManager::OnEvent: Unable to get (or create) a playlist [id=5]"), 1);
    EXPECT_EQ(log.Count("PlaylistManager::OnEvent: Unable to get (or create) a playlist [id=42]"), 1);
    EXPECT_EQ(ui.returning.returned.size(), 3u);
    EXPECT_EQ(manager().FirstPlaylist(), nullptr);
}

// Playlists can be created in memory without Init, but Save refuses and Shutdown writes nothing.
// Otherwise the one new list would replace the user's file, which was never read.
TEST_F(PlaylistManagerTest, WithoutInitTheFileIsNeitherReadNorWritten) {
    const std::string kept = R"({"Description": "ZORVA Playlist File", "version": 3,
        "Playlists": [{"Title": "Mine", "ID": 4, "Items": [1]}]})";
    WritePlaylists(kept);
    EXPECT_GE(manager().CreatePlaylist({2}, false, false, false, -1), 0);
    EXPECT_FALSE(manager().Save());
    manager().Shutdown();
    // A second call must be harmless, as TearDown makes another one after every test.
    manager().Shutdown();
    EXPECT_EQ(test::ReadFile(FilePath()), kept);
}

TEST_F(PlaylistManagerTest, ShutdownSavesAndForgetsEveryPlaylist) {
    ASSERT_TRUE(manager().Init());
    // A forced id that is free is used as it stands. The next list still takes 0, so a high forced
    // id does not move the numbering.
    EXPECT_EQ(manager().CreatePlaylist({4}, false, false, false, 12), 12);
    EXPECT_EQ(manager().CreatePlaylist({5}, false, false, true, -1), 0);
    manager().Shutdown();
    EXPECT_EQ(manager().FirstPlaylist(), nullptr);
    EXPECT_EQ(manager().GetCurrentId(), -1);
    // Shutdown writes the file without an explicit Save and leaves the temporary list out, logging
    // that it was discarded.
    EXPECT_EQ(Stored(), (std::vector<StoredPlaylist>{{12, "Unnamed Playlist(12)", {4}}}));
    EXPECT_EQ(log.Count("PlaylistManager: Discarding unsaved playlist."), 1);
    // Loaded again, the saved list is back under its id.
    ASSERT_TRUE(manager().Init());
    ASSERT_NE(manager().GetPlaylist(12), nullptr);
    EXPECT_EQ(manager().GetPlaylist(12)->GetTitle(), "Unnamed Playlist(12)");
}

}  // namespace
}  // namespace ZORVA
