// Playlists: play order, shuffle and loop, the edge cases of removing and
// stepping, and item paths resolved through a stand-in Media service.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "frontend/bridge/Playlist.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/bridge/ZServiceRemoteApi.h"
#include "support/LogCapture.h"
#include "support/StandInServer.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

using Ids = std::vector<int>;
// -1 is already a real expectation, meaning no current item, so this marker needs another value
// that no row uses as an id.
constexpr int kAnyCurrent = -2;  // the scenario checks the current item itself

// One scenario: a playlist built and driven by `steps`, then checked.
struct PlaylistCase {
    const char* name;
    bool shuffle;
    bool loop;
    // When this is empty, SetItems is not called and the steps start on a playlist without items.
    Ids items;
    std::function<void(Playlist&)> steps;
    // Compared in the sequence of ItemIds, which shuffling leaves alone.
    Ids expectedItems;
    int expectedCurrentId;  // GetCurrentItemId afterwards
    bool expectedFinished;
};

class PlaylistTableTest : public ::testing::TestWithParam<PlaylistCase> {};

TEST_P(PlaylistTableTest, Behaves) {
    const PlaylistCase& c = GetParam();
    Playlist playlist(1, c.shuffle, c.loop);
    // The seed is set before SetItems and the steps, so orders shuffled from here on are the same
    // on every run.
    playlist.SetRandomSeed(42);
    if (!c.items.empty()) playlist.SetItems(c.items);
    c.steps(playlist);
    EXPECT_EQ(playlist.ItemIds(), c.expectedItems);
    if (c.expectedCurrentId != kAnyCurrent) {
        EXPECT_EQ(playlist.GetCurrentItemId(), c.expectedCurrentId);
    }
    EXPECT_EQ(playlist.IsFinished(), c.expectedFinished);
    // The play order always holds exactly the items.
    Ids order = playlist.PlayOrderIds();
    Ids items = playlist.ItemIds();
    // Sorting drops the sequence but keeps repeats, so an id removed from one list and not from
    // the other still shows up as a difference.
    std::sort(order.begin(), order.end());
    std::sort(items.begin(), items.end());
    EXPECT_EQ(order, items);
}

