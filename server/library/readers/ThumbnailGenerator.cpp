/*
 * Screens requests for thumbnail files and passes the accepted ones through a bounded queue to a
 * worker thread. AddTask claims the target path in `pending` before it pushes the task, and the
 * worker gives the claim up through TaskDone, so one target is not queued twice at a time.
 * Requests are refused until Start has run, and Start builds a new queue and thread group for each
 * run.
 */
#include "library/readers/ThumbnailGenerator.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <utility>
#include <vector>

#include "FileSystem.h"
#include "Logger.h"
#include "library/readers/ImageOperations.h"

namespace ZORVA {

ThumbnailGenerator& ThumbnailGenerator::GetInstance() {
    static ThumbnailGenerator instance;
    return instance;
}

// Workers hold a plain pointer to this object and call TaskDone on it, so they are joined before
// the members go.
ThumbnailGenerator::~ThumbnailGenerator() { Stop(); }

bool ThumbnailGenerator::Start() {
    std::lock_guard<std::mutex> guard(lock);
    if (started) return true;
    // Tasks left in an earlier run's queue were never made: their targets
    // are free again.
    pending.clear();
    queue = std::make_shared<Queue<ThumbnailTask>>(kQueueCapacity);
    threads = std::make_unique<ThreadGroup>();
    for (int i = 0; i < numThreads; ++i) {
        threads->CreateThread(new ThumbnailGeneratorWorker(queue, this));
    }
    threads->StartAll();
    started = true;
    return started;
}

void ThumbnailGenerator::Stop() {
    std::unique_ptr<ThreadGroup> stopping;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!started) return;
        started = false;
        // Taking the group out under the lock leaves a second Stop nothing to join.
        stopping = std::move(threads);
    }
    // Without the lock: a worker finishing its task takes it in TaskDone.
    if (stopping) stopping->StopAll();
}

bool ThumbnailGenerator::IsStarted() const {
    std::lock_guard<std::mutex> guard(lock);
    return started;
}

void ThumbnailGenerator::TaskDone(const ThumbnailTask& task) {
    std::lock_guard<std::mutex> guard(lock);
    // The id matters when Start clears `pending` while a worker of the previous run is still busy.
    // If task 5 held a path and task 6 has claimed it since, the late TaskDone for 5 leaves the
    // claim of 6 in place.
    auto entry = pending.find(task.thumbnail.path);
    // Only the task that holds the target releases it.
    if (entry != pending.end() && entry->second == task.id) pending.erase(entry);
}

bool ThumbnailGenerator::IsLocalPicture(const std::string& source) const {
    if (source.find("://") != std::string::npos) return false;
    const int fd = OpenRegularFileForReading(source);
    if (fd < 0) return false;
    char head[16] = {};
    ssize_t got = 0;
    do {
        got = ::read(fd, head, sizeof(head));
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    return got > 0 && !DetectPictureFormat(head, static_cast<size_t>(got)).empty();
}

bool ThumbnailGenerator::AddTask(const ThumbnailInfo& thumbnail) {
    if (!IsStarted()) return false;
    Logger& log = Logger::Instance();
    if (thumbnail.source.empty() || thumbnail.path.empty()) {
        log.Log(1, "[ThumbnailGenerator] Invalid thumbnail data!");
        return false;
    }
    if (!IsLocalPicture(thumbnail.source)) {
        log.Log(1, "[ThumbnailGenerator] Thumbnail source is not available! %s",
                thumbnail.source.c_str());
        return false;
    }
    // The source is checked first, so an existing target still gives false once its source is
    // gone.
    if (Exists(thumbnail.path)) return true;

    ThumbnailTask task;
    task.id = ++lastTaskId;
    task.thumbnail = thumbnail;
    std::shared_ptr<Queue<ThumbnailTask>> target;
    {
        // The target is claimed before the task is queued, so a worker that
        // finishes it at once still finds the claim to release.
        std::lock_guard<std::mutex> guard(lock);
        // Stop may have run while the source was being read, so the earlier check is repeated
        // under the lock.
        if (!started) return false;
        if (pending.count(thumbnail.path) != 0) return true;
        pending[thumbnail.path] = task.id;
        // The shared pointer keeps this queue alive during the push even if Start replaces it.
        target = queue;
    }
    if (target->Push(task)) return true;
    // A claim left behind after a failed push would make later requests return true with nothing
    // queued.
    TaskDone(task);
    return false;
}

bool ThumbnailGenerator::GetStatus(JsonObject& status) {
    std::shared_ptr<Queue<ThumbnailTask>> current;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!started) return true;
        current = queue;
    }
    status.SetInt("num_threads", numThreads);
    status.SetUInt("num_tasks", static_cast<unsigned>(current->Size()));
    return true;
}

}  // namespace ZORVA
