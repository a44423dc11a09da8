// The Meta task pipeline end to end: the real metadata updater posts imported
// objects to Meta/AddTask, the workers ask the stand-in online service, store
// the metadata trees and link each object to its leaf.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Logger.h"
#include "database/DBInterface.h"
#include "database/MediaRecords.h"
#include "library/readers/ContentHash.h"
#include "library/manager/MediaManager.h"
#include "services/AccountManager.h"
#include "services/MetaService.h"
#include "services/ZServiceNativeApi.h"
#include "support/LogCapture.h"
#include "support/MetaServiceHost.h"

using namespace ZORVA;
using namespace ZORVA::test;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// The longest these tests let the workers take to reach a state; after that the wait counts as
// failed.
constexpr auto kLimit = std::chrono::seconds(20);

// Base for the pipeline tests. Unlike a logged-in fixture, it leaves the login to each test, as
// some need to be without one. The usual order is to add objects, script the online answers and
// only then resume the library, so that no worker asks before its answer is ready.
class MetaPipeline : public ::testing::Test {
protected:
    void SetUp() override
    {
        Logger::Instance().level = LogLevelTrace;
        ASSERT_TRUE(host_->Start());
    }

    void TearDown() override
    {
        // Tokens are taken while the host still exists, and the log is read once it is gone, so
        // lines from the workers' shutdown are searched as well.
        std::vector<std::string> tokens = host_->Online().IssuedTokens();
        host_.reset();
        for (const std::string& line : log_.Lines()) {
            for (const std::string& token : tokens)
                EXPECT_EQ(std::string::npos, line.find(token)) << line;
        }
    }

    // Posts the object id to the same command the metadata updater uses, so a test can queue an
    // object directly and see the answer.
    int AddTask(int objectId, ServiceResponse& response)
    {
        JsonObject data;
        data.SetInt("object_id", objectId);
        return host_->Api().CallService(ServiceRequest("Meta", "AddTask", data, "POST"), response);
    }

    // Waits for the status of the object in the library, which is not that of its task: after a
    // failed recognition the task is in error while the object is still searching.
    bool WaitForStatus(int objectId, int status)
    {
        return WaitUntil([&] { return host_->StatusOf(objectId) == status; }, kLimit);
    }

    // Finding no task counts as not yet, since the updater may still have to post the object. A
    // task that ends well is removed, so this suits states that stay, such as the error.
    bool WaitForTaskStatus(int objectId, int status)
    {
        return WaitUntil(
            [&] {
                auto task = host_->Meta().FindTask(objectId);
                return task && task->status == status;
            },
            kLimit);
    }

    LogCapture log_;
    std::unique_ptr<MetaServiceHost> host_ = std::make_unique<MetaServiceHost>();
};

// One imported object recognised online, as a table of kinds.
struct RecognitionCase {
    const char* name;
    const char* kind;  // "movie", "episode", "track"
    // The service's answers in turn: the first goes to the recognition request and the others to
    // the queue queries that follow it.
    std::vector<std::string> states;
    int grandParentId, parentMetaNo, childrenMetaNo;
    int expectedMeta;  // the active metadata row at the end; 0: not recognised
};

class MetaRecognition : public MetaPipeline, public ::testing::WithParamInterface<RecognitionCase> {};

