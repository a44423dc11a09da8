/*
 * Carries social alerts from a worker thread to the UI in two steps. On the worker, OnAlerts
 * filters a batch and appends the ids to the pending list; on the UI thread, Pump notices the new
 * batch and announces the oldest id, which stays in the list until NextAlert takes it. Init has to
 * succeed before StartAlerts does anything, and Stop ends the callbacks before the client pointer
 * they use is dropped.
 */
#include "frontend/social/SocialUtils.h"

#include "frontend/bridge/Events.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/common/UIScriptInterface.h"
#include "frontend/common/UserInterface.h"
#include "services/api/SocialServiceApi.h"
#include "services/api/ZServiceApi.h"

namespace ZORVA {

namespace {

UIScriptInterface* ScriptInterface() {
    FrontEndContext* context = FrontEndContext::Instance();
    UserInterface* ui = context ? context->GetUI() : nullptr;
    return ui ? ui->GetScriptInterface() : nullptr;
}

}  // namespace

SocialUtils::SocialUtils(int alertIntervalMs) : intervalMs(alertIntervalMs) {}

SocialUtils::~SocialUtils() { Stop(); }

bool SocialUtils::Init() { return Init(ZServiceApiManager::Instance().GetApi()); }

bool SocialUtils::Init(std::shared_ptr<ZServiceApi> serviceApi) {
    // On failure nothing is stored, so an earlier successful Init stays in force.
    SocialServiceApi* client = serviceApi ? serviceApi->GetSocialServiceApi() : nullptr;
    if (client == nullptr) return false;
    // The client is a plain pointer obtained from the API object, so the shared pointer is held
    // for as long as the client is used.
    api = std::move(serviceApi);
    social = client;
    social->EnableSocialAlert();
    return true;
}

void SocialUtils::StartAlerts() {
    if (social == nullptr) return;
    // The callback is a plain function with a context pointer, hence the lambda without captures;
    // this object must not be destroyed before the worker has stopped.
    social->StartSocialAlert(
        [](std::vector<SocialAlert> alerts, void* relay) { static_cast<SocialUtils*>(relay)->OnAlerts(alerts); },
        intervalMs, this);
}

void SocialUtils::ResetAlerts() {
    if (social != nullptr) social->StopSocialAlert();
}

void SocialUtils::Stop() {
    // Has to come first: OnAlerts reads the client pointer on the worker thread without the lock.
    if (social != nullptr) social->DisableSocialAlert();  // waits for a callback under way
    social = nullptr;
    api.reset();
}

void SocialUtils::OnAlerts(const std::vector<SocialAlert>& alerts) {
    // The filter may ask the server (own posts): done before the lock is
    // taken, so the UI thread never waits for those requests.
    std::vector<std::string> ids;
    for (const SocialAlert& alert : alerts) {
        if (!SocialServiceApi::IsFacebookTimeWithinTime(alert.created_time, kRecentSeconds)) continue;
        // A comment alert is tracked by its comment id, any other by its post id; the own-post
        // test and the screens then work with that one id.
        const std::string id = SocialServiceApi::HasCommentId(alert) ? alert.comment_id : alert.post_id;
        if (social->IsOwnPost(id)) continue;
        ids.push_back(id);
    }
    std::lock_guard<std::mutex> guard(lock);
    pending.insert(pending.end(), ids.begin(), ids.end());
    // Counts this batch only, not the whole list: with 2 ids still pending and 3 new ones, the
    // list holds 5 and the count is 3.
    unreadCount = static_cast<int>(ids.size());
    // Set even when the filter dropped the whole batch. Pump then reports no count but announces
    // the oldest id again if earlier ones are still pending.
    newResults = true;
}

void SocialUtils::Pump() {
    std::string oldest;
    bool announce = false;
    int count = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!newResults) return;
        newResults = false;
        if (!pending.empty()) {
            // Copied, not removed, so an alert that no screen takes stays pending.
            oldest = pending.front();
            announce = true;
        }
        count = unreadCount;
    }
    // Without the lock: the screen that takes the event calls NextAlert.
    if (announce) {
        Event_OnReceiveSocialAlert event(oldest);
        if (FrontEndContext* context = FrontEndContext::Instance()) context->OnEvent(event);
    }
    if (count > 0) {
        if (UIScriptInterface* script = ScriptInterface()) script->UpdateSocialNotifications(count);
    }
}

bool SocialUtils::NextAlert(std::string& id) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (pending.empty()) return false;
        id = pending.front();
        pending.pop_front();
    }
    // Called after the lock is released, so the worker can add a batch while the UI shows this
    // one.
    if (UIScriptInterface* script = ScriptInterface()) script->ShowSocialAlert(id);
    return true;
}

bool SocialUtils::PeekAlert(std::string& id) const {
    std::lock_guard<std::mutex> guard(lock);
    if (pending.empty()) return false;
    id = pending.front();
    return true;
}

}  // namespace ZORVA
