#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <filesystem>
#include <mutex>
#include <thread>

#include "JsonValue.h"
#include "support/StandInServer.h"
#include "support/TestSupport.h"
#include "ZNetwork/DownloadManager.h"

namespace fs = std::filesystem;
using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// Last-Modified times one hour apart. Serving new bytes under the second one makes the remote file
// look changed to a probe.
const int64_t kTime1 = 1600000000;
const int64_t kTime2 = 1600003600;

// Short waits keep the polling tests quick. Tests that need workers to linger, to end at once or
// to sit through a stall change single fields of the returned copy.
DownloadManager::Timings QuickTimings() {
    DownloadManager::Timings timings;
    timings.workerPauseMs = 1;
    timings.workerIntervalMs = 1;
    timings.http.connectTimeout = 5;
    timings.http.lowSpeedTime = 2;
    return timings;
}

// Gives up after 20 seconds unless told otherwise, so a condition that stays false fails the test
// instead of hanging it.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return test::WaitUntil(condition, limit, std::chrono::milliseconds(2));
}

// With an empty name the manager picks one itself, from the URL's last part where there is one.
// AddTask writes its results back into the task, so callers keep it in a variable.
DownloadTask TaskFor(const std::string& url, const std::string& folder, const std::string& name = "") {
    DownloadTask task;
    task.iUrl = url;
    task.iFolder = folder;
    task.iFileName = name;
    return task;
}

// Counts transfers that overlap, per group of paths the test chooses.
struct Overlap {
    std::mutex mutex;
    int now = 0;
    int max = 0;
    // Each Enter needs its Leave, or the count stays too high for the rest of the test. The caller
    // is counted before the comparison, so max is the highest number inside at one moment.
    void Enter() {
        std::lock_guard<std::mutex> lock(mutex);
        max = std::max(max, ++now);
    }
    void Leave() {
        std::lock_guard<std::mutex> lock(mutex);
        --now;
    }
};

// Keeps the last status reported for each task id and the number of reports. It must outlive the
// running workers, so tests call Shutdown before it goes out of scope.
struct Calls {
    std::mutex mutex;
    std::map<int, int> statusById;
    int count = 0;
    // Static, so it finds its object through the pointer that was given to SetCallback along with
    // it; that pointer must be a Calls.
    static void Record(const DownloadTask* task, void* self) {
        auto* calls = static_cast<Calls*>(self);
        std::lock_guard<std::mutex> lock(calls->mutex);
        calls->statusById[task->iTaskId] = task->iStatus;
        ++calls->count;
    }
    int Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }
};

// Turns the manager's JSON status into a map from list name to task ids. Each element of the Task
// array is an object whose single key is the list name, with taskid and count beneath it. names,
// if given, receives the list names in JSON order, which the sorted map would lose.
std::map<std::string, std::vector<int>> StatusLists(DownloadManager& manager, std::vector<std::string>* names) {
    JsonObject out;
    EXPECT_TRUE(manager.GetStatus(out));
    JsonArray array;
    EXPECT_TRUE(out.GetArray("Task", array));
    std::map<std::string, std::vector<int>> lists;
    for (size_t i = 0; i < array.Size(); ++i) {
        JsonObject entry;
        EXPECT_TRUE(array.GetObject(i, entry));
        const std::string name = entry.GetKeys().at(0);
        if (names) names->push_back(name);
        JsonObject inner;
        JsonArray ids;
        // Starts at -1 so that a missing count cannot pass for the count of an empty list.
        int count = -1;
        EXPECT_TRUE(entry.GetObject(name, inner));
        EXPECT_TRUE(inner.GetArray("taskid", ids));
        EXPECT_TRUE(inner.GetInt("count", count));
        // Taking the reference creates the entry, so a list without ids still appears in the
        // result.
        std::vector<int>& list = lists[name];
        for (size_t k = 0; k < ids.Size(); ++k) {
            int id = 0;
            ids.GetInt(k, id);
            list.push_back(id);
        }
        EXPECT_EQ(static_cast<int>(list.size()), count);
    }
    return lists;
}

// Holds the stand-in server's replies until opened (at most 30 s, so a failing test ends).
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate lets a handler that arrives after Open pass at once, and sends a spurious
        // wakeup back to waiting.
        changed.wait_for(lock, std::chrono::seconds(30), [this] { return open; });
    }
    void Open() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
};

// Linux lists one entry per thread of the process in this folder, the main thread included.
int ProcessThreadCount() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Returns the task's id, or 0 if the manager does not take it. As AddTask has no server reply to
// wait for, tests can queue many tasks quickly, and a plain download costs the server a single
// request.
int ForcedTask(DownloadManager& manager, const std::string& url, const std::string& folder) {
    DownloadTask task = TaskFor(url, folder);
    task.iForceDownload = true;  // queued without a probe
    return manager.AddTask(task);
}

}  // namespace

