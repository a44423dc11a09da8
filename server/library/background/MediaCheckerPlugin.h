#pragma once
// The built-in plug-in that keeps the library consistent in the background.
// One worker runs a short schedule of tasks, one per step: at start it marks
// objects whose files vanished as deleted, returns objects stuck in
// "searching" or "unknown" to "imported" and queues missing thumbnails;
// periodically it runs a full virtual-folder update and asks the Meta service
// to recognise music albums that have no album metadata yet, linking the
// tracks of recognised albums to their track metadata.
#include <cstdint>
#include <string>

#include "Thread.h"
#include "database/Plugin.h"
#include "database/Queue.h"
#include "library/manager/MediaManager.h"

namespace ZORVA {

// One scheduled task of the media checker; copied by value.
struct CheckerTask {
    int type = 0;          // MediaCheckerPlugin::TaskType; other values run nothing
    int64_t dueTime = 0;   // seconds since 1970 at or after which it runs
    int64_t interval = 0;  // seconds between runs of a repeating task
    bool repeat = false;   // put back after it ran
};

class MediaCheckerPlugin : public MediaManagerPlugin {
public:
    static constexpr int kQueueCapacity = 65535;
    // The fixed "Music/Album" folder.
    static constexpr int kMusicAlbumFolderId = 7;

    enum TaskType : int {
        kScanDeletedMediaObjects = 0,
        kScanVirtualContainers = 1,
        kUpdateMusicAlbums = 2,
        kProcessMissingThumbnails = 3,
        kResetObjectStatus = 4,
    };

    class WorkerThread : public ThreadFunc {
    public:
        WorkerThread(MediaManager* manager, Queue<CheckerTask>* tasks,
                     const MediaManager::BackgroundTimings& timings);

        void Step() override;

        // Objects whose file or DVD folder is gone from a fixed disk (judged
        // by the closest folder still there) become "deleted". Objects whose
        // watch folder is missing or empty (a disk that is not mounted) are
        // left alone, and so are objects outside every watch folder whose
        // closest existing folder is empty, and objects on a disk once seen
        // mounted inside a watch folder that is not mounted now.
        virtual void ScanDeletedMediaObjects();
        // A full update of the virtual folders.
        virtual void ScanVirtualContainers();
        // Links the tracks of recognised albums and asks the Meta service to
        // recognise the others.
        virtual void UpdateMusicAlbums();
        // "searching" and "unknown" become "imported".
        virtual void ResetObjectStatus();

    private:
        void RunTask(int type);
        void LinkAlbumTracks(const VirtualObject& album, int albumMetaId);
        enum class AlbumRecognition {
            Asked,        // the Meta service answered (whatever it said)
            NoService,    // no Meta service answers: nothing asked, nothing logged
            NotLoggedIn,  // refused for want of a login: nothing logged
        };
        AlbumRecognition RecognizeAlbum(const VirtualObject& album);
        void StoreAlbumMeta(int albumId, int metaId);

        MediaManager* const manager;
        Queue<CheckerTask>* const tasks;
        const MediaManager::BackgroundTimings timings;
    };

    explicit MediaCheckerPlugin(MediaManager* manager = nullptr);
    // Stops the worker before the queue it uses goes away.
    ~MediaCheckerPlugin() override;

    // Starts the worker and posts the schedule; true. Once only until Stop.
    bool Start() override;
    void Stop() override;
    // "MediaChecker".
    const std::string& GetName() override;
    // Any thread; false when the queue is full.
    virtual bool PostTask(const CheckerTask& task);

private:
    // Declared before the threads so that it outlives them.
    Queue<CheckerTask> tasks{kQueueCapacity};
    ThreadGroup threads;
    bool started = false;
};

}  // namespace ZORVA
