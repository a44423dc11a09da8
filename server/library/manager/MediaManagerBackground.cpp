// What the background plug-ins need of the manager: the way to the server's
// in-process service API, their timings and the news of changed objects.

#include <utility>

#include "HeapRelease.h"
#include "database/DBInterface.h"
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

void MediaManager::NotifyObjectsChanged() {
    {
        std::lock_guard<std::mutex> lock(objectsChangeLock);
        ++objectsChangeCount;
    }
    objectsChanged.notify_all();
}

uint64_t MediaManager::WaitForObjectsChange(uint64_t seen, std::chrono::milliseconds limit,
                                            const std::function<bool()>& stop) {
    std::unique_lock<std::mutex> lock(objectsChangeLock);
    objectsChanged.wait_for(lock, limit, [&] { return objectsChangeCount.load() != seen || (stop && stop()); });
    return objectsChangeCount.load();
}

void MediaManager::WakeObjectsChangeWaiters() {
    // Taken so that a waiter between its look at `stop` and its wait cannot
    // miss the notification.
    { std::lock_guard<std::mutex> lock(objectsChangeLock); }
    objectsChanged.notify_all();
}

void MediaManager::ReleaseMemoryAtRest() {
    // What the readers of an import and the requests freed stays with the
    // allocator's arenas otherwise, long after the work that needed it. The
    // database's cache goes back to the arena of the thread that filled it
    // (the importer's, after a scan), whose top is trimmed as it grows.
    HandBackWhileFreeing([this] {
        imageCache.Compact();
        if (DBInterface* db = GetDBInterface()) db->ReleaseMemory();
    });
}

}  // namespace ZORVA
