#pragma once
// A stand-alone import interface: imports nothing and keeps its watch folders
// in a JSON file in the media server's cache folder. The importer falls back
// to it when it is given no interface.
#include <mutex>
#include <string>
#include <vector>

#include "library/import/ImportInterface.h"

namespace ZORVA {

class ImportDummy : public ImportInterface {
public:
    ImportDummy() = default;
    ~ImportDummy() override = default;

    ImportDummy(const ImportDummy&) = delete;
    ImportDummy& operator=(const ImportDummy&) = delete;

    void LoadWatchFolders() override;
    // Nothing is written before LoadWatchFolders has chosen the file.
    void SyncWatchFolders() override;

    void AddMediaFile(const std::string&) override {}
    void AddMediaFolder(const std::string&) override {}
    void RemoveMediaFile(const std::string&) override {}
    void RemoveMediaFolder(const std::string&) override {}
    bool IsMediaFileKnown(const std::string&) override { return false; }
    bool IsMediaFolderKnown(const std::string&) override { return false; }

    // Replaces `out` with the list.
    void GetWatchFolders(std::vector<WatchFolderInfo>& out) override;
    void AddWatchFolder(const WatchFolderInfo& info) override;
    // Marks every record of the path "DELETED" with its counters cleared.
    void DeleteWatchFolder(const std::string& path) override;
    bool GetWatchFolder(const std::string&, WatchFolderInfo&) override { return false; }
    bool SetWatchFolderStatus(const std::string& path, const std::string& status) override;
    bool SetWatchFolderScanTime(const std::string& path, const std::string& scanTime) override;
    bool SetWatchFolderScanCount(const std::string& path, int count) override;
    bool SetWatchFolderScanResult(const std::string& path, int count) override;

    std::string GetFilePath();

private:
    WatchFolderInfo* FindFirst(const std::string& path);

    std::mutex lock;  // guards filePath and folders
    std::string filePath;
    std::vector<WatchFolderInfo> folders;
};

}  // namespace ZORVA
