/*
 * Runs one importer scan of a single folder on its own thread; the atomic flag lets another thread
 * see that the attempt has ended, whether the scan succeeded or threw.
 */
#pragma once
#include <atomic>
#include <string>

#include "ThreadFunc.h"

namespace ZORVA {

class WatchFolderImporter;

// Scans one folder once, then stops itself.
class WatchFolderScanOnce : public ThreadFunc {
public:
    WatchFolderScanOnce(WatchFolderImporter* importer, const std::string& path, bool prune);
    void Step() override;
    bool IsDone() const { return done.load(); }
    const std::string& GetPath() const { return path; }

private:
    WatchFolderImporter* const importer;
    const std::string path;
    const bool prune;
    std::atomic<bool> done{false};
};

}  // namespace ZORVA
