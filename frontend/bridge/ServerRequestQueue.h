#pragma once
// Requests to the media server that the UI thread sends without waiting for
// the answer (pausing and resuming the server's background work): they run
// in order on one worker thread, so a slow server never holds up a frame.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ZORVA {

class ServerRequestQueue {
public:
    ServerRequestQueue() = default;
    // Stops (see Stop).
    ~ServerRequestQueue();

    ServerRequestQueue(const ServerRequestQueue&) = delete;
    ServerRequestQueue& operator=(const ServerRequestQueue&) = delete;

    // Starts the worker; once (again after Stop).
    void Start();
    // Queues `request`; false (nothing queued) when the worker is not running.
    bool Post(std::function<void()> request);
    // Drops what has not started, calls `interrupt` when a request is running
    // (to end its transfer) and waits for the worker to end.
    void Stop(const std::function<void()>& interrupt = nullptr);
    // True while nothing is queued or running (for tests and shutdown logs).
    bool Idle() const;

private:
    void Run();

    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool running = false;
    bool stopping = false;
    bool busy = false;
    std::thread worker;
};

}  // namespace ZORVA
