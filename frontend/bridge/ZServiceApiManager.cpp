#include "frontend/bridge/ZServiceApiManager.h"

#include "frontend/bridge/ZServiceRemoteApi.h"

namespace ZORVA {

ZServiceApiManager& ZServiceApiManager::Instance() {
    static ZServiceApiManager manager;
    return manager;
}

ZServiceApiManager::~ZServiceApiManager() = default;

bool ZServiceApiManager::Init() {
    if (!initialised) {
        api = std::make_shared<ZServiceRemoteApi>();
        initialised = true;
    }
    return initialised;
}

std::shared_ptr<ZServiceApi> ZServiceApiManager::GetApi() const {
    return initialised ? api : std::shared_ptr<ZServiceApi>();
}

// The API goes with its last holder: a caller still inside a request keeps it
// until the request ends.
void ZServiceApiManager::Shutdown() {
    initialised = false;
    api.reset();
}

}  // namespace ZORVA
