// Freed heap memory handed back to the system by the worker that freed it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "HeapRelease.h"
#include "support/TestSupport.h"

using namespace ZORVA;

namespace {

// The process's private resident memory in KiB.
long PrivateKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("RssAnon:", 0) == 0)
            return std::strtol(line.c_str() + 8, nullptr, 10);
    }
    return -1;
}

}  // namespace

TEST(HeapRelease, AWorkerHandsBackWhatItFreed)
{
    if (test::kSanitizerAllocator)
        GTEST_SKIP() << "the sanitizer's allocator";
    UseFixedHeapThresholds();
    long handedBack = 0;
    std::thread worker([&] {
        // 6 MiB of small blocks, less than an arena keeps free on its top
        // while work goes on, freed from the last, so that all of it joins
        // the top.
        std::vector<char*> blocks;
        for (int i = 0; i < 6 * 1024; ++i) {
            blocks.push_back(static_cast<char*>(std::malloc(1000)));
            std::memset(blocks.back(), 1, 1000);
        }
        for (auto block = blocks.rbegin(); block != blocks.rend(); ++block)
            std::free(*block);
        const long before = PrivateKiB();
        ReleaseHeap(true);
        handedBack = before - PrivateKiB();
    });
    worker.join();
    EXPECT_GT(handedBack, 4 * 1024);
}
