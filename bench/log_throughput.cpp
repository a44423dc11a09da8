// Log calls per second from 8 threads into a file through the shared log
// (queue + log-server thread), with the worst time a single call waited.
// Goal: at least 200,000 lines/s, no call waiting more than 10 ms, no line lost.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "Logger.h"
#include "support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    ZORVA::test::TempDir dir{"zorva-bench-log"};
    std::string path = dir.Join("bench.log");
    std::ofstream file{path, std::ios::app};
    std::string queueName = "bench-log-" + std::to_string(getpid());
    std::unique_ptr<ZORVA::SharedLogStream> stream;
    Clock::time_point start;
};

Run* current = nullptr;
std::atomic<long long> worstWaitNs{0};
std::atomic<long long> slowCalls{0};  // calls that waited more than 10 ms

long long CountLines(const std::string& path) {
    std::ifstream in(path);
    return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
}

void BM_SharedLogThroughput(benchmark::State& state) {
    if (state.thread_index() == 0) {
        current = new Run;
        ZORVA::SharedLogStream::RemoveQueue(current->queueName);
        current->stream = std::make_unique<ZORVA::SharedLogStream>(current->queueName, current->file);
        ZORVA::StartLogServer(current->stream.get());
        ZORVA::Logger::Instance().level = ZORVA::LogLevelTrace;
        ZORVA::Logger::Instance().stream = current->stream.get();
        worstWaitNs = 0;
        slowCalls = 0;
        current->start = Clock::now();
    }

    const int thread = state.thread_index();
    long long worst = 0;
    long long count = 0;
    for (auto _ : state) {
        auto begin = Clock::now();
        ZORVA::Logger::Instance().Log(ZORVA::LogLevelLog, "[MediaManager] thread %d imported object %lld from %s",
                                      thread, count, "/home/user/Music/Artist/Album/01 Track.mp3");
        long long waited = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin).count();
        ++count;
        if (waited > 10'000'000) {
            slowCalls.fetch_add(1, std::memory_order_relaxed);
        }
        if (waited > worst) {
            // Published inside the loop: thread 0 reads it right after the
            // loop's closing barrier.
            worst = waited;
            long long seen = worstWaitNs.load();
            while (worst > seen && !worstWaitNs.compare_exchange_weak(seen, worst)) {
            }
        }
    }
    state.SetItemsProcessed(state.iterations());

    if (thread == 0) {
        // Every thread has left its loop; the server prints what is queued.
        ZORVA::Logger::Instance().stream = nullptr;
        ZORVA::StopLogServer(current->stream.get());
        double seconds = std::chrono::duration<double>(Clock::now() - current->start).count();
        current->file.flush();
        long long written = CountLines(current->path);
        state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(written) / seconds);
        state.counters["lost_lines"] = benchmark::Counter(static_cast<double>(state.iterations() * state.threads() - written));
        state.counters["calls_over_10ms"] = benchmark::Counter(static_cast<double>(slowCalls.load()));
        state.counters["worst_wait_ms"] = benchmark::Counter(static_cast<double>(worstWaitNs.load()) / 1e6);
        ZORVA::SharedLogStream::RemoveQueue(current->queueName);
        delete current;
        current = nullptr;
    }
}

BENCHMARK(BM_SharedLogThroughput)->Threads(8)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
