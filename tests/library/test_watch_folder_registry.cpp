// The in-memory watch-folder registry: ids, duplicates, order.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library/import/WatchFolderRegistry.h"
#include "support/LogCapture.h"

namespace ZORVA {
namespace {

// Checks that the registry hands out ids, refuses repeated and empty paths, lists folders in path
// order and stays consistent when several threads add at once. Folders are built here with a path
// and an id, where -1 asks for a new id, and Add writes the assigned id back into the caller's
// record. Each test has its own registry, so ids start at 1 each time.
WatchFolderInfo Folder(const std::string& path, int id) {
    WatchFolderInfo folder;
    folder.path = path;
    folder.id = id;
    return folder;
}

TEST(WatchFolderRegistry, AssignsIdsFollowingTheLargestSeenAndRefusesDuplicates) {
    struct Step {
        std::string path;
        int id;
        bool added;
        int expectedId;
    };
    // The steps share one registry and depend on their order: after 10 is taken, the next free id
    // is 11, and adding 5 does not pull that back, so /media/f gets 12.
    const std::vector<Step> steps = {
        {"/media/a", -1, true, 1},
        {"/media/b", -1, true, 2},
        {"/media/c", 10, true, 10},   // moves the counter up
        {"/media/d", -1, true, 11},
        {"/media/e", 5, true, 5},     // below the counter: kept, counter stays
        {"/media/f", -1, true, 12},
        {"/media/a", -1, false, -1},  // same path
        {"/media/A", -1, true, 13},   // paths are compared byte-wise
        {"", -1, false, -1},
    };
    test::LogCapture log;
    WatchFolderRegistry registry;
    for (const Step& step : steps) {
        WatchFolderInfo folder = Folder(step.path, step.id);
        EXPECT_EQ(registry.Add(folder), step.added) << step.path;
        // A refused folder keeps its -1, so no id is used up: /media/A gets 13 right after the
        // refusal.
        EXPECT_EQ(folder.id, step.expectedId) << step.path;
    }
    EXPECT_EQ(log.Count("Warn: Watch folder '/media/a' already exists!"), 1);

    std::vector<WatchFolderInfo> all;
    registry.GetAll(all);
    std::vector<std::string> paths;
    for (const WatchFolderInfo& folder : all) paths.push_back(folder.path);
    // Byte order puts the capital A before the small a.
    EXPECT_EQ(paths, (std::vector<std::string>{"/media/A", "/media/a", "/media/b", "/media/c",
                                               "/media/d", "/media/e", "/media/f"}));

    WatchFolderInfo found;
    ASSERT_TRUE(registry.Get("/media/d", found));
    EXPECT_EQ(found.id, 11);
    // Filled beforehand, so that a failed lookup writing into it would show.
    WatchFolderInfo untouched = Folder("keep", 77);
    EXPECT_FALSE(registry.Get("/media/missing", untouched));
    EXPECT_EQ(untouched.path, "keep");
    EXPECT_EQ(untouched.id, 77);
}

TEST(WatchFolderRegistry, ConcurrentAddsGetDistinctIds) {
    WatchFolderRegistry registry;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run.
        threads.emplace_back([&registry, t] {
            for (int i = 0; i < 50; ++i) {
                WatchFolderInfo folder = Folder("/t" + std::to_string(t) + "/" + std::to_string(i), -1);
                registry.Add(folder);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<WatchFolderInfo> all;
    registry.GetAll(all);
    std::set<int> ids;
    for (const WatchFolderInfo& folder : all) ids.insert(folder.id);
    EXPECT_EQ(all.size(), 200u);
    EXPECT_EQ(ids.size(), 200u);
    // Lowest 1, highest 200 and 200 distinct ids together mean that the four times fifty adds left
    // no gap.
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), 200);
}

}  // namespace
}  // namespace ZORVA