TEST_P(MetaRecognition, EndsAsTheOnlineServiceSays)
{
    const RecognitionCase& c = GetParam();
    ASSERT_TRUE(host_->LogIn());
    const std::string kind = c.kind;
    std::string file;
    int id = -1;
    if (kind == "movie") {
        file = "Heat.1995.mkv";
        id = host_->AddVideo(file, "Heat");
    } else if (kind == "episode") {
        file = "The.Expanse.S01E02.mkv";
        id = host_->AddVideo(file, "The Big Empty", "The Expanse", 1, 2);
    } else {
        file = "01 Blue Train.mp3";
        id = host_->AddTrack(file, "Blue Train", "John Coltrane", "Blue Train", 1);
    }
    ASSERT_GT(id, 0);
    OnlineRecognition recognition;
    recognition.states = c.states;
    // Adding the object's own id makes the media id specific to it, so the check after the run
    // shows that this very answer was stored.
    recognition.mediaId = 900 + id;
    recognition.grandParentId = c.grandParentId;
    recognition.parentMetaNo = c.parentMetaNo;
    recognition.childrenMetaNo = c.childrenMetaNo;
    // The answer is found by file name and has to be set before the library resumes, when the
    // workers may ask at once.
    host_->Online().ScriptRecognition(file, recognition);
    host_->ResumeLibrary();

    if (c.expectedMeta > 0) {
        ASSERT_TRUE(WaitForStatus(id, MediaStatusReady)) << host_->StatusOf(id);
        EXPECT_EQ(c.expectedMeta, host_->ActiveMetaId(id));
        // The object can be ready a moment before its task is removed, so the removal gets a wait
        // of its own.
        EXPECT_TRUE(WaitUntil([&] { return !host_->Meta().FindTask(id); }, kLimit));  // done tasks leave
        MediaObjectDetail detail;
        ASSERT_TRUE(host_->Media().GetObjectDetail(id, detail));
        EXPECT_EQ(900 + id, detail.media_id);
    } else {
        // A failed task is kept with its error, unlike a finished one, and the object stays in the
        // searching state without any active metadata.
        ASSERT_TRUE(WaitForTaskStatus(id, MetaTask::kError));
        EXPECT_EQ(0, host_->ActiveMetaId(id));
        EXPECT_EQ(MediaStatusSearching, host_->StatusOf(id));
    }

    // What the service was asked.
    auto calls = host_->Online().Calls("recognizeMedia");
    ASSERT_EQ(1u, calls.size());
    const OnlineApiCall& call = calls[0];
    EXPECT_EQ(host_->Accounts().CurrentToken(), call.Param("token"));
    EXPECT_EQ(file, call.Param("filename"));
    EXPECT_EQ("media", call.Param("directory"));
    MediaObject object;
    // Read again from the library after the run, because the hash compared below was stored during
    // it.
    ASSERT_TRUE(host_->Media().GetObject(id, object));
    EXPECT_EQ(std::to_string(object.filesize), call.Param("filesize"));
    if (kind == "track") {
        EXPECT_EQ("track", call.Param("contentType"));
        EXPECT_EQ("Blue Train", call.Param("id3tagAlbum"));
        EXPECT_EQ("John Coltrane", call.Param("id3tagArtist"));
        EXPECT_EQ("1", call.Param("id3tagTrackNo"));
    } else {
        // The content hash is computed and stored before the object is sent.
        const std::string hash = ComputeOpenSubtitleHash(object.filepath);
        // Without this check, two empty hashes would be equal and the comparisons below would pass
        // without a hash ever being made.
        ASSERT_FALSE(hash.empty());
        EXPECT_EQ(hash, object.zhash);
        EXPECT_EQ(hash, call.Param("hash"));
        EXPECT_EQ("video", call.Param("mediaType"));
        // An episode is sent as "tv" under its series title, "The Expanse", and not under its own,
        // "The Big Empty"; season and episode numbers tell which one it is.
        EXPECT_EQ(kind == "episode" ? "tv" : "movie", call.Param("contentType"));
        EXPECT_EQ(kind == "episode" ? "The Expanse" : "Heat", call.Param("title"));
        if (kind == "episode") {
            EXPECT_EQ("1", call.Param("seasonNo"));
            EXPECT_EQ("2", call.Param("episodeNo"));
        }
    }
    // Each pending answer leads to exactly one more query. With pending, pending, ready, the first
    // pending answers the recognition, and two queries then bring the second pending and the
    // ready.
    const int pendingAnswers = static_cast<int>(std::count(c.states.begin(), c.states.end(), "pending"));
    EXPECT_EQ(pendingAnswers, host_->Online().CallCount("queryMediaQueue"));
}

