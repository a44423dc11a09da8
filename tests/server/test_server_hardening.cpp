// The real ZMediaServer against hostile requests, idle and oversized clients,
// broken start-up conditions (lock files, planted log queues), failing log
// writes, and other local users' eyes (file modes); each on its own home and
// free port.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "JsonValue.h"
#include "LogQueue.h"
#include "platform/IpcName.h"
#include "support/MediaServerProcess.h"
#include "support/RawHttp.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// The tests join this name to a runtime folder to plant something in the lock's place, so it has
// to match the name the server itself uses, letter for letter.
constexpr const char* kLockFile = "2cb36360-77a4-11df-93f2-0800200c9a66.lock";
constexpr const char* kAlreadyRunning = "Already an instance of ZMediaServer is running - cannot start another.";

// Gives the permission bits alone. A failed stat yields 01000, a bit outside the 0777 mask, so a
// missing file can equal no expected mode; 0 would not do, being a mode a real file can have.
unsigned Mode(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777u) : 01000u;
}

// Matches do not overlap, because the search resumes behind the last one: "aa" is found twice in
// "aaaa". The needle must not be empty, or the search would stay at one position for ever.
int CountOf(const std::string& text, const std::string& needle)
{
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

JsonObject ParseBody(const RawHttpReply& reply)
{
    return JsonObject::FromValue(JsonValue::Parse(reply.body));
}

// Every test gets a new fixture object and with it a new home. The server is not started in SetUp,
// because several tests must first put files, modes or queues in place for it to find.
class ServerHardening : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no server is started on a home that
    // could not be prepared.
    void SetUp() override { ASSERT_TRUE(home_.Ready()); }

    // The caller owns the process. As a local of the test body it is destroyed before the
    // fixture's home_, so the home outlives the server that uses it.
    std::unique_ptr<MediaServerProcess> StartServing(const std::string& name) { return home_.StartServing(name); }
    void Stop(MediaServerProcess& server) { home_.StopServing(server); }

    std::string Request(const std::string& target, const std::vector<std::string>& headers = {})
    {
        return MakeGetRequest(home_.Port(), target, headers);
    }

    // A full round trip to the browser service. The status alone would not do: error envelopes
    // also arrive with status 200, so the success member is looked for in the body as well.
    bool Serves()
    {
        const RawHttpReply reply = home_.Get("/zorva/Browser/BrowseServices", 5000);
        return reply.status == 200 && reply.body.find("\"success\": true") != std::string::npos;
    }

    MediaServerHome home_;
};

TEST_F(ServerHardening, LongRequestPathsAreRefusedWithoutHarm)
{
    auto server = StartServing("paths");
    // The length counts only the letters added to the 14 characters of "/zorva/Status/", so 300
    // makes a path of 314. The pairs also show the order of the checks: at 300 the cross-site
    // header brings 403, at 8000 it is 414 with or without it, so the length is judged first.
    struct Case {
        size_t length;
        bool crossSite;
        std::vector<int> statuses;  // any of these
    } cases[] = {
        {300, false, {200}},   {300, true, {403}},   {8000, false, {414}},
        {8000, true, {414}},
        // Longer than the web server reads for a request head: its own refusal.
        {100000, false, {400, 413, 414}}, {100000, true, {400, 413, 414}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + (c.crossSite ? " cross-site" : ""));
        std::vector<std::string> headers;
        if (c.crossSite)
            headers.push_back("Sec-Fetch-Site: cross-site");
        const RawHttpReply reply =
            SendRawHttp(home_.Port(), Request("/zorva/Status/" + std::string(c.length, 'a'), headers), 10000);
        EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), reply.status), c.statuses.end()) << reply.status;
        // With status 200 the path was short enough to be dispatched, and the made-up command must
        // then be answered by the error envelope.
        if (reply.status == 200)
            EXPECT_NE(std::string::npos, reply.body.find("Command not found!"));
        // Fatal on purpose: once the server has died, the remaining cases would all fail for that
        // one reason.
        ASSERT_TRUE(server->Running());
        EXPECT_TRUE(Serves());
    }
    Stop(*server);
}

