// The real ZMediaServer program on a temporary APPDATA and a free loopback port:
// start-up, the services over HTTP, clean stops, one server per user, and a
// restart after a crash.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "JsonValue.h"
#include "platform/IpcName.h"
#include "support/MediaFixtures.h"
#include "support/MediaServerProcess.h"
#include "support/RawHttp.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

constexpr const char* kAlreadyRunning = "Already an instance of ZMediaServer is running - cannot start another.";

class MediaServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WriteFile(runtime_.Join("keep"), ""));
        port_ = FreeLoopbackPort();
        ASSERT_GT(port_, 0);
        ASSERT_EQ(0, ::mkdir(appData_.Join("ZORVA").c_str(), 0700));
        ASSERT_EQ(0, ::mkdir(appData_.Join("ZORVA/ZMediaServer").c_str(), 0700));
        ASSERT_EQ(0, ::mkdir(appData_.Join("ZORVA/ZMediaServer/conf").c_str(), 0700));
        // The online address carries a user and a key, which no log line may show.
        ASSERT_TRUE(WriteFile(ConfigPath(), "{ \"ZService\": { \"ServerAddr\": \"0.0.0.0\", \"ServerPort\": " +
                                                std::to_string(port_) + " }, \"LogLevel\": \"DEBUG\", " +
                                                "\"Online\": { \"BaseUrl\": \"https://me:pw@api.zorva.invalid/api/?key=k3y\" } }\n"));
    }

    std::string ConfigPath() const { return appData_.Join("ZORVA/ZMediaServer/conf/ZMediaServer.conf"); }

    std::unique_ptr<MediaServerProcess> Start(const std::string& name, const std::vector<std::string>& args = {"-d"})
    {
        return std::make_unique<MediaServerProcess>(args, outputs_.Join(name + ".out"));
    }

    RawHttpReply Get(const std::string& target)
    {
        return SendRawHttp(port_, MakeGetRequest(port_, target), 10000);
    }

    bool WaitUntilServing(MediaServerProcess& server) { return test::WaitUntilServing(server, port_); }

    JsonObject GetJson(const std::string& target)
    {
        RawHttpReply reply = Get(target);
        EXPECT_EQ(200, reply.status) << reply.bytes;
        return JsonObject::FromValue(JsonValue::Parse(reply.body));
    }

    TempAppData appData_;
    TempDir runtime_{"zorva-run"};
    // Each test has its own single-instance lock and log folder.
    ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_.Path()};
    TempDir outputs_{"zorva-out"};
    int port_ = 0;
};

