#include "library/import/WatchFolderCacheProcessor.h"

#include <chrono>

#include "library/import/WatchFolderImporter.h"

namespace ZORVA {

WatchFolderCacheProcessor::WatchFolderCacheProcessor(WatchFolderImporter* importer, int intervalMs,
                                                     int settleLookMs)
    : importer(importer), period(intervalMs), settleLook(settleLookMs) {
    // Step waits itself, so that a stop ends the wait at once.
    SetInterval(0);
}

// The first pass comes one interval after the start, as later ones do.
void WatchFolderCacheProcessor::Step() {
    {
        std::unique_lock<std::mutex> lock(wakeLock);
        woken.wait_for(lock, std::chrono::milliseconds(period), [this] { return wakeRequested || IsStopRequested(); });
        wakeRequested = false;
    }
    if (IsStopRequested()) return;
    if (!importer->ProcessPendingFiles() || settleLook <= 0 || settleLook >= period) return;
    if (WaitForStop(settleLook)) return;
    importer->ProcessPendingFiles();
}

void WatchFolderCacheProcessor::Stop() {
    ThreadFunc::Stop();
    // Taken so that a step between its look at the flag and its wait cannot
    // miss the notification.
    { std::lock_guard<std::mutex> lock(wakeLock); }
    woken.notify_all();
}

void WatchFolderCacheProcessor::Wake() {
    {
        std::lock_guard<std::mutex> lock(wakeLock);
        wakeRequested = true;
    }
    woken.notify_all();
}

}  // namespace ZORVA
