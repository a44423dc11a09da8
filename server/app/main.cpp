// ZMediaServer: the media server program. Prepares the process, loads the
// settings, makes sure it is the only server of this user, sets up logging and
// runs the application until a signal or the Controller service stops it.
#include <curl/curl.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>

#include "ConfigManager.h"
#include "FileSystem.h"
#include "Logger.h"
#include "SharedLogStream.h"
#include "ZNetwork/HttpClient.h"
#include "platform/InstanceLock.h"
#include "services/ServerSettings.h"
#include "services/ZMediaServerApp.h"

using namespace ZORVA;

namespace {

constexpr const char* kAppName = "ZMediaServer";
constexpr const char* kInstanceLockName = "2cb36360-77a4-11df-93f2-0800200c9a66";

bool g_debug = false;
// The signal handler's target, set before Init so that a stop during a slow
// start is not lost.
std::atomic<ZMediaServerApp*> g_app{nullptr};
static_assert(std::atomic<ZMediaServerApp*>::is_always_lock_free, "read in a signal handler");

SharedLogStream g_logStream(kAppName);
std::ofstream g_logFile;

// With -d the log goes to the console as well as to the log file.
class TeeBuffer : public std::streambuf {
public:
    TeeBuffer(std::streambuf* first, std::streambuf* second) : first_(first), second_(second) {}

protected:
    int overflow(int c) override
    {
        if (c == traits_type::eof())
            return traits_type::not_eof(c);
        const int a = first_->sputc(static_cast<char>(c));
        const int b = second_->sputc(static_cast<char>(c));
        return a == traits_type::eof() || b == traits_type::eof() ? traits_type::eof() : c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        const std::streamsize a = first_->sputn(s, n);
        const std::streamsize b = second_->sputn(s, n);
        return a < b ? a : b;
    }
    int sync() override
    {
        const int a = first_->pubsync();
        const int b = second_->pubsync();
        return a == 0 && b == 0 ? 0 : -1;
    }

private:
    std::streambuf* first_;
    std::streambuf* second_;
};

std::unique_ptr<TeeBuffer> g_teeBuffer;
std::unique_ptr<std::ostream> g_teeStream;

extern "C" void OnSignal(int)
{
    if (ZMediaServerApp* app = g_app.load())
        app->Stop();
}

[[noreturn]] void PrintUsage(const char* program)
{
    std::fprintf(stderr, "Usage: %s [options]\n", program);
    std::fprintf(stderr, "Available options:\n");
    std::fprintf(stderr, "  -c <path>         config file\n");
    std::fprintf(stderr, "  -d                debug mode\n");
    std::fprintf(stderr, "  -h                display this help and exit\n");
    std::exit(1);
}

// "-c <path>" is checked but has no effect: the settings always live in the
// server's conf folder. Other words are ignored.
void ParseCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "-c") {
            if (i + 1 >= argc || argv[i + 1][0] == '-') {
                std::fprintf(stderr, "ERROR: Invalid path for '-c'\n");
                PrintUsage(argv[0]);
            }
            ++i;
        } else if (word == "-d") {
            g_debug = true;
        }
    }
}

// Without -d nothing is read from or printed to the terminal; the log goes to
// its file. Standard error stays, so that a refused start still says why.
void EnterDaemonMode()
{
    // A failure leaves the stream as it was, which is harmless.
    std::FILE* in = std::freopen("/dev/null", "r", stdin);
    std::FILE* out = std::freopen("/dev/null", "w", stdout);
    (void)in;
    (void)out;
}

// The lock is held by a live process or by nobody: the kernel frees it when
// its holder dies, so a crashed server never blocks the next start.
InstanceLock& SingleInstanceLock()
{
    static InstanceLock lock(kInstanceLockName);
    return lock;
}

bool ProbeRunningServer(int port)
{
    HttpClient client;
    HttpClient::Limits limits;
    limits.connectTimeout = 2;
    limits.lowSpeedTime = 3;
    client.SetLimits(limits);
    std::string body;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/zorva/browser/browseservices";
    return client.Get(url, &body) == HttpClient::kOk && body.find("\"success\": true") != std::string::npos;
}

bool CheckSingleInstance(int port)
{
    static const bool taken = SingleInstanceLock().TryLock();
    if (taken)
        return true;
    // Another process holds the lock: it is alive, whether or not it answers yet.
    if (!SingleInstanceLock().Path().empty())
        return false;
    // No lock can be made on this system (no private runtime folder): fall back
    // to asking the port whether a server answers there.
    if (ProbeRunningServer(port))
        return false;
    std::fprintf(stderr, "Cannot take the single-instance lock; starting without it.\n");
    return true;
}

void SetupLogging(const ServerSettings& settings)
{
    Logger& logger = Logger::Instance();
    logger.level = ParseLogLevel(settings.LogLevel);

    std::ostream* target = nullptr;
    if (settings.LogToFile && !settings.LogFile.empty()) {
        if (!g_logFile.is_open())
            g_logFile.open(MakeLogFilePath(GetLogsDir(settings.AppName), settings.AppName), std::ios::app);
        if (g_logFile.is_open())
            target = &g_logFile;
    } else {
        target = &std::cout;
    }
    if (g_debug && target != &std::cout) {
        if (target == nullptr) {
            target = &std::cout;
        } else {
            g_teeBuffer = std::make_unique<TeeBuffer>(g_logFile.rdbuf(), std::cout.rdbuf());
            g_teeStream = std::make_unique<std::ostream>(g_teeBuffer.get());
            target = g_teeStream.get();
        }
    }
    g_logStream.SetTarget(target);
    // Only this server writes to its queue, and it holds the single-instance
    // lock: a queue found now was left by a server that was killed, possibly
    // with the queue's inter-process lock taken, which would block this
    // server's logging for good. Start with a fresh one.
    if (SingleInstanceLock().IsLocked())
        SharedLogStream::RemoveQueue(g_logStream.GetName());
    StartLogServer(&g_logStream);
    logger.stream = &g_logStream;
}

}  // namespace

int main(int argc, char** argv)
{
    // SIGSEGV and SIGABRT keep their default action: a crashed process must end
    // (and may dump core) rather than run on in an unknown state.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // A client that closes its connection early must not end the server.
    std::signal(SIGPIPE, SIG_IGN);

    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
        std::fprintf(stderr, "Error init curl!\n");
        return -1;
    }

    ParseCommandLine(argc, argv);
    if (!g_debug)
        EnterDaemonMode();

    ConfigManager& config = ConfigManager::Instance();
    if (!config.Init()) {
        curl_global_cleanup();
        return -1;
    }

    ServerSettings settings;
    const std::string configPath = JoinPath(GetConfDir(settings.AppName), "ZMediaServer.conf");
    settings.Load(configPath);

    if (!CheckSingleInstance(settings.ServerPort)) {
        std::fprintf(stderr, "Already an instance of ZMediaServer is running - cannot start another.");
        config.Release();
        curl_global_cleanup();
        return -1;
    }

    SetupLogging(settings);

    ZMediaServerApp& app = ZMediaServerApp::Instance();
    g_app = &app;
    if (app.Init(settings))
        app.Run();
    else
        Logger::Instance().Log(LogLevelFatal, "Cannot initialize ZMediaServer!");
    g_app = nullptr;
    app.Shutdown();

    settings.Save(configPath);

    StopLogServer(&g_logStream);
    Logger::Instance().stream = nullptr;
    config.Release();
    curl_global_cleanup();
    SingleInstanceLock().Unlock();
    return 0;
}