// A row gives name, shuffle, loop, starting items and steps, then the items, current id and
// finished flag expected at the end. The name becomes part of the test name, so it must be unique
// and hold no spaces. Rows ending in -1 and true have loop off and no current item: that counts as
// finished, as does standing on the last item.
INSTANTIATE_TEST_SUITE_P(
    Table, PlaylistTableTest,
    ::testing::Values(
        PlaylistCase{"NextOffTheEndWithoutLoop", false, false, {1, 2, 3},
                     [](Playlist& p) {
                         // A newly filled playlist stands before its first item, so the first Next
                         // lands on 1, not 2.
                         EXPECT_EQ(p.Next(), 1);
                         EXPECT_EQ(p.Next(), 2);
                         EXPECT_EQ(p.Next(), 3);
                         EXPECT_TRUE(p.IsFinished());
                         EXPECT_TRUE(p.IsLastItem());
                         // Stepping off the end gives -1 and also resets the index to -1, unlike
                         // an unknown item, which leaves the index at the item count.
                         EXPECT_EQ(p.Next(), -1);
                         EXPECT_EQ(p.GetCurrentIndex(), -1);
                     },
                     {1, 2, 3}, -1, true},
        PlaylistCase{"NextOffTheEndWithLoopAndShuffleReshuffles", true, true, {1, 2, 3, 4, 5, 6},
                     [](Playlist& p) {
                         const Ids before = p.PlayOrderIds();
                         // Six steps from before the start reach index 5, the last one; loop keeps
                         // IsFinished false even there.
                         for (int i = 0; i < 6; ++i) p.Next();
                         EXPECT_FALSE(p.IsFinished());
                         // The seventh step wraps. The item it returns must be the head of the new
                         // order, so the reshuffle has to come before the item is picked.
                         const int first = p.Next();
                         EXPECT_EQ(p.GetCurrentIndex(), 0);
                         EXPECT_EQ(first, p.PlayOrderIds()[0]);
                         // Six items have 720 orders and a reshuffle could repeat the old one; the
                         // fixed seed is what makes this check repeatable.
                         EXPECT_NE(p.PlayOrderIds(), before);
                     },
                     {1, 2, 3, 4, 5, 6}, kAnyCurrent, false},
        PlaylistCase{"PreviousAtTheStart", false, false, {1, 2, 3},
                     [](Playlist& p) {
                         p.Next();
                         EXPECT_TRUE(p.IsFirstItem());
                         // Without loop, Previous on the first item stays there; with loop it
                         // wraps to the last one, 3.
                         EXPECT_EQ(p.Previous(), 1);
                         p.SetLoop(true);
                         EXPECT_EQ(p.Previous(), 3);
                     },
                     {1, 2, 3}, 3, false},
        PlaylistCase{"UnknownItemMadeCurrent", false, false, {1, 2, 3},
                     [](Playlist& p) {
                         // An unknown id is accepted: the index becomes the item count, 3, one
                         // past the last valid index 2, so the current id reads as -1.
                         EXPECT_TRUE(p.SetCurrentItem(99));
                         EXPECT_EQ(p.GetCurrentIndex(), 3);
                     },
                     {1, 2, 3}, -1, true},
        PlaylistCase{"CurrentLeftThePlayOrder", false, false, {1, 2, 3},
                     [](Playlist& p) {
                         // Current 3 of 3, then 3 of 2: past the end, never read.
                         p.SetCurrentItem(99);
                         EXPECT_TRUE(p.RemoveItem(2));
                         EXPECT_TRUE(p.IsFinished());
                         // Two items are left, so stepping back from past the end lands on the
                         // last of them: 3 at index 1.
                         EXPECT_EQ(p.Previous(), 3);
                         EXPECT_EQ(p.GetCurrentIndex(), 1);
                         p.SetCurrentItem(99);
                         EXPECT_EQ(p.Next(), -1);
                         p.SetLoop(true);
                         // The failed Next gave up the position, so it is put past the end again
                         // before the same step is tried with loop.
                         p.SetCurrentItem(99);
                         EXPECT_EQ(p.Next(), 1);
                         // With loop off, the row's final false for finished comes from the
                         // position alone: 1 is current and 3 still follows.
                         p.SetLoop(false);
                     },
                     {1, 3}, 1, false},
        PlaylistCase{"SameMediaTwiceUnderShuffle", true, false, {5, 7, 5, 9},
                     [](Playlist& p) {
                         // One call removes one copy: {5, 7, 5, 9} loses a 5 twice, and the third
                         // call finds none.
                         EXPECT_TRUE(p.RemoveItem(5));
                         EXPECT_TRUE(p.RemoveItem(5));
                         EXPECT_FALSE(p.RemoveItem(5));
                     },
                     {7, 9}, -1, true},
        PlaylistCase{"SwapExchangesBothOrders", false, false, {1, 2, 3},
                     [](Playlist& p) {
                         EXPECT_TRUE(p.SwapItems(1, 3));
                         EXPECT_EQ(p.PlayOrderIds(), (Ids{3, 2, 1}));
                         test::LogCapture log;
                         // Swapping an item with itself and naming an item that is not in the list
                         // are both refused, with one log line each.
                         EXPECT_FALSE(p.SwapItems(2, 2));
                         EXPECT_FALSE(p.SwapItems(2, 8));
                         EXPECT_EQ(log.Count("Unable to swap items"), 2);
                         p.SetCurrentItem(2);
                     },
                     {3, 2, 1}, 2, false},
        PlaylistCase{"EmptySetItemsKeepsTheOldOnes", false, false, {1, 2},
                     [](Playlist& p) {
                         EXPECT_FALSE(p.SetItems({}));
                         test::LogCapture log;
                         // One bad id does not spoil the call: 0 is logged and dropped, 4 and 6
                         // are taken.
                         EXPECT_TRUE(p.SetItems({4, 0, 6}));
                         EXPECT_TRUE(log.Contains("Cannot add item to playlist, invalid id: 0"));
                         // A list holding nothing but invalid ids fails and still clears the
                         // playlist, so 4 and 6 are gone afterwards.
                         EXPECT_FALSE(p.SetItems({-1}));
                         EXPECT_TRUE(p.IsEmpty());
                         EXPECT_TRUE(p.AddItem(8));
                         EXPECT_FALSE(p.AddItem(0));
                     },
                     {8}, -1, true},
        PlaylistCase{"AddItemGoesToTheEndOfAShuffledOrder", true, false, {1, 2, 3, 4},
                     [](Playlist& p) {
                         p.AddItem(10);
                         // The new item is not mixed into the shuffled part, so the order already
                         // drawn for the first four stays in front of it.
                         EXPECT_EQ(p.PlayOrderIds().back(), 10);
                         EXPECT_TRUE(p.HasSameItems({1, 2, 3, 4, 10}));
                         EXPECT_FALSE(p.HasSameItems({1, 2, 3, 4}));
                     },
                     {1, 2, 3, 4, 10}, -1, true}),
    [](const ::testing::TestParamInfo<PlaylistCase>& info) { return std::string(info.param.name); });

TEST(PlaylistTest, ShuffleIsAPermutationFixedBySeed) {
    Ids items;
    for (int i = 1; i <= 20; ++i) items.push_back(i);
    Playlist a(1, false, false);
    Playlist b(2, false, false);
    a.SetItems(items);
    b.SetItems(items);
    a.SetRandomSeed(7);
    b.SetRandomSeed(7);
    // Shuffling happens when the mode is switched on, so the seed must be set before this call.
    // Both lists start from the same order with the same seed, and their differing playlist ids
    // play no part.
    a.SetShuffle(true);
    b.SetShuffle(true);
    EXPECT_EQ(a.PlayOrderIds(), b.PlayOrderIds());
    EXPECT_NE(a.PlayOrderIds(), items);
    EXPECT_EQ(a.ItemIds(), items);
    // Off keeps the order as it is.
    const Ids shuffled = a.PlayOrderIds();
    a.SetShuffle(false);
    EXPECT_EQ(a.PlayOrderIds(), shuffled);
}

