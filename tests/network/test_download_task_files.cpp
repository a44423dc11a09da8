#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "FileSystem.h"
#include "JsonValue.h"
#include "support/StandInServer.h"
#include "support/TestSupport.h"
#include "ZNetwork/DownloadManager.h"
#include "ZNetwork/DownloadTaskFile.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// Carries the URL to the child process and doubles as its switch, since the child test skips
// itself when the variable is unset.
const char* const kChildUrlVariable = "ZORVA_TEST_DLM_CHILD_URL";
const int64_t kLastModified = 1650000000;

// The 1 ms pause and interval make queued tasks start almost at once, while the long low-speed
// time keeps a stalled transfer alive for as long as the kill test polls, which is at most 20
// seconds.
DownloadManager::Timings QuickTimings() {
    DownloadManager::Timings timings;
    timings.workerPauseMs = 1;
    timings.workerIntervalMs = 1;
    timings.http.lowSpeedTime = 60;
    return timings;
}

// The test:: qualifier is needed: an unqualified call would find this wrapper itself and recurse
// without end.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return test::WaitUntil(condition, limit);
}

std::string StoreFolder() { return JoinPath(GetCacheDir("ZMediaServer", ""), "downloadmanager"); }
std::string TodoFile() { return JoinPath(StoreFolder(), "zms_dlm_todo_profileid.json"); }
std::string DoneFile() { return JoinPath(StoreFolder(), "zms_dlm_done_profileid.json"); }

// The values go into the JSON unescaped, so they must not contain quotes or backslashes. Status
// and priority are the same for all records, so priority cannot explain the order in which a
// resume queues them.
std::string Record(const std::string& url, const std::string& file, const std::string& path) {
    return "{\"url\": \"" + url + "\", \"file\": \"" + file + "\", \"path\": \"" + path +
           "\", \"status\": 105, \"priority\": 100}";
}

// The comma goes in front of every record but the first, so an empty list gives {"data": []}.
std::string FileOf(const std::vector<std::string>& records) {
    std::string out = "{\"data\": [";
    for (size_t i = 0; i < records.size(); ++i) out += (i ? ", " : "") + records[i];
    return out + "]}";
}

std::vector<std::string> UrlsIn(const std::string& file) {
    std::vector<DownloadTask> tasks;
    DownloadTaskFile::GetInstance()->LoadDownloadTaskFile(file, tasks);
    std::vector<std::string> urls;
    for (const auto& t : tasks) urls.push_back(t.iUrl);
    return urls;
}

}  // namespace

TEST(DownloadTaskFiles, RecordsAreWrittenAndReadBack) {
    TempAppData appData;
    TempDir dir;
    const std::string file = dir.Join("tasks.json");
    DownloadTask task;
    task.iUrl = "http://h/a.jpg";
    task.iFileName = "a.jpg";
    task.iFolder = "/somewhere";
    task.iPriority = 7;
    task.iStatus = 105;
    task.iPassword = "never stored";
    DownloadTaskFile* store = DownloadTaskFile::GetInstance();
    store->SaveDownloadTaskFile(file, {task});
    EXPECT_EQ(std::string::npos, ReadFile(file).find("never stored"));

    // A record without "path" or "priority" takes the defaults; a non-object is a default task.
    WriteFile(dir.Join("sparse.json"), "{\"data\": [{\"url\": \"u\", \"file\": \"f\"}, 5]}");
    std::vector<DownloadTask> read;
    store->LoadDownloadTaskFile(file, read);
    ASSERT_EQ(1u, read.size());
    EXPECT_EQ("http://h/a.jpg", read[0].iUrl);
    EXPECT_EQ("/somewhere", read[0].iFolder);
    EXPECT_EQ(7, read[0].iPriority);
    EXPECT_EQ("", read[0].iPassword);
    store->LoadDownloadTaskFile(dir.Join("sparse.json"), read);
    // The vector still held one task from the first load, so a size of 2 and not 3 shows that
    // loading replaces the old content.
    ASSERT_EQ(2u, read.size());
    EXPECT_EQ(".", read[0].iFolder);
    EXPECT_EQ(100, read[0].iPriority);
    EXPECT_EQ("", read[1].iUrl);

    // Uninitialised, the store keeps and writes nothing.
    store->Reset();
    store->AddTodo(task);
    EXPECT_FALSE(fs::exists(TodoFile()));
}

