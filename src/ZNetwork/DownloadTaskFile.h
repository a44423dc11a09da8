#pragma once
// The download manager's two task files: the to-do file lists every task the manager
// accepted, the done file every task a worker finished. A start with resume queues
// again the accepted tasks whose URL never finished. Does nothing until Init.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ZNetwork/DownloadTask.h"

namespace ZORVA {

class DownloadTaskFile {
public:
    static DownloadTaskFile* GetInstance();

    // Names the two files inside the server's cache folder; a second call changes nothing.
    bool Init();
    // <cache>/downloadmanager/<base>_profileid.json; the folder is created when missing.
    // "" after an error.
    std::string SetFileName(const std::string& baseName);

    void AddTodo(const DownloadTask& task);
    void AddDone(const DownloadTask& task);

    // {"data": [{"url", "file", "path", "status", "priority"}, ...]}, replaced atomically.
    void SaveDownloadTaskFile(const std::string& fileName, const std::vector<DownloadTask>& list);
    // A missing or unreadable file gives an empty list.
    void LoadDownloadTaskFile(const std::string& fileName, std::vector<DownloadTask>& list);
    void LoadAll();
    // The to-do tasks whose URL is not in the done list, first record of a URL kept.
    // Records whose folder is not inside the cache folder or whose file name is not a
    // plain name are dropped: the files could have been edited by anyone.
    void GetPendingTasks(std::map<std::string, DownloadTask>& out);
    void ClearLists();
    void DeleDownloadTaskFile();
    // Uninitialised again; names and lists are kept.
    void Reset();

    bool IsInitialized() const;
    std::string GetTodoFileName() const;
    std::string GetDoneFileName() const;

private:
    DownloadTaskFile() = default;
    bool IsAllowedRecord(const DownloadTask& task, const std::string& cacheDir) const;

    mutable std::mutex iStateLock;  // guards the flag and the names
    bool iInitialized = false;
    std::string iTodoFileName;
    std::string iDoneFileName;
    std::vector<DownloadTask> iTodoList;
    std::vector<DownloadTask> iDoneList;
    std::mutex iTodoLock;
    std::mutex iDoneLock;
};

}  // namespace ZORVA
