#include "library/import/WatchFolderScanOnce.h"

#include <exception>

#include "library/import/WatchFolderImporter.h"

namespace ZORVA {

WatchFolderScanOnce::WatchFolderScanOnce(WatchFolderImporter* importer, const std::string& path,
                                         bool prune)
    : importer(importer), path(path), prune(prune) {}

void WatchFolderScanOnce::Step() {
    try {
        importer->RunScanOnce(path, prune);
    } catch (const std::exception&) {
        // A failed scan is retried by the periodic rescan.
    }
    done = true;
    Stop();
}

}  // namespace ZORVA
