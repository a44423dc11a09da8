#pragma once
// The social client's alert worker: each cycle it asks the server for new
// Facebook activity and hands it to the client's alert callback (on this
// thread), waits a second, then refreshes the client's copy of the feed. The
// loop's interval is the client's alert interval; both waits end at once when
// the worker is stopped.
#include "ThreadFunc.h"

namespace ZORVA {

class SocialServiceApi;

class SocialAlertWorker : public ThreadFunc {
public:
    static constexpr int kPauseBeforeRefreshMs = 1000;

    explicit SocialAlertWorker(SocialServiceApi* api);

    void Step() override;

private:
    SocialServiceApi* api;  // not owned
};

}  // namespace ZORVA
