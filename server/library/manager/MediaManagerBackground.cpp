// What the background plug-ins need of the manager: the way to the server's
// in-process service API and their timings.
#include <utility>

#include "library/manager/MediaManager.h"
#include "services/api/ZServiceApi.h"

namespace ZORVA {

void MediaManager::SetServiceApiProvider(ServiceApiProvider provider) {
    std::lock_guard<std::mutex> lock(backgroundLock);
    serviceApiProvider = std::move(provider);
}

std::shared_ptr<ZServiceApi> MediaManager::GetServiceApi() {
    ServiceApiProvider provider;
    {
        std::lock_guard<std::mutex> lock(backgroundLock);
        provider = serviceApiProvider;
    }
    // Called outside the lock: the provider takes the application's own.
    if (!provider) return nullptr;
    return provider();
}

void MediaManager::SetBackgroundTimings(const BackgroundTimings& timings) {
    std::lock_guard<std::mutex> lock(backgroundLock);
    backgroundTimings = timings;
}

MediaManager::BackgroundTimings MediaManager::GetBackgroundTimings() const {
    std::lock_guard<std::mutex> lock(backgroundLock);
    return backgroundTimings;
}

}  // namespace ZORVA
