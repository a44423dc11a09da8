#include "library/background/MetadataUpdaterPlugin.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <utility>
#include <vector>

#include "FileSystem.h"
#include "JsonValue.h"
#include "Logger.h"
#include "Utils.h"
#include "database/MediaRecords.h"
#include "services/api/ZServiceApi.h"

namespace ZORVA {

namespace {

constexpr const char* kDvdPrefix = "dvd://";

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// A stored decimal number; anything else (empty text, words, trailing
// characters, overflow) counts as missing.
bool ParseDecimal(const std::string& text, int64_t& value) {
    size_t begin = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    if (begin == std::string::npos) return false;
    const char* first = text.data() + begin;
    const char* last = text.data() + end + 1;
    int64_t parsed = 0;
    auto result = std::from_chars(first, last, parsed, 10);
    if (result.ec != std::errc() || result.ptr != last) return false;
    value = parsed;
    return true;
}

void ReadNumberSetting(MediaManager* manager, const char* key, int64_t& value) {
    std::string text;
    int64_t parsed = 0;
    if (manager->GetSetting(key, text) && ParseDecimal(text, parsed)) value = parsed;
}

}  // namespace

// --- PendingIds ---------------------------------------------------------------

bool MetaUpdaterPlugin::PendingIds::Push(int id) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (capacity <= 0 || ids.size() >= static_cast<size_t>(capacity)) return false;
        if (!present.insert(id).second) return false;
        ids.push_back(id);
    }
    pushed.notify_all();
    return true;
}

bool MetaUpdaterPlugin::PendingIds::Pop(int& id) {
    std::lock_guard<std::mutex> guard(lock);
    if (ids.empty()) return false;
    id = ids.front();
    ids.pop_front();
    present.erase(id);
    return true;
}

size_t MetaUpdaterPlugin::PendingIds::Size() const {
    std::lock_guard<std::mutex> guard(lock);
    return ids.size();
}

bool MetaUpdaterPlugin::PendingIds::Contains(int id) const {
    std::lock_guard<std::mutex> guard(lock);
    return present.count(id) > 0;
}

void MetaUpdaterPlugin::PendingIds::WaitForIds(int milliseconds, const std::function<bool()>& stop) {
    std::unique_lock<std::mutex> guard(lock);
    pushed.wait_for(guard, std::chrono::milliseconds(milliseconds), [&] { return !ids.empty() || (stop && stop()); });
}

void MetaUpdaterPlugin::PendingIds::Wake() {
    // Taken so that a waiter between its look at `stop` and its wait cannot
    // miss the notification.
    { std::lock_guard<std::mutex> guard(lock); }
    pushed.notify_all();
}

namespace {

int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void MetaUpdaterPlugin::PendingIds::HoldFor(int milliseconds) {
    holdUntilMs = milliseconds <= 0 ? 0 : SteadyMilliseconds() + milliseconds;
}

bool MetaUpdaterPlugin::PendingIds::OnHold() const { return SteadyMilliseconds() < holdUntilMs.load(); }

// --- UpdaterThread --------------------------------------------------------------

MetaUpdaterPlugin::UpdaterThread::UpdaterThread(MediaManager* manager, PendingIds* queue,
                                                const MediaManager::BackgroundTimings& timings)
    : manager(manager), queue(queue), timings(timings) {}

void MetaUpdaterPlugin::UpdaterThread::OnStart() {
    checkInterval = kDefaultCheckInterval;
    ReadNumberSetting(manager, kCheckIntervalKey, checkInterval);
    // Zero or a negative interval would make the updater query the library
    // on every turn of its loop.
    if (checkInterval < 1) checkInterval = 1;
    ReadNumberSetting(manager, kLastAddedTimeKey, lastAddedTime);
    ReadNumberSetting(manager, kLastUpdateTimeKey, lastUpdateTime);
}

void MetaUpdaterPlugin::UpdaterThread::OnStop() {
    manager->SetSetting(kLastAddedTimeKey, std::to_string(lastAddedTime));
    manager->SetSetting(kLastUpdateTimeKey, std::to_string(lastUpdateTime));
    manager->SetSetting(kCheckIntervalKey, std::to_string(checkInterval));
}

void MetaUpdaterPlugin::UpdaterThread::Step() {
    if (manager->GetState() != MediaManagerStateReady) {
        WaitForStop(timings.updaterNotReadyWaitMs);
        return;
    }
    if (manager->IsPaused()) return;

    const auto now = std::chrono::steady_clock::now();
    const auto spacing = std::chrono::milliseconds(checkInterval * timings.updaterSecondMs);
    const bool changed = manager->GetObjectsChangeCount() != seenChanges;
    if (hasRun) {
        // Nothing new since the last check: wait for the library to change
        // rather than read it again. The wait is long; it ends early for a
        // change or a stop.
        if (!changed && !queueDue && !updateDue) {
            if (restDue) {
                restDue = false;
                manager->ReleaseMemoryAtRest();
            }
            manager->WaitForObjectsChange(seenChanges, std::chrono::milliseconds(kRestWaitMs),
                                          [this] { return IsStopRequested(); });
            return;
        }
        if (now - lastRunTime < spacing) {
            WaitForStop(static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(spacing - (now - lastRunTime)).count()));
            return;
        }
        // Without a Meta service every object read would only wait in the
        // queue: the library is read again when the worker tries once more.
        if (!changed && !updateDue && queue->OnHold()) {
            lastRunTime = now;
            return;
        }
    }

