#pragma once
// The "Meta" service: the link between the media library and the online
// metadata service. Its commands recognise media, search movies, series,
// tracks and releases, fetch and store whole metadata trees and take
// recognition tasks for a background pipeline:
//
//   AddTask -> new-task queue -> recognizeMedia online
//     "pending" -> pending-task queue, polled 1, 3, 7 ... 300 s apart (queryMediaQueue)
//     "ready"   -> ready-task queue -> metadata tree stored, object linked to its leaf, "ready"
//     "fail"    -> error
//
// Three workers run the queues, a fourth fetches release pictures that track
// searches asked for. Every online command needs the account's token.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "ThreadGroup.h"
#include "database/ImageInfo.h"
#include "database/VirtualObject.h"
#include "database/Queue.h"
#include "services/ServiceDelegate.h"

namespace ZORVA {

class AccountManager;
class MediaManager;

// One recognition task per media object.
struct MetaTask {
    enum Status { kNew = 0, kPending = 1, kReady = 2, kError = 3, kDone = 4 };

    int object_id = -1;
    int status = kNew;
    int mediaId = 0;
    int queueId = 0;
    int grandParentId = 0;
    int parentMetaNo = 0;
    int childrenMetaNo = 0;
    int64_t lastAccessTime = 0;  // seconds since 1970 of the last online answer
    int retries = 0;             // polls made while pending

    // Waits are measured on the steady clock, not on lastAccessTime.
    std::chrono::steady_clock::time_point lastAnswer{};
    // When the object's detail was first found missing; unset while it was not.
    std::optional<std::chrono::steady_clock::time_point> detailMissingSince;

    // "object_id", "status" by name and the members of that status, "lastAccessTime".
    JsonObject ToJsonObject() const;
    static const char* StatusName(int status);
};

// A release's poster and thumbnail, files chosen beforehand in the "origin" cache folder.
struct ReleaseImageJob {
    std::string releaseId;
    ImageInfo poster;
    ImageInfo thumbnail;
};

// The waits of the pipeline; tests make them short.
struct MetaTimings {
    int idleWaitMs = 500;              // an empty queue, or a library that is not ready
    int retryWaitMs = 1000;            // before asking again (no login yet, no detail yet)
    int backoffUnitMs = 1000;          // one second of a pending task's poll wait
    int detailMissingLimitMs = 60000;  // a detail missing this long ends the task
    int stepIntervalMs = 100;          // between two worker steps
};

class MetaService : public ServiceDelegate {
public:
    static constexpr int kQueueCapacity = 65535;
    // Longest wait between two polls of a pending task, in back-off units.
    static constexpr int kMaxPollWait = 300;

    using Timings = MetaTimings;

    // `host` gives the service its in-process API (the pipeline calls the
    // service's own commands and the Media service through it).
    MetaService(ZService* host, AccountManager& accounts, MediaManager& media,
                int queueCapacity = kQueueCapacity, const Timings& timings = Timings());
    ~MetaService() override;

    // Registers the commands and starts the workers once.
    bool Start() override;
    // Ends the online calls in flight, stops and joins the workers; returns
    // within about a second. AddTask is refused afterwards.
    void Stop() override;
    void AbortOutsideCalls() override;

    // The wait before the next poll of a task polled `retries` times:
    // 2^(retries+1) - 1 units, at most kMaxPollWait.
    static int PollWaitUnits(int retries);

    // The registry's copy of an object's task.
    std::optional<MetaTask> FindTask(int objectId) const;
    size_t QueuedTasks() const;

    // Search results shaped for a client (sorted by title, duplicates of
    // title and sources dropped, images prepared).
    JsonArray ProcessSearchResult(const JsonArray& results, bool remote);
    // Track search results shaped for a client; release-image jobs queued when
    // `download`.
    JsonArray ProcessTrackResults(const JsonArray& results, bool download);
    // The album folder's title as a release title ("Greatest Hits CD2
    // [Remastered]" -> "Greatest Hits (disc 2)"), a track's title as searched
    // ("Artist - Song (Live)" -> "Song"), and the artist a track is searched
    // with: its tag lower-cased, or for a compilation the part of the title
    // before "-".
    static std::string NormalizeReleaseTitle(const std::string& title);
    static std::string NormalizeTrackTitle(const std::string& title);
    static std::string TrackArtist(const std::string& artistTag, const std::string& title);

