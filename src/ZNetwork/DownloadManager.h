#pragma once
// The process-wide queue of file downloads: tasks are resolved to local paths, URLs
// fetched before are skipped unless the remote file changed, and up to eight workers
// run the queue first in first out through one shared HttpClient. Workers exist only
// while tasks wait or run: queueing a task starts one when no idle worker is left for
// it, and a worker that finds nothing it may run ends.
//
// Lock order: status lock, then queue lock, then the task-file locks.
#include <atomic>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Thread.h"
#include "ZNetwork/DownloadTask.h"
#include "ZNetwork/HttpClient.h"
#include "ZNetwork/RemoteFileInfo.h"

namespace ZORVA {

class JsonArray;
class JsonObject;

// Called when a task ends (status 101 or 102), on the worker's thread, one call at a time.
typedef void (*DownloadTaskCallback)(const DownloadTask* task, void* userData);

class DownloadManager {
public:
    // Pauses and limits; the defaults are the production values.
    struct Timings {
        int workerPauseMs = 500;     // each worker waits this long before it takes a task
        int workerIntervalMs = 100;  // the worker loop's rest after each step
        HttpClient::Limits http;     // applied to the client made by Start
    };

    static constexpr int kWorkerCount = 8;

    static DownloadManager* GetInstance();

    DownloadManager();
    virtual ~DownloadManager();  // shuts down first when still started

    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    // Used by the next Start.
    void SetTimings(const Timings& timings);

    virtual bool Start(bool resume);
    virtual bool SetCallback(DownloadTaskCallback callback, void* userData);
    // Stops the workers (a running transfer is cut off and its task waits again) and
    // deletes the client. Waiting tasks stay queued for the next Start.
    virtual void Shutdown();
    virtual bool GetStatus(JsonObject& out);
    // A cached GET of a small document: false when the request failed (nothing cached).
    virtual bool GetContent(const std::string& url, std::string* body);
    virtual bool GetTaskFileInfo(DownloadTask& task, RemoteFileInfo* info);
    virtual bool GetRemoteFileInfo(const std::string& url, RemoteFileInfo* info);
    virtual bool CheckUrl(const std::string& url, std::string* headers);
    virtual bool GetTask(int id, DownloadTask* out);
    virtual bool FindTaskByUrl(const std::string& url, DownloadTask* out);
    virtual bool IsIdle();
    virtual bool IsTaskCompleted(int id);
    virtual int GetCurrentFileSize(int id);
    virtual int GetTaskFileSize(int id);
    virtual double GetDownloadedPercentage(int id);
    // Returns the id the caller should follow; 0 when nothing was queued or found.
    virtual int AddTask(DownloadTask& task);
    virtual int GetTaskCount();
    virtual int GetRemainingTaskIds(std::list<int>& ids);
    virtual int GetCompletedTaskIds(std::list<int>& ids);
    virtual int GetWaitingTaskIds(std::list<int>& ids);
    virtual int GetDownloadingTaskIds(std::list<int>& ids);
    virtual int GetErroredTaskIds(std::list<int>& ids);
    virtual int GetAllTaskIds(std::list<int>& ids);
    virtual void AddTaskIdsToJson(JsonArray& array, const std::string& name, const std::list<int>& ids);
    virtual int QueueTask(DownloadTask& task);
    virtual void PrepareDownloadTask(DownloadTask& task);

    static void OnTaskDone(const int* idAndResult, void* manager);
    static void RemoveAllTempFiles(const std::string& folder, bool recursive);

    bool IsStarted() const { return iStarted.load(); }
    // Worker threads whose loop has not ended yet (ended ones are joined first):
    // 0 while nothing is queued or running.
    int ActiveWorkerCount();

private:
    friend class DownloadTaskWorker;

    // One step of a worker: take the next task that may run now and download it.
    // False when there is none: the worker is then no longer counted and must end.
    bool RunNextTask();
    // A worker's loop ended; countedOut when RunNextTask said so, else (stopped) it is
    // counted out here.
    void OnWorkerEnded(bool countedOut);
    // Under the queue lock: starts the workers the waiting tasks need, one for each
    // waiting task without an idle worker, up to kWorkerCount live workers in all.
    void StartWorkersLocked();
    bool TakeNextTaskLocked(DownloadTask& task);
    static std::string TargetOf(const DownloadTask& task);
    // Bytes of the task's partial file, else of its target, else 0.
    static int64_t LocalFileSize(const DownloadTask& task);
    int FindTaskIdByUrlLocked(const std::string& url) const;
    // The remote version with this time was downloaded last, or is being downloaded.
    bool HasVersionLocked(const std::string& url, int64_t fileTime) const;

    void* iUserData = nullptr;
    DownloadTaskCallback iCallback = nullptr;
    std::atomic<bool> iStarted{false};
    std::atomic<bool> iStopping{false};
    // Shared, so a caller's request still running while Shutdown drops the client
    // keeps its own reference.
    std::shared_ptr<HttpClient> Client() const;
    mutable std::mutex iClientLock;
    std::shared_ptr<HttpClient> iClient;

    std::map<std::string, std::string> iUrlCache;       // URL -> local path of its task
    std::map<std::string, std::string> iContentCache;   // URL -> body fetched by GetContent
    std::map<int, DownloadTask> iTasks;
    std::map<std::string, int> iFirstIdByUrl;
    std::map<std::string, int64_t> iFetchedTimeByUrl;  // remote time of the last completed download
    std::list<int> iDownloadingIds;
    std::deque<DownloadTask> iWaiting;
    // What runs now: a second task for one of these waits until the first has ended.
    std::multiset<std::string> iActiveUrls;
    std::multiset<std::string> iActiveTargets;
    int iLastId = 0;

    // The workers, under the queue lock like the queue they serve: whether workers may
    // start (started and not shutting down), the workers started and not counted out,
    // their group and their timings. A worker is counted out in the same hold of the lock
    // in which it found nothing to run, so a task queued after that starts a new one.
    // The lock is never held while waiting for a running worker: Shutdown takes the
    // group out and stops it after releasing the lock.
    bool iSpawning = false;
    int iLiveWorkers = 0;
    std::unique_ptr<ThreadGroup> iThreads = std::make_unique<ThreadGroup>();
    int iWorkerPauseMs = 500;
    int iWorkerIntervalMs = 100;

    std::mutex iQueueLock;
    std::mutex iStatusLock;
    std::mutex iLifecycleLock;  // Start and Shutdown, never held by a worker
    Timings iTimings;
};

}  // namespace ZORVA
