/*
 * Ties together the service API, a request queue, a status worker and a list of tasks for the UI
 * thread. Init creates and starts them once, Shutdown stops them, and the initialised flag decides
 * whether GetApi, Post and Status give anything. Answers come back through PostToUi, callable from
 * any thread, and are run by RunUiTasks.
 */
#include "frontend/bridge/ZServiceApiManager.h"

#include "frontend/bridge/WatchFolders.h"
#include "frontend/bridge/ZServiceRemoteApi.h"

#include <exception>
#include <utility>

#include "Logger.h"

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
        ServerStatusWorker::Sources sources;
        sources.status = &WatchFolders::ReadMediaStatus;
        sources.folders = &WatchFolders::GetWatchFolderList;
        // Only queues the delivery: StatusArrived uses state of the UI thread, so it has to wait
        // for RunUiTasks.
        sources.roundDone = [this] { PostToUi(&WatchFolders::StatusArrived); };
        status.Start(std::move(sources));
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
    // Shares ownership of the API, so Abort has a live object whichever of the two stops calls it.
    const auto interrupt = [current] {
        if (auto* remote = dynamic_cast<ZServiceRemoteApi*>(current.get())) remote->Abort();
    };
    requests.Stop(interrupt);
    status.Stop(interrupt);
    initialised = false;
    api.reset();
    WatchFolders::DropPending();
    // Cleared after the workers are stopped, so an answer posted during the stop is dropped too.
    std::lock_guard<std::mutex> guard(uiTasksLock);
    uiTasks.clear();
}

bool ZServiceApiManager::Post(std::function<void()> request) {
    return initialised && requests.Post(std::move(request));
}

bool ZServiceApiManager::PostedRequestsDone() const { return requests.Idle(); }

ServerStatusWorker* ZServiceApiManager::Status() { return initialised ? &status : nullptr; }

void ZServiceApiManager::PostToUi(std::function<void()> task) {
    std::lock_guard<std::mutex> guard(uiTasksLock);
    uiTasks.push_back(std::move(task));
}

void ZServiceApiManager::RunUiTasks() {
    std::deque<std::function<void()>> due;
    {
        std::lock_guard<std::mutex> guard(uiTasksLock);
        // Tasks run without the lock, so one may call PostToUi; what it posts waits for the next
        // call.
        due.swap(uiTasks);
    }
    for (auto& task : due) {
        try {
            task();
        } catch (const std::exception& e) {
            Logger::Instance().Log(LogLevelError, "UI task failed: %s", e.what());
        }
    }
}

}  // namespace ZORVA
