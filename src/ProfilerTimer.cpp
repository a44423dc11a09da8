/*
 * Times a scope: the constructor reads steady_clock, and the first Stop, explicit or from the
 * destructor, adds the elapsed seconds to the shared Profiler.
 */
#include "ProfilerTimer.h"

#include <utility>

#include "Profiler.h"

namespace ZORVA {

ProfilerTimer::ProfilerTimer(std::string name)
    : name(std::move(name)), start(std::chrono::steady_clock::now()) {}

ProfilerTimer::~ProfilerTimer() {
    Stop();
}

double ProfilerTimer::Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ProfilerTimer::Stop() {
    if (stopped) {
        return;
    }
    stopped = true;
    Profiler::Instance().AddSample(name, Elapsed());
}

}  // namespace ZORVA