    // A release id that may name a file: a 36-character id of [0-9a-f-], or
    // 1 to 64 of [A-Za-z0-9_-].
    static bool IsSafeReleaseId(const std::string& id);

    class WorkerThread;
    class ReleaseImagesThread;

protected:
    void RegisterCommands() override;

    int RecognizeMedia(const ServiceRequest& request, ServiceResponse& response);
    int RecognizeMusicAlbum(const ServiceRequest& request, ServiceResponse& response);
    int RecognizeAlbum(const ServiceRequest& request, ServiceResponse& response);
    int QueryMediaQueue(const ServiceRequest& request, ServiceResponse& response);
    int VoteMediaMeta(const ServiceRequest& request, ServiceResponse& response);
    int GetMetaTree(const ServiceRequest& request, ServiceResponse& response);
    int SearchMovie(const ServiceRequest& request, ServiceResponse& response);
    int SearchSeries(const ServiceRequest& request, ServiceResponse& response);
    int SearchTrack(const ServiceRequest& request, ServiceResponse& response);
    int SearchRelease(const ServiceRequest& request, ServiceResponse& response);
    int GetFullMetaByMovieSource(const ServiceRequest& request, ServiceResponse& response);
    int GetFullMetaBySeriesSource(const ServiceRequest& request, ServiceResponse& response);
    int GetFullMetaByTrackSource(const ServiceRequest& request, ServiceResponse& response);
    int AddTask(const ServiceRequest& request, ServiceResponse& response);
    int GetReleaseImages(const ServiceRequest& request, ServiceResponse& response);

private:
    friend class WorkerThread;
    friend class ReleaseImagesThread;

    // The token when logged in; otherwise "Not login!" on the response and false.
    bool IsLoggedIn(std::string& token, ServiceResponse& response) const;
    // GET of the method with the parameters (the token first).
    int CallOnline(const std::string& method, const JsonObject& params, bool cached, ServiceResponse& response);
    int Search(const ServiceRequest& request, ServiceResponse& response, const char* method);
    int GetFullMetaBySource(const ServiceRequest& request, ServiceResponse& response, const char* command,
                            const char* method, bool fetchTree);
    // The task pipeline's failed calls of its own commands; see the .cpp.
    void LogForwardingFailure(int result, const char* text);
    void NoteLoggedIn();
    // Runs a command of this (or another) service in process.
    int CallSelf(const std::string& service, const std::string& command, const JsonObject& data,
                 const std::string& method, ServiceResponse& response);

    // The album folder named by the request's "album" and its children (MetaServiceAlbums.cpp).
    int FindAlbum(const ServiceRequest& request, ServiceResponse& response, std::string& album,
                  VirtualObject& folder, std::vector<VirtualObject>& children);

    // --- pipeline (MetaServiceTasks.cpp) ---
    void StartWorkers();
    void UpdateTask(const MetaTask& task);
    void RemoveTask(int objectId);
    void ProcessNewTask(MetaTask& task, WorkerThread& worker);
    void ProcessPendingTask(MetaTask& task);
    void ProcessReadyTask(MetaTask& task);
    void HandleRecognitionReply(const JsonObject& reply, MetaTask& task);
    bool AssociateObjectMeta(int objectId, int metaId);
    int FindEpisodeMeta(int metaId, int season, int episode);
    void ProcessReleaseImages(ReleaseImagesThread& worker);
    void PushOrLog(Queue<MetaTask>& queue, const MetaTask& task, const char* name);

    AccountManager& accounts_;
    MediaManager& media_;
    const Timings timings_;

    std::mutex startMutex_;  // Start and Stop
    std::atomic<bool> started_{false};
    std::atomic<bool> stopped_{false};
    std::atomic<bool> loggedOutNoted_{false};  // the logged-out failure was said

    Queue<MetaTask> newTasks_;
    Queue<MetaTask> pendingTasks_;
    Queue<MetaTask> readyTasks_;
    mutable std::mutex registryMutex_;
    std::map<int, MetaTask> registry_;
    Queue<ReleaseImageJob> releaseJobs_;
    ThreadGroup workers_;
};

}  // namespace ZORVA