TEST_F(MediaServerTest, ServesItsServicesAndStopsCleanlyOnTerm)
{
    auto server = Start("first");
    ASSERT_TRUE(server->Started());
    ASSERT_TRUE(WaitUntilServing(*server)) << server->Output();
    // The log queue lives in shared memory while the server runs, and no longer.
    const std::string queue = "/dev/shm/" + QualifyIpcName("ZMediaServer");
    EXPECT_EQ(0, ::access(queue.c_str(), F_OK)) << queue;

    RawHttpReply browse = Get("/zorva/browser/browseservices/");
    EXPECT_EQ("text/javascript", browse.Header("Content-Type"));
    EXPECT_NE(std::string::npos, browse.body.find("\"browser\"")) << browse.body;
    EXPECT_NE(std::string::npos, browse.body.find("\"status\"")) << browse.body;

    JsonObject status = GetJson("/zorva/Status/GetMediaStatus");
    JsonObject data;
    ASSERT_TRUE(status.GetObject("data", data)) << status.AsString();
    JsonObject counts;
    EXPECT_TRUE(data.GetObject("counts", counts)) << data.AsString();
    int total = -1;
    EXPECT_TRUE(data.GetInt("downloading", total));

    EXPECT_NE(std::string::npos, Get("/zorva/Nothing/Here").body.find("Service not found!"));
    EXPECT_NE(std::string::npos, Get("/zorva/Status/Nothing").body.find("Command not found!"));

    server->Signal(SIGTERM);
    EXPECT_EQ(0, server->Wait()) << server->Output();
    const std::string output = server->Output();
    EXPECT_NE(std::string::npos, output.find("Server stopped gracefully.")) << output;
    EXPECT_NE(std::string::npos, output.find("ONLINE API : https://api.zorva.invalid/api/\n")) << output;
    // The banner names the file the log really goes to.
    EXPECT_NE(std::string::npos, output.find("LOG FILE : " + appData_.Join("ZORVA/ZMediaServer/logs/ZMediaServer_")))
        << output;
    EXPECT_NE(0, ::access(queue.c_str(), F_OK)) << queue;
    EXPECT_EQ(std::string::npos, output.find("k3y")) << output;
    EXPECT_EQ(std::string::npos, output.find("me:pw")) << output;

    // The configuration is written back whole, private, with the configured
    // (never used) listening address kept.
    JsonObject config = JsonObject::FromValue(JsonValue::Parse(ReadFile(ConfigPath())));
    for (const char* key : {"DBFile", "LogToFile", "LogFile", "LogLevel", "ZService", "Online", "Media"})
        EXPECT_TRUE(config.HasKey(key)) << key;
    JsonObject service;
    ASSERT_TRUE(config.GetObject("ZService", service));
    std::string address;
    EXPECT_TRUE(service.GetString("ServerAddr", address));
    EXPECT_EQ("0.0.0.0", address);
    int port = 0;
    EXPECT_TRUE(service.GetInt("ServerPort", port));
    EXPECT_EQ(port_, port);
    struct stat info {};
    ASSERT_EQ(0, ::stat(ConfigPath().c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777u);
}

// The server starts itself again once with the allocator's per-thread caches
// switched off; settings the caller gave are kept, its own choice of a cache
// stands.
TEST_F(MediaServerTest, RunsWithTheAllocatorSettingsItStartsItselfWith)
{
    struct Case {
        const char* given;
        const char* startsWith;  // what the server's environment holds
        const char* absent;
    };
    const Case cases[] = {
        {"", "glibc.malloc.tcache_count=0", nullptr},
        {"zorva.unknown=1", "zorva.unknown=1:glibc.malloc.tcache_count=0", nullptr},
        {"glibc.malloc.tcache_count=5", "glibc.malloc.tcache_count=5", "tcache_count=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        ScopedEnv tunables("GLIBC_TUNABLES", c.given);
        auto server = Start("tunables");
        ASSERT_TRUE(WaitUntilServing(*server)) << server->Output();
        // The environment the process was started with last, NUL-separated.
        const std::string environ =
            std::string(1, '\0') + ReadFile("/proc/" + std::to_string(server->Pid()) + "/environ");
        const std::string key = std::string("\0GLIBC_TUNABLES=", 16);
        const size_t at = environ.find(key);
        ASSERT_NE(std::string::npos, at);
        const std::string value = environ.substr(at + key.size(), environ.find('\0', at + 1) - at - key.size());
        EXPECT_EQ(0u, value.rfind(c.startsWith, 0)) << value;
        if (c.absent != nullptr) {
            EXPECT_EQ(std::string::npos, value.find(c.absent)) << value;
        }
        server->Signal(SIGTERM);
        EXPECT_EQ(0, server->Wait()) << server->Output();
    }
}

TEST_F(MediaServerTest, ASecondServerRefusesToStartAndTheFirstRunsOn)
{
    auto first = Start("first");
    ASSERT_TRUE(WaitUntilServing(*first)) << first->Output();

    auto second = Start("second");
    EXPECT_EQ(255, second->Wait()) << second->Output();
    EXPECT_NE(std::string::npos, second->Output().find(kAlreadyRunning)) << second->Output();

    EXPECT_EQ(200, Get("/zorva/Browser/BrowseServices").status);
    first->Signal(SIGINT);
    EXPECT_EQ(0, first->Wait()) << first->Output();
}

TEST_F(MediaServerTest, StartsAgainAfterBeingKilled)
{
    auto crashed = Start("crashed");
    ASSERT_TRUE(WaitUntilServing(*crashed)) << crashed->Output();
    crashed->Signal(SIGKILL);
    EXPECT_EQ(-2, crashed->Wait());

    auto next = Start("next");
    ASSERT_TRUE(WaitUntilServing(*next)) << next->Output();
    EXPECT_EQ(std::string::npos, next->Output().find(kAlreadyRunning));
    next->Signal(SIGTERM);
    EXPECT_EQ(0, next->Wait()) << next->Output();
}

int TotalObjects(const JsonObject& status)
{
    JsonObject data;
    JsonObject counts;
    int total = -1;
    if (status.GetObject("data", data) && data.GetObject("counts", counts))
        counts.GetInt("total", total);
    return total;
}

std::vector<std::string> WatchFolderPaths(const JsonObject& reply)
{
    std::vector<std::string> paths;
    JsonArray data;
    if (!reply.GetArray("data", data))
        return paths;
    for (size_t i = 0; i < data.Size(); ++i) {
        JsonObject folder;
        std::string path;
        if (data.GetObject(i, folder) && folder.GetString("path", path))
            paths.push_back(path);
    }
    return paths;
}

TEST_F(MediaServerTest, WatchFoldersImportTheirMediaAndStopMediaServerEndsTheProcess)
{
    TempDir media("zorva-media");
    ASSERT_TRUE(MakeTone(media.Join("song.mp3"), ToneTags{"Song", "Artist", "Album"}));
    ASSERT_TRUE(WriteFile(media.Join("notes.txt"), "not media"));

    auto server = Start("controller");
    ASSERT_TRUE(WaitUntilServing(*server)) << server->Output();

    EXPECT_NE(std::string::npos,
              Get("/zorva/Controller/AddWatchFolder?path=" + media.Join("notes.txt")).body.find("Invalid path!"));

    EXPECT_NE(std::string::npos, Get("/zorva/Controller/AddWatchFolder").body.find("Internal error!"));
    EXPECT_NE(std::string::npos, Get("/zorva/Controller/RemoveWatchFolder?path=" + media.Path())
                                     .body.find("Cannot remove watch folder!"));

    JsonObject added = GetJson("/zorva/Controller/AddWatchFolder?path=" + media.Path());
    std::string text;
    EXPECT_TRUE(added.GetString("status", text));
    ASSERT_EQ("success", text) << added.AsString();
    JsonObject record;
    ASSERT_TRUE(added.GetObject("data", record));
    EXPECT_TRUE(record.GetString("path", text));
    EXPECT_EQ(media.Path(), text);

    EXPECT_EQ(std::vector<std::string>{media.Path()}, WatchFolderPaths(GetJson("/zorva/Controller/GetWatchFolderList")));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int total = 0;
    while (std::chrono::steady_clock::now() < deadline && (total = TotalObjects(GetJson("/zorva/Status/GetMediaStatus"))) < 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(1, total);

    JsonObject stopped = GetJson("/zorva/Controller/StopMediaServer");
    EXPECT_TRUE(stopped.GetString("status", text));
    EXPECT_EQ("success", text);
    EXPECT_EQ(0, server->Wait()) << server->Output();
    EXPECT_NE(std::string::npos, ReadFile(ConfigPath()).find("\"MaxBackdrops\""));

    // The watch folder outlives the restart.
    auto again = Start("again");
    ASSERT_TRUE(WaitUntilServing(*again)) << again->Output();
    EXPECT_EQ(std::vector<std::string>{media.Path()}, WatchFolderPaths(GetJson("/zorva/Controller/GetWatchFolderList")));
    again->Signal(SIGTERM);
    EXPECT_EQ(0, again->Wait()) << again->Output();
}

TEST_F(MediaServerTest, AConfigPathWithoutValueEndsWithTheUsage)
{
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-c"}, {"-c", "-d"}}) {
        auto server = Start("usage", args);
        EXPECT_EQ(1, server->Wait());
        const std::string output = server->Output();
        EXPECT_NE(std::string::npos, output.find("ERROR: Invalid path for '-c'")) << output;
        EXPECT_NE(std::string::npos, output.find("Usage: ")) << output;
        EXPECT_NE(std::string::npos, output.find("  -d                debug mode")) << output;
    }
}

TEST_F(MediaServerTest, HelpPrintsTheUsageInsteadOfStarting)
{
    for (const char* word : {"-h", "--help"}) {
        SCOPED_TRACE(word);
        auto server = Start("help", {word});
        EXPECT_EQ(0, server->Wait());
        const std::string output = server->Output();
        EXPECT_NE(std::string::npos, output.find("Usage: ")) << output;
        EXPECT_NE(std::string::npos, output.find("  -h                display this help and exit")) << output;
    }
    // It never got as far as the settings.
    EXPECT_NE(0, ::access(runtime_.Join("2cb36360-77a4-11df-93f2-0800200c9a66.lock").c_str(), F_OK));
}

// Without -d the log is not on the console: a server that cannot start says
// why on standard error and ends with 1.
TEST_F(MediaServerTest, AFailedStartSaysWhyOnStandardError)
{
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(taken, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port_));
    ASSERT_EQ(0, ::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address)) << "port " << port_;
    ASSERT_EQ(0, ::listen(taken, 4));

    auto server = Start("taken", {});
    EXPECT_EQ(1, server->Wait());
    ::close(taken);
    const std::string output = server->Output();
    EXPECT_NE(std::string::npos, output.find("Cannot initialize ZMediaServer!")) << output;
    EXPECT_NE(std::string::npos, output.find("cannot start http server")) << output;
    EXPECT_NE(std::string::npos, output.find("in use")) << output;
}