    Logger& log = Logger::Instance();
    // Read before the check: a change made while it runs brings another.
    seenChanges = manager->GetObjectsChangeCount();
    const bool update = !hasRun || changed || updateDue;
    if (!hasRun || changed || queueDue) {
        queueDue = queue->OnHold();
        if (!queueDue && !QueueImportedObjects()) {
            queueDue = true;
            updateDue = update;  // the update waits for the next check too
            log.Log(1, "Error: cannot update recent added objects!");
            WaitForStop(timings.updaterErrorWaitMs);
            return;
        }
    }
    if (update) {
        updateDue = false;
        if (!UpdateRecentObjects()) {
            updateDue = true;
            log.Log(1, "Error: cannot update recent objects!");
            WaitForStop(timings.updaterErrorWaitMs);
            return;
        }
    }
    hasRun = true;
    restDue = true;
    lastRunTime = std::chrono::steady_clock::now();
}

void MetaUpdaterPlugin::UpdaterThread::Stop() {
    ThreadFunc::Stop();
    manager->WakeObjectsChangeWaiters();
}

bool MetaUpdaterPlugin::UpdaterThread::QueueImportedObjects() {
    const int64_t started = Now();
    std::vector<std::pair<int, std::string>> objects;
    if (!manager->GetObjectPathsWithStatus(objects, MediaStatusImported)) {
        Logger::Instance().Log(1, "Error: cannot get media objects with status 'imported'!");
        return false;
    }
    int queued = 0;
    for (const auto& object : objects) {
        if (IsStopRequested()) break;
        const std::string& path = object.second;
        if (queue->Contains(object.first) || StartsWith(path, kDvdPrefix) || !Exists(path)) continue;
        // Refused when the queue is full.
        if (queue->Push(object.first)) ++queued;
    }
    lastAddedTime = started;
    manager->SetSetting(kLastAddedTimeKey, std::to_string(lastAddedTime));
    // Objects that stay "imported" (a DVD, music without an album) are looked
    // at again at each check: only a pass that queued something is news.
    Logger::Instance().Log(queued > 0 ? LogLevelDebug : LogLevelTrace,
                           "[MetaUpdaterPlugin] %d imported object(s) looked at, %d queued",
                           static_cast<int>(objects.size()), queued);
    return true;
}

bool MetaUpdaterPlugin::UpdaterThread::UpdateRecentObjects() {
    const std::string since = FormatUtcIso(lastUpdateTime);
    if (manager->GetRecentUpdatedObjectCount(since) == 0) return true;
    const int64_t started = Now();
    bool result = false;
    // While the importer brings the tree up to date after its batches, this
    // pass waits for the next check, from the same time.
    if (!manager->TryUpdateVirtualContainers(since, result)) {
        updateDue = true;
        return true;
    }
    if (!result) {
        Logger::Instance().Log(1, "ERROR: UpdateVirtualDirectories return false!");
        return false;
    }
    lastUpdateTime = started;
    manager->SetSetting(kLastUpdateTimeKey, std::to_string(lastUpdateTime));
    return true;
}

// --- WorkerThread ---------------------------------------------------------------

MetaUpdaterPlugin::WorkerThread::WorkerThread(MediaManager* manager, PendingIds* queue,
                                              const MediaManager::BackgroundTimings& timings)
    : manager(manager), queue(queue), timings(timings) {}

void MetaUpdaterPlugin::WorkerThread::OnStart() {
    SetInterval(timings.updaterWorkerIntervalMs);
    std::string saved;
    if (!manager->GetSetting(kSavedTasksKey, saved) || saved.empty()) return;
    const JsonArray ids = JsonArray::FromValue(JsonValue::Parse(saved));
    for (size_t i = 0; i < ids.Size(); ++i) {
        int id = 0;
        if (ids.GetInt(i, id)) queue->Push(id);
    }
    // Taken over: objects recognised or deleted since must not come back at
    // every later start. What is still queued at the stop is saved anew.
    manager->SetSetting(kSavedTasksKey, "");
}

void MetaUpdaterPlugin::WorkerThread::OnStop() {
    JsonArray left;
    int id = 0;
    while (queue->Pop(id)) left.AppendInt(id);
    if (left.Size() > 0) manager->SetSetting(kSavedTasksKey, left.AsString());
}

