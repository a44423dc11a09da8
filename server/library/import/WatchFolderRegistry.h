#pragma once
// The media manager's in-memory copy of the watch folders, keyed by path.
// MediaManager::SyncWatchFolders fills it from the watch_folders table; every
// operation may be called from any thread.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "database/WatchFolderInfo.h"

namespace ZORVA {

class WatchFolderRegistry {
public:
    static constexpr int kIdLowerBound = 0;
    static constexpr int kIdUpperBound = 0x7FFFFFFF;

    WatchFolderRegistry() = default;

    WatchFolderRegistry(const WatchFolderRegistry&) = delete;
    WatchFolderRegistry& operator=(const WatchFolderRegistry&) = delete;

    // Stores a copy of the folder under its path (compared byte-wise, so
    // paths differing in case are different folders). A folder with id -1 is
    // given the next id of the registry, written into the caller's record;
    // a larger id than any handed out so far moves the counter up to it.
    // False for an empty path or a path already held (logged).
    bool Add(WatchFolderInfo& folder);
    // A copy of the folder's record; false, with `out` unchanged, when the
    // path is unknown.
    bool Get(const std::string& path, WatchFolderInfo& out) const;
    // Appends a copy of every record, in path order.
    void GetAll(std::vector<WatchFolderInfo>& out) const;

private:
    int NextId();
    void RaiseCounterTo(int id);

    mutable std::mutex mutex;  // guards folders
    std::map<std::string, WatchFolderInfo> folders;

    std::mutex idMutex;  // guards idCounter
    int idCounter = kIdLowerBound;
};

}  // namespace ZORVA
