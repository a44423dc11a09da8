#include "HeapRelease.h"

#include <malloc.h>

#include <cstdlib>
#include <mutex>

namespace ZORVA {

namespace {

constexpr int kMmapThreshold = 4 * 1024 * 1024;
constexpr int kTrimThreshold = 8 * 1024 * 1024;
// Freeing a block at least this large lets the allocator trim the top of the
// arena the block came from (glibc consolidates and trims from 64 KiB on).
constexpr size_t kTrimmingBlock = 256 * 1024;

std::mutex thresholdLock;
// Read back, so that the block's allocation and release are not left out.
void* volatile trimmingBlock = nullptr;

void SetThresholds(int trimThreshold)
{
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, trimThreshold);
}

}  // namespace

void UseFixedHeapThresholds()
{
    std::lock_guard<std::mutex> lock(thresholdLock);
    SetThresholds(kTrimThreshold);
}

void ReleaseHeap(bool ownArenaTop)
{
    if (ownArenaTop) {
        std::lock_guard<std::mutex> lock(thresholdLock);
        // For a moment every free top is too large: the block freed below
        // trims this thread's; another thread that frees a large block
        // meanwhile trims its own, which does no harm.
        SetThresholds(0);
        trimmingBlock = std::malloc(kTrimmingBlock);
        std::free(trimmingBlock);
        trimmingBlock = nullptr;
        SetThresholds(kTrimThreshold);
    }
    malloc_trim(0);
}

}  // namespace ZORVA
