// ZMediaServer: the media server program. Prepares the process, loads the
// settings, makes sure it is the only server of this user, sets up logging and
// runs the application until a signal or the Controller service stops it.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "ConfigManager.h"
#include "FileSystem.h"
#include "HeapRelease.h"
#include "LogTexts.h"
#include "Logger.h"
#include "SharedLogStream.h"
#include "ZNetwork/HttpClient.h"
#include "database/SqliteConnection.h"
#include "platform/InstanceLock.h"
#include "platform/UserDirs.h"
#include "platform/ProcessList.h"
#include "services/ServerSettings.h"
#include "services/ZMediaServerApp.h"

using namespace ZORVA;

namespace {

constexpr const char* kAppName = "ZMediaServer";
constexpr const char* kInstanceLockName = kServerInstanceLockName;

bool g_debug = false;
// The signal handler's target, set before Init so that a stop during a slow
// start is not lost.
std::atomic<ZMediaServerApp*> g_app{nullptr};
static_assert(std::atomic<ZMediaServerApp*>::is_always_lock_free, "read in a signal handler");

SharedLogStream g_logStream(kAppName);

extern "C" void OnSignal(int)
{
    if (ZMediaServerApp* app = g_app.load())
        app->Stop();
}

[[noreturn]] void PrintUsage(const char* program, int exitCode = 1)
{
    std::fprintf(stderr, "Usage: %s [options]\n", program);
    std::fprintf(stderr, "Available options:\n");
    std::fprintf(stderr, "  -c <path>         config file\n");
    std::fprintf(stderr, "  -d                debug mode\n");
    std::fprintf(stderr, "  -h                display this help and exit\n");
    std::exit(exitCode);
}

// "-c <path>" is checked but has no effect: the settings always live in the
// server's conf folder. "-h" and "--help" print the usage and end the program.
// Other words are ignored.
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
        } else if (word == "-h" || word == "--help") {
            PrintUsage(argv[0], 0);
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
    static InstanceLock::Outcome outcome = InstanceLock::Outcome::kFailed;
    static std::string reason;
    static const bool tried = (outcome = SingleInstanceLock().TryTake(&reason), true);
    (void)tried;
    if (outcome == InstanceLock::Outcome::kTaken) {
        if (!reason.empty())
            std::fprintf(stderr, "Single-instance lock: %s\n", reason.c_str());
        return true;
    }
    // Another process holds the lock: it is alive, whether or not it answers yet.
    if (outcome == InstanceLock::Outcome::kHeld)
        return false;
    // The lock could not be tried at all, which says nothing about another
    // server: ask the port whether one answers there.
    std::fprintf(stderr, "Cannot take the single-instance lock: %s\n", reason.c_str());
    if (ProbeRunningServer(port))
        return false;
    std::fprintf(stderr, "No server answers on port %d; starting without the single-instance lock.\n", port);
    return true;
}

// The server's folder holds the library and the account; only its user may
// enter it. Folders are created private; one made open by an older version
// or by hand (the folder itself and the folders in it) is closed at start.
void ClosePrivateFolder(const std::string& folder)
{
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return;
    if ((info.st_mode & 077) == 0)
        return;
    if (::chmod(folder.c_str(), info.st_mode & 07700) == 0)
        Logger::Instance().Log(LogLevelWarn, "[ZMediaServer] %s was open to other users (mode %03o); made private",
                               folder.c_str(), static_cast<unsigned>(info.st_mode & 0777));
    else
        Logger::Instance().Log(LogLevelWarn, "[ZMediaServer] %s is open to other users and cannot be made private: %s",
                               folder.c_str(), std::strerror(errno));
}

void MakeAppFolderPrivate(const std::string& folder)
{
    ClosePrivateFolder(folder);
    for (const char* sub : {UserDirs::kConfName, UserDirs::kLogsName, UserDirs::kCacheName, UserDirs::kDbName})
        ClosePrivateFolder(JoinPath(folder, sub));
}

// Where the log goes: the file's path, or "standard output".
std::string SetupLogging(const ServerSettings& settings)
{
    Logger& logger = Logger::Instance();
    logger.level = ParseLogLevel(settings.LogLevel);
    // At TRACE the log also shows every statement the library runs.
    SqliteConnection::TraceStatements(logger.level.load() >= LogLevelTrace);

    std::string logFile;
    if (settings.LogToFile && !settings.LogFile.empty()) {
        const std::string path = MakeLogFilePath(GetLogsDir(settings.AppName), settings.AppName);
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            logFile = path;
        } else {
            std::fprintf(stderr, "ERROR: Cannot open log file %s: %s\n", path.c_str(), std::strerror(errno));
        }
    }
    // The file when it opened; the console with -d, or when there is no file.
    g_logStream.SetTargetFile(logFile);
    g_logStream.SetTarget(g_debug || logFile.empty() ? &std::cout : nullptr);
    // Only this server writes to its queue, and it holds the single-instance
    // lock: a queue found now was left by a server that was killed, possibly
    // with the queue's inter-process lock taken, which would block this
    // server's logging for good. Start with a fresh one.
    if (SingleInstanceLock().IsLocked())
        SharedLogStream::RemoveQueue(g_logStream.GetName());
    // Without a queue the stream writes to the file itself.
    StartLogServer(&g_logStream);
    logger.stream = &g_logStream;
    return logFile.empty() ? std::string("standard output") : logFile;
}

}  // namespace

int main(int argc, char** argv)
{
    StartWithoutHeapCaches(argv);
    // SIGSEGV and SIGABRT keep their default action: a crashed process must end
    // (and may dump core) rather than run on in an unknown state.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // A client that closes its connection early must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit makes the write fail (and the log recovers) instead
    // of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    UseFixedHeapThresholds();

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

    const std::string logTarget = SetupLogging(settings);
    MakeAppFolderPrivate(GetAppDir(settings.AppName));

    ZMediaServerApp& app = ZMediaServerApp::Instance();
    app.SetLogTarget(logTarget);
    g_app = &app;
    // Without -d nobody sees the log at once: a start that fails says why on
    // standard error too.
    if (!g_debug)
        SetLogErrorEcho(LogLevelError);
    const bool initialized = app.Init(settings);
    if (!initialized)
        Logger::Instance().Log(LogLevelFatal, "Cannot initialize ZMediaServer!");
    SetLogErrorEcho(-1);
    if (initialized)
        app.Run();
    else if (g_debug)
        // The log went to the console; whoever started the server reads its
        // standard error for the reason.
        std::fprintf(stderr, "Cannot initialize ZMediaServer!\n");
    g_app = nullptr;
    app.Shutdown();

    settings.Save(configPath);

    StopLogServer(&g_logStream);
    Logger::Instance().stream = nullptr;
    // The queue was this server's alone and is drained: it would only keep its
    // shared memory until the next start replaced it.
    if (SingleInstanceLock().IsLocked())
        SharedLogStream::RemoveQueue(g_logStream.GetName());
    config.Release();
    curl_global_cleanup();
    SingleInstanceLock().Unlock();
    // A start that failed must be visible to whoever started the server.
    return initialized ? 0 : 1;
}
