/*
 * Holds the process-wide pointer to the screens' host atomically, without owning it.
 */
#include "frontend/screens/ScreenHost.h"

#include <atomic>

namespace ZORVA {

namespace {
std::atomic<ScreenHost*> g_host{nullptr};
}

ScreenHost* ScreenHost::Instance() { return g_host.load(); }
void ScreenHost::SetInstance(ScreenHost* host) { g_host.store(host); }

}  // namespace ZORVA