TEST(DownloadManager, NoWorkerThreadExistsWhileNothingIsQueued) {
    DownloadManager manager;
    manager.SetTimings(QuickTimings());
    // Not equal: a thread of an earlier test may still be leaving the list.
    const int before = ProcessThreadCount();
    // The baseline was counted before Start, so a thread created by Start would raise the count
    // above it.
    ASSERT_TRUE(manager.Start(false));
    EXPECT_EQ(0, manager.ActiveWorkerCount());
    EXPECT_LE(ProcessThreadCount(), before);
    manager.Shutdown();
    // A restart of the same manager must be just as lazy as the first start.
    ASSERT_TRUE(manager.Start(false));
    EXPECT_EQ(0, manager.ActiveWorkerCount());
    EXPECT_LE(ProcessThreadCount(), before);
    manager.Shutdown();
}

// With a pause far longer than the test, workers keep their tasks waiting where the
// counts can be read without a race.
TEST(DownloadManager, QueuedTasksStartOneWorkerEachUpToEight) {
    TempDir dir;
    DownloadManager manager;
    DownloadManager::Timings timings = QuickTimings();
    timings.workerPauseMs = 60000;
    manager.SetTimings(timings);
    ASSERT_TRUE(manager.Start(false));

    for (int i = 1; i <= 3; ++i) {
        // Ids count up from 1 in the order of AddTask, so i is both the expected id and, up to the
        // limit, the expected number of workers.
        ASSERT_EQ(i, ForcedTask(manager, "http://127.0.0.1:9/a" + std::to_string(i) + ".dat", dir.Path()));
        EXPECT_EQ(i, manager.ActiveWorkerCount());
    }
    for (int i = 4; i <= 13; ++i) {
        ASSERT_EQ(i, ForcedTask(manager, "http://127.0.0.1:9/b" + std::to_string(i) + ".dat", dir.Path()));
    }
    // Thirteen tasks are queued, but the number of workers stops at the limit of eight.
    EXPECT_EQ(DownloadManager::kWorkerCount, manager.ActiveWorkerCount());
    std::list<int> waiting;
    // The eight workers are still in their pause and have taken nothing, so 13 tasks wait, not 13
    // - 8 = 5.
    EXPECT_EQ(13, manager.GetWaitingTaskIds(waiting));

    // Shutdown ends the pauses and joins every worker; the tasks stay queued and the next
    // start gives them their workers again.
    manager.Shutdown();
    EXPECT_EQ(0, manager.ActiveWorkerCount());
    EXPECT_EQ(13, manager.GetWaitingTaskIds(waiting));
    EXPECT_EQ(0, ForcedTask(manager, "http://127.0.0.1:9/late.dat", dir.Path()));  // not started
    EXPECT_EQ(0, manager.ActiveWorkerCount());
    ASSERT_TRUE(manager.Start(false));
    // Start itself gives the leftover queue its workers; no new AddTask is needed to set them
    // going.
    EXPECT_EQ(DownloadManager::kWorkerCount, manager.ActiveWorkerCount());
    manager.Shutdown();
    EXPECT_EQ(0, manager.ActiveWorkerCount());
}

