#pragma once
// Directory-change notification: the watch-folder importer learns through this
// interface that entries below its watch folders were created, deleted or
// renamed. The platform implementation (CWatchFolder_Linux over inotify) keeps
// its system headers to itself.
//
// Callback contract
//   callback(watchId, action, rootPath, name, userData) runs on the watcher's
//   own notification thread, one call at a time, in the order the changes
//   happened below one watch:
//   - watchId: the id AddWatch returned (> 0);
//   - action:  one of WatchAction below;
//   - rootPath: the path given to AddWatch, byte for byte;
//   - name: the changed entry's path relative to rootPath, components joined
//     with "/" ("Album/track.mp3"); "" only for WatchActionRescan.
//   After RemoveWatch(id) returns no callback for that id runs or starts, and
//   after Shutdown (or the destructor) returns no callback runs at all.
//   RemoveWatch may be called from inside the callback; Shutdown and the
//   destructor must not be.
//
// What a recursive watch reports
//   - Every entry created below the root (1), also the entries of a folder
//     that were created before the watcher had caught up with that folder:
//     a new folder is reported first and then everything already inside it.
//   - Every entry deleted (2). Deleting a folder reports its contents first
//     (as `rm -r` removes them), then the folder.
//   - A rename inside the tree as 4 (old path) immediately followed by 5 (new
//     path). A renamed folder keeps its watches; its contents are not listed
//     again, and later changes in it are reported under the new name.
//   - An entry moved out of the tree as 2, one moved in as 1; a folder moved
//     in is followed by everything inside it.
//   - WatchActionRescan (6, name "") when the watcher may have missed changes:
//     the kernel's event queue overflowed, or the root itself disappeared and
//     has come back. Right after it, every entry now below the root is
//     reported as added (1). Removals in the missed span are NOT reported: a
//     caller that must forget vanished entries compares its own list with the
//     disk when it sees this action.
//   - WatchActionUnmounted (7, name "") when the root's file system went
//     away (unmounted, or another one now lies at the root's path): nothing
//     below the root was removed; the watch waits until a file system
//     appears at or above the root again (the mount table is watched), then
//     reports WatchActionRescan and every entry, as for a returning root.
//   - For a disk mounted at a folder below the root, the same two actions
//     with that folder as the name: WatchActionUnmounted when it went away
//     (nothing on it was removed; its mount point is watched again, and its
//     deletion, as desktop automounters do once the disk has gone, is not
//     reported either), WatchActionRescan when one is mounted there (again),
//     right before every entry on it is reported as added; what was deleted
//     from it while it was away is not reported.
//   An entry may be reported as added more than once (for example when it is
//   created just as its folder is being listed); callers treat 1 as "exists
//   now", not as "new".
//   A file closed after writing is reported as changed (3), once per close
//   and not per write; callers see a file once its name appears (or it
//   changed) and check with IsFileReady whether it has settled.
//   A non-recursive watch reports only the root's own entries.
#include <map>
#include <string>

namespace ZORVA {

enum WatchAction : int {
    WatchActionAdded = 1,
    WatchActionRemoved = 2,
    WatchActionModified = 3,  // a file closed after writing
    WatchActionOldName = 4,
    WatchActionNewName = 5,
    WatchActionRescan = 6,
    WatchActionUnmounted = 7,
};

// Both paths by value: the callback may keep them.
typedef void (*WatchFolderCallback)(int watchId, int action, std::string rootPath, std::string name,
                                    void* userData);

class IWatchFolder {
public:
    virtual ~IWatchFolder() = default;

    // Starts the notification thread that will call `callback` with
    // `userData`. True when running (also when it already was; the first
    // callback then stays). False when the system refuses (logged).
    virtual bool Init(WatchFolderCallback callback, void* userData) = 0;
    // Removes every watch and stops the notification thread; waits for a
    // running callback to return. Init may be called again afterwards.
    virtual void Shutdown() = 0;

    // Watches the existing folder `path` (and everything below it when
    // `recursive`). Returns the watch id (> 0); the id of the existing watch
    // when this exact path is watched already; 0 when not initialised or the
    // path cannot be watched (logged).
    virtual int AddWatch(const std::string& path, bool recursive) = 0;
    // Ends a watch; unknown ids are ignored. Waits for a running callback of
    // this watch to return (unless called from the callback itself).
    virtual void RemoveWatch(int id) = 0;

    // The id of the watch on exactly this path (byte-wise), 0 when none.
    virtual int FindWatchId(const std::string& path) = 0;
    // The path of a watch as given to AddWatch, "" when none.
    virtual std::string GetWatchPath(int id) = 0;
    // Replaces `out` with id -> path of every watch.
    virtual void GetWatches(std::map<int, std::string>& out) = 0;
    // Whether the watch's root is there and watched now (false while it has
    // gone or its disk is not mounted, and for unknown ids).
    virtual bool IsAttached(int id) = 0;

    // Whether a file has settled and may be imported. The file is never
    // opened for writing. It is ready when it is a regular file whose size
    // and modification time are unchanged since the previous call for the
    // same path, it is at least 2 s old, and no program has it open for
    // writing as far as the system can tell. The first call for a path (or
    // the first after a change) is therefore always false. Any thread.
    virtual bool IsFileReady(const std::string& path) = 0;
};

// A new watcher for this platform, owned by the caller, not yet initialised.
IWatchFolder* CreateWatchFolder();

}  // namespace ZORVA
