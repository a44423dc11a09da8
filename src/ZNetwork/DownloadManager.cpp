/*
 * Runs downloads in the background on a small pool of worker threads that share one HttpClient.
 * AddTask fills in names and paths, decides by probe and remote file time whether a repeated URL
 * needs fetching, and queues the task; a worker then takes it in RunNextTask, and OnTaskDone
 * records the result and calls the user's callback. iQueueLock guards the queue, the task table
 * and the worker counts, iClientLock the client pointer, iStatusLock the callback, and
 * iLifecycleLock serialises Start, Shutdown and SetTimings. Where locks nest, iLifecycleLock or
 * iStatusLock is taken before iQueueLock. Start has to come before AddTask and SetCallback, which
 * refuse otherwise.
 */
#include "ZNetwork/DownloadManager.h"

#include <algorithm>
#include <climits>
#include <filesystem>

#include "FileSystem.h"
#include "JsonValue.h"
#include "Logger.h"
#include "Utils.h"
#include "ZNetwork/DownloadTaskFile.h"
#include "ZNetwork/DownloadTaskWorker.h"

namespace fs = std::filesystem;

namespace ZORVA {

namespace {
// Marks a partial file: "a.jpg" is fetched as ".zv_tmp_a.jpg". Start rebuilds the names of stored
// tasks from this prefix and RemoveAllTempFiles searches by it, so after a change neither would
// find the partial files of earlier runs.
const char* const kTempPrefix = ".zv_tmp_";
}

DownloadManager* DownloadManager::GetInstance() {
    // Built on the first call, which C++ makes thread-safe for a local static, and destroyed at
    // program exit; callers must not delete the pointer.
    static DownloadManager instance;
    return &instance;
}

DownloadManager::DownloadManager() {
    // The logger is then built first and so outlives the instance's shutdown at exit.
    Logger::Instance();
}

DownloadManager::~DownloadManager() {
    if (iStarted.load()) Shutdown();
}

// The values are merely stored here. Start copies them into the client and the worker settings
// when it brings the manager up, so a change made while it runs waits for the next Shutdown and
// Start.
void DownloadManager::SetTimings(const Timings& timings) {
    std::lock_guard<std::mutex> lock(iLifecycleLock);
    iTimings = timings;
}

bool DownloadManager::Start(bool resume) {
    std::lock_guard<std::mutex> lifecycle(iLifecycleLock);
    // A Start on a running manager skips this block and keeps the existing client, limits and
    // workers.
    if (!iStarted.load()) {
        if (resume) DownloadTaskFile::GetInstance()->Init();
        {
            std::lock_guard<std::mutex> lock(iClientLock);
            if (!iClient) {
                iClient = std::make_shared<HttpClient>();
                iClient->SetLimits(iTimings.http);
                iClient->SetCallback(&DownloadManager::OnTaskDone, this);
            }
        }
        // Both flags change before a worker can start: QueueTask refuses tasks until iStarted is
        // set, and OnTaskDone drops failures while iStopping is set.
        iStopping = false;
        iStarted = true;
        // Held to the end of this block and no further, because QueueTask below takes the same
        // non-recursive mutex.
        std::lock_guard<std::mutex> lock(iQueueLock);
        iWorkerPauseMs = iTimings.workerPauseMs;
        iWorkerIntervalMs = iTimings.workerIntervalMs;
        iSpawning = true;
        StartWorkersLocked();  // for the tasks a Shutdown left waiting
    }
    if (resume) {
        DownloadTaskFile* store = DownloadTaskFile::GetInstance();
        store->LoadAll();
        std::map<std::string, DownloadTask> pending;
        store->GetPendingTasks(pending);
        if (pending.empty()) {
            store->DeleDownloadTaskFile();
            store->ClearLists();
        } else {
            for (auto& entry : pending) {
                DownloadTask task = entry.second;
                // Paths for the progress queries; the task is neither probed nor recorded again.
                task.iTempName = kTempPrefix + task.iFileName;
                task.iTargetPath = JoinPath(task.iFolder, task.iFileName);
                task.iLocalPath = task.iTargetPath;
                // The task gets a new id from the counter here, whatever id it was stored with.
                QueueTask(task);
            }
        }
    }
    return iStarted.load();
}

bool DownloadManager::SetCallback(DownloadTaskCallback callback, void* userData) {
    if (!iStarted.load()) return false;
    // OnTaskDone holds this lock while the callback runs, so a replaced callback is no longer in
    // use once this method returns. For the same reason the callback itself must not call
    // SetCallback: it would wait for its own thread.
    std::lock_guard<std::mutex> lock(iStatusLock);
    iCallback = callback;
    iUserData = userData;
    return true;
}

// Stops in a fixed order: flag the stop, abort transfers, forbid new workers, stop the pool, drop
// the client, reset the task store. Tasks still waiting stay in iWaiting, where the next Start
// finds them.
void DownloadManager::Shutdown() {
    std::lock_guard<std::mutex> lifecycle(iLifecycleLock);
    if (iStarted.load()) {
        try {
            std::shared_ptr<HttpClient> client = Client();
            // Set before the abort, so that a transfer it cuts off is seen as interrupted by
            // OnTaskDone and RunNextTask and not recorded as failed.
            iStopping = true;
            // Transfers in flight end at their next progress check instead of running on.
            if (client) client->AbortTransfers();
            // No worker starts from here on. The group is stopped outside the queue lock,
            // which the workers take up to their end.
            std::unique_ptr<ThreadGroup> stopping;
            {
                std::lock_guard<std::mutex> lock(iQueueLock);
                iSpawning = false;
                stopping = std::move(iThreads);
                // OnWorkerEnded and ActiveWorkerCount use iThreads without a null check, so an
                // empty group takes the place of the one being stopped.
                iThreads = std::make_unique<ThreadGroup>();
            }
            stopping->StopAll();
            {
                std::lock_guard<std::mutex> lock(iClientLock);
                // Gives up the manager's own reference; a call that got the client from Client()
                // keeps it alive until it returns. The next Start then builds a new client with
                // the timings set by that time.
                iClient.reset();
            }
            DownloadTaskFile::GetInstance()->Reset();
        } catch (const std::exception& e) {
            Logger::Instance().Log(1, "[DownloadManager] Unable to shutdown. Thread may still run: %s\n", e.what());
        }
    }
    // Outside the try block, so the flags are reset even when a step above threw.
    iStarted = false;
    iStopping = false;
}

// Hands out a shared reference, so a Shutdown on another thread cannot destroy the client in the
// middle of a request. It is null before the first Start and after a Shutdown, which callers have
// to check.
std::shared_ptr<HttpClient> DownloadManager::Client() const {
    std::lock_guard<std::mutex> lock(iClientLock);
    return iClient;
}

bool DownloadManager::GetStatus(JsonObject& out) {
    try {
        std::list<int> all, downloading, waiting, remaining, completed, errored;
        {
            // One hold of the lock, so the six lists describe the same moment.
            std::lock_guard<std::mutex> lock(iQueueLock);
            for (const auto& entry : iTasks) {
                all.push_back(entry.first);
                if (entry.second.iStatus == kDownloadCompleted) completed.push_back(entry.first);
                if (entry.second.iStatus == kDownloadFailed) errored.push_back(entry.first);
            }
            downloading = iDownloadingIds;
            for (const DownloadTask& task : iWaiting) waiting.push_back(task.iTaskId);
            // Running tasks come before waiting ones: with 2 running and 3 and 4 waiting, the list
            // is 2, 3, 4.
            remaining = downloading;
            remaining.insert(remaining.end(), waiting.begin(), waiting.end());
        }
        JsonArray array;
        out.SetArray("Task", array);
        AddTaskIdsToJson(array, "Total", all);
        AddTaskIdsToJson(array, "Downloading", downloading);
        AddTaskIdsToJson(array, "Waiting", waiting);
        AddTaskIdsToJson(array, "Remaining", remaining);
        AddTaskIdsToJson(array, "Completed", completed);
        AddTaskIdsToJson(array, "Errored", errored);
        return true;
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[%s] Error: %s", "ZORVA::DownloadManager::GetStatus", e.what());
        return false;
    }
}

// A page fetched successfully is answered from iContentCache from then on, with no check for a
// newer one. The client is tested first, so even a cached page needs a started manager.
bool DownloadManager::GetContent(const std::string& url, std::string* body) {
    std::shared_ptr<HttpClient> client = Client();
    if (!client) return false;
    {
        std::lock_guard<std::mutex> lock(iQueueLock);
        auto it = iContentCache.find(url);
        if (it != iContentCache.end()) {
            if (body) *body = it->second;
            return true;
        }
    }
    std::string fetched;
    // Fetched without iQueueLock, so a slow server does not hold up the workers. Two threads
    // asking for the same new URL may both fetch it; the later one's text stays in the cache.
    int rc = client->Get(url, &fetched);
    if (body) body->append(fetched);
    if (rc != HttpClient::kOk) return false;  // an error page is never served from the cache
    std::lock_guard<std::mutex> lock(iQueueLock);
    iContentCache[url] = fetched;
    return true;
}

// This probe and the two after it run on the caller's thread with no manager lock held, so a slow
// server delays just the caller. Without a client the answer is false.
bool DownloadManager::GetTaskFileInfo(DownloadTask& task, RemoteFileInfo* info) {
    std::shared_ptr<HttpClient> client = Client();
    return client && client->GetTaskFileInfo(task, info) == HttpClient::kProbeAnswered;
}

bool DownloadManager::GetRemoteFileInfo(const std::string& url, RemoteFileInfo* info) {
    std::shared_ptr<HttpClient> client = Client();
    return client && client->GetRemoteFileInfo(url, info) == HttpClient::kProbeAnswered;
}

bool DownloadManager::CheckUrl(const std::string& url, std::string* headers) {
    std::shared_ptr<HttpClient> client = Client();
    return client && client->CheckUrl(url, headers) == HttpClient::kProbeAnswered;
}

bool DownloadManager::GetTask(int id, DownloadTask* out) {
    if (id == 0) return false;
    std::lock_guard<std::mutex> lock(iQueueLock);
    auto it = iTasks.find(id);
    if (it == iTasks.end()) return false;
    // The caller gets a snapshot; the status in the table can change as soon as the lock is
    // released.
    if (out) *out = it->second;
    return true;
}

// The caller must hold iQueueLock. Gives the first task queued for the URL, even if later ones
// exist, or 0 when there is none.
int DownloadManager::FindTaskIdByUrlLocked(const std::string& url) const {
    auto it = iFirstIdByUrl.find(url);
    return it == iFirstIdByUrl.end() ? 0 : it->second;
}

bool DownloadManager::FindTaskByUrl(const std::string& url, DownloadTask* out) {
    std::lock_guard<std::mutex> lock(iQueueLock);
    int id = FindTaskIdByUrlLocked(url);
    if (id == 0) return false;
    // at() finds the entry because QueueTask fills both tables under one lock and no method here
    // removes from either.
    if (out) *out = iTasks.at(id);
    return true;
}

bool DownloadManager::IsIdle() { return GetTaskCount() == 0; }

bool DownloadManager::IsTaskCompleted(int id) {
    if (id == 0) return false;
    std::lock_guard<std::mutex> lock(iQueueLock);
    auto it = iTasks.find(id);
    return it != iTasks.end() && it->second.iStatus == kDownloadCompleted;
}

// Looks at the partial file first and at the target second, so the size can be followed both
// during a download and after it. The file may vanish between the check and the size query;
// file_size then throws, and the callers catch that.
int64_t DownloadManager::LocalFileSize(const DownloadTask& task) {
    const std::string temp = JoinPath(task.iFolder, task.iTempName);
    if (!task.iTempName.empty() && fs::is_regular_file(temp)) return static_cast<int64_t>(fs::file_size(temp));
    const std::string target = JoinPath(task.iFolder, task.iFileName);
    if (!task.iFileName.empty() && fs::is_regular_file(target)) return static_cast<int64_t>(fs::file_size(target));
    return 0;
}

// 0 covers several cases: unknown id, no local file, a failed query, or a size above INT_MAX. A 3
// GiB file (3221225472 bytes) gives 0 here, while GetDownloadedPercentage still works for it.
int DownloadManager::GetCurrentFileSize(int id) {
    DownloadTask task;
    if (!GetTask(id, &task)) return 0;
    try {
        const int64_t size = LocalFileSize(task);
        return size > INT_MAX ? 0 : static_cast<int>(size);  // too large for the answer: unknown
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "Error in GetCurrentFileSize. %s\n", e.what());
    }
    return 0;
}

