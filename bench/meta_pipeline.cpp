// The Meta task pipeline at library scale: 2,000 imported videos, episodes of
// 20 series, go from "imported" to "ready" through the real metadata updater,
// Meta/AddTask and the task workers, against a stand-in online service that
// answers "ready" at once and serves each series' tree. Meanwhile a client asks
// Media/count/<folder> over HTTP again and again.
// Reports the seconds until every object is ready, objects per second, and the
// p50/p99/max latency of the count requests, and when the updater had posted
// the last object. Goals: all ready in under 20 s
// (>= 100 objects/s), count p99 < 50 ms. The workers and the updater run at
// their production pace.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Logger.h"
#include "database/MediaRecords.h"
#include "library/manager/MediaManager.h"
#include "services/MetaService.h"
#include "support/LogCapture.h"
#include "support/MetaServiceHost.h"
#include "support/RawHttp.h"

namespace {

using namespace ZORVA;
using namespace ZORVA::test;
using Clock = std::chrono::steady_clock;

constexpr int kSeries = 20;
constexpr int kSeasons = 10;
constexpr int kEpisodes = 10;  // per season: 20 x 10 x 10 = 2,000 videos
constexpr int kAllVideo = 8;

int SeriesId(int series) { return 10000 + series * 1000; }

std::string SeriesTree(int series)
{
    const int root = SeriesId(series);
    std::string seasons;
    for (int s = 1; s <= kSeasons; ++s) {
        const int seasonId = root + s * 50;
        std::string episodes;
        for (int e = 1; e <= kEpisodes; ++e) {
            episodes += (e > 1 ? "," : "") + std::string("{\"id\":") + std::to_string(seasonId + e) +
                        ",\"type\":\"episode\",\"parent_id\":" + std::to_string(seasonId) +
                        ",\"meta_no\":" + std::to_string(e) + ",\"title\":\"Episode " + std::to_string(e) + "\"}";
        }
        seasons += (s > 1 ? "," : "") + std::string("{\"id\":") + std::to_string(seasonId) +
                   ",\"type\":\"season\",\"parent_id\":" + std::to_string(root) + ",\"meta_no\":" +
                   std::to_string(s) + ",\"children\":[" + episodes + "]}";
    }
    return "{\"id\":" + std::to_string(root) + ",\"type\":\"series\",\"parent_id\":0,\"meta_no\":0,\"title\":\"Series " +
           std::to_string(series) + "\",\"children\":[" + seasons + "]}";
}

double Percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(share * (values.size() - 1) + 0.5));
    return values[index];
}

void BM_MetaPipeline(benchmark::State& state)
{
    LogCapture quiet;  // the pipeline logs every request at DEBUG
    Logger::Instance().level = LogLevelLog;
    MetaServiceHost host(MetaTimings(), MetaService::kQueueCapacity, true);
    if (!host.Start() || !host.LogIn()) {
        state.SkipWithError("host");
        return;
    }
    for (int series = 0; series < kSeries; ++series)
        host.Online().AddTree(SeriesId(series), SeriesTree(series));
    const std::regex name(R"(Series(\d+)\.S(\d+)E(\d+)\.mkv)");
    host.Online().SetDefaultRecognition([&name](const OnlineApiCall& call) {
        OnlineRecognition recognition;
        std::smatch match;
        const std::string file = call.Param("filename");
        if (!std::regex_match(file, match, name)) {
            recognition.states = {"fail"};
            return recognition;
        }
        recognition.states = {"ready"};
        recognition.mediaId = 1;
        recognition.grandParentId = SeriesId(std::stoi(match[1]));
        recognition.parentMetaNo = std::stoi(match[2]);
        recognition.childrenMetaNo = std::stoi(match[3]);
        return recognition;
    });

    std::vector<int> ids;
    for (int series = 0; series < kSeries; ++series) {
        for (int s = 1; s <= kSeasons; ++s) {
            for (int e = 1; e <= kEpisodes; ++e) {
                char file[64];
                std::snprintf(file, sizeof file, "Series%d.S%02dE%02d.mkv", series, s, e);
                const int id = host.AddVideo(file, "Episode", "Series " + std::to_string(series), s, e);
                if (id < 0) {
                    state.SkipWithError("library");
                    return;
                }
                ids.push_back(id);
            }
        }
    }

    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::vector<double> latencies;
        std::thread client([&] {
            const std::string request = MakeGetRequest(host.Port(), "/zorva/Media/count/" + std::to_string(kAllVideo));
            while (!done) {
                const Clock::time_point asked = Clock::now();
                const RawHttpReply reply = SendRawHttp(host.Port(), request, 10000);
                if (reply.status == 200)
                    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });

        const Clock::time_point start = Clock::now();
        host.ResumeLibrary();
        size_t ready = 0;
        double allPosted = -1;  // when the updater had handed every object on
        while (Clock::now() - start < std::chrono::seconds(300)) {
            size_t imported = 0;
            ready = 0;
            for (int id : ids) {
                const int status = host.StatusOf(id);
                imported += status == MediaStatusImported;
                ready += status == MediaStatusReady;
            }
            if (imported == 0 && allPosted < 0)
                allPosted = std::chrono::duration<double>(Clock::now() - start).count();
            if (ready == ids.size())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        done = true;
        client.join();
        if (ready != ids.size()) {
            state.SkipWithError("not every object became ready");
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["objects"] = static_cast<double>(ids.size());
        state.counters["all_ready_s"] = seconds;
        state.counters["objects_per_s"] = ids.size() / seconds;
        // The updater posts one object per interval; what the pipeline adds after
        // the last post is its own lag.
        state.counters["all_posted_s"] = allPosted;
        state.counters["lag_after_last_post_s"] = allPosted < 0 ? -1 : seconds - allPosted;
        state.counters["count_requests"] = static_cast<double>(latencies.size());
        state.counters["count_p50_ms"] = Percentile(latencies, 0.50);
        state.counters["count_p99_ms"] = Percentile(latencies, 0.99);
        state.counters["count_max_ms"] = Percentile(latencies, 1.0);
        state.counters["meta_tree_requests"] = host.Online().CallCount("getMetaTree");
    }
}

BENCHMARK(BM_MetaPipeline)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