TEST_F(ServerHardening, IdleConnectionsDoNotStallOthersAndLargeBodiesAreRefused)
{
    auto server = StartServing("idle");
    // The blank line that ends a request head is left out, so the server has to keep waiting for
    // more on each of these connections.
    const std::string partial = "GET /zorva/Browser/BrowseServices HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(home_.Port()) + "\r\n";
    {
        // The block closes the fifty connections before Stop, so the shutdown does not have to
        // deal with them.
        std::vector<std::unique_ptr<HeldConnection>> idle;
        for (int i = 0; i < 50; ++i) {
            idle.push_back(std::make_unique<HeldConnection>(home_.Port(), partial));
            ASSERT_TRUE(idle.back()->Connected());
        }
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_TRUE(Serves());
        // Serves alone would accept an answer that came just within its own limit of 5000. The
        // bound of one second is what shows that the request did not queue behind the idle
        // connections.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));

        // A body of 20 MiB is refused from its declared length alone.
        const RawHttpReply large = SendRawHttp(
            home_.Port(),
            "POST /zorva/Controller/AddWatchFolder HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(home_.Port()) +
                "\r\nContent-Length: " + std::to_string(20 * 1024 * 1024) + "\r\n\r\n{\"path\": \"");
        // The head announces 20971520 bytes but only the ten of {"path": " are sent. A server that
        // waited for the body could not answer 413 here.
        EXPECT_EQ(413, large.status) << large.bytes;
        EXPECT_TRUE(Serves());
    }
    Stop(*server);
}

TEST_F(ServerHardening, LockFilesThatCannotBeUsedDoNotKeepTheServerFromStarting)
{
    const std::string lock = home_.RuntimeDir() + "/" + kLockFile;
    // Another user's lock file in our runtime folder is replaced (only root
    // can make one here).
    if (::geteuid() == 0) {
        // The file has to be in place before StartServing, since the lock is taken during
        // start-up.
        ASSERT_TRUE(WriteFile(lock, "123\n"));
        ASSERT_EQ(0, ::chown(lock.c_str(), 65534, 65534));
        ASSERT_EQ(0, ::chmod(lock.c_str(), 0600));
        auto server = StartServing("foreign-lock");
        // The message shows that the foreign owner was noticed; the owner read back below shows
        // that the file was really replaced and not just complained about.
        EXPECT_NE(std::string::npos, server->Output().find("owned by user 65534")) << server->Output();
        struct stat info {};
        ASSERT_EQ(0, ::stat(lock.c_str(), &info));
        EXPECT_EQ(::geteuid(), info.st_uid);
        Stop(*server);
    }

    // A lock file that cannot be opened at all (a folder that is not empty):
    // the reason is told and, with no server on the port, the server starts.
    ::unlink(lock.c_str());
    // The unlink before this clears what the first part may have left, as mkdir fails on an
    // existing name. Its result is ignored, because without root there is nothing to remove.
    ASSERT_EQ(0, ::mkdir(lock.c_str(), 0700));
    // The file inside keeps a plain rmdir from clearing the way, so the server cannot get rid of
    // the obstacle that easily.
    ASSERT_TRUE(WriteFile(lock + "/keep", ""));
    auto server = StartServing("unusable-lock");
    const std::string output = server->Output();
    EXPECT_NE(std::string::npos, output.find("Cannot take the single-instance lock: cannot open " + lock)) << output;

    // With a server answering on the port, a second one whose lock cannot be
    // tried still refuses to start.
    TempDir otherRuntime("zorva-run");
    // The second server gets a runtime folder of its own with the same obstacle in it. The lock
    // can then tell it nothing about the first server, and only the port they share can.
    ASSERT_EQ(0, ::mkdir((otherRuntime.Path() + "/" + kLockFile).c_str(), 0700));
    ASSERT_TRUE(WriteFile(otherRuntime.Path() + "/" + kLockFile + "/keep", ""));
    {
        // Set before Start, because a process takes its environment along when it is launched;
        // changing the variable later would not reach the second server.
        ScopedEnv runtime("XDG_RUNTIME_DIR", otherRuntime.Path());
        auto second = home_.Start("second");
        EXPECT_EQ(255, second->Wait()) << second->Output();
        EXPECT_NE(std::string::npos, second->Output().find(kAlreadyRunning)) << second->Output();
        EXPECT_NE(std::string::npos, second->Output().find("Is a directory")) << second->Output();
    }
    // The refused second start must not have disturbed the server that was there first.
    EXPECT_TRUE(Serves());
    Stop(*server);
}