int DownloadManager::GetTaskFileSize(int id) {
    DownloadTask task;
    if (!GetTask(id, &task)) return -1;
    return task.iRemoteInfo.iContentLength;
}

double DownloadManager::GetDownloadedPercentage(int id) {
    if (id == 0) return 0;
    try {
        DownloadTask task;
        if (!GetTask(id, &task)) return 0;
        // Computed from the full sizes, so files over 2 GiB show their real progress.
        int64_t total = task.iRemoteInfo.iContentLength64;
        // Falls back to the int length when the 64-bit field is not filled in. With no positive
        // length in either, progress is reported as 0.
        if (total == 0) total = task.iRemoteInfo.iContentLength;
        if (total <= 0) return 0;
        const double percent = static_cast<double>(LocalFileSize(task)) / static_cast<double>(total) * 100.0;
        // 1572864 bytes of 6291456 give 25. A local file larger than the announced length is held
        // at 100.
        return std::min(100.0, std::max(0.0, percent));
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "Error in GetDownloadedPercentage. %s\n", e.what());
        return 0;
    }
}

// A forced task is queued at once; otherwise the URL's history and a probe decide. `task` is
// changed in place and may be replaced by an earlier task's record. The result is 0 when the
// manager is not started, the task is prepare-only or queueing is refused; on other early exits it
// is whatever id `task` holds then.
int DownloadManager::AddTask(DownloadTask& task) {
    if (!iStarted.load()) return 0;
    try {
        PrepareDownloadTask(task);
        // The caller wanted just the names and paths, which are filled in by now.
        if (task.iPrepareOnly) return 0;

        if (!task.iForceDownload) {
            bool known;
            {
                std::lock_guard<std::mutex> lock(iQueueLock);
                known = iUrlCache.count(task.iUrl) > 0;
            }
            std::shared_ptr<HttpClient> client = Client();
            if (!client) return task.iTaskId;
            if (task.iReuseExisting) {
                if (known) {
                    // Reuse takes the first task's record whatever its status, even a failed one,
                    // and queues nothing. A URL not seen before falls through and is queued
                    // without a probe.
                    FindTaskByUrl(task.iUrl, &task);
                    return task.iTaskId;
                }
            } else if (!known) {
                RemoteFileInfo info;
                // A URL whose probe goes unanswered is not queued; the caller gets back the id its
                // task came in with.
                if (client->GetTaskFileInfo(task, &info) != HttpClient::kProbeAnswered) return task.iTaskId;
            } else {
                // From here on `task` is the first task's record, so a repeated download uses that
                // task's folder and file name.
                if (!FindTaskByUrl(task.iUrl, &task)) return task.iTaskId;
                const int foundId = task.iTaskId;
                RemoteFileInfo info;
                if (client->GetTaskFileInfo(task, &info) != HttpClient::kProbeAnswered) return foundId;
                if (info.iFileTime < 0) {
                    // Without a time nothing tells a changed file: the task runs again, and
                    // finds the file fetched before in place without making a request.
                    task.iForceDownload = false;
                } else {
                    {
                        std::lock_guard<std::mutex> lock(iQueueLock);
                        // If the fetched copy has time 1000 and the server reports 1000 again, the
                        // old id is returned; if it reports 1200, a forced task is queued under a
                        // new id.
                        if (HasVersionLocked(task.iUrl, info.iFileTime)) return foundId;
                    }
                    // The remote file changed, or its last download failed: fetch it again and
                    // replace the local copy.
                    task.iForceDownload = true;
                }
            }
        }

        task.iLocalPath = task.iTargetPath;
        {
            std::lock_guard<std::mutex> lock(iQueueLock);
            iUrlCache[task.iUrl] = task.iLocalPath;
        }
        // Can still be refused here if a Shutdown finished after the check at the top; the task is
        // then not written to the store.
        if (QueueTask(task) == 0) return 0;
        DownloadTaskFile::GetInstance()->AddTodo(task);
        return task.iTaskId;
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "Error in DownloadManager::AddTask. %s\n", e.what());
        return task.iTaskId;
    }
}