// The movie is linked to the row the service named. For the episode, season 1 and episode 2 of the
// file lead from series 1000 to row 1102; for the track, the numbers 1 and 1 in the answer lead
// from 3000 to 3101.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MetaRecognition,
    ::testing::Values(
        RecognitionCase{"MoviePendingThenReady", "movie", {"pending", "pending", "ready"}, 2000, 0, 0, 2000},
        // The service names the series; the episode row is found by season and episode.
        RecognitionCase{"EpisodeLinkedToItsRow", "episode", {"ready"}, 1000, 0, 0, 1102},
        RecognitionCase{"Track", "track", {"pending", "ready"}, 3000, 1, 1, 3101},
        RecognitionCase{"OnlineFail", "movie", {"pending", "fail"}, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<RecognitionCase>& info) { return info.param.name; });

TEST_F(MetaPipeline, LoggedOutSendsNothingOnline)
{
    const int id = host_->AddVideo("Heat.1995.mkv", "Heat");
    host_->ResumeLibrary();
    ASSERT_TRUE(WaitForTaskStatus(id, MetaTask::kError));
    // The total includes token requests, so without a login the pipeline does not even try to get
    // one.
    EXPECT_EQ(0, host_->Online().TotalCalls());
    EXPECT_EQ(1, log_.Count("Error forwarding request to MetaService.RecognizeMedia!"));
}

// At the default level, tasks that fail because nobody is logged in say so
// once; after a login got a call through, the next logged-out failure is
// said again.
TEST_F(MetaPipeline, LoggedOutFailuresAreSaidOncePerLogout)
{
    // SetUp chose trace, so the level is lowered here, before any task runs; the rule of one
    // message per logout is tested at this level.
    Logger::Instance().level = LogLevelDebug;
    const char* line = "Error forwarding request to MetaService.RecognizeMedia!";
    std::vector<int> ids;
    for (const char* name : {"Heat.1995.mkv", "Alien.1979.mkv", "Brazil.1985.mkv"})
        ids.push_back(host_->AddVideo(name, name));
    host_->ResumeLibrary();
    // All three tasks must have failed before counting, or a repeated message could still arrive
    // after the check.
    for (int id : ids)
        ASSERT_TRUE(WaitForTaskStatus(id, MetaTask::kError)) << id;
    EXPECT_EQ(1, log_.Count(line));

    ASSERT_TRUE(host_->LogIn());
    // The answer is a failure on purpose: it is enough that the call reached the service, whether
    // or not the film was recognised.
    host_->Online().ScriptRecognition("Solaris.1972.mkv", OnlineRecognition{{"fail"}, 5, 0, 0, 0});
    const int seen = host_->AddVideo("Solaris.1972.mkv", "Solaris");
    ASSERT_TRUE(WaitUntil([&] { return host_->Online().CallCount("recognizeMedia") == 1; }, std::chrono::seconds(60)));
    ASSERT_TRUE(WaitForTaskStatus(seen, MetaTask::kError));
    host_->Accounts().Logout();
    const int later = host_->AddVideo("Ran.1985.mkv", "Ran");
    ASSERT_TRUE(WaitForTaskStatus(later, MetaTask::kError));
    // One message from the first three failures and one from the failure after the logout; the
    // failed recognition in between adds none.
    EXPECT_EQ(2, log_.Count(line));
}

// The eight calls run before the library resumes, so the task cannot finish and leave in between,
// which would rightly allow a second one.
TEST_F(MetaPipeline, ConcurrentAddTasksMakeOneTask)
{
    ASSERT_TRUE(host_->LogIn());
    const int id = host_->AddVideo("Heat.1995.mkv", "Heat");
    host_->Online().ScriptRecognition("Heat.1995.mkv", OnlineRecognition{{"ready"}, 5, 2000, 0, 0});
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            ServiceResponse response;
            if (AddTask(id, response) == 0 && response.GetStatus() == "success")
                ++accepted;
        });
    }
    // The threads use local variables by reference, so all have to end before the function can
    // return and before the counter is read.
    for (auto& thread : threads)
        thread.join();
    // A repeated request is not an error: all eight callers get success although only one task is
    // queued.
    EXPECT_EQ(8, accepted.load());
    EXPECT_EQ(1u, host_->Meta().QueuedTasks());
    host_->ResumeLibrary();
    ASSERT_TRUE(WaitForStatus(id, MediaStatusReady));
    EXPECT_EQ(1, host_->Online().CallCount("recognizeMedia"));
}

