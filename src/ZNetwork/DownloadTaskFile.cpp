/*
 * Keeps a to-do list and a done list in memory and rewrites the matching JSON file in full after
 * each task added. Init must come first, because it sets the names the other steps use. After a
 * restart, LoadAll replaces both lists from disk, and GetPendingTasks then subtracts the done URLs
 * from the to-do records. Each list has its own lock, held while its file is read or written, and
 * the state lock is released before a list lock is taken.
 */
#include "ZNetwork/DownloadTaskFile.h"

#include <filesystem>

#include "FileSystem.h"
#include "JsonValue.h"
#include "Logger.h"
#include "ZNetwork/HttpClient.h"

namespace fs = std::filesystem;

namespace ZORVA {

namespace {

const char* const kAppName = "ZMediaServer";
const char* const kFolderName = "downloadmanager";

// Both separators are refused on every platform, so "a/b", "a\b" and ".." fail while "a..b"
// passes.
bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// Compares resolved paths, so ".." parts and symbolic links cannot hide the real place, and the
// folder need not exist yet. With base /c, the path /c/x gives "x" and passes, /c itself gives "."
// and passes, and /d gives "../d" and fails. An error while resolving counts as outside.
bool IsInside(const std::string& path, const std::string& folder) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path), ec);
    if (ec) return false;
    fs::path base = fs::weakly_canonical(fs::absolute(folder), ec);
    if (ec) return false;
    fs::path relative = p.lexically_relative(base);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

DownloadTaskFile* DownloadTaskFile::GetInstance() {
    static DownloadTaskFile instance;
    return &instance;
}

// Holds the state lock while SetFileName runs, so SetFileName must not call the getters: they take
// the same non-recursive mutex.
bool DownloadTaskFile::Init() {
    std::lock_guard<std::mutex> lock(iStateLock);
    if (!iInitialized) {
        iTodoFileName = SetFileName("zms_dlm_todo");
        iDoneFileName = SetFileName("zms_dlm_done");
        iInitialized = true;
    }
    return true;
}

std::string DownloadTaskFile::SetFileName(const std::string& baseName) {
    try {
        const std::string folder = JoinPath(GetCacheDir(kAppName, ""), kFolderName);
        if (!Exists(folder)) CreateDirectories(folder);
        return JoinPath(folder, baseName + "_profileid.json");
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "Error in DownloadManager::SetFileName. %s\n", e.what());
        return "";
    }
}

bool DownloadTaskFile::IsInitialized() const {
    std::lock_guard<std::mutex> lock(iStateLock);
    return iInitialized;
}

std::string DownloadTaskFile::GetTodoFileName() const {
    std::lock_guard<std::mutex> lock(iStateLock);
    return iTodoFileName;
}

std::string DownloadTaskFile::GetDoneFileName() const {
    std::lock_guard<std::mutex> lock(iStateLock);
    return iDoneFileName;
}

// The save stays under the list lock so that files are written in the order of the appends;
// otherwise an older snapshot could replace a newer one.
void DownloadTaskFile::AddTodo(const DownloadTask& task) {
    if (!IsInitialized()) return;
    const std::string fileName = GetTodoFileName();
    std::lock_guard<std::mutex> lock(iTodoLock);
    iTodoList.push_back(task);
    SaveDownloadTaskFile(fileName, iTodoList);
}

void DownloadTaskFile::AddDone(const DownloadTask& task) {
    if (!IsInitialized()) return;
    const std::string fileName = GetDoneFileName();
    std::lock_guard<std::mutex> lock(iDoneLock);
    iDoneList.push_back(task);
    SaveDownloadTaskFile(fileName, iDoneList);
}

void DownloadTaskFile::SaveDownloadTaskFile(const std::string& fileName, const std::vector<DownloadTask>& list) {
    try {
        JsonArray data;
        for (const DownloadTask& task : list) {
            JsonObject record;
            record.SetString("url", task.iUrl);
            record.SetString("file", task.iFileName);
            record.SetString("path", task.iFolder);
            record.SetInt("status", task.iStatus);
            record.SetInt("priority", task.iPriority);
            data.Append(record);
        }
        JsonObject root;
        root.SetArray("data", data);
        // If this throws, the task is still in the memory list, so the next successful save of
        // that list includes it.
        root.SaveToFile(fileName);  // written beside the file and renamed over it
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "Error in DownloadManager::SaveDownloadTaskFile. %s\n", e.what());
    }
}

