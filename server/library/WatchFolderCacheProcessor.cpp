#include "library/WatchFolderCacheProcessor.h"

#include "library/WatchFolderImporter.h"

namespace ZORVA {

WatchFolderCacheProcessor::WatchFolderCacheProcessor(WatchFolderImporter* importer, int intervalMs,
                                                     int settleLookMs)
    : importer(importer), period(intervalMs), settleLook(settleLookMs) {
    // Step waits itself, so that a stop ends the wait at once.
    SetInterval(0);
}

// The first pass comes one interval after the start, as later ones do.
void WatchFolderCacheProcessor::Step() {
    if (WaitForStop(period)) return;
    if (!importer->ProcessPendingFiles() || settleLook <= 0 || settleLook >= period) return;
    if (WaitForStop(settleLook)) return;
    importer->ProcessPendingFiles();
}

}  // namespace ZORVA
