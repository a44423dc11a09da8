#pragma once
// Wakes the frame loop from its wait: any thread may call Wake (a new video
// frame, an event pushed from a worker); the window's wait watches Fd.
namespace ZORVA {

class FrameLoopWake {
public:
    // Any thread; cheap when the loop is awake already.
    static void Wake();
    // A descriptor that is readable after Wake, until Clear; -1 when the
    // system gave none (the loop then only waits out its time).
    static int Fd();
    // Takes the wake-ups so far.
    static void Clear();
    // Waits until Wake or the time is up; true when woken (and cleared).
    static bool Wait(int timeoutMs);
};

}  // namespace ZORVA