TEST(DownloadManager, WorkersEndOnceTheQueueIsDoneAndStartAgainForNewTasks) {
    StandInServer server;
    Gate gate;
    // Blocking inside the handler keeps a worker busy for as long as the gate is closed, so the
    // numbers of running and waiting tasks stand still while they are checked.
    server.Handle("/held/", [&](StandInExchange& ex) {
        gate.Wait();
        ex.Send(200, "held " + ex.Request().path);
    });
    server.Handle("/free/", [&](StandInExchange& ex) { ex.Send(200, "free " + ex.Request().path); });
    TempDir dir;
    DownloadManager manager;
    manager.SetTimings(QuickTimings());
    ASSERT_TRUE(manager.Start(false));

    std::vector<int> ids;
    auto queueHeld = [&](int i) {
        ids.push_back(ForcedTask(manager, server.Url("/held/h" + std::to_string(i) + ".dat"), dir.Path()));
    };
    for (int i = 0; i < 3; ++i) queueHeld(i);
    // Three requests held at the server mean that each task has been taken by a worker, so the
    // worker count read next is settled.
    ASSERT_TRUE(server.WaitFor([&] { return server.InFlight() == 3; }));
    EXPECT_EQ(3, manager.ActiveWorkerCount()) << "one worker for each task, no more";

    // Brings the total to 20 tasks. Eight are held at the server, which leaves the 12 waiting ones
    // expected below.
    for (int i = 3; i < 20; ++i) queueHeld(i);
    ASSERT_TRUE(server.WaitFor([&] { return server.InFlight() == DownloadManager::kWorkerCount; }));
    EXPECT_EQ(DownloadManager::kWorkerCount, manager.ActiveWorkerCount());
    std::list<int> downloading;
    EXPECT_EQ(DownloadManager::kWorkerCount, manager.GetDownloadingTaskIds(downloading));
    std::list<int> waiting;
    EXPECT_EQ(12, manager.GetWaitingTaskIds(waiting));

    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return manager.IsIdle(); }));
    for (int id : ids) EXPECT_TRUE(manager.IsTaskCompleted(id)) << id;
    EXPECT_EQ("held /held/h19.dat", ReadFile(dir.Join("h19.dat")));
    // Workers may outlast the work by their short pause, so their end is awaited separately from
    // IsIdle.
    ASSERT_TRUE(WaitUntil([&] { return manager.ActiveWorkerCount() == 0; }));
    // The peak must stay at the limit even while the 12 waiting tasks move up into freed workers.
    EXPECT_EQ(DownloadManager::kWorkerCount, server.MaxInFlight());

    // Nothing runs now; a new task gets a worker again.
    const int next = ForcedTask(manager, server.Url("/free/after.dat"), dir.Path());
    ASSERT_TRUE(WaitUntil([&] { return manager.IsTaskCompleted(next); }));
    EXPECT_EQ("free /free/after.dat", ReadFile(dir.Join("after.dat")));
    ASSERT_TRUE(WaitUntil([&] { return manager.ActiveWorkerCount() == 0; }));
    manager.Shutdown();
}

