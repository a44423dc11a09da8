#pragma once
#include "ThreadFunc.h"

namespace ZORVA {

class DownloadManager;

// One of the download manager's workers: each step waits the manager's pause, then
// runs at most one task. The manager starts workers when tasks are queued; a worker
// that finds no task it may run ends its loop.
class DownloadTaskWorker : public ThreadFunc {
public:
    DownloadTaskWorker(DownloadManager* manager, int pauseMs, int intervalMs);

    void Step() override;
    void OnStop() override;

private:
    DownloadManager* iManager;
    int iPauseMs;
    bool iCountedOut = false;  // the manager counted this worker out (its own thread only)
};

}  // namespace ZORVA
