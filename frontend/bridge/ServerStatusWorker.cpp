/*
 * Keeps cached library counts and the watch-folder list, refreshed by one worker thread. Callers
 * set bits in `wanted` and wake the worker, which takes all the bits at once, asks the server
 * without holding the mutex and stores the answers under it. Readers just copy the cache. Local
 * folder changes edit the cache directly and raise `edits`, which lets a running round notice that
 * its own list may be older than the change.
 */
#include "frontend/bridge/ServerStatusWorker.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "Logger.h"
#include "frontend/bridge/ZServiceRemoteApi.h"

namespace ZORVA {

ServerStatusWorker::~ServerStatusWorker() { Stop(); }

void ServerStatusWorker::Start(Sources newSources) {
    std::lock_guard<std::mutex> guard(lock);
    if (running) return;
    // The worker later calls these without the mutex, which works because they are set before the
    // thread exists and a second Start returns early while it runs.
    sources = std::move(newSources);
    running = true;
    stopping = false;
    worker = std::thread([this] { Run(); });
}

void ServerStatusWorker::Stop(const std::function<void()>& interrupt) {
    bool busy = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!running) return;
        stopping = true;
        busy = inRound;
    }
    wake.notify_all();
    // Wakes callers of WaitForRound too, which would otherwise sleep until their limit.
    roundEnd.notify_all();
    if (busy && interrupt) interrupt();
    if (worker.joinable()) worker.join();
    std::lock_guard<std::mutex> guard(lock);
    running = false;
    inRound = false;
}

void ServerStatusWorker::Refresh(int parts) {
    {
        std::lock_guard<std::mutex> guard(lock);
        // Requests made during a round merge: kStatus and then kFolders give 3, so one following
        // round reads both. Bits outside kBoth are dropped.
        wanted |= parts & kBoth;
    }
    wake.notify_one();
}

bool ServerStatusWorker::MediaStatus(MediaCounts& out, bool* known) const {
    std::lock_guard<std::mutex> guard(lock);
    if (known) *known = statusKnown;
    // On false `out` is untouched; `known` separates "not read yet" from "the last read failed".
    if (!statusKnown || !statusOk) return false;
    out = counts;
    return true;
}

bool ServerStatusWorker::Folders(std::vector<WatchFolderInfo>& out, bool* known) const {
    std::lock_guard<std::mutex> guard(lock);
    if (known) *known = foldersKnown;
    if (!foldersKnown || !foldersOk) return false;
    out = folders;
    return true;
}

void ServerStatusWorker::FolderAdded(std::vector<WatchFolderInfo> listed, const WatchFolderInfo& folder) {
    {
        std::lock_guard<std::mutex> guard(lock);
        ++edits;
        wanted |= kFolders;
        const bool known = std::any_of(listed.begin(), listed.end(),
                                       [&folder](const WatchFolderInfo& f) { return f.path == folder.path; });
        // The server's list may already hold the folder, so it is appended only when no entry has
        // the same path.
        if (!known) listed.push_back(folder);
        folders = std::move(listed);
        foldersKnown = true;
        foldersOk = true;
    }
    wake.notify_one();
}

// Leaves the known and ok flags alone, unlike FolderAdded, because a removal brings no full list
// that could replace a missing or failed one.
void ServerStatusWorker::FolderRemoved(const std::string& path) {
    {
        std::lock_guard<std::mutex> guard(lock);
        ++edits;
        wanted |= kFolders;
        folders.erase(std::remove_if(folders.begin(), folders.end(),
                                     [&path](const WatchFolderInfo& f) { return f.path == path; }),
                      folders.end());
    }
    wake.notify_one();
}

uint64_t ServerStatusWorker::Rounds() const {
    std::lock_guard<std::mutex> guard(lock);
    return roundsEnded;
}

bool ServerStatusWorker::WaitForRound(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(lock);
    if (!running || stopping) return false;
    // A round running now may have read the server before the call.
    const uint64_t needed = roundsBegun + 1;
    // With 5 rounds begun and 4 ended, `needed` is 6: the end of the running round is not enough,
    // and the wait lasts through the next one.
    wanted = kBoth;
    wake.notify_one();
    return roundEnd.wait_for(guard, limit, [&] { return stopping || roundsEnded >= needed; }) && !stopping;
}

void ServerStatusWorker::Run() {
    while (true) {
        int parts = 0;
        {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait(guard, [this] { return stopping || wanted != 0; });
            if (stopping) return;
            parts = wanted;
            // Clearing the bits and counting the round under one lock puts any later request into
            // a later round.
            wanted = 0;
            inRound = true;
            ++roundsBegun;
        }
        try {
            Round(parts);
        } catch (const std::exception& e) {
            Logger::Instance().Log(LogLevelError, "Server status round failed: %s", e.what());
        } catch (...) {
            Logger::Instance().Log(LogLevelError, "Server status round failed");
        }
        std::function<void()> done;
        {
            std::lock_guard<std::mutex> guard(lock);
            inRound = false;
            ++roundsEnded;
            // Copied under the lock but called after its release, so the callback can use Refresh
            // or the readers without deadlock. It must not call Stop, which would make the worker
            // join itself.
            done = sources.roundDone;
        }
        roundEnd.notify_all();
        if (done) done();
    }
}

void ServerStatusWorker::Round(int parts) {
    uint64_t editsAtStart = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        editsAtStart = edits;
    }
    // A silent server costs a round this long, never the UI anything.
    ZServiceRemoteApi::ShortLimit limit(kRoundLimitMs);
    if (parts & kStatus) {
        MediaCounts newCounts;
        const bool statusRead = sources.status && sources.status(newCounts);
        std::lock_guard<std::mutex> guard(lock);
        statusKnown = true;
        statusOk = statusRead;
        if (statusRead) counts = newCounts;
    }
    if (!(parts & kFolders)) return;
    std::vector<WatchFolderInfo> newFolders;
    const bool foldersRead = sources.folders && sources.folders(newFolders);
    std::lock_guard<std::mutex> guard(lock);
    if (edits != editsAtStart) {
        // The list read may predate the front-end's own change: keep what
        // the change made of it until the next round reads it again.
        wanted |= kFolders;
        // An edited list that is usable stays until the next round. If the cache holds no usable
        // list, as when a folder is removed after a failed read, the answer just read is stored
        // despite the edit.
        if (foldersKnown && foldersOk) return;
    }
    foldersKnown = true;
    foldersOk = foldersRead;
    folders = foldersRead ? std::move(newFolders) : std::vector<WatchFolderInfo>();
}

}  // namespace ZORVA
