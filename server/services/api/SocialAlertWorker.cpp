/*
 * Runs one cycle per Step: alerts, pause, feed refresh. A stop during the pause skips the refresh,
 * and a standard exception is logged and ends just the current step.
 */
#include "services/api/SocialAlertWorker.h"

#include <exception>
#include <vector>

#include "Logger.h"
#include "services/api/SocialServiceApi.h"

namespace ZORVA {

SocialAlertWorker::SocialAlertWorker(SocialServiceApi* api) : api(api) {
    if (api != nullptr) SetInterval(api->GetAlertInterval());
}

void SocialAlertWorker::Step() {
    if (api == nullptr) return;
    try {
        // The callback is a copy, so it runs without the client's lock; when it is empty, the
        // server is not asked for alerts.
        const SocialServiceApi::AlertCallback callback = api->GetAlertCallback();
        if (callback) {
            std::vector<SocialAlert> alerts;
            if (api->GetFacebookSocialAlert(alerts) > 0) callback(alerts, api->GetAlertUserValue());
        }
        if (WaitForStop(kPauseBeforeRefreshMs)) return;
        api->RefreshSocialFeed();
    } catch (const std::exception& error) {
        // The text is the callback's or the client's own; it carries no token.
        Logger::Instance().Log(LogLevelError, "[SocialAlertWorker] Unable to DoTask. Thread may already have died: %s\n",
                               error.what());
    }
}

}  // namespace ZORVA
