#pragma once
#include <chrono>
#include <string>

namespace ZORVA {

// Measures wall-clock time with steady_clock from construction and adds it
// to the profiler under `name` when destroyed (or at Stop, once).
//   ProfilerTimer timer("MediaManager_GetObject");
class ProfilerTimer {
public:
    explicit ProfilerTimer(std::string name);
    ~ProfilerTimer();

    ProfilerTimer(const ProfilerTimer&) = delete;
    ProfilerTimer& operator=(const ProfilerTimer&) = delete;

    // Seconds since construction.
    double Elapsed() const;
    // Adds the sample now; later calls and the destructor add nothing.
    void Stop();

private:
    std::string name;
    std::chrono::steady_clock::time_point start;
    bool stopped = false;
};

}  // namespace ZORVA
