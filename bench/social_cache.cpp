// The Social service with a cache of 1,000 product posts of 10 comments each,
// filled through a home feed refresh from the Graph stand-in.
//   LockedSave:   what a save does under the service lock (copies of the posts
//                 taken from the cache); goal < 20 ms.
//   Save:         a whole save (JSON built, text made, file replaced atomically).
//   LockWaitDuringSaves: the longest wait of a short locked command
//                 (GetFacebookSocialPostCount) while another thread saves
//                 without pause; goal < 20 ms.
//   FeedInProcess / FeedOverHttp: a GetFacebookSocialFeed reply; goal < 50 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ConfigManager.h"
#include "ZNetwork/HttpClient.h"
#include "services/SocialCache.h"
#include "services/SocialService.h"
#include "services/ZService.h"
#include "support/StandInGraphApi.h"
#include "support/TestSupport.h"

namespace {

using namespace ZORVA;
using Clock = std::chrono::steady_clock;

constexpr int kPosts = 1000;
constexpr int kCommentsPerPost = 10;

// Turns a minute count into a time stamp in March 2011. The day is 1 + minutes / 1440 with no
// carry into the next month, so the count must stay below 44,640 (31 days). The feed's last one,
// 1999, gives 2011-03-02T09:19:00+0000.
std::string Time(int minutes) {
    char text[40];
    std::snprintf(text, sizeof text, "2011-03-%02dT%02d:%02d:00+0000", 1 + minutes / 1440, (minutes / 60) % 24,
                  minutes % 60);
    return text;
}

std::vector<FacebookPost> MakeFeed() {
    std::vector<FacebookPost> posts;
    for (int i = 0; i < kPosts; ++i) {
        FacebookPost post;
        post.id = "100001_" + std::to_string(i);
        post.from = FacebookUser("Ann Lee", "100001");
        post.message = "Just checked into Film number " + std::to_string(i) + " on ZORVA.";
        post.link = "https://example.org/film/" + std::to_string(i);
        post.picture = "https://example.org/film/" + std::to_string(i) + ".jpg";
        post.type = "status";
        // Creation falls on an even minute, the update and the comments on the odd minute after
        // it, so no two posts share a time and newest-first order has no ties. Post 999 gets
        // minutes 1998 and 1999.
        post.created_time = Time(i * 2);
        post.updated_time = Time(i * 2 + 1);
        post.attribution = "ZORVA";
        for (int c = 0; c < kCommentsPerPost; ++c) {
            FacebookComment comment;
            // Comment ids extend the post's id, as in 100001_7_3, which keeps them unique over the
            // whole feed.
            comment.id = post.id + "_" + std::to_string(c);
            comment.from = FacebookUser("Bob Friend", "200002");
            comment.message = "Comment " + std::to_string(c) + " on a good film";
            comment.created_time = Time(i * 2 + 1);
            post.comments.push_back(comment);
        }
        post.comment_count = kCommentsPerPost;
        posts.push_back(post);
    }
    return posts;
}

// Members are constructed in declaration order before the constructor body runs and destroyed in
// reverse after the destructor body. The host therefore goes before the service whose address it
// was given.
struct Setup {
    Setup() {
        ConfigManager::Instance().Init();
        ConfigManager::Instance().SetString(SocialService::kGraphBaseUrlKey, graph.BaseUrl());
        graph.SetHomeFeed(MakeFeed());
        host.AddService("Social", &social);
        // Port 0 lets the system pick a free port; FeedOverHttp asks the host for the number.
        host.Init("127.0.0.1", 0);
        UserProfile profile;
        profile.id = 1;
        profile.name = "Living room";
        profile.facebook.id = "100001";
        profile.facebook.name = "Ann Lee";
        profile.facebook.accessToken = test::StandInGraphApi::kToken;
        social.SwitchProfile(profile);
        social.RefreshHomeFeed();
        for (const FacebookPost& post : MakeFeed()) cache.AddOrUpdatePost(post);
    }
    ~Setup() {
        host.Stop();
        ConfigManager::Instance().Release();
    }

