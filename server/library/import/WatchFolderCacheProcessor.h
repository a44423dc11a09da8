#pragma once
#include <condition_variable>
#include <mutex>

#include "ThreadFunc.h"

namespace ZORVA {

class WatchFolderImporter;

// Hands settled pending files to the import interface. Runs every interval of
// the importer's timing, or sooner when a scan has queued files.
class WatchFolderCacheProcessor : public ThreadFunc {
public:
    WatchFolderCacheProcessor(WatchFolderImporter* importer, int intervalMs, int settleLookMs);
    void Step() override;
    void Stop() override;
    // Ends the wait before the next step now: a scan has queued files.
    void Wake();

private:
    std::mutex wakeLock;
    std::condition_variable woken;
    bool wakeRequested = false;  // guarded by wakeLock
    WatchFolderImporter* const importer;
    const int period;
    const int settleLook;
};

}  // namespace ZORVA
