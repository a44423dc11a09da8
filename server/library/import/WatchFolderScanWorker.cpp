#include "library/import/WatchFolderScanWorker.h"

#include "library/import/WatchFolderImporter.h"

namespace ZORVA {

WatchFolderScanWorker::WatchFolderScanWorker(WatchFolderImporter* importer, int intervalMs)
    : importer(importer), period(intervalMs) {
    // Step waits itself, so that a stop ends the wait at once.
    SetInterval(0);
}

// The first pass comes one interval after the start, as later ones do.
void WatchFolderScanWorker::Step() {
    if (WaitForStop(period)) return;
    importer->RescanDueFolders();
}

}  // namespace ZORVA
