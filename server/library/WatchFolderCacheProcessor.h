#pragma once
#include "ThreadFunc.h"

namespace ZORVA {

class WatchFolderImporter;

// Hands settled pending files to the import interface. Runs every interval of the importer's timing.
class WatchFolderCacheProcessor : public ThreadFunc {
public:
    WatchFolderCacheProcessor(WatchFolderImporter* importer, int intervalMs, int settleLookMs);
    void Step() override;

private:
    WatchFolderImporter* const importer;
    const int period;
    const int settleLook;
};

}  // namespace ZORVA