// Another user can create the server's log queue name first, as an empty
// object, which made the queue library spin for ever.
TEST_F(ServerHardening, AnEmptyLogQueueOfAnotherUserDoesNotHangTheStart)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make an object of another user; LogQueue's own test covers the refusal";
    // On Linux a POSIX shared memory object appears as a file in /dev/shm, so a plain open can
    // create it. The name goes through QualifyIpcName to become the one the server will look for.
    const std::string shm = "/dev/shm/" + QualifyIpcName("ZMediaServer");
    // O_EXCL makes this fail when the name is taken, and the assertion below then leaves the test
    // before Cleanup exists. A queue that some running server uses is therefore neither handed to
    // another user nor unlinked. Nothing is written, so the object stays empty.
    const int fd = ::open(shm.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << shm;
    ASSERT_EQ(0, ::fchown(fd, 65534, 65534));
    ::close(fd);
    // Declared before the server, hence destroyed after it, and it also runs when a later
    // assertion leaves the test early.
    struct Cleanup {
        std::string path;
        ~Cleanup() { ::unlink(path.c_str()); }
    } cleanup{shm};

    auto server = StartServing("planted-queue");
    EXPECT_TRUE(Serves());
    Stop(*server);
    const std::string output = server->Output();
    // Exactly one: the refusal is reported once and not again for each line logged without the
    // queue.
    EXPECT_EQ(1, CountOf(output, "ERROR: [Logger] cannot open the log queue")) << output;
    // The log still reaches its file, written by the server itself.
    const std::string log = ReadFile(home_.LogFilePath());
    EXPECT_NE(std::string::npos, log.find("ZORVA Media Server is running")) << log;
    EXPECT_NE(std::string::npos, log.find("Server stopped gracefully.")) << log;
}

TEST_F(ServerHardening, TheLogRecoversFromFailedWritesAndCountsWhatWasLost)
{
    auto server = StartServing("log-limit");
    const pid_t pid = server->Pid();
    // The test opens the server's own queue just to watch its length; it takes no message from it.
    auto queue = LogQueue::Open("ZMediaServer");
    ASSERT_NE(queue, nullptr);
    // An empty queue means that the lines were taken out of it, not that they are in the file yet.
    // That is why a pause follows the last use below.
    auto drained = [&] { return WaitUntil([&] { return queue->MessageCount() == 0; }, std::chrono::seconds(60)); };

    const std::string logPath = home_.LogFilePath();
    ASSERT_TRUE(drained());
    struct stat info {};
    ASSERT_EQ(0, ::stat(logPath.c_str(), &info));

    // Writes past the file's present size now fail (EFBIG).
    rlimit old {};
    // The old limits are kept for restoring. Only the soft limit is lowered, since a process
    // without privileges may raise that again up to the hard limit, while a lowered hard limit
    // would be final.
    ASSERT_EQ(0, ::prlimit(pid, RLIMIT_FSIZE, nullptr, &old));
    rlimit low = old;
    // The limit equals the present size: with a file of 5000 bytes, the write that would add byte
    // 5001 fails.
    low.rlim_cur = static_cast<rlim_t>(info.st_size);
    ASSERT_EQ(0, ::prlimit(pid, RLIMIT_FSIZE, &low, nullptr));
    // Each request names an unknown service, which gives the server something to log. The normal
    // reply shows that failing log writes do not hold up requests, and draining each time has
    // every line meet the limit.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(std::string::npos, home_.Get("/zorva/lost-" + std::to_string(i) + "/x").body.find("Service not found!"));
        ASSERT_TRUE(drained());
    }
    // The log server flushes right after it drained the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Raised again only after the pause. Lines still buffered at this point would otherwise reach
    // the file and spoil the check for lost-1.
    ASSERT_EQ(0, ::prlimit(pid, RLIMIT_FSIZE, &old, nullptr));

    home_.Get("/zorva/after-failure/x");
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(logPath).find("after-failure") != std::string::npos; },
                          std::chrono::seconds(10)));
    EXPECT_TRUE(server->Running());
    Stop(*server);

    const std::string log = ReadFile(logPath);
    // The missing name proves that the limit took effect; the note about lost lines proves that
    // the loss was counted and reported once writing worked again.
    EXPECT_EQ(std::string::npos, log.find("lost-1")) << log;
    EXPECT_NE(std::string::npos, log.find(" log lines lost")) << log;
    EXPECT_NE(std::string::npos, log.find("Server stopped gracefully.")) << log;
}

