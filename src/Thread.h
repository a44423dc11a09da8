#pragma once
// Worker threads: ThreadFunc (the worker), Thread (one OS thread running one
// worker) and ThreadGroup (a component's threads, started and stopped
// together).
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ThreadFunc.h"

namespace ZORVA {

// Binds one worker to one OS thread. Held by shared ownership.
class Thread : public std::enable_shared_from_this<Thread> {
public:
    Thread() = default;
    explicit Thread(ThreadFunc* worker);  // takes ownership
    explicit Thread(std::shared_ptr<ThreadFunc> worker);
    Thread(int id, ThreadFunc* worker);
    Thread(int id, std::shared_ptr<ThreadFunc> worker);
    Thread(const std::string& name, ThreadFunc* worker);
    // A thread still running is stopped and joined.
    ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    int GetId() const { return id; }
    void SetName(const std::string& name);
    std::string GetName() const;
    std::shared_ptr<ThreadFunc> GetWorker() const { return worker; }

    // Creates the OS thread that runs the worker's loop; once only, and
    // nothing without a worker.
    void Start();
    // Asks the worker to stop without waiting.
    void RequestStop();
    // Asks the worker to stop and waits until its OS thread has ended.
    // Called from the worker's own thread it only asks.
    void Stop();

    bool IsStarted() const;
    // True once the worker's loop has returned on the OS thread (the thread
    // then only unwinds; Stop joins it without waiting for the worker).
    bool IsFinished() const;

private:
    bool OnOwnThread() const { return threadId.load() == std::this_thread::get_id(); }

    const int id = 0;
    const std::shared_ptr<ThreadFunc> worker;

    mutable std::mutex nameMutex;
    std::string name;

    // Start and Stop hold it around creating and joining the thread;
    // nothing a worker may call on its own Thread takes it.
    std::mutex lifecycleMutex;
    std::thread thread;
    std::atomic<bool> started{false};
    // Set by the thread's body as it leaves; shared, so a body that outlives
    // its Thread (detached by a destructor on its own thread) never writes
    // into a released object.
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
    std::atomic<std::thread::id> threadId{};
};

}  // namespace ZORVA

#include "ThreadGroup.h"
