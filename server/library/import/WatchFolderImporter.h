#pragma once
// Keeps the library in step with the user's watch folders: follows changes
// below them through the platform watcher, scans a folder when it is added and
// again once a day, and hands files to the import interface once they have
// settled. One process-wide instance (GetInstance); a separate instance may be
// made for tools and tests.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "ThreadGroup.h"
#include "database/WatchFolderInfo.h"
#include "library/import/ImportInterface.h"
#include "platform/IWatchFolder.h"

namespace ZORVA {

class WatchFolderCacheProcessor;

class WatchFolderImporter {
public:
    // Status texts of a watch folder.
    static constexpr const char* kWatching = "WATCHING";
    static constexpr const char* kScanning = "SCANNING";
    static constexpr const char* kScanned = "SCANNED";
    static constexpr const char* kDisconnected = "DISCONNECTED";
    static constexpr const char* kDeleted = "DELETED";

    // Timings; set them before Initialize.
    struct Timing {
        int processorIntervalMs = 5000;  // pending-file processor step
        int scanIntervalMs = 5000;       // periodic rescan check
        int64_t rescanSeconds = 86400;   // a folder is rescanned when its scan is older
        int disconnectedRetryMs = 5000;  // first retry of a disconnected folder
        int disconnectedRetryMaxMs = 3600 * 1000;
        int dvdSettleMs = 2000;  // quiet time in a VIDEO_TS folder before its disc is looked at
        int importRetryMs = 5000;  // first retry of a file the library could not store
        int importRetryMaxMs = 300 * 1000;
        // A step that found files not settled yet looks at them once more
        // this long after (a little over the watcher's settling time), so
        // that a copy finished just before a step waits no whole interval.
        int settleLookMs = 2500;
    };

    static WatchFolderImporter& GetInstance();

    WatchFolderImporter() = default;
    ~WatchFolderImporter();

    WatchFolderImporter(const WatchFolderImporter&) = delete;
    WatchFolderImporter& operator=(const WatchFolderImporter&) = delete;

    void SetTiming(const Timing& timing);
    Timing GetTiming() const;

    // Loads the watch folders, watches them and starts the workers. Without
    // an interface the process-wide ImportDummy serves. `callback` (optional)
    // sees every change notification after the importer has handled it.
    bool Initialize(ImportInterface* importInterface, WatchFolderCallback callback,
                    void* userData);
    // Writes the folders, stops the workers (promptly, also during a scan or
    // an import batch) and the watcher.
    void Shutdown();
    bool IsInitialized() const { return initialized.load(); }

    // False for a path that is no directory, lies inside a watch folder or is
    // watched already, compared by the folders they resolve to (a link to a
    // watched folder is the same folder). Watch folders inside the new one
    // are removed (marked "DELETED"): the new recursive watch covers them.
    // The path is kept as given (made absolute and normal).
    bool AddWatchFolder(const std::string& path);
    // Marks the folder "DELETED" and stops following it; files still waiting
    // below it are dropped and every item below it leaves the library.
    bool RemoveWatchFolder(const std::string& path);
    bool GetWatchFolder(const std::string& path, WatchFolderInfo& out);
    int GetWatchFolders(std::vector<WatchFolderInfo>& out);

    // One full scan: status "SCANNING", every media file below goes to the
    // pending list, then "SCANNED" with scan time and count; a missing
    // directory makes it "DISCONNECTED" (written only when that is new).
    void ScanFolder(const std::string& path);
    bool GetStatus(JsonObject& out);
    void SyncWatchFolders();

    // Files waiting to settle.
    size_t GetPendingCount();

    // Absolute, "/"-separated, without "." and ".." components, repeated or
    // trailing "/".
    static std::string NormalizeFolderPath(const std::string& path);
    // `path` is `folder` or lies below it, compared by whole components.
    static bool IsSameOrInside(const std::string& path, const std::string& folder);
    static bool IsMediaFile(const std::string& path);
    // The folder with every link resolved; the normal form of the path when
    // it cannot be resolved.
    static std::string ResolvedFolderPath(const std::string& path);

