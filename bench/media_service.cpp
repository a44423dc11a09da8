// Folder listings of the Media service over real HTTP in a library of 100,000
// tracks, with 1, 5 and 20 concurrent connections: a page of 20 tracks of
// "Music/All Music" (which lists all of them) at its start and in its middle,
// and an album folder of 20 tracks. The real ZMediaServer runs on a temporary APPDATA
// and a free loopback port; the load generator is a set of threads, each with
// one HTTP/1.1 connection that it keeps while the server keeps it (a reply
// framed by Content-Length without "Connection: close") and opens anew
// otherwise, as a browser does.
// Reports requests per second, failed requests, p50/p99 latency, the share of
// requests sent on a kept connection and the server's peak resident memory
// (VmHWM). Goals: no failure, >= 2,000
// requests/s with 5 connections, p99 < 20 ms.
#include <benchmark/benchmark.h>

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
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Utils.h"
#include "support/LibraryFill.h"
#include "support/RawHttp.h"
#include "support/TestSupport.h"

extern char** environ;

namespace {

using namespace ZORVA;

constexpr int kObjects = 100000;
constexpr int kRequestsPerRound = 1000;
constexpr int kTracksPerAlbum = 20;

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

// One client connection that is reused while the server allows it.
class Connection {
public:
    explicit Connection(int port) : port_(port) {}
    ~Connection() { Close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // False when no complete reply came. `reused` tells whether the request
    // went out on a connection kept from an earlier one.
    bool Get(const std::string& target, int& status, std::string& body, bool& reused)
    {
        reused = fd_ >= 0;
        if (Send(target) && Receive(status, body))
            return true;
        if (!reused)
            return false;
        // The server may have dropped the kept connection meanwhile: GET is
        // safe to send once more.
        Close();
        reused = false;
        return Send(target) && Receive(status, body);
    }

private:
    bool Send(const std::string& target)
    {
        if (fd_ < 0) {
            fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(port_));
            if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
                Close();
                return false;
            }
        }
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                    "\r\nConnection: keep-alive\r\n\r\n";
        size_t sent = 0;
        while (sent < request.size()) {
            const ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                Close();
                return false;
            }
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    bool Receive(int& status, std::string& body)
    {
        std::string bytes;
        size_t headerEnd = std::string::npos;
        while ((headerEnd = bytes.find("\r\n\r\n")) == std::string::npos) {
            if (!ReadMore(bytes))
                return false;
        }
        const std::string head = bytes.substr(0, headerEnd);
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        status = std::atoi(head.c_str() + std::min<size_t>(head.size(), 9));
        const bool keep = lower.find("\r\nconnection: close") == std::string::npos;
        const size_t lengthAt = lower.find("\r\ncontent-length:");
        bytes.erase(0, headerEnd + 4);
        if (lengthAt == std::string::npos) {
            // Framed by the end of the connection.
            while (ReadMore(bytes)) {
            }
            Close();
            body = bytes;
            return true;
        }
        const size_t length = std::strtoul(head.c_str() + lengthAt + 17, nullptr, 10);
        while (bytes.size() < length) {
            if (!ReadMore(bytes))
                return false;
        }
        body = bytes.substr(0, length);
        if (!keep)
            Close();
        return true;
    }

    bool ReadMore(std::string& bytes)
    {
        char buffer[16384];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            Close();
            return false;
        }
        bytes.append(buffer, static_cast<size_t>(n));
        return true;
    }

    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    int port_;
    int fd_ = -1;
};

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
        ::mkdir(appData_.Join("music").c_str(), 0700);
        firstAlbum_ = test::FillLibrary(db, appData_.Join("music"), kObjects, kTracksPerAlbum);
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

    // The server's peak resident set in MiB, from /proc.
    double PeakMemoryMiB() const
    {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.compare(0, 6, "VmHWM:") == 0)
                return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
        }
        return 0;
    }

    int FirstAlbum() const { return firstAlbum_; }
    int Port() const { return port_; }

