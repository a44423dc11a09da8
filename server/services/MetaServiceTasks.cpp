// The Meta service's task pipeline: the registry, the three task workers and
// the release-image worker.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <set>

#include "FileSystem.h"
#include "Logger.h"
#include "Thread.h"
#include "ThreadFunc.h"
#include "database/DBInterface.h"
#include "database/MediaRecords.h"
#include "library/readers/ContentHash.h"
#include "library/manager/MediaManager.h"
#include "services/LogText.h"
#include "services/MetaService.h"

namespace ZORVA {

namespace {

using Clock = std::chrono::steady_clock;

// Marks an object whose path names a DVD. ProcessNewTask strips the prefix before it touches the
// file system and leaves the stored hash of such an object alone.
constexpr const char* kDvdScheme = "dvd://";

Logger& Log() { return Logger::Instance(); }

// Wall-clock time, for the lastAccessTime that callers see. Waits and limits use the steady Clock
// instead, so that setting the system time neither shortens nor stretches them.
int64_t NowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

// rfind with position 0 can match at the very start alone, so a long path is not scanned for the
// prefix.
bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

// --- MetaTask ------------------------------------------------------------------

const char* MetaTask::StatusName(int status)
{
    // The status is a plain int, so a value outside the known ones is possible and is reported as
    // "unknown" instead of running off the end.
    switch (status) {
    case kNew: return "new";
    case kPending: return "pending";
    case kReady: return "ready";
    case kError: return "error";
    case kDone: return "done";
    default: return "unknown";
    }
}

// The ids depend on the status because they are filled in step by step: the queue id matters while
// the online service is still working, the three tree coordinates once it has answered. Other
// states report just the object, status and access time.
JsonObject MetaTask::ToJsonObject() const
{
    JsonObject json;
    json.SetInt("object_id", object_id);
    json.SetString("status", StatusName(status));
    if (status == kPending) {
        json.SetInt("mediaId", mediaId);
        json.SetInt("queueId", queueId);
    } else if (status == kReady) {
        json.SetInt("mediaId", mediaId);
        json.SetInt("grandParentId", grandParentId);
        json.SetInt("parentMetaNo", parentMetaNo);
        json.SetInt("childrenMetaNo", childrenMetaNo);
    }
    json.SetInt64("lastAccessTime", lastAccessTime);
    return json;
}

// --- threads ---------------------------------------------------------------------

class MetaService::WorkerThread : public ThreadFunc {
public:
    // The mode picks the queue a thread drains and, in Handle, the statuses it accepts.
    enum class Mode { kNew, kPending, kReady };

    WorkerThread(MetaService& service, Mode mode) : service_(service), mode_(mode)
    {
        SetInterval(service.timings_.stepIntervalMs);
    }

    void Step() override;
    using ThreadFunc::WaitForStop;

private:
    // Runs one popped task through its step, then brings the registry in line with the status the
    // step left behind.
    void Handle(MetaTask& task);

    MetaService& service_;
    const Mode mode_;
};

// Has no logic of its own. IsStopRequested is made public because the loop runs in
// ProcessReleaseImages, a method of the service, which has to ask the thread whether to go on.
class MetaService::ReleaseImagesThread : public ThreadFunc {
public:
    explicit ReleaseImagesThread(MetaService& service) : service_(service)
    {
        SetInterval(service.timings_.stepIntervalMs);
    }

