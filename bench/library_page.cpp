// One page of 2,000 tracks of "Music/All Music" from the Media service, as the
// front-end asks for a long list page after page, in a library of 200,000
// tracks. The service runs in this process (so that a profiler sees all of
// it) behind its HTTP host on a free loopback port; each request is a fresh
// connection, and the process runs with the server's own heap settings.
// Reports the time per page and per row, with the page at the start of the
// list and in its middle, and the process's CPU time per row; and the whole
// list page after page. Goal: the whole 200,000-track list in pages well
// inside 10 s (at most 25 us a row, reply included).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "HeapRelease.h"
#include "Logger.h"
#include "support/LibraryFill.h"
#include "support/MediaServiceHost.h"
#include "support/RawHttp.h"

namespace {

using namespace ZORVA;

constexpr int kTracks = 200000;
constexpr int kPage = 2000;

class Library {
public:
    Library()
    {
        Logger::Instance().level.store(LogLevelWarn);
        const bool started = host_.Start([] {
            const std::string home = std::getenv("APPDATA");
            const std::string music = home + "/music";
            ::mkdir(music.c_str(), 0700);
            test::FillLibrary(home + "/library.db", music, kTracks, 20, false);
        });
        if (!started)
            throw std::runtime_error("the Media service does not start");
    }
    int Port() const { return host_.Port(); }

private:
    test::MediaServiceHost host_;
};

// CPU time of the whole process (service and client), in seconds: less
// swayed by other work on the machine than the time a page takes.
double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Resident memory of this process (the service's), in MiB.
double ResidentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

Library& TheLibrary()
{
    static Library library;
    return library;
}

void BM_MusicPage(benchmark::State& state)
{
    Library& library = TheLibrary();
    const int64_t start = state.range(0);
    const std::string request = "GET /zorva/Media/music?start=" + std::to_string(start) +
                                "&limit=" + std::to_string(kPage) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(library.Port()) + "\r\nConnection: close\r\n\r\n";
    const std::string wanted = "\"count\": " + std::to_string(start + kPage) + ",";
    size_t bytes = 0;
    double seconds = 0;
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const test::RawHttpReply reply = test::SendRawHttp(library.Port(), request, 60000);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        if (reply.status != 200 || reply.body.find(wanted) == std::string::npos) {
            std::fprintf(stderr, "bad page: %d %.300s\n", reply.status, reply.body.c_str());
            state.SkipWithError("the page did not come whole");
            break;
        }
        bytes = reply.body.size();
    }
    const double rows = static_cast<double>(state.iterations()) * kPage;
    state.counters["us_per_row"] = rows > 0 ? seconds * 1e6 / rows : 0;
    state.counters["cpu_us_per_row"] = rows > 0 ? (ProcessCpuSeconds() - cpuBefore) * 1e6 / rows : 0;
    state.counters["rss_MiB"] = ResidentMiB();
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MusicPage)->Arg(100)->Arg(100000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// The whole list as the front-end pages through it: 100 rows, then pages of
// 2,000 to the end. The server's share of the whole-list goal of the
// front-end's browse (10 s for 200,000 tracks).
void BM_MusicWholeList(benchmark::State& state)
{
    Library& library = TheLibrary();
    const std::string port = std::to_string(library.Port());
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        int64_t start = 0;
        int64_t limit = 100;
        while (start < kTracks) {
            const std::string request = "GET /zorva/Media/music?start=" + std::to_string(start) + "&limit=" +
                                        std::to_string(limit) + " HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                        "\r\nConnection: close\r\n\r\n";
            const test::RawHttpReply reply = test::SendRawHttp(library.Port(), request, 60000);
            if (reply.status != 200 || reply.body.find("\"total\": " + std::to_string(kTracks) + ",") == std::string::npos) {
                state.SkipWithError("a page did not come");
                return;
            }
            start += limit;
            limit = kPage;
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(elapsed);
    }
    state.counters["cpu_s_per_list"] = (ProcessCpuSeconds() - cpuBefore) / static_cast<double>(state.iterations());
    state.counters["rss_MiB"] = ResidentMiB();
}
BENCHMARK(BM_MusicWholeList)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    ZORVA::StartWithoutHeapCaches(argv);
    ZORVA::UseFixedHeapThresholds();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
