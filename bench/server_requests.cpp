// Requests per second and 99th-percentile latency of the media server's
// Browser/BrowseServices and Status/GetMediaStatus over real HTTP, with 1, 5 and
// 20 concurrent connections, on a library of 10,000 objects. The real
// ZMediaServer runs on a temporary APPDATA and a free loopback port; every
// request opens its own connection (the server closes each reply's).
#include <benchmark/benchmark.h>
#include <soci/soci.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "database/MediaDBPlugin.h"
#include "database/SqliteTransaction.h"
#include "support/MediaServerProcess.h"
#include "support/RawHttp.h"
#include "support/TestSupport.h"

namespace {

using namespace ZORVA;

// Measures how a running media server answers parallel HTTP requests. The first benchmark run to
// ask for the server fills a fresh SQLite library, launches the server process on it and waits
// until it serves; later runs share that process. In each iteration, client threads draw requests
// from one shared counter until the round is used up. Their timings are merged only after the
// threads are joined, then reduced to a rate and a percentile.
constexpr int kObjects = 10000;
// Shared by all connections of a round, not sent by each: with 20 connections a thread makes about
// 20 requests on average.
constexpr int kRequestsPerRound = 400;

void FillLibrary(const std::string& file)
{
    MediaDBPlugin plugin(file);
    if (!plugin.Start())
        throw std::runtime_error("cannot start the database");
    {
        // The inner block destroys the statements, transaction and session before Stop is called
        // on the plugin that owns their pool.
        soci::session sql(*plugin.GetConnectionPool(false));
        SqliteTransaction transaction(sql);
        // The statements bind these variables by reference and read their current values at each
        // execute, so they are declared first and outlive both statements.
        int id = 0;
        int status = 0;
        std::string path;
        std::string title;
        soci::statement object = (sql.prepare << "INSERT INTO objects (id, parent_id, class_id, filesize, "
                                                 "filepath, status) VALUES (:id, -1, 5, '4000000', :path, :status)",
                                  soci::use(id, "id"), soci::use(path, "path"), soci::use(status, "status"));
        soci::statement detail = (sql.prepare << "INSERT INTO object_details (object_id, title, album) "
                                                 "VALUES (:id, :title, 'Album')",
                                  soci::use(id, "id"), soci::use(title, "title"));
        for (id = 1; id <= kObjects; ++id) {
            path = "/music/artist/album/" + std::to_string(id) + ".mp3";
            title = "Track " + std::to_string(id);
            // Cycles through 1 to 5: id 1 gets 2, id 4 gets 5, id 5 gets 1, which makes 2,000
            // objects of each status.
            status = 1 + id % 5;
            object.execute(true);
            detail.execute(true);
        }
        transaction.Commit();
    }
    plugin.Stop();
}

// One server for the whole run, on the shared test home (temporary APPDATA,
// free loopback port) with its library filled before the start.
class Server {
public:
    Server()
    {
        if (!home_.Ready())
            throw std::runtime_error("cannot prepare the server's home");
        // Cutting at the last slash leaves the database's directory. mkdir creates only that last
        // level, so its parent must already exist.
        const std::string db = home_.DatabasePath();
        ::mkdir(db.substr(0, db.rfind('/')).c_str(), 0700);
        FillLibrary(db);
        process_ = home_.Start("bench");
        if (!process_->Started() || !home_.WaitUntilServing(*process_))
            throw std::runtime_error("the server did not answer");
    }
    ~Server()
    {
        process_->Signal(SIGTERM);
        process_->Wait();
    }

    test::RawHttpReply Get(const std::string& target) { return home_.Get(target); }

private:
    test::MediaServerHome home_{"WARN"};
    // Declared after home_, so it is destroyed first and the home outlives the process object.
    std::unique_ptr<test::MediaServerProcess> process_;
};

Server& TheServer()
{
    // Built on the first call and destroyed at normal exit. If the constructor throws, the next
    // call tries again.
    static Server server;
    return server;
}

// Indexed by the first benchmark argument, so the values given to ArgsProduct must stay within
// this array.
const char* const kTargets[] = {"/zorva/Browser/BrowseServices", "/zorva/Status/GetMediaStatus"};

void BM_ServerRequests(benchmark::State& state)
{
    Server& server = TheServer();
    const std::string target = kTargets[state.range(0)];
    const int connections = static_cast<int>(state.range(1));
    std::vector<double> latencies;
    int64_t failures = 0;
    double seconds = 0;

    for (auto _ : state) {
        // Each thread takes a ticket before a request. Tickets 0 to 399 are served, and each
        // thread stops on its first higher one.
        std::atomic<int> next{0};
        // Each thread appends only to its own list and the outer vector never grows meanwhile, so
        // no lock is needed.
        std::vector<std::vector<double>> perThread(connections);
        std::atomic<int64_t> failed{0};
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int c = 0; c < connections; ++c) {
            // c is copied because the loop goes on changing it; the rest is captured by reference
            // and stays alive until the joins.
            threads.emplace_back([&, c] {
                while (next.fetch_add(1) < kRequestsPerRound) {
                    const auto t0 = std::chrono::steady_clock::now();
                    test::RawHttpReply reply = server.Get(target);
                    const auto t1 = std::chrono::steady_clock::now();
                    if (reply.status != 200 || reply.body.find("success") == std::string::npos)
                        ++failed;
                    perThread[c].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        failures += failed.load();
        for (auto& list : perThread)
            latencies.insert(latencies.end(), list.begin(), list.end());
    }

    std::sort(latencies.begin(), latencies.end());
    // With 400 samples the index is 396, leaving three slower ones above it.
    const double p99 = latencies.empty() ? 0 : latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    // Divides by the rounds' wall time, not by summed latencies, which overlap when connections
    // run in parallel.
    state.counters["requests_per_s"] = seconds > 0 ? latencies.size() / seconds : 0;
    state.counters["p99_ms"] = p99;
    state.counters["failed"] = static_cast<double>(failures);
    if (failures != 0)
        state.SkipWithError("requests failed");
    state.SetItemsProcessed(static_cast<int64_t>(latencies.size()));
    state.SetLabel(target);
}
BENCHMARK(BM_ServerRequests)
    ->ArgsProduct({{0, 1}, {1, 5, 20}})
    ->ArgNames({"target", "connections"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