void MetaUpdaterPlugin::WorkerThread::Step() {
    if (manager->GetState() != MediaManagerStateReady) {
        WaitForStop(timings.updaterNotReadyWaitMs);
        return;
    }
    if (manager->IsPaused()) {
        WaitForStop(kPausedWaitMs);
        return;
    }
    if (queue->Size() == 0) {
        queue->WaitForIds(kRestWaitMs, [this] { return IsStopRequested(); });
        return;
    }
    int id = 0;
    if (!queue->Pop(id)) return;

    Logger& log = Logger::Instance();
    MediaObject object;
    if (!manager->GetObject(id, object)) {
        log.Log(1, "[MetaUpdaterPlugin] Can't get object: %d", id);
        queue->Push(id);
        return;
    }
    MediaObjectDetail detail;
    if (!manager->GetObjectDetail(id, detail)) {
        log.Log(1, "[MetaUpdaterPlugin] Can't get object_detail! object_id: %d", id);
        queue->Push(id);
        return;
    }
    // Queued earlier (or saved at the last stop) and handed on or deleted
    // since: posting it again would send it back to "searching".
    if (object.status != MediaStatusImported) return;

    const std::string& path = object.filepath;
    bool post = false;
    if (IsImageFile(path)) {
        post = false;
    } else if (StartsWith(path, kDvdPrefix)) {
        post = true;
    } else if (!Exists(path)) {
        log.Log(2, "[MetaUpdaterPlugin] File doesn't exist! filepath: %s", path.c_str());
    } else if (!IsAudioFile(path)) {
        post = true;
    } else if (detail.album.empty()) {
        post = false;
    } else if (!object.puid.empty()) {
        post = true;
    } else if (manager->UpdateMusicPUID(id)) {
        post = true;
    } else {
        log.Log(2, "[MetaUpdaterPlugin] Error to update music puid for object: %d", id);
    }
    if (!post) return;

    const PostResult result = Post(id);
    if (result != PostResult::Unreachable) {
        unreachableWaitMs = 0;
        queue->HoldFor(0);
    }
    if (result == PostResult::Accepted) {
        // Only from "imported": the Meta service may have finished the object
        // (a task queued earlier took it) since it was read above, and
        // "searching" written over "ready" would leave it searching for good.
        if (!manager->ChangeObjectStatus(id, MediaStatusImported, MediaStatusSearching)) {
            log.Log(1, "[MetaUpdaterPlugin] Error: cannot update object status! object_id: %d, status: %s",
                    id, "searching");
        }
        return;
    }
    JsonObject data;
    data.SetInt("object_id", id);
    log.Log(2, "[MetaUpdaterPlugin] Error to send request to Meta/AddTask! data: %s", data.AsString().c_str());
    queue->Push(id);
    // Without a Meta service every queued id would fail again within
    // milliseconds: wait for it, longer each time (up to a minute's worth),
    // instead of spinning and filling the log.
    if (result == PostResult::Unreachable) {
        const int base = std::max(1, timings.updaterCallFailedWaitMs);
        unreachableWaitMs = unreachableWaitMs == 0 ? base : std::min(unreachableWaitMs * 2, base * 60);
        queue->HoldFor(unreachableWaitMs);
        WaitForStop(unreachableWaitMs);
    }
}

void MetaUpdaterPlugin::WorkerThread::Stop() {
    ThreadFunc::Stop();
    queue->Wake();
}

MetaUpdaterPlugin::WorkerThread::PostResult MetaUpdaterPlugin::WorkerThread::Post(int id) {
    std::shared_ptr<ZServiceApi> api = manager->GetServiceApi();
    if (!api) return PostResult::Unreachable;
    JsonObject data;
    data.SetInt("object_id", id);
    ServiceRequest request("Meta", "AddTask", data, "POST");
    ServiceResponse response;
    try {
        if (api->CallService(request, response) != kServiceOk) return PostResult::Unreachable;
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "[MetaUpdaterPlugin] Meta/AddTask failed: %s", e.what());
        return PostResult::Unreachable;
    }
    std::string status;
    return response.body.GetString("status", status) && status == "success" ? PostResult::Accepted
                                                                             : PostResult::Refused;
}

// --- MetaUpdaterPlugin ------------------------------------------------------------

MetaUpdaterPlugin::MetaUpdaterPlugin(MediaManager* manager) : MediaManagerPlugin(manager) {}

MetaUpdaterPlugin::~MetaUpdaterPlugin() { threads.StopAll(); }

bool MetaUpdaterPlugin::Start() {
    if (started) return true;
    if (manager == nullptr) return false;
    const MediaManager::BackgroundTimings timings = manager->GetBackgroundTimings();
    threads.CreateNamedThread("MetaUpdaterPlugin::UpdaterThread", new UpdaterThread(manager, &queue, timings));
    threads.CreateNamedThread("MetaUpdaterPlugin::WorkerThread", new WorkerThread(manager, &queue, timings));
    threads.StartAll();
    started = true;
    return true;
}

void MetaUpdaterPlugin::Stop() {
    threads.StopAll();
    started = false;
    MediaManagerPlugin::Stop();
}

const std::string& MetaUpdaterPlugin::GetName() {
    static const std::string name("MetaUpdater");
    return name;
}

}  // namespace ZORVA
