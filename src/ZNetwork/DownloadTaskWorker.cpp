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
        if (!iManager->RunNextTask()) {
            iCountedOut = true;
            Stop();  // the loop ends without its interval
        }
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[DownloadManager] Unable to DoTask. Thread may already have died: %s\n",
                               e.what());
    }
}

void DownloadTaskWorker::OnStop() {
    // The manager outlives its workers: Shutdown stops and joins them all.
    iManager->OnWorkerEnded(iCountedOut);
}

}  // namespace ZORVA
