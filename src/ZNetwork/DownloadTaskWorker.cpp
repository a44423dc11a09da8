#include "ZNetwork/DownloadTaskWorker.h"

#include <exception>

#include "Logger.h"
#include "ZNetwork/DownloadManager.h"

namespace ZORVA {

DownloadTaskWorker::DownloadTaskWorker(DownloadManager* manager, int pauseMs, int intervalMs)
    : iManager(manager), iPauseMs(pauseMs) {
    SetInterval(intervalMs);
}

void DownloadTaskWorker::Step() {
    // The pause ends at once when the worker is asked to stop.
    if (WaitForStop(iPauseMs)) return;
    try {
        iManager->RunNextTask();
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[DownloadManager] Unable to DoTask. Thread may already have died: %s\n",
                               e.what());
    }
}

}  // namespace ZORVA
