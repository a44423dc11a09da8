/*
 * Answers the time from an installed source or, without one, from steady_clock; one mutex guards
 * the source.
 */
#include "frontend/common/FrameClock.h"

#include <chrono>
#include <mutex>

namespace ZORVA {

namespace {
std::mutex g_mutex;
std::function<uint64_t()> g_source;
}  // namespace

uint64_t FrameClock::NowMs() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The source runs with the mutex held, so it must not call NowMs or SetSource itself.
        if (g_source) return g_source();
    }
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void FrameClock::SetSource(std::function<uint64_t()> source) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_source = std::move(source);
}

}  // namespace ZORVA
