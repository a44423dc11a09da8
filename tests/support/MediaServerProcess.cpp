/*
 * Runs the real server program as a child process and gives it a private home to run in. A
 * MediaServerHome picks the port, writes the configuration and starts children, while a
 * MediaServerProcess owns one child's pid and keeps its end status. Starting returns before the
 * server listens, so readiness is found by polling it over HTTP. Signalling, waiting and
 * destruction share `pid_` and `ended_`, which keep a child that was already reaped from being
 * signalled or waited for again.
 */
#include "support/MediaServerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

extern char** environ;

namespace ZORVA {
namespace test {

int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the kernel choose a free port; getsockname then tells which one it took.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    // The probing socket is closed by now, so that the server itself can bind the port.
    return port;
}

MediaServerProcess::MediaServerProcess(const std::vector<std::string>& args,
                                       const std::string& outputFile)
    : output_(outputFile) {
    std::vector<std::string> words{BinaryDir() + "/ZMediaServer"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `words`, so the list must be complete before this
    // loop: a later insertion could move the strings and leave `argv` dangling.
    for (auto& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Reads from standard input see end of file at once instead of waiting on the test's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // File actions run in the order they were added, so descriptor 1 is already the output file
    // here. Sharing one open file also means one offset, so errors and normal output follow each
    // other instead of overwriting.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The child gets the environment as it is at this moment, so variables meant for it must be
    // set before construction. posix_spawn reports failure by its return value, hence the explicit
    // -1 that the other methods read as "not started".
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

MediaServerProcess::~MediaServerProcess() {
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void MediaServerProcess::Signal(int signal) {
    if (pid_ > 0 && !ended_) ::kill(pid_, signal);
}

// Polls with WNOHANG so that `limit` can be kept. The child can be reaped only once, so its status
// is stored and later calls return it without asking the system again. A process that never
// started gives -1.
int MediaServerProcess::Wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            ended_ = true;
            // A child that calls exit(3) gives 3; one killed by SIGKILL gives -2.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            break;
        }
        // Tested after waitpid, so even a limit of zero looks at the child once.
        if (std::chrono::steady_clock::now() >= deadline) return -3;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

bool MediaServerProcess::Running() {
    // A zero limit turns Wait into a single check. If the child has ended, this call reaps it and
    // its status stays available to a later Wait.
    return pid_ > 0 && !ended_ && Wait(std::chrono::milliseconds(0)) == -3;
}

std::string MediaServerProcess::Output() const { return ReadFile(output_); }

MediaServerHome::MediaServerHome(const std::string& logLevel) {
    port_ = FreeLoopbackPort();
    const std::string conf = appData_.Join("ZORVA/ZMediaServer/conf");
    // mkdir makes one level at a time, so the folders are made from the outside in. The chain
    // stops at the first failure and leaves `ready_` false.
    ready_ = port_ > 0 && WriteFile(runtime_.Join("keep"), "") &&
             ::mkdir(appData_.Join("ZORVA").c_str(), 0700) == 0 &&
             ::mkdir(appData_.Join("ZORVA/ZMediaServer").c_str(), 0700) == 0 &&
             ::mkdir(conf.c_str(), 0700) == 0 &&
             WriteFile(ConfigPath(), "{ \"ZService\": { \"ServerPort\": " + std::to_string(port_) +
                                         " }, \"LogLevel\": \"" + logLevel + "\" }\n");
}

std::string MediaServerHome::AppDir() const { return appData_.Join("ZORVA/ZMediaServer"); }

std::string MediaServerHome::LogFilePath() const {
    // The day is taken in UTC at the time of the call, so a path fetched before midnight UTC names
    // the earlier day's file.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char date[16] = "";
    if (::gmtime_r(&now, &utc) != nullptr) std::strftime(date, sizeof date, "%Y%m%d", &utc);
    return AppDir() + "/logs/ZMediaServer_" + date + ".log";
}

std::string MediaServerHome::DatabasePath() const {
    return appData_.Join("ZORVA/ZMediaServer/db/zorva.db");
}

std::string MediaServerHome::ConfigPath() const {
    return appData_.Join("ZORVA/ZMediaServer/conf/ZMediaServer.conf");
}

std::unique_ptr<MediaServerProcess> MediaServerHome::Start(const std::string& name) {
    // The output file is truncated on opening, so a second start under the same `name` discards
    // the first run's output.
    return std::make_unique<MediaServerProcess>(std::vector<std::string>{"-d"},
                                                outputs_.Join(name + ".out"));
}

bool WaitUntilServing(MediaServerProcess& server, int port, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked in each round so that a server that dies while starting fails the wait at once,
        // not after the whole limit.
        if (!server.Running()) return false;
        const RawHttpReply reply = SendRawHttp(
            port, MakeGetRequest(port, "/zorva/Browser/BrowseServices"), 1000);
        if (reply.status == 200 && reply.body.find("\"success\": true") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool MediaServerHome::WaitUntilServing(MediaServerProcess& server,
                                       std::chrono::milliseconds limit) {
    // The qualifier is needed: inside the class the plain name finds the member, which hides the
    // free function.
    return test::WaitUntilServing(server, port_, limit);
}

RawHttpReply MediaServerHome::Get(const std::string& target, int timeoutMs) {
    return SendRawHttp(port_, MakeGetRequest(port_, target), timeoutMs);
}

std::unique_ptr<MediaServerProcess> MediaServerHome::StartServing(const std::string& name) {
    auto server = Start(name);
    // EXPECT does not end the test, so the caller gets the process even when it never answered.
    EXPECT_TRUE(WaitUntilServing(*server)) << server->Output();
    return server;
}

void MediaServerHome::StopServing(MediaServerProcess& server) {
    server.Signal(SIGTERM);
    EXPECT_EQ(0, server.Wait()) << server.Output();
}

}  // namespace test
}  // namespace ZORVA
