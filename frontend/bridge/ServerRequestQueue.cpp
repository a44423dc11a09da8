/*
 * Runs posted functions one after another on a single worker thread. The queue and its three flags
 * are shared under one mutex, which is released while a request runs, so posting does not wait for
 * a slow request. Stop discards what is still queued and joins the worker after the running
 * request returns.
 */
#include "frontend/bridge/ServerRequestQueue.h"

#include <exception>
#include <utility>

#include "Logger.h"

namespace ZORVA {

ServerRequestQueue::~ServerRequestQueue() { Stop(); }

void ServerRequestQueue::Start() {
    std::lock_guard<std::mutex> guard(lock);
    if (running) return;
    running = true;
    stopping = false;
    worker = std::thread([this] { Run(); });
}

bool ServerRequestQueue::Post(std::function<void()> request) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!running || stopping) return false;
        queue.push_back(std::move(request));
    }
    wake.notify_one();
    return true;
}

void ServerRequestQueue::Stop(const std::function<void()>& interrupt) {
    size_t dropped = 0;
    bool inFlight = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!running) return;
        stopping = true;
        inFlight = busy;
        dropped = queue.size();
        queue.clear();
    }
    wake.notify_all();
    if (dropped > 0) {
        Logger::Instance().Log(LogLevelWarn, "Dropped %d server request(s) at shutdown", static_cast<int>(dropped));
    }
    // Called without the mutex and based on an earlier snapshot, so the request may already have
    // ended by now.
    if (inFlight && interrupt) interrupt();
    // The mutex must be free here: the worker takes it to clear `busy`, and joining while holding
    // it would deadlock.
    if (worker.joinable()) worker.join();
    std::lock_guard<std::mutex> guard(lock);
    running = false;
    busy = false;
}

bool ServerRequestQueue::Idle() const {
    std::lock_guard<std::mutex> guard(lock);
    return queue.empty() && !busy;
}

void ServerRequestQueue::Run() {
    while (true) {
        std::function<void()> request;
        {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait(guard, [this] { return stopping || !queue.empty(); });
            if (stopping) return;
            request = std::move(queue.front());
            queue.pop_front();
            busy = true;
        }
        // An exception leaving a thread function ends the process, so it is logged here and the
        // next request still runs.
        try {
            request();
        } catch (const std::exception& e) {
            Logger::Instance().Log(LogLevelError, "Server request failed: %s", e.what());
        } catch (...) {
            Logger::Instance().Log(LogLevelError, "Server request failed");
        }
        std::lock_guard<std::mutex> guard(lock);
        busy = false;
    }
}

}  // namespace ZORVA
