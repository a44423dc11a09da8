#pragma once
// The built-in plug-in that hands newly imported media to online recognition.
//
// Its updater thread looks for objects in the status "imported" whose files
// exist and queues them, and brings the virtual folders up to date when
// objects changed. It looks when the library tells it that objects or their
// details changed (and once at its start), at most once every
// `meta_updater.check_interval` seconds; a library at rest costs it nothing.
// Its worker waits for queued objects and takes one every few milliseconds,
// computes the fingerprint identifier of a music file that has none, posts
// the object to Meta/AddTask through the server's in-process API and sets it
// "searching". The time marks, the interval and the ids left in the queue
// survive a restart in the settings table.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "Thread.h"
#include "database/Plugin.h"
#include "library/manager/MediaManager.h"

namespace ZORVA {

class MetaUpdaterPlugin : public MediaManagerPlugin {
public:
    static constexpr int kQueueCapacity = 65535;
    static constexpr int64_t kDefaultCheckInterval = 5;
    // The longest wait of a thread with nothing to do; news ends it early.
    static constexpr int kRestWaitMs = 60000;
    // How often the worker looks whether a pause has ended.
    static constexpr int kPausedWaitMs = 100;

    static constexpr const char* kCheckIntervalKey = "meta_updater.check_interval";
    static constexpr const char* kLastAddedTimeKey = "meta_updater.last_added_time";
    static constexpr const char* kLastUpdateTimeKey = "meta_updater.last_update_time";
    static constexpr const char* kSavedTasksKey = "meta_updater.saved_tasks";

    // The object ids waiting for the worker, first in first out, each id at
    // most once: a pass that finds an object still waiting does not queue it
    // a second time.
    class PendingIds {
    public:
        explicit PendingIds(int capacity) : capacity(capacity) {}
        // False when the id waits already or the queue is full.
        bool Push(int id);
        bool Pop(int& id);
        size_t Size() const;
        bool Contains(int id) const;
        // Waits until an id is queued, `stop` says so or `milliseconds`
        // have passed.
        void WaitForIds(int milliseconds, const std::function<bool()>& stop);
        // Wakes the wait above, so that it asks its `stop` again.
        void Wake();
        // While no Meta service answers, the worker holds the queue for its
        // back-off, and the updater does not read the library again to
        // fill it (0 ends the hold).
        void HoldFor(int milliseconds);
        bool OnHold() const;

    private:
        const int capacity;
        std::atomic<int64_t> holdUntilMs{0};  // steady clock
        mutable std::mutex lock;  // guards both below
        std::deque<int> ids;
        std::unordered_set<int> present;
        std::condition_variable pushed;
    };

    // Looks for imported objects and keeps the virtual folders current.
    class UpdaterThread : public ThreadFunc {
    public:
        UpdaterThread(MediaManager* manager, PendingIds* queue,
                      const MediaManager::BackgroundTimings& timings);

        void OnStart() override;
        void OnStop() override;
        void Step() override;
        // Also ends the wait for changed objects.
        void Stop() override;

        // Queues every imported object with a detail row whose file exists
        // (DVD objects excepted) and records the pass; false when the ids
        // cannot be read.
        bool QueueImportedObjects();
        // Updates the virtual folders when objects changed since the last
        // successful update; false when the update failed. An update that
        // had to give way to another one is left for the next check.
        bool UpdateRecentObjects();

        int64_t GetCheckInterval() const { return checkInterval; }

    private:
        MediaManager* const manager;
        PendingIds* const queue;
        const MediaManager::BackgroundTimings timings;

        int64_t lastAddedTime = 0;   // seconds since 1970
        int64_t lastUpdateTime = 0;  // seconds since 1970
        int64_t checkInterval = kDefaultCheckInterval;
        bool hasRun = false;
        std::chrono::steady_clock::time_point lastRunTime;
        // The library's count of object changes when the last check began.
        uint64_t seenChanges = 0;
        // Work a check left for the next one even if nothing changes: the
        // imported objects were not read (no Meta service to take them, or
        // the read failed), or the virtual folders are not up to date.
        bool queueDue = false;
        bool updateDue = false;
        // A check ran since the library last came to rest.
        bool restDue = false;
    };

    // Posts queued objects to the Meta service.
    class WorkerThread : public ThreadFunc {
    public:
        WorkerThread(MediaManager* manager, PendingIds* queue,
                     const MediaManager::BackgroundTimings& timings);

        void OnStart() override;
        void OnStop() override;
        void Step() override;
        // Also ends the wait for queued ids.
        void Stop() override;

    private:
        enum class PostResult { Accepted, Refused, Unreachable };
        // Meta/AddTask for the object.
        PostResult Post(int id);

        MediaManager* const manager;
        PendingIds* const queue;
        const MediaManager::BackgroundTimings timings;
        int unreachableWaitMs = 0;  // grows while calls reach no Meta service
    };

    explicit MetaUpdaterPlugin(MediaManager* manager = nullptr);
    // Stops the threads before the queue they use goes away.
    ~MetaUpdaterPlugin() override;

    // Starts the updater and the worker; true. Once only until Stop.
    bool Start() override;
    // Stops both threads (their OnStop saves the state).
    void Stop() override;
    // "MetaUpdater".
    const std::string& GetName() override;

    size_t GetQueueSize() const { return queue.Size(); }

private:
    // The queue is declared before the threads so that it outlives them.
    PendingIds queue{kQueueCapacity};
    ThreadGroup threads;
    bool started = false;
};

}  // namespace ZORVA