// A server whose library has settled does no database work until something
// changes: no statement runs in half a minute, counted from the SQL the
// server logs at TRACE, not guessed from time spent.
class ServerAtRest : public ::testing::Test {
protected:
    // The log lines after the marker request `from` up to the marker `to`.
    std::vector<std::string> LinesBetween(const std::string& from, const std::string& to)
    {
        std::vector<std::string> lines;
        std::istringstream log(ReadFile(home_.LogFilePath()));
        std::string line;
        bool inside = false;
        while (std::getline(log, line)) {
            if (line.find(to) != std::string::npos)
                return lines;
            if (inside)
                lines.push_back(line);
            else if (line.find(from) != std::string::npos)
                inside = true;
        }
        return {};
    }

    // A request the log shows once every line before it was written.
    std::string Mark()
    {
        const std::string mark = "/zorva/Browser/AtRestMark" + std::to_string(++marks_);
        home_.Get(mark);
        EXPECT_TRUE(WaitUntil([&] { return ReadFile(home_.LogFilePath()).find(mark) != std::string::npos; },
                              std::chrono::seconds(30), std::chrono::milliseconds(50)))
            << mark;
        return mark;
    }

    static int Count(const std::vector<std::string>& lines, const std::string& text)
    {
        int count = 0;
        for (const std::string& line : lines)
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    int StatusCount(const char* status)
    {
        const JsonObject reply = JsonObject::FromValue(JsonValue::Parse(home_.Get("/zorva/Status/GetMediaStatus").body));
        JsonObject data, counts;
        int count = -1;
        if (reply.GetObject("data", data) && data.GetObject("counts", counts))
            counts.GetInt(status, count);
        return count;
    }

    MediaServerHome home_{"TRACE"};
    TempDir media_{"zorva-media"};
    int marks_ = 0;
};

TEST_F(ServerAtRest, RunsNoStatementForHalfAMinuteOnceItsLibraryHasSettled)
{
    ASSERT_TRUE(home_.Ready());
    // A track with its album is ready at once; a DVD, and a track without
    // tags when no fingerprint is found for it, stay "imported" for good,
    // which the metadata updater must not keep reading.
    for (const char* folder : {"Album", "Loose", "Film (2001)/VIDEO_TS"})
        std::filesystem::create_directories(media_.Join(folder));
    ASSERT_TRUE(MakeTone(media_.Join("Album/song.mp3"), ToneTags{"Song", "Artist", "Album"}));
    ASSERT_TRUE(MakeTone(media_.Join("Loose/untitled.mp3"), ToneTags{}));
    const std::string disc = media_.Join("Film (2001)/VIDEO_TS");
    ASSERT_TRUE(WriteFile(disc + "/VIDEO_TS.IFO", std::string(4096, 'a')));
    ASSERT_TRUE(WriteFile(disc + "/VTS_01_0.IFO", std::string(8192, 'b')));
    ASSERT_TRUE(WriteFile(disc + "/VTS_01_1.VOB", std::string(2048, 'c')));

    auto server = home_.StartServing("rest");
    ASSERT_TRUE(server);
    ASSERT_NE(std::string::npos,
              home_.Get("/zorva/Controller/AddWatchFolder?path=" + media_.Path()).body.find("\"success\""));
    ASSERT_TRUE(WaitUntil([&] { return StatusCount("ready") == 1 && StatusCount("total") == 3; },
                          std::chrono::seconds(60), std::chrono::milliseconds(200)));

    // Settled: the scan, the start-up checks and what they set off have run
    // once no statement comes between two marks further apart than the
    // updater's check interval (5 s), which may hold back its last check. The
    // window below then begins long before the first album pass of the media
    // checker (three minutes after the start).
    std::string from = Mark();
    bool settled = false;
    for (int round = 0; round < 15 && !settled; ++round) {
        std::this_thread::sleep_for(std::chrono::seconds(7));
        const std::string to = Mark();
        settled = Count(LinesBetween(from, to), "[SQL] ") == 0;
        from = to;
    }
    ASSERT_TRUE(settled);

    std::this_thread::sleep_for(std::chrono::seconds(30));
    const std::vector<std::string> rest = LinesBetween(from, Mark());
    std::string statements, updater;
    for (const std::string& line : rest) {
        if (line.find("[SQL] ") != std::string::npos)
            statements += line + "\n";
        // Nor has the metadata updater anything to tell, at any level.
        if (line.find("[MetaUpdaterPlugin]") != std::string::npos)
            updater += line + "\n";
    }
    EXPECT_EQ("", statements);
    EXPECT_EQ("", updater);
    home_.StopServing(*server);
}

}  // namespace
