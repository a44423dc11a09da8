// The status worker's values: what a round read, its failure when it could
// not read, and the front-end's own changes, which a round that read the
// server before them does not undo.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/bridge/ServerStatusWorker.h"

using namespace ZORVA;

namespace {

using std::chrono::seconds;

// A source the test holds inside its first call until released.
class Gate {
public:
    void Enter() {
        std::unique_lock<std::mutex> guard(lock);
        entered = true;
        changed.notify_all();
        changed.wait_for(guard, seconds(60), [this] { return released; });
    }
    bool WaitEntered() {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, seconds(60), [this] { return entered; });
    }
    void Release() {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
};

WatchFolderInfo Folder(const std::string& path) {
    WatchFolderInfo folder;
    folder.path = path;
    folder.status = "scanned";
    return folder;
}

std::vector<std::string> Paths(const ServerStatusWorker& worker) {
    std::vector<WatchFolderInfo> folders;
    std::vector<std::string> paths;
    if (!worker.Folders(folders)) return {"<none>"};
    for (const WatchFolderInfo& folder : folders) paths.push_back(folder.path);
    return paths;
}

TEST(ServerStatusWorker, AnAdditionIsNotUndoneByARoundThatReadTheListBeforeIt) {
    Gate gate, next;
    std::mutex lock;
    int calls = 0;
    ServerStatusWorker worker;
    ServerStatusWorker::Sources sources;
    sources.folders = [&](std::vector<WatchFolderInfo>& folders) {
        int call = 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            call = ++calls;
        }
        folders.push_back(Folder("/a"));
        if (call == 1) {
            gate.Enter();
        } else {
            next.Enter();
            folders.push_back(Folder("/b"));
        }
        return true;
    };
    worker.Start(sources);
    bool known = true;
    std::vector<WatchFolderInfo> none;
    EXPECT_FALSE(worker.Folders(none, &known));
    EXPECT_FALSE(known);

    worker.Refresh(ServerStatusWorker::kFolders);
    ASSERT_TRUE(gate.WaitEntered());
    // The list as the front-end read it before adding, plus the addition.
    worker.FolderAdded({Folder("/a")}, Folder("/b"));
    EXPECT_EQ(Paths(worker), (std::vector<std::string>{"/a", "/b"}));
    // The round that read the list before the addition ends; the next one
    // (asked for by the addition) is held while the values are looked at.
    gate.Release();
    ASSERT_TRUE(next.WaitEntered());
    EXPECT_EQ(worker.Rounds(), 1u);
    EXPECT_EQ(Paths(worker), (std::vector<std::string>{"/a", "/b"}));
    next.Release();
    ASSERT_TRUE(worker.WaitForRound(seconds(60)));
    EXPECT_EQ(Paths(worker), (std::vector<std::string>{"/a", "/b"}));
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_GE(calls, 2);
}

TEST(ServerStatusWorker, AFailedRoundReadsAsFailedAndARemovalShowsAtOnce) {
    bool serverUp = true;
    std::mutex lock;
    ServerStatusWorker worker;
    ServerStatusWorker::Sources sources;
    sources.status = [&](MediaCounts& counts) {
        std::lock_guard<std::mutex> guard(lock);
        counts.recognised = 7;
        return serverUp;
    };
    // The server's folders: a removal takes a folder off them before the
    // front-end is told, so a round the removal wakes reads it gone too.
    std::vector<std::string> onServer = {"/a", "/b"};
    sources.folders = [&](std::vector<WatchFolderInfo>& folders) {
        std::lock_guard<std::mutex> guard(lock);
        folders.clear();
        for (const std::string& path : onServer) folders.push_back(Folder(path));
        return serverUp;
    };
    worker.Start(sources);
    ASSERT_TRUE(worker.WaitForRound(seconds(60)));
    MediaCounts counts;
    bool known = false;
    EXPECT_TRUE(worker.MediaStatus(counts, &known));
    EXPECT_TRUE(known);
    EXPECT_EQ(counts.recognised, 7);
    {
        std::lock_guard<std::mutex> guard(lock);
        onServer = {"/b"};
    }
    worker.FolderRemoved("/a");
    EXPECT_EQ(Paths(worker), std::vector<std::string>{"/b"});

    {
        std::lock_guard<std::mutex> guard(lock);
        serverUp = false;
    }
    ASSERT_TRUE(worker.WaitForRound(seconds(60)));
    EXPECT_FALSE(worker.MediaStatus(counts, &known));
    EXPECT_TRUE(known);
    EXPECT_EQ(Paths(worker), std::vector<std::string>{"<none>"});
    worker.Stop();
    EXPECT_FALSE(worker.WaitForRound(seconds(1)));
}

}  // namespace