// Bursts from several threads, each queued as the workers of the last burst run out of
// work and end: every task still finds a worker. The threads meet after each round, so a
// task left without a worker is not rescued by a later one and shows as stuck.
TEST(DownloadManager, BurstsQueuedWhileWorkersEndAllComplete) {
    StandInServer server;
    Overlap overlap;
    server.Handle("/burst/", [&](StandInExchange& ex) {
        overlap.Enter();
        ex.Send(200, ex.Request().path);
        overlap.Leave();
    });
    TempDir dir;
    DownloadManager manager;
    DownloadManager::Timings timings = QuickTimings();
    // A pause would let a worker pick up the next burst and hide the moment this test is after.
    timings.workerPauseMs = 0;  // workers end as soon as the queue is empty
    timings.workerIntervalMs = 0;
    manager.SetTimings(timings);
    ASSERT_TRUE(manager.Start(false));

    const int kThreads = 4;
    const int kRounds = 25;
    const int kBurstsPerRound = 4;
    std::mutex roundMutex;
    std::condition_variable roundChanged;
    int arrived = 0;
    int round = 0;
    // A reusable barrier. The last thread to arrive resets the count, advances round and wakes the
    // others. Waiters compare round with the value they saw on arrival rather than look at
    // arrived, since a fast thread may already be counting towards the next meeting when a slow
    // one wakes.
    auto meet = [&] {
        std::unique_lock<std::mutex> lock(roundMutex);
        const int mine = round;
        if (++arrived == kThreads) {
            arrived = 0;
            ++round;
            roundChanged.notify_all();
        } else {
            roundChanged.wait(lock, [&] { return round != mine; });
        }
    };
    // Sized before the threads start, and each thread touches just its own element, so no lock is
    // needed. The main thread reads the lists after joining.
    std::vector<std::vector<int>> idsByThread(kThreads);
    std::atomic<int> stuck{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                meet();
                // Once a task is stuck no further bursts are queued, but the threads still go
                // through every round. One that left early would keep the others waiting in meet
                // for a fourth arrival.
                for (int burst = 0; burst < kBurstsPerRound && stuck.load() == 0; ++burst) {
                    std::vector<int> ids;
                    // Sizes run from 1 to 3 and differ between neighbouring threads: in round 5,
                    // burst 2, threads 0 to 3 queue 2, 3, 1 and 2 tasks.
                    const int size = 1 + (r + burst + t) % 3;
                    for (int k = 0; k < size; ++k) {
                        // Thread, round, burst and index make each name unique. Tasks that shared
                        // a URL or a target would be run one after the other, which is not what is
                        // tested here.
                        const std::string name = std::to_string(t) + "-" + std::to_string(r) + "-" +
                                                 std::to_string(burst) + "-" + std::to_string(k) + ".dat";
                        ids.push_back(ForcedTask(manager, server.Url("/burst/" + name), dir.Path()));
                    }
                    // The next burst comes right as this one's workers find the queue empty.
                    const bool done = WaitUntil([&] {
                        for (int id : ids) {
                            if (!manager.IsTaskCompleted(id)) return false;
                        }
                        return true;
                    });
                    if (!done) ++stuck;
                    idsByThread[t].insert(idsByThread[t].end(), ids.begin(), ids.end());
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(0, stuck.load()) << "a queued task found no worker";

    std::list<int> completed;
    size_t queued = 0;
    for (const auto& ids : idsByThread) queued += ids.size();
    EXPECT_EQ(static_cast<int>(queued), manager.GetCompletedTaskIds(completed));
    // Forced tasks send no probe, so one request per task shows that none was fetched twice.
    EXPECT_EQ(static_cast<int>(queued), server.TotalRequests());
    EXPECT_LE(overlap.max, DownloadManager::kWorkerCount);
    ASSERT_TRUE(WaitUntil([&] { return manager.ActiveWorkerCount() == 0; }));
    manager.Shutdown();
}

TEST(DownloadManager, KnownUrlIsFetchedAgainOnlyWhenTheRemoteFileChanged) {
    StandInServer server;
    server.ServeBytes("/poster.jpg", "version one", kTime1);
    TempDir dir;
    DownloadManager manager;
    manager.SetTimings(QuickTimings());
    ASSERT_TRUE(manager.Start(false));

    DownloadTask first = TaskFor(server.Url("/poster.jpg"), dir.Path());
    const int id1 = manager.AddTask(first);
    ASSERT_GT(id1, 0);
    // AddTask has filled in the caller's task: the name comes from the end of the URL, and the
    // local path is the folder joined with it.
    EXPECT_EQ("poster.jpg", first.iFileName);
    EXPECT_EQ(dir.Join("poster.jpg"), first.iLocalPath);
    ASSERT_TRUE(WaitUntil([&] { return manager.IsTaskCompleted(id1); }));
    EXPECT_EQ("version one", ReadFile(dir.Join("poster.jpg")));

    // Same Last-Modified: the earlier task answers, no second GET.
    DownloadTask again = TaskFor(server.Url("/poster.jpg"), dir.Path());
    EXPECT_EQ(id1, manager.AddTask(again));
    EXPECT_EQ(1, server.RequestCount("/poster.jpg", "GET"));
    // Both AddTask calls sent a HEAD. The second one's answer carried the known date, which is why
    // no GET followed.
    EXPECT_EQ(2, server.RequestCount("/poster.jpg", "HEAD"));

    DownloadTask reuse = TaskFor(server.Url("/poster.jpg"), dir.Path());
    reuse.iReuseExisting = true;
    EXPECT_EQ(id1, manager.AddTask(reuse));
    // The caller's task takes over the state of the finished one, so a reused task can be
    // recognised without waiting.
    EXPECT_EQ(101, reuse.iStatus);
    EXPECT_EQ(2, server.RequestCount("/poster.jpg", "HEAD"));  // no probe for a reused task

    // The remote file changed: a new task really fetches it and replaces the old file.
    server.ServeBytes("/poster.jpg", "version two", kTime2);
    DownloadTask changed = TaskFor(server.Url("/poster.jpg"), dir.Path());
    const int id2 = manager.AddTask(changed);
    // A changed file gets a new id although its URL and target are the same as before.
    ASSERT_GT(id2, id1);
    ASSERT_TRUE(WaitUntil([&] { return manager.IsTaskCompleted(id2); }));
    EXPECT_EQ("version two", ReadFile(dir.Join("poster.jpg")));
    EXPECT_EQ(2, server.RequestCount("/poster.jpg", "GET"));

    // ... and is not fetched a third time while it stays unchanged.
    DownloadTask settled = TaskFor(server.Url("/poster.jpg"), dir.Path());
    // The id returned is that of the first task for this URL, not of the one that fetched version
    // two. Callers get a completed task, but not necessarily the latest.
    EXPECT_EQ(id1, manager.AddTask(settled));
    EXPECT_EQ(2, server.RequestCount("/poster.jpg", "GET"));

    // A forced task downloads again without a probe.
    server.ServeBytes("/poster.jpg", "version three", kTime2);
    // Version three carries the same date as version two, so a probe would report no change. The
    // new bytes can arrive only because the task is forced.
    DownloadTask forced = TaskFor(server.Url("/poster.jpg"), dir.Path());
    forced.iForceDownload = true;
    const int id3 = manager.AddTask(forced);
    ASSERT_TRUE(WaitUntil([&] { return manager.IsTaskCompleted(id3); }));
    EXPECT_EQ("version three", ReadFile(dir.Join("poster.jpg")));
    manager.Shutdown();
}

TEST(DownloadManager, TwoHundredDownloadsRunAtMostEightAtOnce) {
    StandInServer server;
    Overlap overlap;
    server.Handle("/small/", [&](StandInExchange& ex) {
        // Probes are answered at once and left out of the count, so that overlap measures
        // downloads alone. Returning before Enter keeps Enter and Leave paired.
        if (ex.Request().method != "GET") {
            ex.Send(200, "");
            return;
        }
        overlap.Enter();
        // Holds each download long enough for others to run beside it.
        ex.Stall(std::chrono::milliseconds(15));
        ex.Send(200, "body of " + ex.Request().path);
        overlap.Leave();
    });
    server.ServeStatus("/gone/", 404, "not here");
    TempDir dir;
    DownloadManager manager;
    manager.SetTimings(QuickTimings());
    ASSERT_TRUE(manager.Start(false));
    Calls calls;
    ASSERT_TRUE(manager.SetCallback(&Calls::Record, &calls));

    std::vector<int> ids;
    for (int i = 0; i < 200; ++i) {
        DownloadTask task = TaskFor(server.Url("/small/f" + std::to_string(i) + ".dat"), dir.Path());
        ids.push_back(manager.AddTask(task));
        // Ids 1 to 200 go to the good files, so the two tasks added next get 201 and 202, the
        // numbers checked below.
        ASSERT_EQ(ids.back(), i + 1);
    }
    for (int i = 0; i < 2; ++i) {
        DownloadTask task = TaskFor(server.Url("/gone/g" + std::to_string(i) + ".dat"), dir.Path());
        ASSERT_GT(manager.AddTask(task), 0);
    }
    // Waits for the callbacks as well as for the queue. Once 200 + 2 calls are recorded no further
    // one is due, so statusById can be read below without its lock.
    ASSERT_TRUE(WaitUntil([&] { return manager.IsIdle() && calls.Count() == 202; }));

    EXPECT_LE(overlap.max, DownloadManager::kWorkerCount);
    // Without a lower bound, a manager that ran its downloads one by one would pass the limit
    // check too.
    EXPECT_GE(overlap.max, 2);
    std::vector<std::string> names;
    auto lists = StatusLists(manager, &names);
    EXPECT_EQ((std::vector<std::string>{"Total", "Downloading", "Waiting", "Remaining", "Completed", "Errored"}),
              names);
    EXPECT_EQ(202u, lists["Total"].size());
    // ids is in ascending order, so the completed list must be as well, although transfers may
    // finish in another order.
    EXPECT_EQ(ids, lists["Completed"]);
    EXPECT_EQ((std::vector<int>{201, 202}), lists["Errored"]);
    EXPECT_TRUE(lists["Downloading"].empty() && lists["Waiting"].empty() && lists["Remaining"].empty());
    EXPECT_EQ(102, calls.statusById[201]);
    EXPECT_EQ(101, calls.statusById[7]);
    EXPECT_EQ("body of /small/f7.dat", ReadFile(dir.Join("f7.dat")));
    // The 404 reply has a body, which must not end up as the target file.
    EXPECT_FALSE(fs::exists(dir.Join("g0.dat")));
    manager.Shutdown();
}

TEST(DownloadManager, OneUrlOrOneTargetNeverDownloadsTwiceAtOnce) {
    StandInServer server;
    Overlap overlap;
    server.Handle("/same/", [&](StandInExchange& ex) {
        overlap.Enter();
        ex.Stall(std::chrono::milliseconds(30));
        ex.Send(200, ex.Request().path);
        overlap.Leave();
    });
    TempDir dir;
    DownloadManager manager;
    manager.SetTimings(QuickTimings());
    ASSERT_TRUE(manager.Start(false));

    std::vector<int> ids;
    // Three tasks share a URL, and the one for /same/b has a URL of its own but the same target
    // file. Either match must keep two tasks from running together, so all four run in turn.
    for (const char* path : {"/same/a", "/same/a", "/same/b", "/same/a"}) {
        DownloadTask task = TaskFor(server.Url(path), dir.Path(), "target.bin");
        // Forced, so that a repeated URL is downloaded again rather than answered by an earlier
        // task; that makes four requests for four tasks.
        task.iForceDownload = true;
        ids.push_back(manager.AddTask(task));
    }
    ASSERT_TRUE(WaitUntil([&] { return manager.IsIdle(); }));
    for (int id : ids) EXPECT_TRUE(manager.IsTaskCompleted(id));
    EXPECT_EQ(1, overlap.max);
    EXPECT_EQ(4, server.TotalRequests());
    manager.Shutdown();
}

TEST(DownloadManager, StalledServerDoesNotHoldShutdownAndTheTaskResumesLater) {
    StandInServer server;
    StandInContent content = StandInContent::Generated(50000, 11, kTime1);
    StandInServeOptions stall;
    // The server sends 4096 of the 50000 bytes and then goes silent with the connection open.
    stall.stallAfter = 4096;
    server.ServeContent("/stuck.bin", content, stall);
    TempDir dir;
    DownloadManager manager;
    DownloadManager::Timings timings = QuickTimings();
    timings.http.lowSpeedTime = 60;  // only the stop request may end the transfer
    manager.SetTimings(timings);
    ASSERT_TRUE(manager.Start(false));

    DownloadTask task = TaskFor(server.Url("/stuck.bin"), dir.Path());
    const int id = manager.AddTask(task);
    // A temporary file of exactly 4096 bytes shows that the transfer has reached the stall and
    // fixes the offset expected at the resume. The exists check comes first because file_size
    // throws for a missing file.
    ASSERT_TRUE(WaitUntil([&] {
        return fs::exists(dir.Join(".zv_tmp_stuck.bin")) && fs::file_size(dir.Join(".zv_tmp_stuck.bin")) == 4096;
    }));
    const auto start = std::chrono::steady_clock::now();
    manager.Shutdown();
    // Three seconds is far below the low-speed limit of 60, so a Shutdown that waited for the
    // transfer to time out would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

    // Cut off, not failed: it waits for the next start.
    std::list<int> waiting;
    EXPECT_EQ(1, manager.GetWaitingTaskIds(waiting));
    EXPECT_EQ(id, waiting.front());
    DownloadTask state;
    ASSERT_TRUE(manager.GetTask(id, &state));
    EXPECT_EQ(105, state.iStatus);

    // Same bytes and same date, now without the stall, so the part already on disk still belongs
    // to this file.
    server.ServeContent("/stuck.bin", content);
    ASSERT_TRUE(manager.Start(false));
    ASSERT_TRUE(WaitUntil([&] { return manager.IsTaskCompleted(id); }));
    EXPECT_EQ(content.Bytes(), ReadFile(dir.Join("stuck.bin")));
    auto requests = server.Requests("/stuck.bin");
    // The resume starts at the size of the temporary file, and status 206 confirms that the server
    // sent just the remaining 50000 - 4096 = 45904 bytes.
    EXPECT_EQ("bytes=4096-", requests.back().Header("Range"));
    EXPECT_EQ(206, requests.back().responseStatus);
    manager.Shutdown();
}

TEST(DownloadManager, GetContentCachesOnlySuccessfulReplies) {
    StandInServer server;
    server.ServeBytes("/doc.txt", "document", kTime1);
    std::atomic<int> flakyCalls{0};
    server.Handle("/flaky.txt", [&](StandInExchange& ex) {
        // The counter's old value is tested, so the first request gets 503 and later ones 200.
        if (flakyCalls++ == 0) {
            ex.Send(503, "busy");
        } else {
            ex.Send(200, "ready");
        }
    });
    TempDir dir;
    DownloadManager manager;
    manager.SetTimings(QuickTimings());
    std::string body;
    EXPECT_FALSE(manager.GetContent(server.Url("/doc.txt"), &body));  // not started
    ASSERT_TRUE(manager.Start(false));

    body.clear();
    EXPECT_TRUE(manager.GetContent(server.Url("/doc.txt"), &body));
    EXPECT_EQ("document", body);
    body.clear();
    EXPECT_TRUE(manager.GetContent(server.Url("/doc.txt"), &body));
    EXPECT_EQ("document", body);
    // Two successful calls but one request: the second was answered from the cache.
    EXPECT_EQ(1, server.RequestCount("/doc.txt"));

    body.clear();
    EXPECT_FALSE(manager.GetContent(server.Url("/flaky.txt"), &body));
    body.clear();
    // Succeeds only if the 503 was not remembered, since a cached failure would keep this call
    // from reaching the server.
    EXPECT_TRUE(manager.GetContent(server.Url("/flaky.txt"), &body));
    EXPECT_EQ("ready", body);

    // A fetched document is no download: the task is queued and the file written.
    DownloadTask task = TaskFor(server.Url("/doc.txt"), dir.Path());
    const int id = manager.AddTask(task);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(WaitUntil([&] { return manager.IsTaskCompleted(id); }));
    EXPECT_EQ("document", ReadFile(dir.Join("doc.txt")));
    manager.Shutdown();
}

TEST(DownloadManager, FailureInsideATransferEndsTheTaskWithItsCallback) {
    StandInServer server;
    server.ServeBytes("/f.jpg", "x");
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.Join("blocker"), "a file where a folder should be"));
    DownloadManager manager;
    manager.SetTimings(QuickTimings());
    DownloadTask early = TaskFor(server.Url("/f.jpg"), dir.Path());
    EXPECT_EQ(0, manager.AddTask(early));  // not started
    ASSERT_TRUE(manager.Start(false));
    Calls calls;
    ASSERT_TRUE(manager.SetCallback(&Calls::Record, &calls));

    // The folder cannot be created because its parent, blocker, is a plain file. AddTask still
    // hands out an id; the failure shows later, through the callback and the errored list.
    DownloadTask task = TaskFor(server.Url("/f.jpg"), dir.Join("blocker/sub"));
    const int id = manager.AddTask(task);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(WaitUntil([&] { return calls.Count() == 1; }));
    EXPECT_EQ(102, calls.statusById[id]);
    std::list<int> errored;
    EXPECT_EQ(1, manager.GetErroredTaskIds(errored));
    EXPECT_TRUE(WaitUntil([&] { return manager.IsIdle(); }));

    // Prepare-only resolves the paths and queues nothing; an empty name gets a made-up one.
    DownloadTask prepared = TaskFor(server.Url("/dir/"), "");
    prepared.iPrepareOnly = true;
    EXPECT_EQ(0, manager.AddTask(prepared));
    // An empty folder stands for the current directory.
    EXPECT_EQ(fs::current_path().string(), prepared.iFolder);
    // rfind with position 0 looks at the start of the string alone, so a result of 0 means the
    // name begins with zv_.
    EXPECT_EQ(0u, prepared.iFileName.rfind("zv_", 0));
    EXPECT_EQ(".zv_tmp_" + prepared.iFileName, prepared.iTempName);
    // Tasks that were not queued have id 0, for which the size is -1. The failed task still knows
    // its size, one byte for "x".
    EXPECT_EQ(-1, manager.GetTaskFileSize(0));
    EXPECT_EQ(1, manager.GetTaskFileSize(id));
    manager.Shutdown();
    // A callback can be set only while the manager is started.
    EXPECT_FALSE(manager.SetCallback(&Calls::Record, &calls));
}

