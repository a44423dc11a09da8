#pragma once
// The relay between the social client's alert worker and the UI thread. The
// worker hands over each batch of new Facebook activity; the relay keeps the
// ids still to be shown (posts or comments, oldest first), and each frame
// tells the UI how many arrived and announces the oldest to the screens, which
// then take the alerts one at a time with NextAlert.
//
// Threads: the alert callback runs on the worker's thread; everything else on
// the UI thread. The pending list, the new-results flag and the unread count
// are shared under `lock`, which is never held while the server is asked or
// the UI is called (a screen answers the posted event by calling NextAlert).
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/api/SocialRecords.h"

namespace ZORVA {

class SocialServiceApi;
class ZServiceApi;

class SocialUtils {
public:
    static constexpr int kDefaultIntervalMs = 10000;
    // Alerts older than this are not shown.
    static constexpr int kRecentSeconds = 10 * 60;

    explicit SocialUtils(int alertIntervalMs = kDefaultIntervalMs);
    // Stops the alerts when still running.
    ~SocialUtils();
    SocialUtils(const SocialUtils&) = delete;
    SocialUtils& operator=(const SocialUtils&) = delete;

    // Takes the front-end's service API (ZServiceApiManager) and switches its
    // alerts on; false without an API.
    bool Init();
    // The same over a given API (kept alive while the relay uses it).
    bool Init(std::shared_ptr<ZServiceApi> api);
    // A new alert worker for the client's current profile.
    void StartAlerts();
    // Stops the alert worker and waits for it.
    void ResetAlerts();
    // Switches the alerts off (the worker stopped and waited for) and forgets
    // the API.
    void Stop();

    // Once per frame: after a new batch, announces the oldest pending alert
    // (Event_OnReceiveSocialAlert to the main object) and the batch's count.
    void Pump();
    // Removes the oldest pending id into `id` and shows it; false, and nothing
    // shown, when none is pending.
    bool NextAlert(std::string& id);
    // The oldest pending id without removing it.
    bool PeekAlert(std::string& id) const;

    int GetAlertInterval() const { return intervalMs; }

private:
    // The worker's batch (alert worker thread).
    void OnAlerts(const std::vector<SocialAlert>& alerts);

    const int intervalMs;
    std::shared_ptr<ZServiceApi> api;
    SocialServiceApi* social = nullptr;
    mutable std::mutex lock;
    std::deque<std::string> pending;
    bool newResults = false;
    int unreadCount = 0;
};

}  // namespace ZORVA
