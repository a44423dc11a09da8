#pragma once
// The front-end's one service API object, shared by every caller of the
// process (UI thread, metadata thread, social workers). Init, GetApi and
// Shutdown are called on the UI thread.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "frontend/bridge/ServerRequestQueue.h"
#include "frontend/bridge/ServerStatusWorker.h"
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

    // The media status and watch folders as a worker keeps them; null while
    // not initialised.
    ServerStatusWorker* Status();

    // Work for the UI thread from any thread (a worker's answer to hand to
    // the movie); run in order by RunUiTasks.
    void PostToUi(std::function<void()> task);
    // UI thread, once a frame: runs what was posted before the call.
    void RunUiTasks();

private:
    ZServiceApiManager() = default;

    bool initialised = false;
    std::shared_ptr<ZServiceApi> api;
    ServerRequestQueue requests;
    ServerStatusWorker status;
    std::mutex uiTasksLock;
    std::deque<std::function<void()>> uiTasks;  // guarded by uiTasksLock
};

}  // namespace ZORVA
