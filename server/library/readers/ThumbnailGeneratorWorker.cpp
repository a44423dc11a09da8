#include "library/readers/ThumbnailGeneratorWorker.h"

#include <chrono>
#include <exception>
#include <utility>

#include "Logger.h"
#include "Profiler.h"
#include "library/readers/ImageOperations.h"
#include "library/readers/ThumbnailGenerator.h"

namespace ZORVA {

ThumbnailGeneratorWorker::ThumbnailGeneratorWorker(std::shared_ptr<Queue<ThumbnailTask>> queue,
                                                   ThumbnailGenerator* generator)
    : queue(std::move(queue)), generator(generator) {
    SetInterval(kLoopIntervalMs);
}

void ThumbnailGeneratorWorker::Step() {
    if (queue->Size() == 0) {
        WaitForStop(kIdleWaitMs);
        return;
    }
    ThumbnailTask task;
    if (!queue->Pop(task)) return;

    const auto start = std::chrono::steady_clock::now();
    bool done = false;
    try {
        done = DoTask(task);
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[ThumbnailGenerator] Exception caught: %s", e.what());
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (done) {
        Logger::Instance().Log(4, "[ThumbnailGenerator] Thumbnail '%s' generated in %.3f seconds",
                               task.thumbnail.path.c_str(), seconds);
    }
    // Whatever the outcome, the target may be queued again: after a success
    // the existing file answers later requests, and a file deleted since is
    // made anew.
    generator->TaskDone(task);
    Profiler::Instance().AddSample("ThumbnailGeneratorWorker_DoTask", seconds);
    WaitForStop(kPauseAfterTaskMs);
}

bool ThumbnailGeneratorWorker::DoTask(const ThumbnailTask& task) {
    const ThumbnailInfo& thumbnail = task.thumbnail;
    bool generated = false;
    if (thumbnail.type == "normal") {
        generated = GenerateThumbnail(thumbnail.source, thumbnail.path, thumbnail.width,
                                      thumbnail.height);
    } else if (thumbnail.type == "square") {
        generated = GenerateSquareThumbnail(thumbnail.source, thumbnail.path, thumbnail.width);
    } else {
        Logger::Instance().Log(1, "[ThumbnailGenerator] Unknown thumbnail type! %s\n",
                               thumbnail.ToJsonObject().ToStyledString().c_str());
        return false;
    }
    if (!generated) {
        Logger::Instance().Log(1, "[ThumbnailGenerator] Error: Cannot generate thumbnail! %s\n",
                               thumbnail.ToJsonObject().ToStyledString().c_str());
    }
    return generated;
}

}  // namespace ZORVA
