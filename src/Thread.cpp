#include "Thread.h"

#include <system_error>
#include <utility>

#include "Logger.h"

namespace ZORVA {

Thread::Thread(ThreadFunc* worker) : worker(worker) {}

Thread::Thread(std::shared_ptr<ThreadFunc> worker) : worker(std::move(worker)) {}

Thread::Thread(int id, ThreadFunc* worker) : id(id), worker(worker) {}

Thread::Thread(int id, std::shared_ptr<ThreadFunc> worker) : id(id), worker(std::move(worker)) {}

Thread::Thread(const std::string& name, ThreadFunc* worker) : worker(worker), name(name) {}

Thread::~Thread() {
    if (!thread.joinable()) {
        return;
    }
    if (worker) {
        worker->Stop();
    }
    if (OnOwnThread()) {
        // The last reference went on the thread itself; its body holds its
        // own reference to the worker, so it may finish on its own.
        thread.detach();
        return;
    }
    thread.join();
}

void Thread::SetName(const std::string& newName) {
    std::lock_guard<std::mutex> lock(nameMutex);
    name = newName;
}

std::string Thread::GetName() const {
    std::lock_guard<std::mutex> lock(nameMutex);
    return name;
}

bool Thread::IsStarted() const {
    return started.load();
}

bool Thread::IsFinished() const {
    return finished->load();
}

void Thread::Start() {
    std::lock_guard<std::mutex> lock(lifecycleMutex);
    if (started.load() || !worker) {
        return;
    }
    worker->PrepareRun();
    started.store(true);  // before the body runs: it may stop its own Thread
    try {
        std::shared_ptr<ThreadFunc> body = worker;
        std::shared_ptr<std::atomic<bool>> done = finished;
        thread = std::thread([body, done] {
            body->Run();
            done->store(true);
        });
        threadId.store(thread.get_id());
    } catch (const std::system_error& e) {
        started.store(false);
        worker->CancelRun();
        Logger::Instance().Log(LogLevelError, "[Thread] cannot start thread %d (%s): %s", id,
                               GetName().c_str(), e.what());
    }
}

void Thread::RequestStop() {
    if (started.load() && worker) {
        worker->Stop();
    }
}

void Thread::Stop() {
    if (!started.load()) {
        return;
    }
    if (worker) {
        worker->Stop();
    }
    std::unique_lock<std::mutex> lock(lifecycleMutex, std::defer_lock);
    // A worker stopping its own Thread must not wait for itself (nor for
    // the lock a concurrent Stop holds while it joins this very thread).
    if (!OnOwnThread()) {
        lock.lock();
        if (!OnOwnThread()) {
            if (thread.joinable()) {
                thread.join();
            }
            return;
        }
    }
    Logger::Instance().Log(LogLevelWarn,
                           "[Thread] thread %d (%s) asked to wait for itself; stop requested only", id,
                           GetName().c_str());
}

}  // namespace ZORVA