TEST(PlaylistTest, TitleIsNeverEmpty) {
    Playlist playlist(3, false, false);
    EXPECT_EQ(playlist.GetTitle(), "Unnamed Playlist");
    test::LogCapture log;
    EXPECT_FALSE(playlist.SetTitle(""));
    EXPECT_TRUE(log.Contains("Unable to set playlist title to empty name"));
    EXPECT_TRUE(playlist.SetTitle("Road trip"));
    EXPECT_EQ(playlist.GetTitle(), "Road trip");
    JsonArray ids;
    // With no items the call reports false; once filled it gives the ids in item order, 4 before
    // 2.
    EXPECT_FALSE(playlist.GetItemIds(ids));
    playlist.SetItems({4, 2});
    EXPECT_TRUE(playlist.GetItemIds(ids));
    EXPECT_EQ(ids.Size(), 2u);
    int first = 0;
    EXPECT_TRUE(ids.GetInt(0, first));
    EXPECT_EQ(first, 4);
}

// The members are built before SetUp and destroyed after TearDown, so the server outlives the
// service that sends requests to it.
class PlaylistResolveTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.ServeStatus("/zorva/Media/5", 200,
                           "{\"status\": \"success\", \"data\": {\"object_id\": 5, \"title\": \"Five\", "
                           "\"filepath\": \"/music/five.mp3\"}}");
        // This answer reports success but has no filepath, which is enough to leave item 6
        // unresolved.
        server.ServeStatus("/zorva/Media/6", 200,
                           "{\"status\": \"success\", \"data\": {\"object_id\": 6, \"title\": \"Six\"}}");
        ZServiceApiManager::Instance().Init();
        // SetBaseUrl is called on the remote type, so the cast must succeed; a failed assertion
        // here keeps the test body from running.
        auto api = std::dynamic_pointer_cast<ZServiceRemoteApi>(ZServiceApiManager::Instance().GetApi());
        ASSERT_TRUE(api);
        ASSERT_TRUE(api->SetBaseUrl(server.Url("/zorva/")));
    }
    // The manager is a shared instance, so it is shut down to keep this server's address out of
    // later tests.
    void TearDown() override { ZServiceApiManager::Instance().Shutdown(); }

    test::TempAppData home;
    test::StandInServer server;
};

TEST_F(PlaylistResolveTest, PathsAndRecordsComeFromTheMediaService) {
    Playlist playlist(1, false, false);
    playlist.SetItems({5, 6});
    test::LogCapture log;
    playlist.SetCurrentItem(5);
    std::string path;
    EXPECT_TRUE(playlist.GetCurrentItemPath(path));
    EXPECT_EQ(path, "/music/five.mp3");
    playlist.Next();
    // The result says whether there is a current item, not whether a path was found: item 6 gives
    // true and overwrites the old path with an empty one.
    EXPECT_TRUE(playlist.GetCurrentItemPath(path));
    EXPECT_EQ(path, "");
    EXPECT_TRUE(log.Contains("Playlist: Cannot get playpath for id 6"));

    JsonArray records;
    playlist.GetItemRecords(records);
    ASSERT_EQ(records.Size(), 2u);
    JsonObject five;
    JsonObject six;
    ASSERT_TRUE(records.GetObject(0, five));
    ASSERT_TRUE(records.GetObject(1, six));
    std::string title;
    EXPECT_TRUE(five.GetString("title", title));
    EXPECT_EQ(title, "Five");
    EXPECT_TRUE(six.GetString("title", title));
    // The title "Six" sent by the server is not used: an item without a path gets a placeholder
    // record that keeps its id.
    EXPECT_EQ(title, "Unknown");
    int id = 0;
    EXPECT_TRUE(six.GetInt("object_id", id));
    EXPECT_EQ(id, 6);
    // Five was resolved once and kept; six is asked again each time (GET, up to three tries).
    EXPECT_EQ(server.RequestCount("/zorva/Media/5"), 1);
    // The path lookup and the record list each ask once; retries can add more, hence a lower
    // bound.
    EXPECT_GE(server.RequestCount("/zorva/Media/6"), 2);

    // No position, no path; a missing server leaves the item unresolved.
    playlist.SetCurrentItem(99);
    EXPECT_FALSE(playlist.GetCurrentItemPath(path));
    server.Stop();
    // A new playlist with an id not asked for before, so nothing resolved earlier can answer for
    // the stopped server.
    Playlist other(2, false, false);
    other.AddItem(7);
    other.Next();
    log.Clear();
    EXPECT_TRUE(other.GetCurrentItemPath(path));
    EXPECT_EQ(path, "");
    // No answer at all is logged differently from an answer that lacks a path.
    EXPECT_TRUE(log.Contains("Playlist: Cannot find item info for id 7"));
}

}  // namespace
}  // namespace ZORVA