// A changed remote file whose new download fails keeps its old local copy, and the next
// AddTask fetches the new version instead of taking it for known.
TEST(DownloadManager, ChangedFileWhoseDownloadFailedIsFetchedAtTheNextAddTask) {
    StandInServer server;
    std::mutex mutex;
    StandInContent current = StandInContent::FromBytes("version one", kTime1);
    int failingGets = 0;
    // Only a GET uses up a planned failure. The HEAD probe still succeeds and reports the new
    // date, which sets up the case under test: a change that is noticed but not fetched.
    server.Handle("/art.jpg", [&](StandInExchange& ex) {
        StandInContent content;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (ex.Request().method == "GET" && failingGets > 0) {
                --failingGets;
                ex.Send(503, "busy");
                return;
            }
            // Copied under the lock and sent after it is released, so a transfer does not block
            // the test thread when it swaps the version.
            content = current;
        }
        ex.SendContent(content);
    });
    TempDir dir;
    DownloadManager manager;
    manager.SetTimings(QuickTimings());
    ASSERT_TRUE(manager.Start(false));

    DownloadTask first = TaskFor(server.Url("/art.jpg"), dir.Path());
    const int id1 = manager.AddTask(first);
    ASSERT_GT(id1, 0);
    ASSERT_TRUE(WaitUntil([&] { return manager.IsTaskCompleted(id1); }));

    {
        // Content and failure change under one lock, so no request can see version two before its
        // failure is in place.
        std::lock_guard<std::mutex> lock(mutex);
        current = StandInContent::FromBytes("version two", kTime2);
        failingGets = 1;
    }
    DownloadTask changed = TaskFor(server.Url("/art.jpg"), dir.Path());
    const int id2 = manager.AddTask(changed);
    ASSERT_GT(id2, id1);
    DownloadTask state;
    ASSERT_TRUE(WaitUntil([&] { return manager.GetTask(id2, &state) && state.iStatus == 102; }));
    // The failed download must leave the old file as it was.
    EXPECT_EQ("version one", ReadFile(dir.Join("art.jpg")));

    DownloadTask retry = TaskFor(server.Url("/art.jpg"), dir.Path());
    const int id3 = manager.AddTask(retry);
    // A new id shows that the failed attempt did not make the new date count as fetched.
    ASSERT_GT(id3, id2);
    ASSERT_TRUE(WaitUntil([&] { return manager.IsTaskCompleted(id3); }));
    EXPECT_EQ("version two", ReadFile(dir.Join("art.jpg")));

    // Now the new version is the one fetched: no further download.
    DownloadTask settled = TaskFor(server.Url("/art.jpg"), dir.Path());
    EXPECT_EQ(id1, manager.AddTask(settled));
    // The three GETs are version one, the failed attempt and version two.
    EXPECT_EQ(3, server.RequestCount("/art.jpg", "GET"));
    manager.Shutdown();
}

