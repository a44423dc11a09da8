/*
 * One Step runs the importer's startup scan over this object's own copy of the folder list and
 * then stops the loop.
 */
#include "library/import/WatchFolderImporterStartupScan.h"

#include <exception>
#include <utility>

#include "Logger.h"
#include "library/import/WatchFolderImporter.h"

namespace ZORVA {

WatchFolderImporterStartupScan::WatchFolderImporterStartupScan(WatchFolderImporter* importer,
                                                               std::vector<std::string> paths)
    : importer(importer), paths(std::move(paths)) {
    SetInterval(0);
}

void WatchFolderImporterStartupScan::Step() {
    try {
        importer->RunStartupScan(paths);
    } catch (const std::exception& e) {
        // The daily rescan still covers the folders.
        Logger::Instance().Log(1, "[%s] Error: %s", "ZORVA::WatchFolderImporter::RunStartupScan",
                               e.what());
    }
    // Also reached after a caught exception, so a failed scan is not tried again here.
    Stop();
}

}  // namespace ZORVA
