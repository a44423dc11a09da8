#pragma once
// Makes thumbnail files of local pictures in the background. A view that
// finds a thumbnail file missing queues it here; one worker thread writes it
// with the image operations. One process-wide instance, started and stopped
// by the media manager.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "JsonValue.h"
#include "ThreadGroup.h"
#include "database/Queue.h"
#include "database/ThumbnailInfo.h"
#include "library/readers/ThumbnailGeneratorWorker.h"

namespace ZORVA {

class ThumbnailGenerator {
public:
    static constexpr int kQueueCapacity = 65535;

    static ThumbnailGenerator& GetInstance();

    // The server uses GetInstance; a separate generator serves tools and tests.
    ThumbnailGenerator() = default;
    // Stops and joins the workers.
    virtual ~ThumbnailGenerator();

    ThumbnailGenerator(const ThumbnailGenerator&) = delete;
    ThumbnailGenerator& operator=(const ThumbnailGenerator&) = delete;

    // Creates the queue and starts the workers, once; true when started.
    bool Start();
    // Stops and joins the workers. Tasks still queued are dropped; their
    // targets may be queued again after the next Start.
    void Stop();
    bool IsStarted() const;

    // A task finished or failed: its target may be queued again (a
    // thumbnail deleted later is then made anew).
    virtual void TaskDone(const ThumbnailTask& task);
    // Queues the making of `thumbnail.path` from `thumbnail.source`. True when
    // queued, when the target exists already or when it is queued already;
    // false while stopped, for empty paths, for a source that is not a local
    // picture (a URL, a missing file, a file that is no JPEG, PNG, GIF or BMP)
    // and when the queue is full.
    virtual bool AddTask(const ThumbnailInfo& thumbnail);
    // While started: "num_threads" and "num_tasks" (tasks waiting in the
    // queue). Nothing while stopped. Always true.
    virtual bool GetStatus(JsonObject& status);

    int GetNumThreads() const { return numThreads; }

private:
    bool IsLocalPicture(const std::string& source) const;

    // Guards started, pending, queue and threads, and the start/stop
    // sequence; never held while a worker makes a file or is joined.
    mutable std::mutex lock;
    bool started = false;
    const int numThreads = 1;
    std::map<std::string, int> pending;  // target path -> id of its task
    std::shared_ptr<Queue<ThumbnailTask>> queue;
    std::unique_ptr<ThreadGroup> threads;

    std::atomic<int> lastTaskId{0};
};

}  // namespace ZORVA