int DownloadManager::GetTaskCount() {
    std::lock_guard<std::mutex> lock(iQueueLock);
    return static_cast<int>(iWaiting.size() + iDownloadingIds.size());
}

int DownloadManager::GetRemainingTaskIds(std::list<int>& ids) {
    std::lock_guard<std::mutex> lock(iQueueLock);
    ids = iDownloadingIds;
    for (const DownloadTask& task : iWaiting) ids.push_back(task.iTaskId);
    return static_cast<int>(ids.size());
}

int DownloadManager::GetCompletedTaskIds(std::list<int>& ids) {
    std::lock_guard<std::mutex> lock(iQueueLock);
    ids.clear();
    for (const auto& entry : iTasks) {
        if (entry.second.iStatus == kDownloadCompleted) ids.push_back(entry.first);
    }
    return static_cast<int>(ids.size());
}

int DownloadManager::GetWaitingTaskIds(std::list<int>& ids) {
    std::lock_guard<std::mutex> lock(iQueueLock);
    ids.clear();
    for (const DownloadTask& task : iWaiting) ids.push_back(task.iTaskId);
    return static_cast<int>(ids.size());
}

int DownloadManager::GetDownloadingTaskIds(std::list<int>& ids) {
    std::lock_guard<std::mutex> lock(iQueueLock);
    ids = iDownloadingIds;
    return static_cast<int>(ids.size());
}

