/*
 * Keeps the watch folders in memory by path and numbers them. Add stores a copy and lookups hand
 * out copies, so changing one leaves the map as it was. The id counter has its own lock, which Add
 * takes while holding the map's.
 */
#include "library/import/WatchFolderRegistry.h"

#include "Logger.h"

namespace ZORVA {

bool WatchFolderRegistry::Add(WatchFolderInfo& folder) {
    std::lock_guard<std::mutex> lock(mutex);
    if (folder.path.empty()) return false;
    if (folders.count(folder.path) != 0) {
        Logger::Instance().Log(2, "Warn: Watch folder '%s' already exists!", folder.path.c_str());
        return false;
    }
    // An id of -1 means none yet; the new one also reaches the caller's object.
    if (folder.id == -1) {
        folder.id = NextId();
    } else {
        RaiseCounterTo(folder.id);
    }
    folders.emplace(folder.path, folder);
    return true;
}

bool WatchFolderRegistry::Get(const std::string& path, WatchFolderInfo& out) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = folders.find(path);
    if (found == folders.end()) return false;
    out = found->second;
    return true;
}

void WatchFolderRegistry::GetAll(std::vector<WatchFolderInfo>& out) const {
    std::lock_guard<std::mutex> lock(mutex);
    out.reserve(out.size() + folders.size());
    for (const auto& entry : folders) out.push_back(entry.second);
}

int WatchFolderRegistry::NextId() {
    std::lock_guard<std::mutex> lock(idMutex);
    // At the top of the range the counter starts again from the bottom rather
    // than overflow into negative ids.
    if (idCounter >= kIdUpperBound) idCounter = kIdLowerBound;
    return ++idCounter;
}

void WatchFolderRegistry::RaiseCounterTo(int id) {
    std::lock_guard<std::mutex> lock(idMutex);
    // With the counter at 5, a folder with id 9 makes the next id 10, while id 3 changes nothing.
    if (id > idCounter && id < kIdUpperBound) idCounter = id;
}

}  // namespace ZORVA