    void Step() override { service_.ProcessReleaseImages(*this); }
    using ThreadFunc::IsStopRequested;

private:
    MetaService& service_;
};

void MetaService::WorkerThread::Step()
{
    // Until the library is ready nothing is popped, so queued tasks keep their place. The waits
    // here go through WaitForStop, so that a stop request does not have to sit out the idle time.
    MetaService& s = service_;
    if (s.media_.GetState() != MediaManagerStateReady) {
        WaitForStop(s.timings_.idleWaitMs);
        return;
    }
    Queue<MetaTask>& queue =
        mode_ == Mode::kNew ? s.newTasks_ : mode_ == Mode::kPending ? s.pendingTasks_ : s.readyTasks_;
    // One pass over what is queued now (a pending task not yet due goes to the
    // back), so that the rest between steps does not bound the throughput; a
    // stop or a pause of the library is seen between two tasks.
    size_t budget = queue.Size();
    // An empty queue costs one idle wait instead of a busy loop.
    if (budget == 0) {
        WaitForStop(s.timings_.idleWaitMs);
        return;
    }
    // The budget is fixed before the loop. With three pending tasks, none of them due, each is
    // popped and pushed back once and the step ends; testing for an empty queue instead would
    // circle for as long as they wait.
    while (budget-- > 0 && !IsStopRequested() && !s.media_.IsPaused()) {
        MetaTask task;
        if (!queue.Pop(task))
            return;
        Handle(task);
    }
}

// The steps report their outcome through task.status and leave removal and error records to this
// method. They write the registry themselves only when they pass a task to a queue.
void MetaService::WorkerThread::Handle(MetaTask& task)
{
    MetaService& s = service_;
    // Needed to tell a task that has just become ready, and was queued by HandleRecognitionReply,
    // from one that arrived ready and was worked on here.
    const int before = task.status;
    switch (mode_) {
    case Mode::kPending:
        if (task.status != MetaTask::kPending)
            return;
        s.ProcessPendingTask(task);
        break;
    case Mode::kNew:
        if (task.status == MetaTask::kNew)
            s.ProcessNewTask(task, *this);
        else if (task.status == MetaTask::kReady)
            s.ProcessReadyTask(task);
        break;
    case Mode::kReady:
        if (task.status == MetaTask::kReady)
            s.ProcessReadyTask(task);
        break;
    }
    // Handing a task to a queue writes the registry first; the step must not
    // write an older copy over what the next worker records.
    const bool handedOver = task.status == MetaTask::kPending || task.status == MetaTask::kNew ||
                            (task.status == MetaTask::kReady && before != MetaTask::kReady);
    // A finished task leaves the registry, so a later AddTask for the object starts afresh. A task
    // that moved from new to pending is already recorded and may be in another worker's hands. An
    // error is written here, which is what lets AddTask replace the task.
    if (task.status == MetaTask::kDone)
        s.RemoveTask(task.object_id);
    else if (!handedOver)
        s.UpdateTask(task);
}

// --- registry ----------------------------------------------------------------------

void MetaService::StartWorkers()
{
    // Makes a second call harmless: with threads already present, no second set is created to
    // compete for the same queues.
    if (workers_.Size() > 0)
        return;
    Log().Log(LogLevelLog, "[MetaService] Starting workers ...");
    // Each task queue gets one thread, so a slow recognition of new objects does not hold up the
    // polling of pending ones. All four threads are created before any is started.
    workers_.CreateNamedThread("MetaSevice::WorkerThread (NEW TASKS)",
                               new WorkerThread(*this, WorkerThread::Mode::kNew));
    workers_.CreateNamedThread("MetaSevice::WorkerThread (PENDING TASK)",
                               new WorkerThread(*this, WorkerThread::Mode::kPending));
    workers_.CreateNamedThread("MetaSevice::WorkerThread (READY TASK)",
                               new WorkerThread(*this, WorkerThread::Mode::kReady));
    workers_.CreateNamedThread("MetaSevice::ReleaseImagesThread", new ReleaseImagesThread(*this));
    workers_.StartAll();
}

void MetaService::UpdateTask(const MetaTask& task)
{
    // The id -1 stands for no object; AddTask refuses it too, so it never becomes a key.
    if (task.object_id == -1)
        return;
    // The mutex is not recursive, so neither this method nor PushOrLog, which calls it, may be
    // used while registryMutex_ is held. AddTask holds it and therefore writes registry_ directly.
    std::lock_guard<std::mutex> lock(registryMutex_);
    registry_[task.object_id] = task;
}

void MetaService::RemoveTask(int objectId)
{
    std::lock_guard<std::mutex> lock(registryMutex_);
    registry_.erase(objectId);
}

// Returns a copy made under the lock, because a reference into the map could be changed or erased
// by a worker as soon as the lock is released.
std::optional<MetaTask> MetaService::FindTask(int objectId) const
{
    std::lock_guard<std::mutex> lock(registryMutex_);
    auto found = registry_.find(objectId);
    if (found == registry_.end())
        return std::nullopt;
    return found->second;
}

size_t MetaService::QueuedTasks() const
{
    // The three sizes are read one after another, so a task that changes queue in between may be
    // counted twice or not at all. A task being worked on is in none of them.
    return newTasks_.Size() + pendingTasks_.Size() + readyTasks_.Size();
}

void MetaService::PushOrLog(Queue<MetaTask>& queue, const MetaTask& task, const char* name)
{
    // The registry is written before the push because the next worker can pop the task at once. In
    // the other order, this copy could land on top of what that worker has already recorded.
    UpdateTask(task);
    if (!queue.Push(task))
        Log().Log(LogLevelError, "[MetaService] The %s task queue is full; object %d waits for its next AddTask",
                  name, task.object_id);
}

// Also serves as a status query: posting an object that is already registered returns its current
// task and queues nothing. An invalid id is answered with an error in the body but kServiceOk as
// the code.
int MetaService::AddTask(const ServiceRequest& request, ServiceResponse& response)
{
    int objectId = -1;
    if (!request.data.GetInt("object_id", objectId) || objectId == -1) {
        response.SetError("Invalid request data!");
        return kServiceOk;
    }
    // Lookup, registry and queue change together: two callers never queue one
    // object twice, and a worker never finds a task missing from the registry.
    std::lock_guard<std::mutex> lock(registryMutex_);
    // Tested under the lock and before anything is recorded, so a refused object leaves no trace
    // in the registry.
    if (!started_ || stopped_) {
        response.SetError("Meta service is not running!");
        return kServiceNotAvailable;
    }
    auto found = registry_.find(objectId);
    // A failed task is the one kind that a new post replaces. The fresh MetaTask below starts
    // without the old retry count, ids or first-miss time.
    if (found != registry_.end() && found->second.status != MetaTask::kError) {
        response.SetStatus("success");
        response.SetData(found->second.ToJsonObject());
        return kServiceOk;
    }
    MetaTask task;
    task.object_id = objectId;
    task.status = MetaTask::kNew;
    task.lastAccessTime = NowSeconds();
    task.lastAnswer = Clock::now();
    registry_[objectId] = task;
    if (!newTasks_.Push(task)) {
        // Refused now, so that the caller keeps the object and posts it again.
        registry_.erase(objectId);
        Log().Log(LogLevelWarn, "[MetaService] Task queue is full; object %d refused", objectId);
        response.SetError("Task queue is full!");
        return kServiceNotAvailable;
    }
    response.SetStatus("success");
    response.SetData(task.ToJsonObject());
    return kServiceOk;
}

// --- steps ------------------------------------------------------------------------

void MetaService::ProcessNewTask(MetaTask& task, WorkerThread& worker)
{
    // Checks the object, refreshes its hash and asks RecognizeMedia about it. Each early return
    // leaves a status for Handle to act on. The worker is passed in so that the waits here can be
    // cut short by a stop.
    const int id = task.object_id;
    MediaObject object;
    if (!media_.GetObject(id, object)) {
        Log().Log(LogLevelError, "[MetaService] object doesn't exist! object_id: %d", id);
        task.status = MetaTask::kError;
        return;
    }
    // A deleted object, like one already recognized, needs no work. It ends as done and not as an
    // error, so it drops out of the registry.
    if (object.status == MediaStatusDeleted) {
        Log().Log(LogLevelError, "[MetaService] object is already deleted! object_id: %d", id);
        task.status = MetaTask::kDone;
        return;
    }
    if (object.status == MediaStatusReady) {
        Log().Log(LogLevelWarn, "[MetaService] object is already recognized! object_id: %d", id);
        task.status = MetaTask::kDone;
        return;
    }
    const bool dvd = StartsWith(object.filepath, kDvdScheme);
    const std::string path = dvd ? object.filepath.substr(std::string(kDvdScheme).size()) : object.filepath;
    if (!Exists(path)) {
        task.status = MetaTask::kError;
        return;
    }
    MediaObjectDetail detail;
    if (!media_.GetObjectDetail(id, detail)) {
        Log().Log(LogLevelError, "[MetaService] Cannot get object detail! object_id: %d", id);
        const Clock::time_point now = Clock::now();
        // Set at the first miss only; the time travels with the task through the queue, so the
        // limit covers all tries together. With a limit of 5000 ms and a first miss at 10 s, a
        // miss at 15 s gives up.
        if (!task.detailMissingSince)
            task.detailMissingSince = now;
        if (now - *task.detailMissingSince >= std::chrono::milliseconds(timings_.detailMissingLimitMs)) {
            task.status = MetaTask::kError;  // it will not come: give up rather than loop for ever
            return;
        }
        // Waits only when no other new task is queued. With others behind it, going to the back of
        // the queue is delay enough, and waiting here would hold them up.
        if (newTasks_.Size() == 0)
            worker.WaitForStop(timings_.retryWaitMs);
        PushOrLog(newTasks_, task, "new");
        return;
    }
    task.detailMissingSince.reset();

    // A DVD's zhash is its DVD id, and a failed read gives no hash: neither
    // may replace what is stored.
    if (!dvd) {
        const std::string hash = ComputeOpenSubtitleHash(path);
        if (!hash.empty() && hash != object.zhash) {
            // The copy in memory changes only after the database accepted the hash, so the request
            // below carries the value that is stored.
            if (media_.SetObjectContentHash(id, hash))
                object.zhash = hash;
            else
                Log().Log(LogLevelError, "[MetaService] Cannot update object zhash! object_id: %d", id);
        }
    }

    JsonObject data = object.ToJsonObject();
    data.Merge(detail.ToJsonObject());
    ServiceResponse reply;
    int result = CallSelf("Meta", "RecognizeMedia", data, "POST", reply);
    // One second chance after a pause, in case a login is under way; a stop during the pause skips
    // it. The reply is reset first so that nothing from the failed call is left in it.
    if (result == kServiceNotLoggedIn && !worker.WaitForStop(timings_.retryWaitMs)) {
        reply = ServiceResponse();
        result = CallSelf("Meta", "RecognizeMedia", data, "POST", reply);
    }
    if (result != kServiceOk) {
        LogForwardingFailure(result, "[MetaService] Error forwarding request to MetaService.RecognizeMedia!");
        task.status = MetaTask::kError;
        return;
    }
    NoteLoggedIn();
    HandleRecognitionReply(reply.body, task);
    // HandleRecognitionReply filled in mediaId on this same task object. It is saved only when
    // positive, so an answer without an id does not overwrite the stored one.
    if (task.mediaId > 0) {
        if (DBInterface* db = media_.GetDBInterface())
            db->UpdateObjectDetailMediaId(id, task.mediaId);
    }
}

void MetaService::LogForwardingFailure(int result, const char* text)
{
    // Every task fails this way while no account is logged in, over and over:
    // that is said once, until a call gets through again.
    if (result == kServiceNotLoggedIn && loggedOutNoted_.exchange(true)) {
        Log().Log(LogLevelTrace, "%s", text);
        return;
    }
    Log().Log(LogLevelError, "%s", text);
    if (result == kServiceNotLoggedIn)
        Log().Log(LogLevelLog, "[MetaService] No account is logged in: media are recognized after a login");
}

void MetaService::NoteLoggedIn()
{
    // Re-arms the notice: if the account is logged out again later, that is reported once more.
    loggedOutNoted_ = false;
}

void MetaService::HandleRecognitionReply(const JsonObject& reply, MetaTask& task)
{
    // Serves both the first request and each poll, since the two answer in the same form. The
    // status text decides whether the task goes to the pending queue, to the ready queue, or ends.
    std::string status;
    reply.GetString("status", status);
    if (status == "pending") {
        task.status = MetaTask::kPending;
        reply.GetInt("mediaId", task.mediaId);
        reply.GetInt("queueId", task.queueId);
        task.lastAccessTime = NowSeconds();
        // Restarts the wait that ProcessPendingTask measures. The retry count is left alone, so
        // the polls keep getting further apart. All fields are set before the push, which hands
        // the task on.
        task.lastAnswer = Clock::now();
        PushOrLog(pendingTasks_, task, "pending");
    } else if (status == "ready") {
        MediaObject object;
        // The object may have become ready while the answer was on its way; then there is nothing
        // left to associate.
        if (media_.GetObject(task.object_id, object) && object.status == MediaStatusReady) {
            task.status = MetaTask::kDone;
            return;
        }
        task.status = MetaTask::kReady;
        reply.GetInt("mediaId", task.mediaId);
        JsonObject leaf;
        // These three values are the address by which ProcessReadyTask finds the metadata row. A
        // reply that leaves grandParentId without a positive value is turned into an error there.
        if (reply.GetObject("leaf", leaf)) {
            leaf.GetInt("grandParentId", task.grandParentId);
            leaf.GetInt("parentMetaNo", task.parentMetaNo);
            leaf.GetInt("childrenMetaNo", task.childrenMetaNo);
        }
        task.lastAccessTime = NowSeconds();
        task.lastAnswer = Clock::now();
        PushOrLog(readyTasks_, task, "ready");
    } else if (status == "fail") {
        task.status = MetaTask::kError;
    }
    // Any other answer parks the task: it stays registered, in no queue.
}

// The wait roughly doubles with each poll: 0, 1, 2 and 3 retries give 1, 3, 7 and 15 units, as far
// as kMaxPollWait allows. A negative count is treated as 0.
int MetaService::PollWaitUnits(int retries)
{
    // 2^9 - 1 already exceeds the cap; a larger exponent would overflow.
    const int exponent = retries >= 8 ? 9 : std::max(retries, 0) + 1;
    return std::min((1 << exponent) - 1, kMaxPollWait);
}

void MetaService::ProcessPendingTask(MetaTask& task)
{
    // The factor is widened to 64 bits before the multiplication, so a long back-off unit cannot
    // overflow an int.
    const auto wait = std::chrono::milliseconds(static_cast<int64_t>(PollWaitUnits(task.retries)) *
                                                timings_.backoffUnitMs);
    // Not due yet, so the task goes to the back of the queue without counting as a retry.
    if (Clock::now() - task.lastAnswer < wait) {
        if (!pendingTasks_.Push(task))
            Log().Log(LogLevelError, "[MetaService] The pending task queue is full; object %d dropped",
                      task.object_id);
        return;  // still pending and queued: the registry copy stays right
    }
    // Counted after the wait was worked out and only for a real poll, so the first poll comes
    // after 1 unit and the second after 3 more, unless the cap is lower.
    task.retries += 1;
    MediaObject object;
    if (!media_.GetObject(task.object_id, object)) {
        Log().Log(LogLevelError, "[MetaService] cannot get object! object_id: %d", task.object_id);
        task.status = MetaTask::kError;
        return;
    }
    // The object was deleted or recognized by other means while it waited, so the service need not
    // be asked again.
    if (object.status == MediaStatusDeleted || object.status == MediaStatusReady) {
        task.status = MetaTask::kDone;
        return;
    }
    JsonObject data;
    data.SetInt("queueId", task.queueId);
    ServiceResponse reply;
    const int result = CallSelf("Meta", "QueryMediaQueue", data, "GET", reply);
    if (result != kServiceOk) {
        LogForwardingFailure(result, "Error forwarding request to MetaService.QueryMediaQueue!");
        task.status = MetaTask::kError;
        return;
    }
    NoteLoggedIn();
    HandleRecognitionReply(reply.body, task);
}

void MetaService::ProcessReadyTask(MetaTask& task)
{
    // A ready task handled here ends done or error; never handed on.
    if (task.grandParentId <= 0) {
        task.status = MetaTask::kError;
        return;
    }
    DBInterface* db = media_.GetDBInterface();
    if (db == nullptr) {
        task.status = MetaTask::kError;
        return;
    }
    MetaDataInfo leaf;
    // The local database is asked first, and the online tree is fetched only on a miss. Once a
    // tree is stored, other objects that belong to it can be resolved without another request.
    if (!db->SelectMetaData(task.grandParentId, task.parentMetaNo, task.childrenMetaNo, leaf)) {
        JsonObject data;
        data.SetInt("metaId", task.grandParentId);
        ServiceResponse reply;
        const int result = CallSelf("Meta", "GetMetaTree", data, "GET", reply);
        if (result != kServiceOk) {
            LogForwardingFailure(result, "Error forwarding request to MetaService.GetMetaTree!");
            task.status = MetaTask::kError;
            return;
        }
        NoteLoggedIn();
        JsonObject tree;
        std::string status;
        if (!reply.body.GetString("status", status) || status != "success" || !reply.body.GetObject("data", tree)) {
            Log().Log(LogLevelError, "Error to GetMetaTree from online api!");
            task.status = MetaTask::kError;
            return;
        }
        if (!media_.AddMetaData(tree)) {
            Log().Log(LogLevelError, "Error adding metadata!");
            task.status = MetaTask::kError;
            return;
        }
        // Looks again after storing, because a stored tree does not guarantee that it contains the
        // row the task names. This also fills leaf, whose id is needed below.
        if (!db->SelectMetaData(task.grandParentId, task.parentMetaNo, task.childrenMetaNo, leaf)) {
            Log().Log(LogLevelError, "Error to get metadata! tasks: %s", task.ToJsonObject().AsString().c_str());
            task.status = MetaTask::kError;
            return;
        }
    }
    // The link is made before the object is marked ready. The other steps treat a ready object as
    // finished, so marking it first and then failing to link would leave it without metadata for
    // good.
    if (!AssociateObjectMeta(task.object_id, leaf.id)) {
        Log().Log(LogLevelError, "Error AssociateObjectMeta!");
        task.status = MetaTask::kError;
        return;
    }
    // If this fails the task ends as an error although the link exists; a new AddTask then runs
    // the object through the steps again.
    if (!media_.SetObjectStatus(task.object_id, MediaStatusReady)) {
        Log().Log(LogLevelError, "[MetaService] cannot update object status! object_id: %d", task.object_id);
        task.status = MetaTask::kError;
        return;
    }
    task.status = MetaTask::kDone;
}

// The row found by recognition may be a whole series or season. When the file's own details name a
// series, season and episode, the search moves on to that episode's row; if none is found, the
// given row is linked.
bool MetaService::AssociateObjectMeta(int objectId, int metaId)
{
    MediaObjectDetail detail;
    if (media_.GetObjectDetail(objectId, detail) && !detail.series.empty() && detail.season > 0 &&
        detail.episode > 0) {
        const int episodeId = FindEpisodeMeta(metaId, detail.season, detail.episode);
        if (episodeId > 0)
            metaId = episodeId;
    }
    const std::string command = std::to_string(objectId) + "/meta/" + std::to_string(metaId);
    ServiceResponse reply;
    if (CallSelf("Media", command, JsonObject(), "POST", reply) != kServiceOk) {
        Log().Log(LogLevelError, "Error forwarding request to MediaService: %s", command.c_str());
        return false;
    }
    return true;
}

// Walks the tree one row at a time until it meets the episode. From season 1, when season 2
// episode 5 is wanted, it goes through the parent to season 2 and from there to its child 5. A
// lookup that finds nothing leaves next at 0, which ends the walk with 0.
int MetaService::FindEpisodeMeta(int metaId, int season, int episode)
{
    DBInterface* db = media_.GetDBInterface();
    if (db == nullptr)
        return 0;
    std::set<int> visited;
    int current = metaId;
    // insert reports false for a row already seen, so metadata whose rows lead back to each other
    // cannot keep the worker here for ever.
    while (current > 0 && visited.insert(current).second) {
        MetaDataInfo row;
        if (!db->SelectMetaDataById(current, row))
            return 0;
        int next = 0;
        if (row.type == "episode" && row.meta_no == episode)
            return row.id;
        if (row.type == "season" && row.meta_no == season) {
            media_.FindMetaDataWithParentIdAndMetaNo(row.id, episode, next);
        } else if (row.type == "series") {
            media_.FindMetaDataWithParentIdAndMetaNo(row.id, season, next);
        } else if (row.type == "season") {
            // The wrong season: the right one is a sibling, reached through the parent row.
            media_.FindMetaDataWithParentIdAndMetaNo(row.parent_id, season, next);
        } else if (row.type == "episode") {
            media_.FindMetaDataWithParentIdAndMetaNo(row.parent_id, episode, next);
        } else {
            return 0;
        }
        current = next;
    }
    return 0;
}

void MetaService::ProcessReleaseImages(ReleaseImagesThread& worker)
{
    // A stop or a pause waits for no more than the job at hand.
    while (!worker.IsStopRequested() && media_.GetState() == MediaManagerStateReady && !media_.IsPaused()) {
        // Drains the queue in one step and returns when Pop finds nothing; the thread's interval
        // then spaces the next look.
        ReleaseImageJob job;
        if (!releaseJobs_.Pop(job))
            return;
        if (job.releaseId.empty())
            continue;
        JsonObject data;
        data.SetString("releaseId", job.releaseId);
        ServiceResponse reply;
        JsonObject images;
        std::string status;
        // A failed request is logged and its job is not queued again; the loop goes on with the
        // next release.
        if (CallSelf("Meta", "GetReleaseImages", data, "GET", reply) != kServiceOk ||
            !reply.body.GetString("status", status) || status != "success" ||
            !reply.body.GetObject("data", images)) {
            Log().Log(LogLevelError, "Error: cannot get release images for release '%s'!",
                      LogText(job.releaseId, 80).c_str());
            continue;
        }
        std::string poster;
        // Poster and thumbnail are handled separately, so a release that has just one of them
        // still gets that one. The reply supplies only the source; the other settings come with
        // the job.
        if (images.GetString("poster", poster) && !poster.empty()) {
            job.poster.source = poster;
            media_.DownloadImage(job.poster, 100);
        }
        std::string thumbnail;
        if (images.GetString("thumbnail", thumbnail) && !thumbnail.empty()) {
            job.thumbnail.source = thumbnail;
            media_.DownloadImage(job.thumbnail, 100);
        }
    }
}

}  // namespace ZORVA
