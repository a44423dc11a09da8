#pragma once
// The front-end's one service API object, shared by every caller of the
// process (UI thread, metadata thread, social workers). Init, GetApi and
// Shutdown are called on the UI thread.
#include <functional>
#include <memory>

#include "frontend/bridge/ServerRequestQueue.h"
#include "services/api/ZServiceApi.h"

namespace ZORVA {

class ZServiceApiManager {
public:
    static ZServiceApiManager& Instance();
    virtual ~ZServiceApiManager();

    ZServiceApiManager(const ZServiceApiManager&) = delete;
    ZServiceApiManager& operator=(const ZServiceApiManager&) = delete;

    // Creates the API for the server of this data home (no request is made); true.
    bool Init();
    // The API while initialised, else empty.
    std::shared_ptr<ZServiceApi> GetApi() const;
    // GetApi gives nothing afterwards; the object itself lives until process exit.
    // A request still queued is dropped, one running is cut short.
    void Shutdown();

    // Runs `request` on the server request worker, in the order posted; false
    // while not initialised.
    bool Post(std::function<void()> request);
    // True while no posted request is waiting or running.
    bool PostedRequestsDone() const;

private:
    ZServiceApiManager() = default;

    bool initialised = false;
    std::shared_ptr<ZServiceApi> api;
    ServerRequestQueue requests;
};

}  // namespace ZORVA
