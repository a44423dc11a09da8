// The plug-in base classes and the bounded work queue.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "database/MediaDBPlugin.h"
#include "database/Plugin.h"
#include "database/Queue.h"

namespace ZORVA {
namespace {

// The full capacity is usable: 65535 pushes succeed and the next returns false without changing
// the size. Popping the oldest item, 0, frees exactly one slot, so 65535 gets in and 65536 is
// refused.
TEST(Queue, RefusesWhenFullAndAcceptsAgainAfterPop) {
    Queue<int> queue(65535);
    for (int i = 0; i < 65535; ++i) ASSERT_TRUE(queue.Push(i));
    EXPECT_FALSE(queue.Push(-1));
    EXPECT_EQ(queue.Size(), 65535u);

    int item = -1;
    ASSERT_TRUE(queue.Pop(item));
    EXPECT_EQ(item, 0);
    EXPECT_TRUE(queue.Push(65535));
    EXPECT_FALSE(queue.Push(65536));
}

// One producer and one consumer share 16 slots, so both the full and the empty case can occur
// among 1000 items. Each side yields and retries when Push or Pop returns false.
TEST(Queue, KeepsOrderAcrossProducerAndWorker) {
    Queue<std::string> queue(16);
    std::vector<std::string> received;
    std::thread worker([&] {
        std::string item;
        while (received.size() < 1000) {
            if (queue.Pop(item)) received.push_back(item);
            else std::this_thread::yield();
        }
    });
    for (int i = 0; i < 1000; ++i) {
        while (!queue.Push(std::to_string(i))) std::this_thread::yield();
    }
    // The worker alone touches received until this join, so the checks below need no lock.
    worker.join();
    ASSERT_EQ(received.size(), 1000u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(received[i], std::to_string(i));
    std::string none;
    EXPECT_FALSE(queue.Pop(none));
}

TEST(Plugin, BuiltInNamesLocationsAndPriorities) {
    MediaManagerPlugin base;
    EXPECT_TRUE(base.Start());
    EXPECT_EQ(base.GetName(), "MediaManagerPlugin");
    EXPECT_EQ(base.GetLocation(), "__buildin__");
    EXPECT_EQ(base.GetPriority(), 0);
    EXPECT_EQ(base.GetMediaManager(), nullptr);

    auto* manager = reinterpret_cast<MediaManager*>(&base);  // only stored, never used
    base.SetMediaManager(manager);
    EXPECT_EQ(base.GetMediaManager(), manager);

    MediaDBPlugin database;
    // Calling through the base reference shows that the derived class's name is reported, not one
    // from Plugin.
    Plugin& plugin = database;
    EXPECT_EQ(plugin.GetName(), "MediaDBPlugin");
    EXPECT_EQ(plugin.GetLocation(), "__buildin__");
    EXPECT_EQ(database.GetPriority(), 99);
}

}  // namespace
}  // namespace ZORVA
