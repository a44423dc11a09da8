#pragma once
// The server's import interface: media operations go to the media manager;
// the watch folders are kept in memory and written to the watch_folders table
// on request.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "library/import/ImportInterface.h"

namespace ZORVA {

class MediaManager;

class MediaImportInterface : public ImportInterface {
public:
    // Works on MediaManager::GetInstance.
    MediaImportInterface();
    // Works on a manager of the caller's (tools, tests); not owned.
    explicit MediaImportInterface(MediaManager& manager);
    ~MediaImportInterface() override = default;

    MediaImportInterface(const MediaImportInterface&) = delete;
    MediaImportInterface& operator=(const MediaImportInterface&) = delete;

    void LoadWatchFolders() override;
    void SyncWatchFolders() override;

    void AddMediaFile(const std::string& path) override;
    void AddMediaFolder(const std::string& path) override;
    void RemoveMediaFile(const std::string& path) override;
    void RemoveMediaFolder(const std::string& path) override;
    bool IsMediaFileKnown(const std::string& path) override;
    bool IsMediaFolderKnown(const std::string& path) override;

    void GetWatchFolders(std::vector<WatchFolderInfo>& out) override;
    void AddWatchFolder(const WatchFolderInfo& info) override;
    void DeleteWatchFolder(const std::string& path) override;
    bool GetWatchFolder(const std::string& path, WatchFolderInfo& out) override;
    bool SetWatchFolderStatus(const std::string& path, const std::string& status) override;
    bool SetWatchFolderScanTime(const std::string& path, const std::string& scanTime) override;
    bool SetWatchFolderScanCount(const std::string& path, int count) override;
    bool SetWatchFolderScanResult(const std::string& path, int count) override;
    int ImportMediaFile(const std::string& path) override;
    // Through MediaManager::ImportMediaFiles: read on a few threads, stored
    // in batches.
    void ImportMediaFiles(const std::vector<std::string>& paths, std::vector<int>& outcomes,
                          const std::function<bool()>& stop) override;
    int CountStoredFiles(const std::string& folder) override;
    void RememberMountPoints(const std::set<std::string>& points) override;
    void ForgetMediaFolder(const std::string& folder) override;
    bool SetWatchFolderImportCounts(const std::string& path, int imported, int queued) override;
    bool SetWatchFolderUnknownCount(const std::string& path, int count) override;

    bool GetMediaFilesInFolder(const std::string& folder, std::vector<std::string>& out) override;

    // The listed record or null; the caller holds `lock`.
    virtual WatchFolderInfo* FindWatchFolder(const std::string& path);

private:
    bool IsKnown(const std::string& path);

    MediaManager& manager;
    std::mutex lock;  // guards folders
    std::map<std::string, WatchFolderInfo> folders;
};

}  // namespace ZORVA