    // Worker entry points.
    // True when pending files were left because they had not settled.
    bool ProcessPendingFiles();
    void RescanDueFolders();
    // Scans a folder once; with `prune` the library's files below it that no
    // longer exist are removed first.
    void RunScanOnce(const std::string& path, bool prune);
    // The scan after start: each folder once, in order, files the library
    // holds skipped by their path, new ones queued. Files that have gone are
    // left to the media checker. Initialize starts it in the background.
    void RunStartupScan(const std::vector<std::string>& paths);
    bool IsStartupScanRunning() const { return startupScanRunning.load(); }

private:
    static void OnChange(int watchId, int action, std::string rootPath, std::string name,
                         void* userData);
    void HandleChange(int watchId, int action, const std::string& rootPath,
                      const std::string& name);
    void OnFileAdded(const std::string& path);
    void OnFileRemoved(const std::string& path);
    void OnRootUnmounted(const std::string& root);
    // The disk mounted at a folder inside a watch folder went away.
    void OnDiskBelowGone(const std::string& folder);
    void WakeProcessor();
    // With `forgetItems`, the items below the folder leave the library (not
    // so for a folder a new watch folder above it replaces).
    bool RemoveWatchFolder(const std::string& path, bool forgetItems);
    // A file appeared or changed in a VIDEO_TS or BDMV folder: its disc
    // folder is looked at again once the copy has settled.
    void NoteDiscFolderChange(const std::string& path);
    void CheckSettledDiscFolders();
    // num_imported (what the library holds) and num_queued of the folders.
    void UpdateImportCounts(const std::set<std::string>& folders);
    // `written`: the file was just closed after writing, so its settling
    // starts again from what it holds now.
    bool AddPendingFile(const std::string& path, bool written = false);
    void NoteUnknownPath(const std::string& path);
    // What a scan that skips the library's files found below a folder.
    struct SkipKnownCounts {
        int found = 0;   // media files that can be imported
        int known = 0;   // of these, in the library already
        int queued = 0;  // of these, handed to the pending list
    };
    // A full scan as ScanFolder; with `skipKnown`, files the library holds
    // are not queued. False when the folder was not scanned through.
    bool RunScan(const std::string& path, SkipKnownCounts* skipKnown);
    int ScanDirectory(const std::string& folder, SkipKnownCounts* skipKnown);
    bool QueueUnlessKnown(const std::string& path, SkipKnownCounts& counts);
    void SetWatching(const std::string& path);
    void StartScanOnce(const std::string& path, bool prune);
    void DropPendingBelow(const std::string& folder);
    bool FindListed(const std::string& path, WatchFolderInfo& out);
    void ScheduleRetry(const std::string& path);
    void PruneGoneFiles(const std::string& folder);
    // Hands the mount points inside the folder to the import interface to
    // be remembered.
    void RememberMountPointsBelow(const std::string& folder);
    bool Stopping() const { return stopping.load(); }
    std::shared_ptr<IWatchFolder> Watcher();
    ImportInterface* Interface() const { return importInterface.load(); }

    std::atomic<bool> initialized{false};
    std::atomic<bool> stopping{false};

    std::mutex lifecycleLock;  // serialises Initialize and Shutdown
    std::mutex watcherLock;    // guards the watcher pointer only
    std::shared_ptr<IWatchFolder> watcher;
    std::atomic<ImportInterface*> importInterface{nullptr};

    // Guards pending, discFolders, importRetries, unknownPaths, awayFolders
    // and countsChanged.
    std::mutex pendingLock;
    std::set<std::string> pending;
    // Disc folders with files arriving: when the last one was seen.
    std::map<std::string, std::chrono::steady_clock::time_point> discFolders;
    // Files the library could not store, with their next try (guarded by
    // pendingLock).
    struct ImportRetry {
        std::chrono::steady_clock::time_point next;
        int delayMs = 0;
    };
    std::map<std::string, ImportRetry> importRetries;
    std::set<std::string> unknownPaths;  // files not imported: not UTF-8
    // Folders inside watch folders whose disk is not mounted now: a rescan
    // does not take their files for deleted.
    std::set<std::string> awayFolders;
    // Paths added, queued or removed since the counts were last brought up
    // to date; the processor's next step does it for their watch folders.
    std::set<std::string> countsChanged;

    std::mutex threadsLock;  // guards the thread lists and groups
    std::unique_ptr<ThreadGroup> workerThreads;  // the processor and the periodic scan
    std::mutex processorLock;  // guards processor
    std::shared_ptr<WatchFolderCacheProcessor> processor;  // woken when a scan queued files
    std::vector<std::shared_ptr<Thread>> scanOnceThreads;
    std::shared_ptr<Thread> startupScanThread;
    // The periodic rescan waits while it runs: it covers every folder.
    std::atomic<bool> startupScanRunning{false};

    mutable std::mutex timingLock;
    Timing timing;

    // Disconnected folders: when they are tried again and the next delay.
    struct Retry {
        std::chrono::steady_clock::time_point next;
        int delayMs = 0;
    };
    std::mutex retryLock;
    // Makes a folder's status moves atomic, so that a scan ending never
    // overwrites a removal that came while it ran.
    std::mutex folderStateLock;
    std::map<std::string, Retry> retries;

    std::atomic<WatchFolderCallback> changeCallback{nullptr};
    std::atomic<void*> changeUserData{nullptr};
};

}  // namespace ZORVA