// A failed id stays in this list even if a later AddTask fetches the file, because the repeat runs
// under its own new id.
int DownloadManager::GetErroredTaskIds(std::list<int>& ids) {
    std::lock_guard<std::mutex> lock(iQueueLock);
    ids.clear();
    for (const auto& entry : iTasks) {
        if (entry.second.iStatus == kDownloadFailed) ids.push_back(entry.first);
    }
    return static_cast<int>(ids.size());
}

int DownloadManager::GetAllTaskIds(std::list<int>& ids) {
    std::lock_guard<std::mutex> lock(iQueueLock);
    ids.clear();
    for (const auto& entry : iTasks) ids.push_back(entry.first);
    return static_cast<int>(ids.size());
}

// Appends one object per list, for example {"Waiting": {"taskid": [3, 4], "count": 2}}. An empty
// list is still added, with count 0.
void DownloadManager::AddTaskIdsToJson(JsonArray& array, const std::string& name, const std::list<int>& ids) {
    JsonArray taskIds;
    for (int id : ids) taskIds.AppendInt(id);
    JsonObject inner;
    inner.SetArray("taskid", taskIds);
    inner.SetInt("count", static_cast<int>(ids.size()));
    JsonObject entry;
    entry.SetObject(name, inner);
    array.Append(entry);
}

