#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace ZORVA {

// The body of a worker thread: OnStart once, then Step followed by a wait of
// `interval` milliseconds until a stop is requested, then OnStop once.
// An exception thrown by a hook is logged and never leaves Run: a throwing
// Step is retried after the interval; a throwing OnStart skips the loop
// (OnStop still runs, so it must cope with a partial start).
class ThreadFunc {
public:
    ThreadFunc() = default;
    virtual ~ThreadFunc() = default;

    ThreadFunc(const ThreadFunc&) = delete;
    ThreadFunc& operator=(const ThreadFunc&) = delete;

    // The loop; returns at once when the worker already runs it.
    virtual void Run();

    // Asks the loop to end after the current step; does not wait. The
    // wait between steps ends at once. Also kept when it comes after
    // Thread::Start but before the loop began. On an idle worker it does
    // nothing. Overrides that wake waits of their own must call this.
    virtual void Stop();

    virtual void OnStart() {}
    virtual void OnStop() {}
    virtual void Step() {}

    bool IsRunning() const { return running.load(); }
    bool IsStopRequested() const { return stop.load(); }
    int GetInterval() const { return interval.load(); }
    void SetInterval(int milliseconds) { interval.store(milliseconds); }

protected:
    // Waits up to `milliseconds` or until a stop is requested; returns true
    // when a stop is requested. Long waits inside a Step should use this.
    bool WaitForStop(int milliseconds);

    std::atomic<bool> stop{false};     // the stop request
    std::atomic<bool> running{false};  // true while Run executes its loop
    std::atomic<int> interval{100};    // wait after each step, milliseconds

private:
    friend class Thread;
    // Thread::Start arms the worker before its OS thread exists so that a
    // stop requested in between is not lost; CancelRun undoes it when the
    // thread could not be created.
    void PrepareRun();
    void CancelRun();
    void RunHook(void (ThreadFunc::*hook)(), const char* hookName, bool* failed);

    std::mutex stateMutex;
    std::condition_variable stateChanged;
    bool starting = false;  // guarded by stateMutex
};

// Sleeps the calling thread; a negative value sleeps 0.
void SleepMilliseconds(int milliseconds);

}  // namespace ZORVA