TEST_F(ServerHardening, FoldersAndFilesArePrivate)
{
    // Folders as an older version (or a careless user) left them.
    ASSERT_EQ(0, ::chmod(home_.AppDir().c_str(), 0755));
    ASSERT_EQ(0, ::chmod((home_.AppDir() + "/conf").c_str(), 0755));
    ASSERT_EQ(0, ::chmod(home_.ConfigPath().c_str(), 0644));
    // With mask 022 a file created with the usual 0666 comes out as 0644 and a folder as 0755, so
    // private modes can only be the server's own doing. The child inherits the mask at its start,
    // and the test's own is put back right after.
    const mode_t oldMask = ::umask(022);
    auto server = StartServing("modes");
    ::umask(oldMask);

    for (const char* folder : {"", "/conf", "/logs", "/db"})
        EXPECT_EQ(0700u, Mode(home_.AppDir() + folder)) << folder;
    // Checked while the server runs: SQLite normally removes the -wal and -shm files when the last
    // connection closes, and Mode would then return 01000.
    for (const std::string& file : {home_.DatabasePath(), home_.DatabasePath() + "-wal", home_.DatabasePath() + "-shm",
                                    home_.LogFilePath()})
        EXPECT_EQ(0600u, Mode(file)) << file;
    Stop(*server);
    EXPECT_EQ(0600u, Mode(home_.ConfigPath()));
    EXPECT_NE(std::string::npos, ReadFile(home_.LogFilePath()).find("was open to other users (mode 755); made private"));
}

TEST_F(ServerHardening, WatchFolderWithTrailingSlashIsAddedOnceWithItsRowId)
{
    TempDir media("zorva-media");
    auto server = StartServing("watch");

    // The folder is sent with a slash at its end, while the list below must show it without one.
    const RawHttpReply reply = home_.Get("/zorva/Controller/AddWatchFolder?path=" + media.Path() + "/");
    JsonObject added = ParseBody(reply);
    std::string status;
    EXPECT_TRUE(added.GetString("status", status)) << reply.connected << reply.closed << reply.bytes << "\n" << server->Output();
    EXPECT_EQ("success", status) << added.AsString();
    JsonObject record;
    ASSERT_TRUE(added.GetObject("data", record)) << added.AsString();
    int addedId = 0;
    EXPECT_TRUE(record.GetInt("id", addedId));
    EXPECT_GT(addedId, 0);

    JsonObject list = ParseBody(home_.Get("/zorva/Controller/GetWatchFolderList"));
    JsonArray folders;
    ASSERT_TRUE(list.GetArray("data", folders));
    // One entry, with the same id as in the reply: a client can use the id it got from adding the
    // folder without reading the list first.
    ASSERT_EQ(1u, folders.Size()) << list.AsString();
    JsonObject listed;
    ASSERT_TRUE(folders.GetObject(0, listed));
    std::string path;
    int listedId = 0;
    EXPECT_TRUE(listed.GetString("path", path));
    EXPECT_EQ(media.Path(), path);
    EXPECT_TRUE(listed.GetInt("id", listedId));
    EXPECT_EQ(addedId, listedId);
    Stop(*server);
}