// Stores two copies: the one in iWaiting is what a worker will run, the one in iTasks answers the
// queries and receives status changes. Id and status must be set before either copy is made.
int DownloadManager::QueueTask(DownloadTask& task) {
    if (!iStarted.load()) return 0;
    std::lock_guard<std::mutex> lock(iQueueLock);
    task.iTaskId = ++iLastId;
    task.iStatus = kDownloadQueued;
    iWaiting.push_back(task);
    iTasks[task.iTaskId] = task;
    // emplace leaves an existing entry alone, so the URL keeps pointing to its first task.
    iFirstIdByUrl.emplace(task.iUrl, task.iTaskId);
    StartWorkersLocked();
    return task.iTaskId;
}

// The caller must hold iQueueLock. Until Start and from Shutdown on iSpawning is false, so tasks
// may collect in the queue without threads being created.
void DownloadManager::StartWorkersLocked() {
    if (!iSpawning) return;
    // Ended workers are joined here at the latest: their loop has returned.
    iThreads->RemoveFinished();
    // A running download always belongs to a live worker.
    const int idle = iLiveWorkers - static_cast<int>(iDownloadingIds.size());
    // Idle workers will take a task themselves, so new ones are started just for the rest, up to
    // kWorkerCount. If that were 4, with 2 live workers, 1 download running and 3 tasks waiting, 1
    // worker is idle and min(4 - 2, 3 - 1) = 2 are started. A negative result starts none.
    const int wanted = std::min(kWorkerCount - iLiveWorkers, static_cast<int>(iWaiting.size()) - idle);
    for (int i = 0; i < wanted; ++i) {
        Thread* thread = iThreads->CreateThread(new DownloadTaskWorker(this, iWorkerPauseMs, iWorkerIntervalMs));
        thread->Start();
        // A thread the system refused is logged by Thread::Start; the next queued task
        // tries again.
        if (!thread->IsStarted()) break;
        // The new thread may already be running, but it cannot lower the count in RunNextTask
        // first, because that needs iQueueLock, which is held here.
        ++iLiveWorkers;
    }
}