    test::TempAppData appData;
    test::StandInGraphApi graph;
    SocialService social;
    ZService host;
    SocialCache cache;  // the same content, for the locked part alone
};

Setup& Shared() {
    // Built on the first call, whichever benchmark makes it. Callers fetch it ahead of their
    // loops, so filling the cache is not timed; later calls reuse it.
    static Setup setup;
    return setup;
}

// Sorts the samples in place and needs at least one. With an even count the median is the upper of
// the middle two: 500 samples give ms[250].
void ReportMs(benchmark::State& state, std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
}

void LockedSave(benchmark::State& state) {
    Setup& setup = Shared();
    std::vector<double> ms;
    for (auto _ : state) {
        std::vector<FacebookPost> posts;
        const auto start = Clock::now();
        setup.cache.GetPostsNewestFirst(posts);
        // The clock is read before the copies are freed, so ms holds the copying alone, while the
        // time the library reports includes the freeing.
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        benchmark::DoNotOptimize(posts);
    }
    ReportMs(state, ms);
}
BENCHMARK(LockedSave)->Unit(benchmark::kMillisecond);

void Save(benchmark::State& state) {
    Setup& setup = Shared();
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = Clock::now();
        setup.social.SaveCache();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    ReportMs(state, ms);
}
BENCHMARK(Save)->Unit(benchmark::kMillisecond);

void LockWaitDuringSaves(benchmark::State& state) {
    Setup& setup = Shared();
    // Read by the saver between saves. It is captured by reference, so the thread must be joined
    // before this function returns.
    std::atomic<bool> saving{true};
    std::thread saver([&] {
        while (saving.load()) setup.social.SaveCache();
    });
    std::vector<double> ms;
    for (auto _ : state) {
        ServiceResponse response;
        const auto start = Clock::now();
        setup.social.HandleRequest(ServiceRequest("Social", "GetFacebookSocialPostCount", JsonObject(), "POST"),
                                   response);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // The pause spreads the samples over different moments of a save. It counts in the
        // library's time but not in ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Cleared before the join, which would otherwise never return; the join still waits for the
    // save under way.
    saving = false;
    saver.join();
    ReportMs(state, ms);
}
// Real time is used because waiting for a lock and sleeping take almost no CPU time.
BENCHMARK(LockWaitDuringSaves)->Unit(benchmark::kMillisecond)->Iterations(500)->UseRealTime();

void FeedInProcess(benchmark::State& state) {
    Setup& setup = Shared();
    std::vector<double> ms;
    size_t posts = 0;
    for (auto _ : state) {
        ServiceResponse response;
        const auto start = Clock::now();
        setup.social.HandleRequest(ServiceRequest("Social", "GetFacebookSocialFeed", JsonObject(), "POST"),
                                   response);
        // Making the text is part of the reply and is timed; reading the post count out of it
        // comes after the clock.
        const std::string text = response.body.AsString();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        JsonArray data;
        response.body.GetArray("data", data);
        posts = data.Size();
    }
    state.counters["posts"] = static_cast<double>(posts);
    ReportMs(state, ms);
}
BENCHMARK(FeedInProcess)->Unit(benchmark::kMillisecond);

void FeedOverHttp(benchmark::State& state) {
    Setup& setup = Shared();
    const std::string url =
        "http://127.0.0.1:" + std::to_string(setup.host.GetPort()) + "/zorva/Social/GetFacebookSocialFeed";
    HttpClient client;
    std::vector<double> ms;
    size_t bytes = 0;
    for (auto _ : state) {
        std::string reply;
        const auto start = Clock::now();
        if (client.Get(url, &reply) != 0) state.SkipWithError("request failed");
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        bytes = reply.size();
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
    ReportMs(state, ms);
}
BENCHMARK(FeedOverHttp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
