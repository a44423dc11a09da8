#pragma once
// The front-end's frame clock: 64-bit milliseconds on a steady clock. Tests
// may replace the source to step time by hand.
#include <cstdint>
#include <functional>

namespace ZORVA {

class FrameClock {
public:
    static uint64_t NowMs();
    // An empty function restores the steady clock.
    static void SetSource(std::function<uint64_t()> source);
};

}  // namespace ZORVA
