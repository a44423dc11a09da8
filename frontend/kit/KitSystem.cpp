/*
 * Keeps two process-wide atomic counters: one rises and falls with Start and Stop, the other
 * counts starts alone.
 */
#include "frontend/kit/KitSystem.h"

#include <atomic>

namespace ZORVA {

namespace {
std::atomic<int> g_running{0};
std::atomic<int> g_starts{0};
}  // namespace

void KitSystem::Start() {
    ++g_running;
    ++g_starts;
}

void KitSystem::Stop() {
    if (g_running > 0) --g_running;
}

bool KitSystem::IsRunning() { return g_running > 0; }
int KitSystem::Starts() { return g_starts; }

}  // namespace ZORVA
