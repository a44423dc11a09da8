#pragma once
// What the watch-folder importer needs of the media library: importing and
// removing files and folders, asking whether a path is in the library, and
// keeping the watch-folder list with its status and counters. The importer
// never reaches the library or the database any other way.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "database/WatchFolderInfo.h"

namespace ZORVA {

class ImportInterface {
public:
    virtual ~ImportInterface() = default;

    // Fills the folder list from persistent storage.
    virtual void LoadWatchFolders() = 0;
    // Writes the folder list to persistent storage.
    virtual void SyncWatchFolders() = 0;

    virtual void AddMediaFile(const std::string& path) = 0;
    // A DVD folder becomes one object.
    virtual void AddMediaFolder(const std::string& path) = 0;
    virtual void RemoveMediaFile(const std::string& path) = 0;
    virtual void RemoveMediaFolder(const std::string& path) = 0;
    // The library needs nothing from this file: it holds it as it is now (or
    // the user deleted it and it has not changed since).
    virtual bool IsMediaFileKnown(const std::string& path) = 0;
    // The library holds a live (not deleted) object for this folder.
    virtual bool IsMediaFolderKnown(const std::string& path) = 0;

    // Appends copies of all listed folders.
    virtual void GetWatchFolders(std::vector<WatchFolderInfo>& out) = 0;
    virtual void AddWatchFolder(const WatchFolderInfo& info) = 0;
    virtual void DeleteWatchFolder(const std::string& path) = 0;
    virtual bool GetWatchFolder(const std::string& path, WatchFolderInfo& out) = 0;
    // Each stamps the record's update_time; false when the path is not listed.
    virtual bool SetWatchFolderStatus(const std::string& path, const std::string& status) = 0;
    virtual bool SetWatchFolderScanTime(const std::string& path, const std::string& scanTime) = 0;
    // num_total grows by count, num_imported becomes count.
    virtual bool SetWatchFolderScanCount(const std::string& path, int count) = 0;
    // The result of a full scan, which saw every file of the folder:
    // num_total becomes count (num_imported, what is stored, is at most
    // that).
    virtual bool SetWatchFolderScanResult(const std::string& path, int count) = 0;
    // num_unknown becomes count: files below the folder that are not imported
    // (their path is not UTF-8).
    virtual bool SetWatchFolderUnknownCount(const std::string& path, int count) {
        (void)path;
        (void)count;
        return false;
    }

    // Imports one file as AddMediaFile does and tells how it went: 1 stored,
    // 0 refused or nothing to do, -1 the library could not store it (a write
    // failed, a full disk say): worth another try later.
    virtual int ImportMediaFile(const std::string& path) {
        AddMediaFile(path);
        return 0;
    }
    // Imports the files that the library does not hold as they are, each as
    // ImportMediaFile does, and tells each outcome as ImportMediaFile does (0
    // also for a file the library holds already); a file not reached because
    // `stop` said so has no outcome (outcomes is shorter than paths).
    virtual void ImportMediaFiles(const std::vector<std::string>& paths, std::vector<int>& outcomes,
                                  const std::function<bool()>& stop) {
        outcomes.clear();
        for (const std::string& path : paths) {
            if (stop && stop()) return;
            outcomes.push_back(IsMediaFileKnown(path) ? 0 : ImportMediaFile(path));
        }
    }
    // How many files below the folder the library holds (live objects,
    // folders not counted); -1 when it cannot tell.
    virtual int CountStoredFiles(const std::string& folder) {
        (void)folder;
        return -1;
    }
    // The folder is no longer a watch folder: every object at or below it
    // leaves the library, whatever its status.
    virtual void ForgetMediaFolder(const std::string& folder) { (void)folder; }
    // What the folder's import has come to: num_imported (stored files),
    // num_queued (files waiting to settle or to be stored again) and
    // num_total, the two together. False when the path is not listed.
    virtual bool SetWatchFolderImportCounts(const std::string& path, int imported, int queued) {
        (void)path;
        (void)imported;
        (void)queued;
        return false;
    }

    // Mount points seen inside watch folders, to be remembered across
    // restarts (the media checker keeps the items of one not mounted).
    virtual void RememberMountPoints(const std::set<std::string>& points) { (void)points; }

    // Appends the file paths of the live objects at or below `folder` (whole
    // path components), so that a rescan can drop the ones whose files have
    // gone. False when the library cannot tell.
    virtual bool GetMediaFilesInFolder(const std::string& folder, std::vector<std::string>& out) {
        (void)folder;
        (void)out;
        return false;
    }
};

// The process-wide fallback used when the importer is given no interface: an
// ImportDummy, created on first use and never deleted.
ImportInterface* GetDefaultImportInterface();

}  // namespace ZORVA