TEST_F(MetaPipeline, ObjectDeletedWhilePendingEndsDone)
{
    ASSERT_TRUE(host_->LogIn());
    const int id = host_->AddVideo("Heat.1995.mkv", "Heat");
    host_->Online().ScriptRecognition("Heat.1995.mkv", OnlineRecognition{{"pending"}, 5, 0, 0, 0});
    host_->ResumeLibrary();
    // One query proves that the task is past recognition and waiting for the result; a deletion
    // before that would test another path.
    ASSERT_TRUE(WaitUntil([&] { return host_->Online().CallCount("queryMediaQueue") >= 1; }, kLimit));
    ASSERT_TRUE(host_->Media().DeleteObject(id));
    EXPECT_TRUE(WaitUntil([&] { return !host_->Meta().FindTask(id); }, kLimit));
    EXPECT_EQ(MediaStatusDeleted, host_->StatusOf(id));
    // Taken only after the task is gone, so any increase during the short sleep would be a query
    // for a task that no longer exists.
    const int polls = host_->Online().CallCount("queryMediaQueue");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(polls, host_->Online().CallCount("queryMediaQueue"));  // no more polls

    // A later AddTask makes a new task.
    ServiceResponse response;
    EXPECT_EQ(0, AddTask(id, response));
    EXPECT_EQ("success", response.GetStatus());
}

TEST_F(MetaPipeline, StopDuringAStalledCallReturnsPromptly)
{
    ASSERT_TRUE(host_->LogIn());
    host_->Online().SetFailure("recognizeMedia", StandInOnlineApi::Failure::kStall);
    const int id = host_->AddVideo("Heat.1995.mkv", "Heat");
    host_->ResumeLibrary();
    // The stop has to meet a worker in the middle of its call; stopping an idle service quickly
    // would show nothing.
    ASSERT_TRUE(WaitUntil([&] { return host_->Online().CallCount("recognizeMedia") == 1; }, kLimit));
    const Clock::time_point start = Clock::now();
    // Only the Meta service is stopped. The host still takes calls, so the AddTask below gets a
    // proper error reply.
    host_->Meta().Stop();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 2.0);

    ServiceResponse response;
    EXPECT_NE(0, AddTask(id, response));  // stopped: refused, nothing started
    EXPECT_EQ("error", response.GetStatus());
}

TEST_F(MetaPipeline, DvdKeepsItsIdAsHashAndItsFolderCounts)
{
    ASSERT_TRUE(host_->LogIn());
    const std::string folder = host_->MediaFolder() + "/Heat DVD";
    fs::create_directories(folder + "/VIDEO_TS");
    MediaObject object;
    object.filepath = "dvd://" + folder;
    object.class_id = 7;
    object.status = MediaStatusImported;
    // This value is already set and is no content hash. It has to reach the online service and
    // remain in the library unchanged, so the hashing done for video files must leave it alone.
    object.zhash = "0a1b2c3d|4e5f6a7b";
    MediaObjectDetail detail;
    detail.title = "Heat";
    ASSERT_TRUE(host_->Media().GetDBInterface()->InsertObjectAndDetail(object, detail));
    // The answer is registered under the folder's name, because a DVD is a folder and has no
    // single file to name.
    host_->Online().ScriptRecognition("Heat DVD", OnlineRecognition{{"ready"}, 5, 2000, 0, 0});
    ServiceResponse response;
    ASSERT_EQ(0, AddTask(object.id, response));  // the updater leaves DVDs to their own pass
    host_->ResumeLibrary();
    ASSERT_TRUE(WaitForStatus(object.id, MediaStatusReady));
    EXPECT_EQ(2000, host_->ActiveMetaId(object.id));
    MediaObject stored;
    ASSERT_TRUE(host_->Media().GetObject(object.id, stored));
    EXPECT_EQ("0a1b2c3d|4e5f6a7b", stored.zhash);
    ASSERT_EQ(1, host_->Online().CallCount("recognizeMedia"));
    EXPECT_EQ("0a1b2c3d|4e5f6a7b", host_->Online().Calls("recognizeMedia")[0].Param("hash"));
}

