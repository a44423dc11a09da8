/*
 * Checks Cache's expiry, bulk calls, cost limit and locking. Apart from the threaded test, the
 * tests hand the cache a function that returns a time they move by hand, so entries expire without
 * sleeping. Each test builds its own cache, so no state passes between them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Cache.h"

using namespace ZORVA;
using std::chrono::seconds;

namespace {

// A clock the test moves by hand.
struct FakeClock {
    // The time sits behind a shared pointer, so the functions made from it see later Advance calls
    // and stay valid after the FakeClock is gone.
    std::shared_ptr<Cache<std::string, std::string>::Clock::time_point> now =
        std::make_shared<Cache<std::string, std::string>::Clock::time_point>();
    Cache<std::string, std::string>::ClockFunction Function() const {
        auto shared = now;
        return [shared] { return *shared; };
    }
    void Advance(seconds s) { *now += s; }
};

}  // namespace

TEST(Cache, EntryLivesExactlyItsTimeToLive) {
    FakeClock clock;
    Cache<std::string, std::string> cache(clock.Function());
    cache.Put("reply", "text", 3600);
    // A time to live of zero or less means the entry does not expire.
    cache.Put("forever", "a", 0);
    cache.Put("forever too", "b", -5);

    // At an age of exactly 3600 s the entry still counts; one second more and it is gone.
    clock.Advance(seconds(3600));
    EXPECT_TRUE(cache.Has("reply"));
    EXPECT_EQ("text", cache.Get("reply"));

    clock.Advance(seconds(1));
    EXPECT_FALSE(cache.Has("reply"));
    // A miss yields an empty value, here "" and 0 in an int cache.
    EXPECT_EQ("", cache.Get("reply"));
    EXPECT_TRUE(cache.Has("forever"));
    EXPECT_TRUE(cache.Has("forever too"));

    // A new Put restarts the entry's time and replaces its value.
    cache.Put("reply", "new", 10);
    clock.Advance(seconds(10));
    EXPECT_EQ("new", cache.Get("reply"));
}

TEST(Cache, ExpiredEntriesAreDroppedNotKept) {
    FakeClock clock;
    Cache<std::string, std::string> cache(clock.Function());
    for (int i = 0; i < 100; ++i) cache.Put("k" + std::to_string(i), "v", 5);
    cache.Put("stays", "v", 0);
    EXPECT_EQ(101u, cache.Size());

    clock.Advance(seconds(3601));
    cache.Put("fresh", "v", 5);  // stores sweep the table now and then
    // Nothing has read the 100 expired entries, so the sweep inside Put must have dropped them:
    // stays and fresh remain.
    EXPECT_EQ(2u, cache.Size());

    cache.Put("short", "v", 1);
    clock.Advance(seconds(2));
    EXPECT_FALSE(cache.Has("short"));  // a reader that meets an expired entry drops it
    EXPECT_EQ(2u, cache.Size());
}

TEST(Cache, ManyKeysAtOnce) {
    FakeClock clock;
    Cache<std::string, int> cache([&] { return *clock.now; });
    cache.PutMany({{"a", 1}, {"b", 2}}, 10);
    cache.Put("c", 3, 100);
    clock.Advance(seconds(11));
    // The repeated key gives one pair, and expired or unknown keys give none.
    EXPECT_EQ((std::map<std::string, int>{{"c", 3}}), cache.GetMany({"a", "b", "c", "c", "missing"}));
    EXPECT_EQ(0, cache.Get("a"));

    cache.Remove("c");
    EXPECT_FALSE(cache.Has("c"));
    cache.Put("d", 4, 0);
    cache.Clear();
    EXPECT_FALSE(cache.Has("d"));
    cache.Clear();
    EXPECT_EQ(0u, cache.Size());
}

TEST(Cache, CostLimitDropsTheOldestEntriesFirst) {
    FakeClock clock;
    Cache<std::string, std::string> cache(clock.Function());
    cache.SetCostLimit(10, [](const std::string&, const std::string& value) { return value.size(); });
    cache.Put("a", "1234", 0);
    cache.Put("b", "1234", 0);
    cache.Put("a", "12", 0);  // a replaced entry counts anew and becomes the newest
    EXPECT_EQ(6u, cache.TotalCost());

    // 2 + 4 + 6 = 12 exceeds the limit of 10; dropping b leaves 8.
    cache.Put("c", "123456", 0);  // b is the oldest now and makes room
    EXPECT_FALSE(cache.Has("b"));
    EXPECT_TRUE(cache.Has("a"));
    EXPECT_TRUE(cache.Has("c"));
    EXPECT_EQ(8u, cache.TotalCost());

    cache.Put("huge", std::string(11, 'x'), 0);  // never fits: not stored, nothing dropped
    EXPECT_FALSE(cache.Has("huge"));
    EXPECT_EQ(8u, cache.TotalCost());

    // Expired, removed and cleared entries give their room back.
    cache.Put("short", "12", 1);
    // With short stored the cost is 8 + 2 = 10, which still fits, so nothing was dropped for it.
    clock.Advance(seconds(2));
    std::string value = "untouched";
    EXPECT_FALSE(cache.TryGet("short", value));
    EXPECT_EQ("untouched", value);
    EXPECT_EQ(8u, cache.TotalCost());
    cache.Remove("a");
    EXPECT_EQ(6u, cache.TotalCost());
    ASSERT_TRUE(cache.TryGet("c", value));
    EXPECT_EQ("123456", value);
    cache.Clear();
    EXPECT_EQ(0u, cache.TotalCost());
    cache.Put("d", "1234567890", 0);
    EXPECT_TRUE(cache.Has("d"));
}

TEST(Cache, ConcurrentReadersAndWriters) {
    Cache<int, std::string> cache;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 2000; ++i) {
                cache.Put(i % 50, std::to_string(t), 60);
                std::string v = cache.Get((i + 7) % 50);
                // Writers store one digit from 0 to 3; an empty string means the key was absent.
                EXPECT_TRUE(v.empty() || (v.size() == 1 && v[0] >= '0' && v[0] <= '3'));
                // i is a multiple of 100 here, so the key removed is 0 each time.
                if (i % 100 == 0) cache.Remove(i % 50);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_LE(cache.Size(), 50u);
}