private:
    test::TempDir appData_{"zorva-bench-media"};
    int firstAlbum_ = -1;
    test::TempDir runtime_{"zorva-bench-run"};
    int port_ = 0;
    pid_t pid_ = -1;
};

Server& TheServer()
{
    static Server server;
    return server;
}

double Percentile(const std::vector<double>& sorted, int percent)
{
    if (sorted.empty())
        return 0;
    return sorted[std::min(sorted.size() - 1, sorted.size() * static_cast<size_t>(percent) / 100)];
}

// The pages; "count" in a reply is the start plus the 20 entries of a full
// page, "total" the number of the folder's entries.
struct Page {
    std::string target;
    std::string total;
    std::string count;
};
Page MakePage(int which)
{
    switch (which) {
    case 0:
        return {"/zorva/Media/browse/4?start=0&limit=20", "\"total\": 100000,", "\"count\": 20,"};
    case 1:
        return {"/zorva/Media/browse/4?start=50000&limit=20", "\"total\": 100000,", "\"count\": 50020,"};
    default:
        return {"/zorva/Media/browse/" + std::to_string(TheServer().FirstAlbum()), "\"total\": 20,",
                "\"count\": 20,"};
    }
}

void BM_MediaBrowsePage(benchmark::State& state)
{
    Server& server = TheServer();
    const Page page = MakePage(static_cast<int>(state.range(0)));
    const std::string& target = page.target;
    const int connections = static_cast<int>(state.range(1));
    std::vector<double> latencies;
    int64_t failures = 0;
    int64_t reusedTotal = 0;
    double seconds = 0;

    for (auto _ : state) {
        std::atomic<int> next{0};
        std::vector<std::vector<double>> perThread(connections);
        std::atomic<int64_t> failed{0};
        std::atomic<int64_t> kept{0};
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int c = 0; c < connections; ++c) {
            threads.emplace_back([&, c] {
                Connection connection(server.Port());
                int status = 0;
                std::string body;
                bool reused = false;
                while (next.fetch_add(1) < kRequestsPerRound) {
                    const auto t0 = std::chrono::steady_clock::now();
                    const bool answered = connection.Get(target, status, body, reused);
                    const auto t1 = std::chrono::steady_clock::now();
                    // A full page: success, the whole folder counted, 20 tracks.
                    if (!answered || status != 200 || body.find("\"status\": \"success\"") == std::string::npos ||
                        body.find(page.total) == std::string::npos || body.find(page.count) == std::string::npos) {
                        if (failed.fetch_add(1) == 0)
                            std::fprintf(stderr, "failed request %s: %d %.300s\n", target.c_str(), status, body.c_str());
                    }
                    if (reused)
                        kept.fetch_add(1);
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
        reusedTotal += kept.load();
        for (auto& list : perThread)
            latencies.insert(latencies.end(), list.begin(), list.end());
    }

    std::sort(latencies.begin(), latencies.end());
    state.counters["requests_per_s"] = seconds > 0 ? latencies.size() / seconds : 0;
    state.counters["p50_ms"] = Percentile(latencies, 50);
    state.counters["p99_ms"] = Percentile(latencies, 99);
    state.counters["failed"] = static_cast<double>(failures);
    state.counters["kept_conn_share"] = latencies.empty() ? 0 : static_cast<double>(reusedTotal) / latencies.size();
    state.counters["server_VmHWM_MiB"] = server.PeakMemoryMiB();
    if (failures != 0)
        state.SkipWithError("requests failed");
    state.SetItemsProcessed(static_cast<int64_t>(latencies.size()));
    state.SetLabel(target);
}
BENCHMARK(BM_MediaBrowsePage)
    ->ArgsProduct({{0, 1, 2}, {1, 5, 20}})
    ->ArgNames({"page", "connections"})
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
