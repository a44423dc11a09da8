#include "HeapRelease.h"

#include <malloc.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>

namespace ZORVA {

namespace {

constexpr int kMmapThreshold = 4 * 1024 * 1024;
constexpr int kTrimThreshold = 16 * 1024 * 1024;
// What an arena keeps free on its top when it is trimmed (glibc's default).
constexpr int kTopPad = 128 * 1024;
// Freeing a block at least this large lets the allocator trim the top of the
// arena the block came from (glibc consolidates and trims from 64 KiB on).
constexpr size_t kTrimmingBlock = 256 * 1024;

std::mutex thresholdLock;
// Read back, so that the block's allocation and release are not left out.
void* volatile trimmingBlock = nullptr;

void SetThresholds(int trimThreshold, int topPad)
{
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, trimThreshold);
    mallopt(M_TOP_PAD, topPad);
}

constexpr const char* kTunablesVariable = "GLIBC_TUNABLES";
// The per-thread cache holds no block, no size is a fast-bin size, and the
// threads share at most 16 arenas (glibc makes one per thread up to eight per
// core otherwise, each keeping a free top of its own; eight cost browsing
// speed).
constexpr const char* kHeapTunables[] = {"glibc.malloc.tcache_count=0", "glibc.malloc.mxfast=0",
                                         "glibc.malloc.arena_max=16"};

}  // namespace

void StartWithoutHeapCaches(char** argv)
{
    // A set-user-id start has its tunables filtered: it would start again
    // and again.
    if (getauxval(AT_SECURE) != 0) return;
    const char* current = std::getenv(kTunablesVariable);
    const bool wasSet = current != nullptr;
    const std::string before = wasSet ? current : "";
    std::string tunables = before;
    bool added = false;
    for (const std::string setting : kHeapTunables) {
        const std::string name = setting.substr(0, setting.find('=') + 1);
        if ((":" + tunables).find(":" + name) != std::string::npos) continue;
        tunables += (tunables.empty() ? "" : ":") + setting;
        added = true;
    }
    if (!added) return;
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) return;
    self[length] = '\0';
    if (setenv(kTunablesVariable, tunables.c_str(), 1) != 0) return;
    execv(self, argv);
    // Not started again: run on as started.
    if (wasSet) {
        setenv(kTunablesVariable, before.c_str(), 1);
    } else {
        unsetenv(kTunablesVariable);
    }
}

void UseFixedHeapThresholds()
{
    std::lock_guard<std::mutex> lock(thresholdLock);
    SetThresholds(kTrimThreshold, kTopPad);
}

void HandBackWhileFreeing(const std::function<void()>& freeing)
{
    std::lock_guard<std::mutex> lock(thresholdLock);
    // Meanwhile every free top is too large: a block freed into an arena
    // (whichever thread frees it) that joins or reaches the arena's top
    // trims that top whole; the block freed at the end trims this thread's.
    // Another thread that frees a large block meanwhile trims its own,
    // which does no harm.
    SetThresholds(0, 0);
    if (freeing) freeing();
    trimmingBlock = std::malloc(kTrimmingBlock);
    std::free(trimmingBlock);
    trimmingBlock = nullptr;
    SetThresholds(kTrimThreshold, kTopPad);
    malloc_trim(0);
}

void ReleaseHeap(bool ownArenaTop)
{
    if (ownArenaTop) {
        HandBackWhileFreeing(nullptr);
    } else {
        malloc_trim(0);
    }
}

}  // namespace ZORVA
