#pragma once
// The process-wide timing table: one row per named operation with its
// count and total, max, min and average time. Callers time an operation
// with std::chrono::steady_clock (or ProfilerTimer) and add the seconds.
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace ZORVA {

struct ProfilerSample {
    int count = 0;
    double total = 0.0;  // seconds
    double average = 0.0;
    double max = 0.0;
    double min = 0.0;
};

class Profiler {
public:
    static Profiler& Instance();

    // An empty name is ignored.
    void AddSample(const std::string& name, double seconds);
    // A fixed-width table in milliseconds, names in byte order.
    void Report(std::ostream& out);
    std::string Report();
    void Clear();
    // Scopes are process-wide: samples of other threads while a scope is
    // open count in that scope. PopScope folds the inner table into the
    // saved one; without a saved table it does nothing.
    void PushScope();
    void PopScope();

    // A copy of the current table.
    std::map<std::string, ProfilerSample> GetSamples();

    Profiler(const Profiler&) = delete;
    Profiler& operator=(const Profiler&) = delete;

private:
    Profiler() = default;

    std::mutex lock;
    std::map<std::string, ProfilerSample> samples;
    std::vector<std::map<std::string, ProfilerSample>> saved;
};

}  // namespace ZORVA
