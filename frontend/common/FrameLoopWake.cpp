#include "frontend/common/FrameLoopWake.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

namespace ZORVA {

namespace {

// One counter for the process, never closed: a thread may wake the loop
// while the library goes away.
int WakeFd() {
    static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

}  // namespace

void FrameLoopWake::Wake() {
    const int fd = WakeFd();
    if (fd < 0) return;
    const uint64_t one = 1;
    // A full counter (EAGAIN) is a pending wake-up already.
    while (::write(fd, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
}

int FrameLoopWake::Fd() { return WakeFd(); }

void FrameLoopWake::Clear() {
    const int fd = WakeFd();
    if (fd < 0) return;
    uint64_t count = 0;
    while (::read(fd, &count, sizeof(count)) < 0 && errno == EINTR) {
    }
}

bool FrameLoopWake::Wait(int timeoutMs) {
    if (timeoutMs < 0) timeoutMs = 0;
    const int fd = WakeFd();
    if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return false;
    }
    pollfd entry{fd, POLLIN, 0};
    int ready = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        ready = ::poll(&entry, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
        if (ready >= 0 || errno != EINTR) break;
    }
    if (ready <= 0) return false;
    Clear();
    return true;
}

}  // namespace ZORVA
