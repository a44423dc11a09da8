// The real ZMediaServer program on a temporary APPDATA and a free loopback port:
// start-up, the services over HTTP, clean stops, one server per user, and a
// restart after a crash.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "JsonValue.h"
#include "support/MediaFixtures.h"
#include "support/RawHttp.h"
#include "support/TestSupport.h"

extern char** environ;

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

constexpr const char* kAlreadyRunning = "Already an instance of ZMediaServer is running - cannot start another.";

int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// One run of the server program, its output (standard output and error) in a file.
class ServerProcess {
public:
    ServerProcess(const std::vector<std::string>& args, const std::string& outputFile) : output_(outputFile)
    {
        std::vector<std::string> words{BinaryDir() + "/ZMediaServer"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~ServerProcess()
    {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool Started() const { return pid_ > 0; }
    void Signal(int signal) { ::kill(pid_, signal); }

    // The exit status, -2 when it ended by a signal, -3 when still running at the limit.
    int Wait(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!ended_) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                ended_ = true;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return -3;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }

    bool Running()
    {
        return !ended_ && Wait(std::chrono::seconds(0)) == -3;
    }

    std::string Output() const { return ReadFile(output_); }

private:
    std::string output_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

class MediaServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WriteFile(runtime_.Join("keep"), ""));
        port_ = FreePort();
        ASSERT_GT(port_, 0);
        ASSERT_EQ(0, ::mkdir(appData_.Join("ZORVA").c_str(), 0700));
        ASSERT_EQ(0, ::mkdir(appData_.Join("ZORVA/ZMediaServer").c_str(), 0700));
        ASSERT_EQ(0, ::mkdir(appData_.Join("ZORVA/ZMediaServer/conf").c_str(), 0700));
        ASSERT_TRUE(WriteFile(ConfigPath(), "{ \"ZService\": { \"ServerAddr\": \"0.0.0.0\", \"ServerPort\": " +
                                                std::to_string(port_) + " }, \"LogLevel\": \"DEBUG\" }\n"));
    }

    std::string ConfigPath() const { return appData_.Join("ZORVA/ZMediaServer/conf/ZMediaServer.conf"); }

    std::unique_ptr<ServerProcess> Start(const std::string& name, const std::vector<std::string>& args = {"-d"})
    {
        return std::make_unique<ServerProcess>(args, outputs_.Join(name + ".out"));
    }

    RawHttpReply Get(const std::string& target)
    {
        return SendRawHttp(port_, MakeGetRequest(port_, target), 10000);
    }

    // Waits until the server answers BrowseServices; false when it ended or never answered.
    bool WaitUntilServing(ServerProcess& server)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!server.Running())
                return false;
            RawHttpReply reply = SendRawHttp(port_, MakeGetRequest(port_, "/zorva/Browser/BrowseServices"), 2000);
            if (reply.status == 200 && reply.body.find("\"success\": true") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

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

}  // namespace
