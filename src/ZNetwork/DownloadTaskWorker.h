#pragma once
#include "ThreadFunc.h"

namespace ZORVA {

class DownloadManager;

// One of the download manager's workers: each step waits the manager's pause, then
// runs at most one task.
class DownloadTaskWorker : public ThreadFunc {
public:
    DownloadTaskWorker(DownloadManager* manager, int pauseMs, int intervalMs);

    void Step() override;

private:
    DownloadManager* iManager;
    int iPauseMs;
};

}  // namespace ZORVA
