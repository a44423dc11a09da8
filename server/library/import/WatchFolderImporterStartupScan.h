#pragma once
#include <string>
#include <vector>

#include "ThreadFunc.h"

namespace ZORVA {

class WatchFolderImporter;

// Scans the watch folders once after the importer has started, so that files
// added while the server was down, or left unimported by a crash, reach the
// library; then stops itself.
class WatchFolderImporterStartupScan : public ThreadFunc {
public:
    WatchFolderImporterStartupScan(WatchFolderImporter* importer, std::vector<std::string> paths);
    void Step() override;

private:
    WatchFolderImporter* const importer;
    const std::vector<std::string> paths;
};

}  // namespace ZORVA
