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

void ZServiceApiManager::Shutdown() { initialised = false; }

}  // namespace ZORVA
