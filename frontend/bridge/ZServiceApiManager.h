#pragma once
// The front-end's one service API object, shared by every caller of the
// process (UI thread, metadata thread, social workers). Init, GetApi and
// Shutdown are called on the UI thread.
#include <memory>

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
    void Shutdown();

private:
    ZServiceApiManager() = default;

    bool initialised = false;
    std::shared_ptr<ZServiceApi> api;
};

}  // namespace ZORVA
