// Requests per second and 99th-percentile latency of the media server's
// Browser/BrowseServices and Status/GetMediaStatus over real HTTP, with 1, 5 and
// 20 concurrent connections, on a library of 10,000 objects. The real
// ZMediaServer runs on a temporary APPDATA and a free loopback port; every
// request opens its own connection (the server closes each reply's).
#include <benchmark/benchmark.h>
#include <soci/soci.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "database/MediaDBPlugin.h"
#include "database/SqliteTransaction.h"
#include "support/RawHttp.h"
#include "support/TestSupport.h"

extern char** environ;

namespace {

using namespace ZORVA;

constexpr int kObjects = 10000;
constexpr int kRequestsPerRound = 400;

int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

void FillLibrary(const std::string& file)
{
    MediaDBPlugin plugin(file);
    if (!plugin.Start())
        throw std::runtime_error("cannot start the database");
    {
        soci::session sql(*plugin.GetConnectionPool(false));
        SqliteTransaction transaction(sql);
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
            status = 1 + id % 5;
            object.execute(true);
            detail.execute(true);
        }
        transaction.Commit();
    }
    plugin.Stop();
}

// One server for the whole run.
class Server {
public:
    Server()
    {
        ::setenv("APPDATA", appData_.Path().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
        const std::string conf = appData_.Join("ZORVA/ZMediaServer/conf");
        ::mkdir(appData_.Join("ZORVA").c_str(), 0700);
        ::mkdir(appData_.Join("ZORVA/ZMediaServer").c_str(), 0700);
        ::mkdir(conf.c_str(), 0700);
        const std::string db = appData_.Join("library.db");
        FillLibrary(db);
        port_ = FreePort();
        test::WriteFile(conf + "/ZMediaServer.conf",
                        "{ \"DBFile\": \"" + db + "\", \"LogLevel\": \"WARN\", \"ZService\": { \"ServerPort\": " +
                            std::to_string(port_) + " } }\n");

        std::string program = test::BinaryDir() + "/ZMediaServer";
        char* argv[] = {&program[0], nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0)
            throw std::runtime_error("cannot start " + program);
        posix_spawn_file_actions_destroy(&actions);

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Get("/zorva/Browser/BrowseServices").status == 200)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("the server did not answer");
    }
    ~Server()
    {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

    test::RawHttpReply Get(const std::string& target) const
    {
        return test::SendRawHttp(port_, test::MakeGetRequest(port_, target), 10000);
    }

private:
    test::TempDir appData_{"zorva-bench-server"};
    test::TempDir runtime_{"zorva-bench-run"};
    int port_ = 0;
    pid_t pid_ = -1;
};

Server& TheServer()
{
    static Server server;
    return server;
}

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
        std::atomic<int> next{0};
        std::vector<std::vector<double>> perThread(connections);
        std::atomic<int64_t> failed{0};
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int c = 0; c < connections; ++c) {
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
    const double p99 = latencies.empty() ? 0 : latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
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
