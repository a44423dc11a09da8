#include "frontend/bridge/ZServiceApiManager.h"

#include "frontend/bridge/ZServiceRemoteApi.h"

#include <utility>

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
        requests.Start();
    }
    return initialised;
}

std::shared_ptr<ZServiceApi> ZServiceApiManager::GetApi() const {
    return initialised ? api : std::shared_ptr<ZServiceApi>();
}

// The API goes with its last holder: a caller still inside a request keeps it
// until the request ends.
void ZServiceApiManager::Shutdown() {
    std::shared_ptr<ZServiceApi> current = api;
    requests.Stop([current] {
        if (auto* remote = dynamic_cast<ZServiceRemoteApi*>(current.get())) remote->Abort();
    });
    initialised = false;
    api.reset();
}

bool ZServiceApiManager::Post(std::function<void()> request) {
    return initialised && requests.Post(std::move(request));
}

bool ZServiceApiManager::PostedRequestsDone() const { return requests.Idle(); }

}  // namespace ZORVA