TEST(DownloadManager, FileWithoutLastModifiedIsDownloadedOnce) {
    StandInServer server;
    server.ServeBytes("/undated.jpg", "undated");  // no Last-Modified
    TempDir dir;
    DownloadManager manager;
    manager.SetTimings(QuickTimings());
    ASSERT_TRUE(manager.Start(false));

    // The first round downloads the file; the other four must be answered with a completed task.
    // With no date to compare, the file already on disk has to be enough.
    for (int call = 0; call < 5; ++call) {
        DownloadTask task = TaskFor(server.Url("/undated.jpg"), dir.Path());
        const int id = manager.AddTask(task);
        ASSERT_GT(id, 0) << "call " << call;
        ASSERT_TRUE(WaitUntil([&] { return manager.IsTaskCompleted(id); })) << "call " << call;
    }
    EXPECT_EQ("undated", ReadFile(dir.Join("undated.jpg")));
    EXPECT_EQ(1, server.RequestCount("/undated.jpg", "GET"));

    // Without its file the next AddTask downloads it again.
    fs::remove(dir.Join("undated.jpg"));
    DownloadTask again = TaskFor(server.Url("/undated.jpg"), dir.Path());
    const int id = manager.AddTask(again);
    ASSERT_TRUE(WaitUntil([&] { return manager.IsTaskCompleted(id); }));
    EXPECT_EQ("undated", ReadFile(dir.Join("undated.jpg")));
    EXPECT_EQ(2, server.RequestCount("/undated.jpg", "GET"));
    manager.Shutdown();
}