// `countedOut` says that RunNextTask has already lowered iLiveWorkers for this worker by returning
// false. Each worker must be taken off once: a count too high would keep needed workers from
// starting, one too low would start too many.
void DownloadManager::OnWorkerEnded(bool countedOut) {
    std::lock_guard<std::mutex> lock(iQueueLock);
    if (!countedOut) {
        --iLiveWorkers;
        // Stopped by Shutdown nothing starts; a worker that ended any other way is
        // replaced when tasks still need it.
        StartWorkersLocked();
    }
    // The workers that ended before this one are joined now; this one by the next
    // start, query or Shutdown.
    iThreads->RemoveFinished();
}

int DownloadManager::ActiveWorkerCount() {
    std::lock_guard<std::mutex> lock(iQueueLock);
    iThreads->RemoveFinished();
    return static_cast<int>(iThreads->Size());
}

void DownloadManager::PrepareDownloadTask(DownloadTask& task) {
    try {
        std::string folder = task.iFolder;
        if (folder.empty() || folder == ".") folder = fs::current_path().string();
        if (task.iFileName.empty()) {
            task.iFileName = GetUrlFileName(task.iUrl);
            if (task.iFileName.empty()) task.iFileName = MakeUniqueName("zv", ".dat");
        }
        task.iFolder = folder;
        task.iTempName = kTempPrefix + task.iFileName;
        task.iTargetPath = JoinPath(folder, task.iFileName);
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "Error in PrepareDownloadTask. %s\n", e.what());
    }
}

// The caller must hold iQueueLock. Times are compared for equality, so a remote file that became
// older counts as changed too. A failed download leaves no trace in any of the three places
// searched, which is why it is fetched again.
bool DownloadManager::HasVersionLocked(const std::string& url, int64_t fileTime) const {
    auto fetched = iFetchedTimeByUrl.find(url);
    if (fetched != iFetchedTimeByUrl.end() && fetched->second == fileTime) return true;
    // A download of this very version still waiting or running counts as well.
    for (const DownloadTask& waiting : iWaiting) {
        if (waiting.iUrl == url && waiting.iRemoteInfo.iFileTime == fileTime) return true;
    }
    for (int id : iDownloadingIds) {
        auto it = iTasks.find(id);
        if (it != iTasks.end() && it->second.iUrl == url && it->second.iRemoteInfo.iFileTime == fileTime)
            return true;
    }
    return false;
}

// `idAndResult` holds the task id and then its new status. iStatusLock is held throughout, so
// callbacks run one at a time, while iQueueLock is released before the call so that the callback
// can query the manager.
void DownloadManager::OnTaskDone(const int* idAndResult, void* userData) {
    auto* manager = static_cast<DownloadManager*>(userData);
    if (!manager || !idAndResult) return;
    const int id = idAndResult[0];
    const int result = idAndResult[1];
    std::lock_guard<std::mutex> statusLock(manager->iStatusLock);
    // A transfer cut off by Shutdown is not an outcome: its worker queues it again.
    if (manager->iStopping.load() && result == kDownloadFailed) return;
    DownloadTask copy;
    {
        std::lock_guard<std::mutex> lock(manager->iQueueLock);
        auto it = manager->iTasks.find(id);
        if (it == manager->iTasks.end()) return;
        it->second.iStatus = result;
        copy = it->second;
        // Only a completed download makes its remote time the one a later AddTask compares
        // with; after a failure the file is fetched again.
        if (result == kDownloadCompleted && copy.iRemoteInfo.iResponseCode != 0)
            manager->iFetchedTimeByUrl[copy.iUrl] = copy.iRemoteInfo.iFileTime;
    }
    // The callback reads a copy: the table entry may change under other threads meanwhile.
    if (manager->iCallback) manager->iCallback(&copy, manager->iUserData);
}

