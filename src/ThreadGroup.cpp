/*
 * Holds shared ownership of threads in a map keyed by id and starts, stops or drops them by
 * walking that map. The raw pointers handed out by the create methods own nothing: they stay
 * usable only while the group or another shared_ptr keeps the thread, so RemoveFinished can end
 * their life.
 */
#include "ThreadGroup.h"

#include <atomic>
#include <utility>

namespace ZORVA {

int ThreadGroup::NextThreadId() {
    // Atomic, because groups used on different threads draw from this one counter.
    static std::atomic<int> counter{0};
    return ++counter;
}

Thread* ThreadGroup::CreateThread(ThreadFunc* worker) {
    if (worker == nullptr) {
        return nullptr;
    }
    return CreateThread(std::shared_ptr<ThreadFunc>(worker));
}

Thread* ThreadGroup::CreateThread(std::shared_ptr<ThreadFunc> worker) {
    if (!worker) {
        return nullptr;
    }
    auto thread = std::make_shared<Thread>(NextThreadId(), std::move(worker));
    threads.emplace(thread->GetId(), thread);
    return thread.get();
}

Thread* ThreadGroup::CreateNamedThread(const std::string& name, ThreadFunc* worker) {
    Thread* thread = CreateThread(worker);
    if (thread != nullptr) {
        thread->SetName(name);
    }
    return thread;
}

void ThreadGroup::Add(Thread* thread) {
    // Tested before any shared_ptr is made, since one made for a refused thread would delete it on
    // return. Threads built without an id all have id 0, so a group takes only the first of them.
    if (thread == nullptr || threads.count(thread->GetId()) != 0) {
        return;  // a refused thread stays with its caller
    }
    // Join the existing owners when there are any; adopt it otherwise.
    std::shared_ptr<Thread> shared = thread->weak_from_this().lock();
    // Null means no shared_ptr owns the thread yet; a second independent owner would delete it
    // twice.
    if (!shared) {
        shared.reset(thread);
    }
    Add(std::move(shared));
}

void ThreadGroup::Add(std::shared_ptr<Thread> thread) {
    if (!thread) {
        return;
    }
    int id = thread->GetId();
    threads.emplace(id, std::move(thread));
}

void ThreadGroup::StartAll() {
    for (auto& entry : threads) {
        entry.second->Start();
    }
}

void ThreadGroup::StopAll() {
    // Ask all first so that the workers wind down together.
    for (auto& entry : threads) {
        entry.second->RequestStop();
    }
    for (auto& entry : threads) {
        entry.second->Stop();
    }
}

std::size_t ThreadGroup::RemoveFinished() {
    std::size_t removed = 0;
    for (auto it = threads.begin(); it != threads.end();) {
        if (it->second->IsFinished()) {
            it->second->Stop();  // the loop has returned: the join only waits for the unwinding
            // erase returns the next entry, which keeps the walk valid after the removal.
            it = threads.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

std::shared_ptr<Thread> ThreadGroup::GetThread(int id) const {
    auto it = threads.find(id);
    // The caller's copy keeps the thread alive even after the group drops it.
    return it == threads.end() ? nullptr : it->second;
}

}  // namespace ZORVA