void DownloadTaskFile::LoadDownloadTaskFile(const std::string& fileName, std::vector<DownloadTask>& list) {
    list.clear();
    JsonValue root;
    if (!root.LoadFromFile(fileName) || !root.IsObject()) return;
    JsonArray data;
    if (!JsonObject::FromValue(root).GetArray("data", data)) return;
    for (size_t i = 0; i < data.Size(); ++i) {
        // Starts from the constructor's defaults, so a missing key keeps its default. The stored
        // status is not read: a loaded task is kDownloadNew again.
        DownloadTask task;
        JsonObject record;
        if (data.GetObject(i, record)) {
            record.GetString("url", task.iUrl);
            record.GetString("file", task.iFileName);
            record.GetString("path", task.iFolder);
            record.GetInt("priority", task.iPriority);
        }
        // An element that is not an object still adds a default task. Its empty file name makes
        // GetPendingTasks drop it from the to-do side.
        list.push_back(task);
    }
}

void DownloadTaskFile::LoadAll() {
    if (!IsInitialized()) return;
    const std::string todoName = GetTodoFileName();
    const std::string doneName = GetDoneFileName();
    {
        std::lock_guard<std::mutex> lock(iTodoLock);
        LoadDownloadTaskFile(todoName, iTodoList);
    }
    {
        std::lock_guard<std::mutex> lock(iDoneLock);
        LoadDownloadTaskFile(doneName, iDoneList);
    }
}

// Both checks are needed: a name such as "../x" would lead out of a folder that is itself allowed.
bool DownloadTaskFile::IsAllowedRecord(const DownloadTask& task, const std::string& cacheDir) const {
    return IsPlainFileName(task.iFileName) && IsInside(task.iFolder, cacheDir);
}

// Leaves the output untouched before Init and otherwise clears it first. This is the one place
// that holds both list locks at once; the other methods release one before taking the other, so
// the order here cannot deadlock with them.
void DownloadTaskFile::GetPendingTasks(std::map<std::string, DownloadTask>& out) {
    if (!IsInitialized()) return;
    out.clear();
    const std::string cacheDir = GetCacheDir(kAppName, "");
    std::lock_guard<std::mutex> todoLock(iTodoLock);
    std::lock_guard<std::mutex> doneLock(iDoneLock);
    for (const DownloadTask& task : iTodoList) {
        // Looks only at accepted records, so a refused first record does not block a later valid
        // one with the same URL.
        if (out.count(task.iUrl)) continue;
        if (!IsAllowedRecord(task, cacheDir)) {
            Logger::Instance().Log(1, "[DownloadTaskFile] Ignored a task outside the cache folder: %s",
                                   HttpClient::UrlForLog(task.iUrl).c_str());
            continue;
        }
        out.emplace(task.iUrl, task);
    }
    // Matches by URL alone: to-do A, B, A with done A leaves just B, however often A was queued.
    for (const DownloadTask& task : iDoneList) out.erase(task.iUrl);
}

void DownloadTaskFile::ClearLists() {
    {
        std::lock_guard<std::mutex> lock(iTodoLock);
        iTodoList.clear();
    }
    std::lock_guard<std::mutex> lock(iDoneLock);
    iDoneList.clear();
}

// Removes only the files. The lists stay in memory, so without ClearLists the next AddTodo or
// AddDone writes the old records out again.
void DownloadTaskFile::DeleDownloadTaskFile() {
    if (!IsInitialized()) return;
    const std::string todoName = GetTodoFileName();
    const std::string doneName = GetDoneFileName();
    try {
        {
            std::lock_guard<std::mutex> lock(iDoneLock);
            if (Exists(doneName)) Remove(doneName);
        }
        std::lock_guard<std::mutex> lock(iTodoLock);
        if (Exists(todoName)) Remove(todoName);
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "Error in DownloadManager::DeleDownloadTaskFile. %s\n", e.what());
    }
}

// Adding, loading and deleting do nothing from here until Init runs again and sets the names anew.
void DownloadTaskFile::Reset() {
    std::lock_guard<std::mutex> lock(iStateLock);
    iInitialized = false;
}

}  // namespace ZORVA
