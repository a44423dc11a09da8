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
    Outcome outcome = Outcome::Failed;
    std::string failure;
    try {
        outcome = DoTask(task);
    } catch (const std::exception& e) {
        outcome = Outcome::Threw;
        failure = e.what();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Whatever the outcome, the target may be queued again: after a success
    // the existing file answers later requests, and a file deleted since is
    // made anew. It is released before the outcome is told, so that whoever
    // learns of it can queue the target again at once.
    generator->TaskDone(task);
    Logger& log = Logger::Instance();
    switch (outcome) {
    case Outcome::Generated:
        log.Log(4, "[ThumbnailGenerator] Thumbnail '%s' generated in %.3f seconds", task.thumbnail.path.c_str(),
                seconds);
        break;
    case Outcome::Failed:
        log.Log(1, "[ThumbnailGenerator] Error: Cannot generate thumbnail! %s\n",
                task.thumbnail.ToJsonObject().ToStyledString().c_str());
        break;
    case Outcome::UnknownType:
        log.Log(1, "[ThumbnailGenerator] Unknown thumbnail type! %s\n",
                task.thumbnail.ToJsonObject().ToStyledString().c_str());
        break;
    case Outcome::Threw:
        log.Log(1, "[ThumbnailGenerator] Exception caught: %s", failure.c_str());
        break;
    }
    Profiler::Instance().AddSample("ThumbnailGeneratorWorker_DoTask", seconds);
    WaitForStop(kPauseAfterTaskMs);
}

ThumbnailGeneratorWorker::Outcome ThumbnailGeneratorWorker::DoTask(const ThumbnailTask& task) {
    const ThumbnailInfo& thumbnail = task.thumbnail;
    if (thumbnail.type == "normal") {
        return GenerateThumbnail(thumbnail.source, thumbnail.path, thumbnail.width, thumbnail.height)
                   ? Outcome::Generated
                   : Outcome::Failed;
    }
    if (thumbnail.type == "square") {
        return GenerateSquareThumbnail(thumbnail.source, thumbnail.path, thumbnail.width) ? Outcome::Generated
                                                                                           : Outcome::Failed;
    }
    return Outcome::UnknownType;
}

}  // namespace ZORVA