// A 5 GiB file: its sizes are never negative or cut to 32 bits, progress stays in 0..100.
TEST(DownloadManager, FileOverFourGibibytesShowsSaneSizesAndProgress) {
    // 5 × 2^30 bytes in total, more than 32 bits can hold. The part already present is 4.5 × 2^30,
    // so the resume offset exceeds 32 bits as well.
    const uint64_t size = 5368709120ull;
    const uint64_t partial = 4831838208ull;  // 4.5 GiB already here, as a sparse file
    StandInServer server;
    StandInServeOptions stall;
    // The server stops after 1 MiB, so the test can look at a transfer in progress without writing
    // the last half gibibyte.
    stall.stallAfter = 1 << 20;
    server.ServeContent("/huge.bin", StandInContent::Generated(size, 5, kTime1), stall);
    TempDir dir;
    const std::string temp = dir.Join(".zv_tmp_huge.bin");
    {
        std::ofstream(temp).close();
        fs::resize_file(temp, partial);
        // Gives the temporary file the date of the remote one, as a part of this same version
        // would have.
        struct timespec times[2] = {{static_cast<time_t>(kTime1), 0}, {static_cast<time_t>(kTime1), 0}};
        ASSERT_EQ(0, utimensat(AT_FDCWD, temp.c_str(), times, 0));
    }
    DownloadManager manager;
    manager.SetTimings(QuickTimings());
    ASSERT_TRUE(manager.Start(false));

    DownloadTask task = TaskFor(server.Url("/huge.bin"), dir.Path());
    const int id = manager.AddTask(task);
    ASSERT_GT(id, 0);
    EXPECT_EQ(static_cast<int64_t>(size), task.iRemoteInfo.iContentLength64);
    EXPECT_EQ(0, task.iRemoteInfo.iContentLength);  // too large for the int field: unknown
    EXPECT_EQ(0, manager.GetTaskFileSize(id));
    ASSERT_TRUE(WaitUntil([&] { return server.RequestCount("/huge.bin", "GET") == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return fs::file_size(temp) >= partial + (1 << 20); }));
    // (4831838208 + 1048576) / 5368709120 is about 90.02 %, which gives the narrow range below.
    const double percent = manager.GetDownloadedPercentage(id);
    EXPECT_GT(percent, 90.0);
    EXPECT_LT(percent, 90.1);
    EXPECT_EQ(0, manager.GetCurrentFileSize(id));  // over INT_MAX: unknown
    for (const StandInRequest& request : server.Requests("/huge.bin")) {
        if (request.method == "GET") {
            // Cut to 32 bits, the offset would read 536870912 instead.
            EXPECT_EQ("bytes=" + std::to_string(partial) + "-", request.Header("Range"));
        }
    }
    manager.Shutdown();
}
