#pragma once
// The library counts and the watch-folder list as the server last gave them,
// kept current by a worker thread so that the UI thread reads them at once
// and never waits on the server (a busy or silent server would stop the
// frames). A read asks for a fresh round; the worker runs one round at a
// time (status, then folders) and coalesces what is asked meanwhile, so the
// value read is at most one round old. A failed round replaces the values by
// its failure: a server that has gone reads as gone.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "database/WatchFolderInfo.h"

namespace ZORVA {

struct MediaCounts {
    int recognised = 0;
    int pending = 0;
    int unknown = 0;
    int downloads = 0;
};

class ServerStatusWorker {
public:
    struct Sources {
        // Each asks the server; false when it could not.
        std::function<bool(MediaCounts&)> status;
        std::function<bool(std::vector<WatchFolderInfo>&)> folders;
        // Called on the worker after every round (to hand word to the UI thread).
        std::function<void()> roundDone;
    };
    // A round's requests end within this, together.
    static constexpr long kRoundLimitMs = 5000;

    ServerStatusWorker() = default;
    ~ServerStatusWorker();
    ServerStatusWorker(const ServerStatusWorker&) = delete;
    ServerStatusWorker& operator=(const ServerStatusWorker&) = delete;

    // Starts the worker; its first round is the first one asked for. Once
    // (again after Stop).
    void Start(Sources sources);
    // Ends the worker; `interrupt` is called when a round is running (to end
    // its transfers). The values stay readable.
    void Stop(const std::function<void()>& interrupt = nullptr);

    // What a round reads.
    enum Part : int { kStatus = 1, kFolders = 2, kBoth = 3 };
    // Asks for a round of those parts soon (without waiting for it).
    void Refresh(int parts = kBoth);
    // The last round's answers. `known` tells whether a round has ended;
    // false when none has or the last one failed.
    bool MediaStatus(MediaCounts& counts, bool* known = nullptr) const;
    bool Folders(std::vector<WatchFolderInfo>& folders, bool* known = nullptr) const;

    // A change the front-end made itself, shown at once (a round that began
    // before it does not undo it; another round follows).
    // `listed` is the server's list as read just before the addition.
    void FolderAdded(std::vector<WatchFolderInfo> listed, const WatchFolderInfo& folder);
    void FolderRemoved(const std::string& path);

    // Rounds ended so far.
    uint64_t Rounds() const;
    // Asks for a round of both parts and waits until one that began after
    // the call has ended; false when the limit passed or the worker is not
    // running.
    bool WaitForRound(std::chrono::milliseconds limit);

private:
    void Run();
    void Round(int parts);

    mutable std::mutex lock;
    std::condition_variable wake;     // the worker: a round is wanted, or stop
    std::condition_variable roundEnd;  // WaitForRound
    Sources sources;
    bool running = false;
    bool stopping = false;
    int wanted = 0;  // the parts asked for
    bool inRound = false;
    uint64_t roundsBegun = 0;
    uint64_t roundsEnded = 0;
    uint64_t edits = 0;  // local changes to the folder list

    bool statusKnown = false;
    bool statusOk = false;
    MediaCounts counts;
    bool foldersKnown = false;
    bool foldersOk = false;
    std::vector<WatchFolderInfo> folders;

    std::thread worker;
};

}  // namespace ZORVA