// Files are picked by the prefix, so partial files of running or interrupted tasks match as well
// as leftovers. Call it when no download in that folder is to go on or be resumed.
void DownloadManager::RemoveAllTempFiles(const std::string& folder, bool recursive) {
    try {
        RemoveDirectoryFiles(folder, kTempPrefix, "", recursive);
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[%s] Error: %s", "ZORVA::DownloadManager::RemoveAllTempFiles", e.what());
    }
}

// Gives the key for iActiveTargets; inserting, testing and erasing must all go through it to agree
// on one path.
std::string DownloadManager::TargetOf(const DownloadTask& task) {
    return task.iTargetPath.empty() ? JoinPath(task.iFolder, task.iFileName) : task.iTargetPath;
}

// Takes the first waiting task whose URL and target are both free, since two transfers to one
// target would write the same files. With u1 running and u1, u2 waiting, u2 is taken and u1 keeps
// its place at the front. The caller must hold iQueueLock.
bool DownloadManager::TakeNextTaskLocked(DownloadTask& task) {
    for (auto it = iWaiting.begin(); it != iWaiting.end(); ++it) {
        if (iActiveUrls.count(it->iUrl) || iActiveTargets.count(TargetOf(*it))) continue;
        task = *it;
        iWaiting.erase(it);
        auto entry = iTasks.find(task.iTaskId);
        if (entry != iTasks.end()) entry->second.iStatus = kDownloadRunning;
        iDownloadingIds.push_back(task.iTaskId);
        iActiveUrls.insert(task.iUrl);
        iActiveTargets.insert(TargetOf(task));
        return true;
    }
    return false;
}

bool DownloadManager::RunNextTask() {
    std::shared_ptr<HttpClient> client = Client();
    DownloadTask task;
    {
        std::lock_guard<std::mutex> lock(iQueueLock);
        // Finding no task and lowering iLiveWorkers happen under one hold of the lock. A task
        // queued right afterwards therefore sees this worker as gone and starts another; otherwise
        // it could be left without one.
        if (!client || !TakeNextTaskLocked(task)) {
            // Nothing this worker may run: it ends. A task still waiting is held back by
            // a running download of its URL or target, whose worker takes it afterwards.
            --iLiveWorkers;
            return false;
        }
    }
    Logger::Instance().Log(4, "[DLM] Downloading '%s' ... (%d)", HttpClient::UrlForLog(task.iUrl).c_str(),
                           task.iPriority);
    // Runs without iQueueLock, so other workers and the queries go on during the transfer.
    const int result = client->DoDownloadTask(task);
    // All three conditions are needed: a transfer that completed despite the stop, or failed with
    // no abort under way, keeps its real result.
    const bool interrupted = iStopping.load() && result == kDownloadFailed && client->IsAborting();

    std::lock_guard<std::mutex> lock(iQueueLock);
    iDownloadingIds.remove(task.iTaskId);
    // Relies on the URL and target still being those TakeNextTaskLocked inserted: erasing the end
    // iterator of a failed find would be undefined. Freeing them lets a held-back task with the
    // same URL or target run next.
    iActiveUrls.erase(iActiveUrls.find(task.iUrl));
    iActiveTargets.erase(iActiveTargets.find(TargetOf(task)));
    if (interrupted) {
        // Not finished: it runs first after the next Start, resuming its partial file.
        auto entry = iTasks.find(task.iTaskId);
        if (entry != iTasks.end()) entry->second.iStatus = kDownloadQueued;
        iWaiting.push_front(task);
        return true;
    }
    // Reached by completed and failed tasks alike; an interrupted one has returned above and is
    // not marked as done.
    DownloadTaskFile::GetInstance()->AddDone(task);
    return true;
}

}  // namespace ZORVA