// Of seven records only two may be queued. One URL is in the done file, one repeats an earlier
// URL, two have folders outside the cache and one has a file name that climbs out of its folder.
// The c record stands before the a record in the file, so the expected order can only come from
// sorting.
TEST(DownloadTaskFiles, ResumeQueuesUnfinishedTasksInUrlOrderAndOnlyInsideTheCache) {
    TempAppData appData;
    const std::string origin = GetCacheSubDir("origin", "ZMediaServer", "");
    fs::create_directories(StoreFolder());
    WriteFile(TodoFile(), FileOf({Record("http://h/c.jpg", "c.jpg", origin),
                                  Record("http://h/a.jpg", "a.jpg", origin),
                                  Record("http://h/done.jpg", "done.jpg", origin),
                                  Record("http://h/a.jpg", "a-second.jpg", origin),
                                  Record("http://h/etc.jpg", "passwd", "/etc"),
                                  Record("http://h/up.jpg", "up.jpg", origin + "/../../.."),
                                  Record("http://h/slash.jpg", "../slash.jpg", origin)}));
    WriteFile(DoneFile(), FileOf({Record("http://h/done.jpg", "done.jpg", origin)}));

    DownloadManager manager;
    DownloadManager::Timings timings = QuickTimings();
    timings.workerPauseMs = 60000;  // keep the tasks waiting where the test can see them
    manager.SetTimings(timings);
    ASSERT_TRUE(manager.Start(true));
    std::list<int> waiting;
    ASSERT_EQ(2, manager.GetWaitingTaskIds(waiting));
    std::vector<std::string> queued;
    for (int id : waiting) {
        DownloadTask task;
        ASSERT_TRUE(manager.GetTask(id, &task));
        queued.push_back(task.iUrl + " " + task.iFileName);
    }
    // The file name tells which of the two records for a.jpg won: the first one, not a-second.jpg.
    EXPECT_EQ((std::vector<std::string>{"http://h/a.jpg a.jpg", "http://h/c.jpg c.jpg"}), queued);
    manager.Shutdown();
    // The tasks are still unfinished, so a shutdown has to leave both files for the next resume.
    EXPECT_TRUE(fs::exists(TodoFile()));
    EXPECT_TRUE(fs::exists(DoneFile()));

    // When every accepted task finished, a start with resume removes both files.
    WriteFile(DoneFile(), FileOf({Record("http://h/a.jpg", "a.jpg", origin), Record("http://h/c.jpg", "c.jpg", origin),
                                  Record("http://h/done.jpg", "done.jpg", origin),
                                  Record("http://h/etc.jpg", "passwd", "/etc"),
                                  Record("http://h/up.jpg", "up.jpg", origin),
                                  Record("http://h/slash.jpg", "x", origin)}));
    // This manager starts from the to-do file the first one left behind; the test rewrote only the
    // done file.
    DownloadManager fresh;
    fresh.SetTimings(timings);
    ASSERT_TRUE(fresh.Start(true));
    EXPECT_EQ(0, fresh.GetTaskCount());
    EXPECT_FALSE(fs::exists(TodoFile()));
    EXPECT_FALSE(fs::exists(DoneFile()));
    fresh.Shutdown();
}

// Runs only as the child process of the test below: adds one download and waits to be killed.
TEST(DownloadTaskFiles, ChildProcessOfKillTest) {
    // There is no TempAppData here on purpose: the child has to work in the parent's folders, or
    // the parent would never see its files.
    const char* url = std::getenv(kChildUrlVariable);
    if (!url) GTEST_SKIP() << "helper of TaskFilesSurviveKillAndResume";
    DownloadManager manager;
    manager.SetTimings(QuickTimings());
    ASSERT_TRUE(manager.Start(true));
    DownloadTask task;
    task.iUrl = url;
    // No file name is set, yet the parent looks for poster.jpg, the last part of the URL.
    task.iFolder = GetCacheSubDir("origin", "ZMediaServer", "");
    ASSERT_GT(manager.AddTask(task), 0);
    // The loop never ends, so neither Shutdown nor a destructor runs, and whatever the parent
    // finds was written while the download was going on.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST(DownloadTaskFiles, TaskFilesSurviveKillAndResume) {
    TempAppData appData;
    StandInServer server;
    StandInContent content = StandInContent::Generated(300000, 5, kLastModified);
    StandInServeOptions stall;
    // The child gets 100000 of 300000 bytes before the server stalls, so the resume has to fetch
    // the other 200000.
    stall.stallAfter = 100000;
    server.ServeContent("/media/poster.jpg", content, stall);
    const std::string url = server.Url("/media/poster.jpg");

    pid_t child = -1;
    {
        // The variable has to be set when posix_spawn hands environ to the child, and is needed no
        // longer than that.
        ScopedEnv childUrl(kChildUrlVariable, url);
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const std::string filter = "--gtest_filter=DownloadTaskFiles.ChildProcessOfKillTest";
        char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 1 is the child's standard output; sending it to /dev/null keeps a second test
        // report out of the parent's.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(0, posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ));
        posix_spawn_file_actions_destroy(&actions);
    }
    const std::string origin = GetCacheSubDir("origin", "ZMediaServer", "");
    const std::string partial = JoinPath(origin, ".zv_tmp_poster.jpg");
    const bool started = WaitUntil([&] {
        std::error_code ec;
        // The record shows that the task reached the disk, the exact size that the transfer
        // reached the stall. With an error code, file_size returns the largest value for a missing
        // file instead of throwing, so polling just goes on.
        return UrlsIn(TodoFile()).size() == 1 && fs::file_size(partial, ec) == 100000;
    });
    // The child is killed and reaped before started is asserted, so a timeout leaves no process
    // behind.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(started);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(fs::exists(DoneFile()));

    server.ServeContent("/media/poster.jpg", content);
    DownloadManager manager;
    manager.SetTimings(QuickTimings());
    ASSERT_TRUE(manager.Start(true));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(JoinPath(origin, "poster.jpg")) && manager.IsIdle(); }));
    EXPECT_EQ(content.Bytes(), ReadFile(JoinPath(origin, "poster.jpg")));
    auto requests = server.Requests("/media/poster.jpg");
    ASSERT_FALSE(requests.empty());
    // The first request in the log is the child's, so the resumed one is taken from the end.
    EXPECT_EQ("bytes=100000-", requests.back().Header("Range"));
    EXPECT_EQ(206, requests.back().responseStatus);
    EXPECT_EQ((std::vector<std::string>{url}), UrlsIn(DoneFile()));
    manager.Shutdown();

    // Everything accepted has finished: the next start with resume clears the files.
    ASSERT_TRUE(manager.Start(true));
    EXPECT_FALSE(fs::exists(TodoFile()));
    manager.Shutdown();
}