TEST_F(MetaPipeline, ObjectWithoutDetailEndsInErrorAfterAWhile)
{
    ASSERT_TRUE(host_->LogIn());
    MediaObject object;
    object.filepath = host_->MediaFolder() + "/lonely.mkv";
    object.class_id = 7;
    object.status = MediaStatusImported;
    ASSERT_TRUE(WriteFile(object.filepath, "x"));
    // Only the object is inserted, without a detail row. The task is accepted all the same, as the
    // gap shows only when a worker loads the object.
    ASSERT_TRUE(host_->Media().GetDBInterface()->InsertObject(object));
    ServiceResponse response;
    ASSERT_EQ(0, AddTask(object.id, response));
    host_->ResumeLibrary();
    ASSERT_TRUE(WaitForTaskStatus(object.id, MetaTask::kError));
    EXPECT_EQ(0, host_->Online().CallCount("recognizeMedia"));
    // At least two messages mean that the missing detail was looked for again before the task gave
    // up; it could have been written shortly after the object.
    EXPECT_GE(log_.Count("[MetaService] Cannot get object detail! object_id: " + std::to_string(object.id)), 2);
}

// This test builds its own host because it needs room for a single queued task and other timings,
// which the fixture does not offer. It never logs in, so each task that gets its turn ends in
// error, and that state serves as proof of the turn.
TEST(MetaPipelineQueue, FullQueueRefusesAndTheUpdaterPostsAgain)
{
    LogCapture log;
    MetaTimings timings = MetaServiceHost::FastTimings();
    timings.retryWaitMs = 150;  // each task holds the new-task worker a while (no login)
    MetaServiceHost host(timings, 1);
    ASSERT_TRUE(host.Start());

    // Directly: the second task does not fit and is not kept.
    const int first = host.AddVideo("a.mkv", "A");
    const int second = host.AddVideo("b.mkv", "B");
    JsonObject data;
    data.SetInt("object_id", first);
    ServiceResponse accepted;
    ASSERT_EQ(0, host.Api().CallService(ServiceRequest("Meta", "AddTask", data, "POST"), accepted));
    data.SetInt("object_id", second);
    ServiceResponse refused;
    EXPECT_NE(0, host.Api().CallService(ServiceRequest("Meta", "AddTask", data, "POST"), refused));
    EXPECT_EQ("Task queue is full!", refused.GetError());
    EXPECT_FALSE(host.Meta().FindTask(second));

    // Through the updater: refused objects come back until each has its task.
    std::vector<int> ids{second};
    for (int i = 0; i < 3; ++i)
        ids.push_back(host.AddVideo("c" + std::to_string(i) + ".mkv", "C"));
    host.ResumeLibrary();
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (int id : ids) {
                auto task = host.Meta().FindTask(id);
                if (!task || task->status != MetaTask::kError)
                    return false;
            }
            return true;
        },
        kLimit));
    // Without at least one refusal, the updater would never have met a full queue and the wait
    // above would have shown no second attempt.
    EXPECT_GE(log.Count("Error to send request to Meta/AddTask!"), 1);
}

TEST(MetaPollWait, BacksOffToFiveMinutes)
{
    // The wait is 2 to the power of retries + 1, minus 1, up to a cap of 300: retry 7 gives 255,
    // while retry 8 would give 511 and so gives 300.
    const int expected[] = {1, 3, 7, 15, 31, 63, 127, 255, 300, 300};
    for (int retries = 0; retries < 10; ++retries)
        EXPECT_EQ(expected[retries], MetaService::PollWaitUnits(retries)) << retries;
    // Counts this large would overflow an int if the power were simply computed, and adding 1 to
    // 2147483647 would too, so the cap has to apply first. A negative count waits as long as the
    // first one, 1 unit.
    EXPECT_EQ(300, MetaService::PollWaitUnits(40));
    EXPECT_EQ(300, MetaService::PollWaitUnits(2147483647));
    EXPECT_EQ(1, MetaService::PollWaitUnits(-5));
}

}  // namespace
