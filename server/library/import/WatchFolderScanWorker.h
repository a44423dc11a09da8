#pragma once
#include "ThreadFunc.h"

namespace ZORVA {

class WatchFolderImporter;

// The periodic rescan of the watch folders. Runs every interval of the importer's timing.
class WatchFolderScanWorker : public ThreadFunc {
public:
    WatchFolderScanWorker(WatchFolderImporter* importer, int intervalMs);
    void Step() override;

private:
    WatchFolderImporter* const importer;
    const int period;
};

}  // namespace ZORVA
