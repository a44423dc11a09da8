/*
 * Exercises the worker loop and its owners: a Thread runs a ThreadFunc's OnStart, then Step once
 * per interval, then OnStop, and a ThreadGroup holds several threads by id. The workers count
 * their hook calls in atomics, which the tests poll with Eventually while the loop runs. Once Stop
 * has returned to another thread the worker is joined, so counts are then compared exactly,
 * without polling. Intervals of one or ten minutes make a lost stop show as a long hang, or hold a
 * worker at one step.
 */
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Logger.h"
#include "Thread.h"

namespace ZORVA {
namespace {

using namespace std::chrono_literals;

// Polls until cond holds; false after a generous limit (a hang shows as a failure).
template <typename Cond>
bool Eventually(Cond cond) {
    auto limit = std::chrono::steady_clock::now() + 10s;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Counts hook calls. The counters are atomic because the worker thread writes them while the test
// thread reads. The interval is in milliseconds.
class CountingWorker : public ThreadFunc {
public:
    explicit CountingWorker(int intervalMs = 1) { interval = intervalMs; }
    void OnStart() override { ++starts; }
    void Step() override { ++steps; }
    void OnStop() override {
        ++stops;
        // Taken on the worker thread, since running is already false again by the time the test
        // can look after Stop.
        stillRunningInOnStop = running.load();
    }
    std::atomic<int> starts{0}, steps{0}, stops{0};
    std::atomic<bool> stillRunningInOnStop{false};
};

class CaptureStream : public LogStream {
public:
    // Called from the worker thread while the test may read, so both methods take the inherited
    // mutex and Text returns a copy.
    void Write(const char* text) override {
        std::lock_guard<std::mutex> lock(mutex);
        text_ += text;
        text_ += '\n';
    }
    std::string Text() {
        std::lock_guard<std::mutex> lock(mutex);
        return text_;
    }

private:
    std::string text_;
};

TEST(Thread, RunsStepsUntilStoppedThenOnStopOnce) {
    auto* worker = new CountingWorker(1);
    Thread thread(worker);
    thread.Start();
    thread.Start();  // a second start does nothing
    ASSERT_TRUE(Eventually([&] { return worker->steps >= 5; }));
    thread.Stop();
    EXPECT_EQ(worker->starts, 1);
    EXPECT_EQ(worker->stops, 1);
    EXPECT_TRUE(worker->stillRunningInOnStop);
    EXPECT_FALSE(worker->IsRunning());
    int steps = worker->steps;
    // Ten intervals of 1 ms: a loop still alive would have stepped by now.
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(worker->steps, steps) << "no step after Stop returned";
    thread.Stop();  // stopping again returns at once
}

TEST(Thread, StopRightAfterStartIsNeverLost) {
    // The stop often lands before the new thread entered its loop.
    for (int i = 0; i < 200; ++i) {
        // With a one-minute interval, a swallowed stop would hold up the join. The step count is 0
        // or 1, depending on whether the stop came before the loop's first step; OnStart and
        // OnStop run either way.
        auto worker = std::make_shared<CountingWorker>(60000);
        Thread thread(worker);
        thread.Start();
        thread.Stop();
        ASSERT_EQ(worker->starts, 1);
        ASSERT_EQ(worker->stops, 1);
        ASSERT_LE(worker->steps, 1);
        ASSERT_FALSE(worker->IsRunning());
    }
}

TEST(Thread, WorkerStartedAgainAfterAStopRunsSteps) {
    auto worker = std::make_shared<CountingWorker>(1);
    for (int run = 1; run <= 3; ++run) {
        Thread thread(worker);
        // A new start must clear the last run's stop request, or no further steps would follow.
        thread.Start();
        // Read after Start, so that steps of earlier runs do not count towards the three awaited
        // here.
        const int before = worker->steps;
        ASSERT_TRUE(Eventually([&] { return worker->steps >= before + 3; })) << "run " << run;
        thread.Stop();
        EXPECT_EQ(worker->starts, run);
        EXPECT_EQ(worker->stops, run);
        EXPECT_FALSE(worker->IsRunning());
    }
    // A stop right after the new start still ends that run.
    for (int i = 0; i < 50; ++i) {
        auto slow = std::make_shared<CountingWorker>(60000);
        // The second run is the telling one: clearing the old request must not wipe out the new
        // stop.
        for (int run = 1; run <= 2; ++run) {
            Thread thread(slow);
            thread.Start();
            thread.Stop();
            ASSERT_EQ(slow->stops, run);
            ASSERT_FALSE(slow->IsRunning());
        }
    }
}

TEST(Thread, StopEndsALongIntervalAtOnce) {
    auto worker = std::make_shared<CountingWorker>(600000);
    Thread thread(worker);
    thread.Start();
    // Wait for the first step, so the stop meets the worker in its ten-minute interval.
    ASSERT_TRUE(Eventually([&] { return worker->steps == 1; }));
    auto begin = std::chrono::steady_clock::now();
    thread.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    EXPECT_EQ(worker->stops, 1);
}

TEST(Thread, StopWithoutStartAndIdleWorkerStop) {
    auto worker = std::make_shared<CountingWorker>(1);
    Thread never(worker);
    never.Stop();
    EXPECT_FALSE(never.IsStarted());

    worker->Stop();  // not running: changes nothing
    // A request kept from the idle worker would cut short the run that follows.
    EXPECT_FALSE(worker->IsStopRequested());
    Thread thread(worker);
    thread.Start();
    ASSERT_TRUE(Eventually([&] { return worker->steps >= 2; }));
    thread.Stop();
    EXPECT_EQ(worker->stops, 1);

    // Without a worker there is nothing to run, so Start leaves the thread unstarted.
    Thread empty;
    empty.Start();
    EXPECT_FALSE(empty.IsStarted());
}

TEST(Thread, DestroyingARunningThreadStopsAndJoinsIt) {
    auto worker = std::make_shared<CountingWorker>(600000);
    {
        auto thread = std::make_shared<Thread>(worker);
        thread->Start();
        ASSERT_TRUE(Eventually([&] { return worker->steps == 1; }));
    }
    // Compared without polling: the destructor must have joined before the block ended.
    EXPECT_EQ(worker->stops, 1);
    EXPECT_FALSE(worker->IsRunning());
}

// A worker that stops its own Thread from a step must not wait for itself.
TEST(Thread, StopFromTheWorkersOwnThreadOnlyAsks) {
    struct SelfStopping : CountingWorker {
        Thread* self = nullptr;
        void Step() override {
            CountingWorker::Step();
            // Joining here would make the thread wait for its own end, so this call may only set
            // the request and return.
            self->Stop();
        }
    };
    auto worker = std::make_shared<SelfStopping>();
    Thread thread(worker);
    // Set before Start, as Step uses the pointer without a check.
    worker->self = &thread;
    thread.Start();
    ASSERT_TRUE(Eventually([&] { return worker->stops == 1; }));
    EXPECT_EQ(worker->steps, 1);
    thread.Stop();
}

enum class Hook { Start, Step, Stop };

// Throws from one chosen hook, after the base class has counted the call, so failed calls show up
// in the counters.
class ThrowingWorker : public CountingWorker {
public:
    ThrowingWorker(Hook hook, bool standard) : hook(hook), standard(standard) {}
    void OnStart() override {
        CountingWorker::OnStart();
        Throw(Hook::Start);
    }
    void Step() override {
        CountingWorker::Step();
        Throw(Hook::Step);
    }
    void OnStop() override {
        CountingWorker::OnStop();
        Throw(Hook::Stop);
    }

private:
    void Throw(Hook at) {
        if (at != hook) {
            return;
        }
        if (standard) {
            throw std::runtime_error("boom");
        }
        // An int is not a std::exception and carries no text, which drives the unknown exception
        // message.
        throw 42;
    }
    Hook hook;
    bool standard;
};

TEST(Thread, ExceptionsInHooksAreLoggedAndNeverEndTheProcess) {
    // A failed OnStart skips the steps, yet OnStop still runs once; a failed Step is followed by
    // further steps.
    const struct {
        Hook hook;
        bool standard;
        const char* logged;
        bool stepsContinue;
    } cases[] = {
        {Hook::Start, true, "::OnStart threw: boom", false},
        {Hook::Step, true, "::Step threw: boom", true},
        {Hook::Stop, true, "::OnStop threw: boom", true},
        {Hook::Step, false, "::Step threw an unknown exception", true},
    };
    for (const auto& c : cases) {
        CaptureStream capture;
        Logger::Instance().stream = &capture;
        auto worker = std::make_shared<ThrowingWorker>(c.hook, c.standard);
        Thread thread(worker);
        thread.Start();
        if (c.stepsContinue) {
            // A throwing step is retried: the worker keeps working.
            ASSERT_TRUE(Eventually([&] { return worker->steps >= 3; }));
        } else {
            ASSERT_TRUE(Eventually([&] { return worker->stops == 1; }));
            EXPECT_EQ(worker->steps, 0) << "no steps after a failed start";
        }
        thread.Stop();
        // Detached only after Stop, when the worker can log no more, and before capture is
        // destroyed.
        Logger::Instance().stream = nullptr;
        EXPECT_EQ(worker->stops, 1);
        EXPECT_FALSE(worker->IsRunning());
        EXPECT_NE(capture.Text().find("[Thread] ZORVA::"), std::string::npos) << capture.Text();
        EXPECT_NE(capture.Text().find(c.logged), std::string::npos) << capture.Text();
    }
}

TEST(ThreadGroup, StartsAndStopsAllWithUniqueIds) {
    ThreadGroup group;
    EXPECT_EQ(group.CreateThread(static_cast<ThreadFunc*>(nullptr)), nullptr);
    EXPECT_EQ(group.Size(), 0u);

    std::vector<CountingWorker*> workers;
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i) {
        // The ten-minute interval holds each worker at one step, so steps == 1 can be awaited
        // without missing it.
        auto* worker = new CountingWorker(600000);
        workers.push_back(worker);
        Thread* thread = i == 0 ? group.CreateNamedThread("first", worker) : group.CreateThread(worker);
        ASSERT_NE(thread, nullptr);
        ids.push_back(thread->GetId());
    }
    EXPECT_EQ(group.GetThread(ids[0])->GetName(), "first");

    ThreadGroup other;
    Thread* otherThread = other.CreateThread(new CountingWorker);
    EXPECT_GT(ids[1], ids[0]);
    EXPECT_GT(ids[2], ids[1]);
    EXPECT_GT(otherThread->GetId(), ids[2]) << "ids are process-wide";

    // The same id again keeps the first thread.
    auto duplicate = std::make_shared<Thread>(ids[0], new CountingWorker);
    group.Add(duplicate);
    group.Add(static_cast<Thread*>(nullptr));
    EXPECT_EQ(group.Size(), 3u);
    EXPECT_NE(group.GetThread(ids[0]), duplicate);

    group.StartAll();
    for (auto* worker : workers) {
        ASSERT_TRUE(Eventually([&] { return worker->steps == 1; }));
    }
    group.StopAll();
    for (auto* worker : workers) {
        EXPECT_EQ(worker->stops, 1);
        EXPECT_FALSE(worker->IsRunning());
    }
    EXPECT_EQ(group.Size(), 3u);
}

// Ends its own loop after `steps` steps.
class SelfEndingWorker : public CountingWorker {
public:
    explicit SelfEndingWorker(int stepsBeforeEnd) : CountingWorker(1), limit(stepsBeforeEnd) {}
    void Step() override {
        // Only asks the loop to end, since it runs on the worker's own thread. With a limit of 3
        // the third step is the last.
        if (++steps >= limit) Stop();
    }
    const int limit;
};

TEST(ThreadGroup, RemoveFinishedJoinsOnlyThreadsWhoseLoopEnded) {
    ThreadGroup group;
    auto* ending = new SelfEndingWorker(3);
    auto* running = new CountingWorker(600000);
    // A second owner keeps the Thread alive after the group drops it, so it can still be examined.
    std::shared_ptr<Thread> endingThread(group.GetThread(group.CreateThread(ending)->GetId()));
    Thread* runningThread = group.CreateThread(running);
    Thread* notStarted = group.CreateThread(new CountingWorker);
    // Ids are copied now because RemoveFinished may destroy the Thread behind the raw pointer.
    const int runningId = runningThread->GetId();
    const int notStartedId = notStarted->GetId();
    EXPECT_EQ(group.RemoveFinished(), 0u) << "nothing started yet";
    EXPECT_FALSE(endingThread->IsFinished());

    endingThread->Start();
    runningThread->Start();
    // Turns true once the loop has ended by itself, before another thread has called Stop on it.
    ASSERT_TRUE(Eventually([&] { return endingThread->IsFinished(); }));
    EXPECT_EQ(ending->steps, 3);
    EXPECT_EQ(ending->stops, 1);
    EXPECT_EQ(group.RemoveFinished(), 1u);
    EXPECT_EQ(group.Size(), 2u);
    EXPECT_EQ(group.GetThread(endingThread->GetId()), nullptr);
    EXPECT_EQ(endingThread.use_count(), 1) << "the group let go of it";
    endingThread->Stop();  // already joined: returns at once

    ASSERT_TRUE(Eventually([&] { return running->steps == 1; }));
    EXPECT_FALSE(runningThread->IsFinished());
    EXPECT_EQ(group.RemoveFinished(), 0u);
    EXPECT_NE(group.GetThread(runningId), nullptr);
    EXPECT_NE(group.GetThread(notStartedId), nullptr);

    // A thread stopped from outside has finished too.
    runningThread->Stop();
    EXPECT_TRUE(runningThread->IsFinished());
    EXPECT_EQ(group.RemoveFinished(), 1u);
    EXPECT_EQ(group.Size(), 1u);
    EXPECT_NE(group.GetThread(notStartedId), nullptr);
}

TEST(ThreadGroup, AddSharesOwnershipOfAThreadOwnedElsewhere) {
    auto thread = std::make_shared<Thread>(ThreadGroup::NextThreadId(), new CountingWorker);
    {
        ThreadGroup group;
        // The group gets a raw pointer but must join the existing shared ownership, hence a count
        // of 2. A separate owner would leave the count at 1 and delete the Thread a second time.
        group.Add(thread.get());
        EXPECT_EQ(group.GetThread(thread->GetId()), thread);
        EXPECT_EQ(thread.use_count(), 2);
    }
    EXPECT_EQ(thread.use_count(), 1);
}

}  // namespace
}  // namespace ZORVA
