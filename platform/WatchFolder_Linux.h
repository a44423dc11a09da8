#pragma once
// IWatchFolder over inotify. Each watch has an inotify instance of its own, so
// one busy folder cannot overflow the queue of another and removing a watch
// drops all of its kernel watches at once. One thread polls all instances
// and a wake-up eventfd; it alone reads events, adds watches for folders as
// they appear and keeps the kernel-watch -> relative-path map of each watch
// current through renames.
//
// Limits of the system apply: fs.inotify.max_user_instances (one per watch),
// fs.inotify.max_user_watches (one per folder below the watch folders; when it
// runs out a clear line is logged and the folders beyond it are not watched),
// fs.inotify.max_queued_events (a longer burst overflows the queue and is
// recovered by listing the tree again, see WatchActionRescan).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/IWatchFolder.h"

namespace ZORVA {

class CWatchFolder_Linux : public IWatchFolder {
public:
    CWatchFolder_Linux();
    ~CWatchFolder_Linux() override;  // Shutdown()
    CWatchFolder_Linux(const CWatchFolder_Linux&) = delete;
    CWatchFolder_Linux& operator=(const CWatchFolder_Linux&) = delete;

    bool Init(WatchFolderCallback callback, void* userData) override;
    void Shutdown() override;
    int AddWatch(const std::string& path, bool recursive) override;
    void RemoveWatch(int id) override;
    int FindWatchId(const std::string& path) override;
    std::string GetWatchPath(int id) override;
    void GetWatches(std::map<int, std::string>& out) override;
    bool IsAttached(int id) override;
    bool IsFileReady(const std::string& path) override;

private:
    struct Watch;  // one watch with its inotify instance (defined in the source)

    void Run();
    void WakeThread();  // with mutex_ held
    // Runs the callback for one change unless the watch was removed or the
    // watcher is stopping; RemoveWatch and Shutdown wait for it.
    void Deliver(Watch& watch, int action, const std::string& name);
    bool ShouldStop(const Watch& watch) const;
    void ReadEvents(Watch& watch);
    void HandleEvent(Watch& watch, int wd, uint32_t mask, uint32_t cookie, const std::string& name);
    void FlushPendingMove(Watch& watch);
    // Adds kernel watches for `relative` and every folder below it; with
    // `report`, delivers an addition for every entry found.
    void WatchTree(Watch& watch, std::map<int, std::string>& dirs, const std::string& relative, bool report);
    void Rescan(Watch& watch);
    void Detach(Watch& watch);
    // The root's file system went away: nothing below it is reported as
    // removed; it is attached again once another file system is at its path.
    void MarkUnmounted(Watch& watch);
    // With `force`, now rather than at the back-off's next turn.
    void TryReattach(Watch& watch, std::chrono::steady_clock::time_point now, bool force = false);
    // The mount table changed from `before` to `now` (mount points): a root
    // whose mount at or above it went away waits for its disk; one that a new
    // mount covers is attached to what is at its path now.
    void CheckMounts(Watch& watch, const std::set<std::string>& before, const std::set<std::string>& now);
    // Disks mounted and unmounted below an attached root (`now` as in
    // CheckMounts): a disk that went away keeps its items, one that came is
    // listed.
    void CheckMountsBelow(Watch& watch, const std::set<std::string>& now);
    void DiskBelowGone(Watch& watch, const std::string& mount);
    void DiskBelowMounted(Watch& watch, const std::string& mount);
    // `folder` (relative) is or holds a mount point below the root; those
    // still thought mounted are taken as gone.
    bool HoldsMountPoint(Watch& watch, const std::string& folder);
    int AddKernelWatch(Watch& watch, const std::string& relative, bool isRoot);

    // Serialises Init and Shutdown (taken before mutex_).
    std::mutex lifecycleMutex_;
    // Guards the fields below up to the readiness map, and the `removed` flag
    // of each watch.
    mutable std::mutex mutex_;
    std::condition_variable delivered_;
    bool initialized_ = false;
    bool stopping_ = false;
    WatchFolderCallback callback_ = nullptr;
    void* userData_ = nullptr;
    int nextId_ = 1;
    std::map<int, std::shared_ptr<Watch>> watches_;
    std::vector<std::shared_ptr<Watch>> retired_;  // removed; the thread closes their instances
    uint64_t generation_ = 0;                      // changes whenever watches_ does
    int deliveringId_ = 0;                         // watch whose callback runs now, 0 none
    int wakeFd_ = -1;
    int mountsFd_ = -1;  // /proc/self/mountinfo, polled for POLLPRI
    std::set<std::string> mountPoints_;  // as last read; the notification thread's
    std::thread thread_;
    std::thread::id threadId_;
    // Read without the lock by long walks so that they end early.
    std::atomic<bool> stopRequested_{false};

    struct FileState {
        int64_t size = 0;
        int64_t mtimeNs = 0;
        uint64_t inode = 0;
        uint64_t device = 0;
        std::chrono::steady_clock::time_point firstSeen;
        std::chrono::steady_clock::time_point lastChecked;
    };
    std::mutex readyMutex_;
    std::map<std::string, FileState> readiness_;
    std::chrono::steady_clock::time_point lastPrune_;
};

}  // namespace ZORVA