// Two homes of one user (two profiles, parallel tests) each keep their own log.
TEST(ServerHomes, TwoServersWithTheirOwnHomesLogIntoTheirOwnFiles)
{
    // The order matters: building a home changes the environment that later servers inherit, so
    // the first server must be up before the second home is made.
    MediaServerHome first;
    ASSERT_TRUE(first.Ready());
    auto one = first.Start("one");
    ASSERT_TRUE(first.WaitUntilServing(*one)) << one->Output();
    MediaServerHome second;  // its own APPDATA and runtime folder from here on
    ASSERT_TRUE(second.Ready());
    auto two = second.Start("two");
    ASSERT_TRUE(second.WaitUntilServing(*two)) << two->Output();

    for (int i = 0; i < 20; ++i) {
        first.Get("/zorva/first-" + std::to_string(i) + "/x");
        second.Get("/zorva/second-" + std::to_string(i) + "/x");
    }
    // Both servers are waited for before their logs are read, so that the closing lines are in the
    // files.
    for (auto* server : {one.get(), two.get()}) {
        server->Signal(SIGTERM);
        EXPECT_EQ(0, server->Wait()) << server->Output();
    }
    const std::string logOne = ReadFile(first.LogFilePath());
    const std::string logTwo = ReadFile(second.LogFilePath());
    for (int i = 0; i < 20; ++i) {
        // The quotes belong to the search: without the closing one, first-1 would also be found in
        // first-10 and a lost line could go unnoticed.
        EXPECT_NE(std::string::npos, logOne.find("'first-" + std::to_string(i) + "'")) << i;
        EXPECT_NE(std::string::npos, logTwo.find("'second-" + std::to_string(i) + "'")) << i;
    }
    // Here the quotes are left out, so that any mention of the other home's requests counts.
    EXPECT_EQ(std::string::npos, logOne.find("second-"));
    EXPECT_EQ(std::string::npos, logTwo.find("first-"));
    for (const std::string* log : {&logOne, &logTwo}) {
        EXPECT_NE(std::string::npos, log->find("ZORVA Media Server is running"));
        EXPECT_NE(std::string::npos, log->find("Server stopped gracefully."));
    }
}

// Requests a careless or hostile client may send: each gets an ordinary reply
// or a refusal, never a crash and never a file from outside the services.
TEST_F(ServerHardening, HostileRequestsGetOrdinaryRepliesOrRefusals)
{
    auto server = StartServing("hostile");
    // %252e decodes once to the text %2e and becomes a dot only if it is decoded twice. The
    // numbers with twenty nines do not fit 64 bits, 1e400 does not fit a double, %00 is a NUL
    // byte, and %0d%0a would start a new header line if it were copied into the head of the reply.
    const std::string targets[] = {
        "/zorva/%2e%2e/%2e%2e/etc/passwd",
        "/%2e%2e/%2e%2e/etc/passwd",
        "/zorva/..%252e/..%252e/etc/passwd",
        "/zorva%5c..%5c..%5cetc%5cpasswd",
        "/zorva\\..\\..\\etc\\passwd",
        "//etc/passwd",
        "/zorva//Browser//BrowseServices",
        "/zorva/Controller/AddWatchFolder?path=%00",
        "/zorva/Controller/AddWatchFolder?path=/tmp%00/etc",
        "/zorva/Controller/RemoveWatchFolder?path=%ff%fe",
        "/zorva/Media/%ff%fe/x",
        "/zorva/Media/Music?start=-99999999999999999999&limit=99999999999999999999",
        "/zorva/Media/Music?start=-1&limit=-5",
        "/zorva/Media/Music?start=1e400&limit=NaN",
        "/zorva/Media/item/-5",
        "/zorva/Media/item/99999999999999999999",
        "/zorva/Media/search/?keyword=%27%22%25_%5c",
        "/zorva/Browser/BrowseServices?jsoncallback=%3Cscript%3Ealert(1)%3C/script%3E",
        "/zorva/Browser/BrowseServices?jsoncallback=a%0d%0aSet-Cookie:x",
        "/zorva/Browser/BrowseCommands?serviceName=%00",
    };
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        const RawHttpReply reply = SendRawHttp(home_.Port(), Request(target), 10000);
        const int status = reply.status;
        EXPECT_TRUE(status == 200 || status == 400 || status == 403 || status == 404 || status == 414) << status;
        // "root:" is how /etc/passwd usually begins. These searches cover all bytes received and
        // not just the body, so a header slipped into the reply would be found too.
        EXPECT_EQ(std::string::npos, reply.bytes.find("root:")) << reply.bytes;
        EXPECT_EQ(std::string::npos, reply.bytes.find("<script>")) << reply.bytes;
        EXPECT_EQ(std::string::npos, reply.bytes.find("Set-Cookie")) << reply.bytes;
        ASSERT_TRUE(server->Running());
    }
    // "/tmp%00/etc" is not /tmp: no folder is watched.
    JsonObject list = ParseBody(home_.Get("/zorva/Controller/GetWatchFolderList"));
    JsonArray folders;
    list.GetArray("data", folders);
    EXPECT_EQ(0u, folders.Size()) << list.AsString();
    EXPECT_TRUE(Serves());
    Stop(*server);
}

}  // namespace
