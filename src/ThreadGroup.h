#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "Thread.h"

namespace ZORVA {

// The threads of one component under process-wide unique ids. Not locked:
// a component creates, starts and stops its group from one thread.
class ThreadGroup {
public:
    ThreadGroup() = default;
    ~ThreadGroup() = default;  // releases the threads (a last owner stops and joins)

    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // A new, not yet started thread for the worker (ownership taken) with
    // the next process-wide id; null for a null worker.
    Thread* CreateThread(ThreadFunc* worker);
    Thread* CreateThread(std::shared_ptr<ThreadFunc> worker);
    Thread* CreateNamedThread(const std::string& name, ThreadFunc* worker);

    // Keeps the thread under its id, sharing its ownership (a thread no
    // shared_ptr owns yet is adopted). Null is ignored; an id already
    // present keeps its first thread and the refused one is not taken.
    void Add(Thread* thread);
    void Add(std::shared_ptr<Thread> thread);

    // Starts every thread, in id order.
    void StartAll();
    // Asks every worker to stop, then waits for each thread to end. The
    // threads stay in the group. Never call it from one of its workers or
    // while holding a lock a worker takes.
    void StopAll();

    // Joins and drops the threads whose worker loop has ended on its own (or
    // after a stop); threads not started or still running stay. Returns how
    // many were dropped. Lets a component that starts workers on demand and
    // lets them end when idle keep only the live ones.
    std::size_t RemoveFinished();

    std::shared_ptr<Thread> GetThread(int id) const;
    std::size_t Size() const { return threads.size(); }

    // 1, 2, 3, ... unique within the process.
    static int NextThreadId();

private:
    std::map<int, std::shared_ptr<Thread>> threads;
};

}  // namespace ZORVA
