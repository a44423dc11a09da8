#pragma once
// The worker thread of the thumbnail generator: takes one task at a time from
// the shared queue and writes the thumbnail file.
#include <memory>
#include <string>

#include "ThreadFunc.h"
#include "database/Queue.h"
#include "database/ThumbnailInfo.h"

namespace ZORVA {

class ThumbnailGenerator;

// One thumbnail to make: `path` is the file to write, `source` the picture to
// read, `type` "normal" or "square", with its width and height.
struct ThumbnailTask {
    int id = 0;
    ThumbnailInfo thumbnail;
};

class ThumbnailGeneratorWorker : public ThreadFunc {
public:
    static constexpr int kLoopIntervalMs = 100;
    static constexpr int kIdleWaitMs = 500;
    static constexpr int kPauseAfterTaskMs = 100;

    // The generator outlives its workers: it stops and joins them before it
    // goes.
    ThumbnailGeneratorWorker(std::shared_ptr<Queue<ThumbnailTask>> queue,
                             ThumbnailGenerator* generator);

    void Step() override;

private:
    // True when the file was written; otherwise `failure` holds what to
    // report (empty when there is nothing to add).
    bool DoTask(const ThumbnailTask& task, std::string& failure);

    std::shared_ptr<Queue<ThumbnailTask>> queue;
    ThumbnailGenerator* generator;
};

}  // namespace ZORVA
