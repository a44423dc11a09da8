/*
 * Each Step is one pass of the worker: it refreshes and saves the feed when the service can do so,
 * then pauses.
 */
#include "services/SocialServiceWorker.h"

#include <exception>

#include "Logger.h"
#include "services/LogText.h"
#include "services/SocialService.h"

namespace ZORVA {

void SocialServiceWorker::Step() {
    if (service == nullptr) return;
    try {
        if (service->HasCurrentCache() && service->IsReady()) {
            Logger::Instance().Log(LogLevelLog, "SocialServiceWorker is searching for updated social feeds ...");
            service->RefreshHomeFeed();
            // Saving comes second so that the stored cache holds the feed just pulled; a refresh
            // that throws skips the save.
            service->SaveCache();
            WaitForStop(kRefreshPauseMs);
        } else {
            WaitForStop(kIdlePauseMs);
        }
    } catch (const std::exception& error) {
        Logger::Instance().Log(LogLevelError,
                               "[SocialServiceWorker] Unable to DoTask. Thread may already have died: %s\n",
                               LogText(error.what()).c_str());
    }
}

}  // namespace ZORVA
