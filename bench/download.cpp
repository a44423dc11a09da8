// Download throughput over loopback: one 1 GiB file through HttpClient, and 1,000
// small files through the download manager (with its production pauses and without).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "support/StandInServer.h"
#include "support/TestSupport.h"
#include "ZNetwork/DownloadManager.h"
#include "ZNetwork/HttpClient.h"

namespace fs = std::filesystem;
using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// A 1 MiB random block repeated: the server makes any range on the fly, nothing big in memory.
StandInContent RepeatedContent(uint64_t size) {
    // The fill function below holds a share of the block, so the block lives as long as any copy
    // of the content does. It has 1,048,576 bytes.
    auto block = std::make_shared<std::string>(1 << 20, '\0');
    // The fixed seed gives the same bytes in every run.
    std::mt19937_64 random(42);
    // The block size is a multiple of 8, so the last write ends exactly at the end of the block.
    for (size_t i = 0; i < block->size(); i += 8) {
        uint64_t v = random();
        std::memcpy(&(*block)[i], &v, 8);
    }
    StandInContent content;
    content.size = size;
    content.lastModified = 1700000000;
    // Copies up to the end of the block, then starts again at its beginning. Offset 1048570 with
    // length 10 takes 6 bytes from the end and then 4 from the start.
    content.fill = [block](uint64_t offset, char* out, size_t len) {
        while (len > 0) {
            size_t at = static_cast<size_t>(offset % block->size());
            size_t take = std::min(len, block->size() - at);
            std::memcpy(out, block->data() + at, take);
            out += take;
            offset += take;
            len -= take;
        }
    };
    return content;
}

// A private folder under $ZORVA_BENCH_DIR (for example a tmpfs, to leave the disk out),
// else under /tmp.
struct BenchFolder {
    BenchFolder() {
        const char* base = std::getenv("ZORVA_BENCH_DIR");
        std::string pattern = std::string(base ? base : "/tmp") + "/zorva-bench-XXXXXX";
        // mkdtemp replaces the X characters in the buffer it is given, so it needs a writable copy
        // with a closing null.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        // If the folder cannot be made, path stays empty and the destructor removes nothing.
        if (mkdtemp(buffer.data())) path = buffer.data();
    }
    ~BenchFolder() {
        // The form with an error code does not throw when a file cannot be removed, as a
        // destructor must not.
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
    std::string Path() const { return path; }
    std::string Join(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

void BM_DownloadOneGiB(benchmark::State& state) {
    const uint64_t size = 1ull << 30;
    StandInServer server;
    server.ServeContent("/big.bin", RepeatedContent(size));
    BenchFolder dir;
    HttpClient client;
    for (auto _ : state) {
        DownloadTask task;
        task.iUrl = server.Url("/big.bin");
        task.iFolder = dir.Path();
        task.iFileName = "big.bin";
        // The size is looked at only after the client reports completion, and it has to match to
        // the byte.
        if (client.DownloadBlock(task) != HttpClient::kTaskCompleted || fs::file_size(dir.Join("big.bin")) != size) {
            state.SkipWithError("download failed");
            break;
        }
        // Deleting the file is not part of the download, but it must happen so that another round
        // would start without it.
        state.PauseTiming();
        fs::remove(dir.Join("big.bin"));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    // MB means a million bytes here: one file is about 1073.7 MB, so a download of 2 s shows as
    // about 537 MB/s.
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(state.iterations() * size) / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DownloadOneGiB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: the workers' pause in milliseconds (500 is the production value).
void BM_ManagerThousandSmallFiles(benchmark::State& state) {
    const int files = 1000;
    StandInServer server;
    const std::string body(4096, 'p');
    server.Handle("/f/", [&body](StandInExchange& ex) { ex.Send(200, body, {}, "image/jpeg"); });
    for (auto _ : state) {
        // Folder and manager are new in each round, so the completed tasks counted below are those
        // of this round.
        TempDir dir("zorva-bench");
        DownloadManager manager;
        DownloadManager::Timings timings;
        timings.workerPauseMs = static_cast<int>(state.range(0));
        // With argument 0 both waits are switched off; with 500 the interval keeps its default.
        timings.workerIntervalMs = state.range(0) == 0 ? 0 : timings.workerIntervalMs;
        // The timings are set before Start, so the workers run with them from the beginning.
        manager.SetTimings(timings);
        manager.Start(false);
        for (int i = 0; i < files; ++i) {
            DownloadTask task;
            task.iUrl = server.Url("/f/" + std::to_string(i) + ".jpg");
            task.iFolder = dir.Path();
            manager.AddTask(task);
        }
        while (!manager.IsIdle()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::list<int> completed;
        // Being idle says that no work is left, not that it succeeded, so the completed tasks are
        // counted too.
        if (manager.GetCompletedTaskIds(completed) != files) state.SkipWithError("downloads failed");
        manager.Shutdown();
    }
    state.counters["files/s"] = benchmark::Counter(static_cast<double>(state.iterations() * files),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ManagerThousandSmallFiles)->Arg(500)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
