#pragma once
// Keeps the Social service's feed fresh: while a profile is selected it pulls
// the home feed into the cache and saves the cache about once a minute;
// otherwise it looks for a selection about once a second. Both pauses end at
// once when the worker is stopped.
#include "ThreadFunc.h"

namespace ZORVA {

class SocialService;

class SocialServiceWorker : public ThreadFunc {
public:
    static constexpr int kRefreshPauseMs = 60000;
    static constexpr int kIdlePauseMs = 1000;

    explicit SocialServiceWorker(SocialService* service) : service(service) {}

    void Step() override;

private:
    SocialService* service;  // not owned
};

}  // namespace ZORVA
