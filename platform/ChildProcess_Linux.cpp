#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace ZORVA {

namespace {

using Clock = std::chrono::steady_clock;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd) {
        Close();
        fd_ = fd;
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// A pipe end that landed on 0, 1 or 2 (a parent started with closed standard
// streams) would be overwritten by the child's own redirections.
bool MoveAboveStandardStreams(Descriptor& fd) {
    if (fd.Get() > 2) return true;
    const int moved = fcntl(fd.Get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return false;
    fd.Reset(moved);
    return true;
}

int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return static_cast<int>(std::min<long long>(left + 1, INT_MAX));
}

// Kills the child's whole session and collects its status.
void KillAndReap(pid_t pid) {
    // The child leads its own process group (setsid), and until it is reaped
    // its id cannot be reused, so the group id is still its own.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Waits for the child until the deadline; true with its status once it ended.
bool WaitUntil(pid_t pid, Clock::time_point deadline, int& status) {
    auto pause = std::chrono::milliseconds(1);
    while (true) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) {
            // Someone else reaped it (SIGCHLD ignored): it has ended, status unknown.
            status = -1;
            return true;
        }
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - Clock::now()));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

}  // namespace

ChildProcessResult ChildProcess::Run(const std::string& program, const std::vector<std::string>& args,
                                     const ChildProcessOptions& options) {
    ChildProcessResult result;
    if (program.empty() || program[0] != '/') {
        result.error = "not an absolute path";
        return result;
    }

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.error = std::strerror(errno);
        return result;
    }
    Descriptor readEnd(fds[0]);
    Descriptor writeEnd(fds[1]);
    if (!MoveAboveStandardStreams(readEnd) || !MoveAboveStandardStreams(writeEnd)) {
        result.error = std::strerror(errno);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Descriptors other threads opened without close-on-exec stay with us.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2}) {
        sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const Clock::time_point deadline = Clock::now() + options.timeLimit;
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    writeEnd.Close();  // so that the read sees the end when the child closes its copy
    if (spawned != 0) {
        result.error = std::strerror(spawned);
        return result;
    }

    char buffer[4096];
    bool atEnd = false;
    while (!atEnd) {
        const int wait = RemainingMs(deadline);
        if (wait == 0) break;
        pollfd entry{readEnd.Get(), POLLIN, 0};
        const int ready = ::poll(&entry, 1, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;  // not expected with a valid descriptor; handled like a time-out
        }
        if (ready == 0) continue;  // the deadline check above ends the loop
        const ssize_t n = ::read(readEnd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            atEnd = true;
        } else if (n == 0) {
            atEnd = true;
        } else {
            result.output.append(buffer, static_cast<size_t>(n));
            if (result.output.size() > options.maxOutputBytes) {
                result.output.resize(options.maxOutputBytes);
                KillAndReap(pid);
                result.end = ChildProcessResult::End::OutputOverflow;
                return result;
            }
        }
    }

    int status = 0;
    if (!atEnd || !WaitUntil(pid, deadline, status)) {
        KillAndReap(pid);
        result.end = ChildProcessResult::End::TimedOut;
        return result;
    }
    if (status != -1 && WIFSIGNALED(status)) {
        result.end = ChildProcessResult::End::Signalled;
        result.signal = WTERMSIG(status);
        return result;
    }
    result.end = ChildProcessResult::End::Exited;
    result.exitCode = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string ChildProcess::OwnProgramDirectory() {
    char path[PATH_MAX + 1];
    const ssize_t length = ::readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0) return "";
    std::string self(path, static_cast<size_t>(length));
    const size_t slash = self.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : self.substr(0, slash);
}

}  // namespace ZORVA
