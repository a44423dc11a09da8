#include "library/readers/ThumbnailGeneratorWorker.h"

#include <chrono>
#include <exception>
#include <string>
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
    std::string failure;
    try {
        done = DoTask(task, failure);
    } catch (const std::exception& e) {
        failure = std::string("Exception caught: ") + e.what();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Whatever the outcome, the target may be queued again: after a success
    // the existing file answers later requests, and a file deleted since is
    // made anew. It is released before the outcome is told, so whoever
    // hears of a failure can queue the target again at once.
    generator->TaskDone(task);
    if (done) {
        Logger::Instance().Log(4, "[ThumbnailGenerator] Thumbnail '%s' generated in %.3f seconds",
                               task.thumbnail.path.c_str(), seconds);
    } else if (!failure.empty()) {
        Logger::Instance().Log(1, "[ThumbnailGenerator] %s", failure.c_str());
    }
    Profiler::Instance().AddSample("ThumbnailGeneratorWorker_DoTask", seconds);
    WaitForStop(kPauseAfterTaskMs);
}

bool ThumbnailGeneratorWorker::DoTask(const ThumbnailTask& task, std::string& failure) {
    const ThumbnailInfo& thumbnail = task.thumbnail;
    bool generated = false;
    if (thumbnail.type == "normal") {
        generated = GenerateThumbnail(thumbnail.source, thumbnail.path, thumbnail.width,
                                      thumbnail.height);
    } else if (thumbnail.type == "square") {
        generated = GenerateSquareThumbnail(thumbnail.source, thumbnail.path, thumbnail.width);
    } else {
        failure = "Unknown thumbnail type! " + thumbnail.ToJsonObject().ToStyledString() + "\n";
        return false;
    }
    if (!generated) {
        failure = "Error: Cannot generate thumbnail! " + thumbnail.ToJsonObject().ToStyledString() + "\n";
    }
    return generated;
}

}  // namespace ZORVA
