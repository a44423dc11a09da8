/*
 * Finds the process that holds a lock file by matching the file's device and inode against
 * /proc/locks, and starts programs without waiting for them. A look-up runs from FindServer
 * through FindLockHolder, which checks a matching line's process for user, program name and zombie
 * state; FindByProgram scans /proc instead when there is no lock path or no readable table. A
 * started child passes through two containers: SpawnDetached puts its pid in g_children,
 * ReapChildren moves it to g_ended with its status, and TakeExitStatus hands that out.
 * TakeExitStatus does not wait or reap, so ReapChildren has to run first.
 */
#include "platform/ProcessList.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/InstanceLock.h"

extern char** environ;

namespace ZORVA {

namespace {

// Guards both containers below. ReapChildren moves a pid from one to the other within a single
// hold, so another thread never finds it in both or in neither.
std::mutex g_childrenMutex;
std::set<pid_t> g_children;  // started by SpawnDetached, not yet reaped
std::map<pid_t, int> g_ended;  // reaped, their wait status not yet taken

// A /proc/PID directory normally belongs to the process's effective user, which is compared with
// our real user id. Once the process is gone the stat fails and it counts as not ours.
bool OwnedByUs(pid_t pid) {
    struct stat st {};
    const std::string dir = "/proc/" + std::to_string(pid);
    return ::stat(dir.c_str(), &st) == 0 && st.st_uid == ::getuid();
}

bool IsZombie(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return true;  // gone meanwhile
    // The state follows the command name, which is in parentheses and may
    // itself hold spaces and parentheses.
    const size_t close = line.rfind(')');
    // In "1234 (a) b) S 1" the last ")" ends the name and the state letter stands two characters
    // on, after one space. A line too short to hold it counts as a zombie, so callers pass over
    // it.
    if (close == std::string::npos || close + 2 >= line.size()) return true;
    const char state = line[close + 2];
    return state == 'Z' || state == 'X';
}

// Parses "maj:min:inode" as /proc/locks writes it (major and minor in hex).
bool ParseDeviceInode(const std::string& text, unsigned& major, unsigned& minor, unsigned long long& inode) {
    // For "08:02:1311" a is 2 and b is 5, which gives "08", "02" and "1311". A missing first colon
    // hands npos on to b, so one test covers both colons.
    const size_t a = text.find(':');
    const size_t b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos) return false;
    // Each part is kept in a named string: `end` points into it after the call.
    const std::string majorText = text.substr(0, a);
    const std::string minorText = text.substr(a + 1, b - a - 1);
    const std::string inodeText = text.substr(b + 1);
    if (majorText.empty() || minorText.empty() || inodeText.empty()) return false;
    char* end = nullptr;
    // Conversion stops at the first character that is not a digit of the base, so anything but the
    // terminator at `end` is a malformed part; "2a" gives 42. Empty parts had to be refused
    // before, since they would read as a valid 0.
    major = static_cast<unsigned>(std::strtoul(majorText.c_str(), &end, 16));
    if (*end) return false;
    minor = static_cast<unsigned>(std::strtoul(minorText.c_str(), &end, 16));
    if (*end) return false;
    inode = std::strtoull(inodeText.c_str(), &end, 10);
    return *end == '\0';
}

}  // namespace

std::string ProcessList::ProgramName(pid_t pid) {
    char path[PATH_MAX + 1];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = ::readlink(link.c_str(), path, PATH_MAX);
    if (length <= 0) return "";
    // readlink writes no terminator, so the returned length alone says where the path ends.
    std::string target(path, static_cast<size_t>(length));
    const std::string deleted = " (deleted)";
    // "/opt/bin/ZMediaServer (deleted)" loses its last 10 characters here, and the basename below
    // becomes "ZMediaServer".
    if (target.size() > deleted.size() && target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0) {
        target.resize(target.size() - deleted.size());
    }
    const size_t slash = target.rfind('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

std::vector<pid_t> ProcessList::FindByProgram(const std::string& program) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (struct dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Names such as "self" or ".." leave `end` on a character that is not a digit, so only the
        // numeric process directories go on.
        if (*end || pid <= 0) continue;
        if (!OwnedByUs(static_cast<pid_t>(pid))) continue;
        if (ProgramName(static_cast<pid_t>(pid)) != program) continue;
        if (IsZombie(static_cast<pid_t>(pid))) continue;
        found.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return found;
}

bool ProcessList::IsLockHeldByProgram(const std::string& lockPath, const std::string& program) {
    return FindLockHolder(lockPath, program) > 0;
}

pid_t ProcessList::FindLockHolder(const std::string& lockPath, const std::string& program) {
    std::ifstream locks("/proc/locks");
    if (!locks) {
        const std::vector<pid_t> found = FindByProgram(program);
        return found.empty() ? 0 : found.front();
    }
    struct stat st {};
    if (lockPath.empty() || ::stat(lockPath.c_str(), &st) != 0) return 0;
    // The device number is split so that it can be compared as two numbers with the table's hex
    // text: "00:2a" matches major 0, minor 42.
    const unsigned wantMajor = major(st.st_dev);
    const unsigned wantMinor = minor(st.st_dev);
    const unsigned long long wantInode = st.st_ino;

    std::string line;
    while (std::getline(locks, line)) {
        LockHolderLine holder;
        if (!ParseLocksLine(line, holder)) continue;
        if (holder.major != wantMajor || holder.minor != wantMinor || holder.inode != wantInode) continue;
        // The process may have ended since the line was written, so it is looked at again here. A
        // mismatch does not end the search, because a shared lock has one line for each holder.
        if (OwnedByUs(holder.pid) && ProgramName(holder.pid) == program && !IsZombie(holder.pid)) {
            return holder.pid;
        }
    }
    return 0;
}

bool ProcessList::ParseLocksLine(const std::string& line, LockHolderLine& out) {
    // "1: FLOCK  ADVISORY  WRITE 1234 00:2a:5678 0 EOF"; waiters carry a
    // "->" after the number and hold nothing.
    std::istringstream fields(line);
    // Extraction skips runs of blanks. On a short line the later strings stay empty, and the empty
    // device is then refused by ParseDeviceInode.
    std::string number, kind, mode, access, pidText, device;
    fields >> number >> kind;
    if (kind.empty() || kind == "->") return false;
    fields >> mode >> access >> pidText >> device;
    LockHolderLine parsed;
    if (!ParseDeviceInode(device, parsed.major, parsed.minor, parsed.inode)) return false;
    char* end = nullptr;
    const long pid = std::strtol(pidText.c_str(), &end, 10);
    if (pidText.empty() || *end || pid <= 0) return false;
    parsed.pid = static_cast<pid_t>(pid);
    // Assigned only once every part has parsed, so a refused line leaves the caller's `out` as it
    // was.
    out = parsed;
    return true;
}

pid_t ProcessList::FindServer() {
    // Used here only to learn the lock file's path. When that is empty there is no file to match,
    // and the first process with the server's program name is taken.
    InstanceLock lock(kServerInstanceLockName);
    const std::string path = lock.Path();
    if (path.empty()) {
        const std::vector<pid_t> found = FindByProgram(kServerProgramName);
        return found.empty() ? 0 : found.front();
    }
    return FindLockHolder(path, kServerProgramName);
}

bool ProcessList::IsServerRunning() { return FindServer() > 0; }

pid_t ProcessList::SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                                 std::string* error, const std::string& errorOutput) {
    auto fail = [&](const std::string& reason) {
        if (error) *error = reason;
        return static_cast<pid_t>(-1);
    };
    if (program.empty() || program[0] != '/') return fail("not an absolute path: " + program);
    // Tested before anything is set up, so a missing or non-executable file is reported with its
    // own errno text and nothing needs to be released.
    if (::access(program.c_str(), X_OK) != 0) return fail(program + ": " + std::strerror(errno));

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int fd = 0; fd <= 1; ++fd) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    if (errorOutput.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    } else {
        // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so
        // O_TRUNC cannot empty a file that such a link points to.
        posix_spawn_file_actions_addopen(&actions, 2, errorOutput.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    }
    // Ignored signals and the blocked mask survive an exec. Without this reset, a parent that
    // ignores SIGPIPE or blocks SIGTERM would pass that on to the child.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The signal sets above take effect only through their flags. SETSID puts the child in a new
    // session, away from our controlling terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // The pointers refer to the strings in `program` and `args`, which outlive the spawn call; the
    // closing null ends the list.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    // Descriptors of ours are opened close-on-exec throughout the programs,
    // so the child inherits only its three standard streams.
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return fail(program + ": " + std::strerror(rc));
    std::lock_guard<std::mutex> lock(g_childrenMutex);
    g_children.insert(pid);
    return pid;
}

bool ProcessList::TakeExitStatus(pid_t pid, int& status) {
    std::lock_guard<std::mutex> lock(g_childrenMutex);
    const auto found = g_ended.find(pid);
    if (found == g_ended.end()) return false;
    status = found->second;
    // Erasing makes the answer a one-time one and keeps a taken status from being given out for a
    // later child with the same pid.
    g_ended.erase(found);
    return true;
}

int ProcessList::ReapChildren() {
    std::lock_guard<std::mutex> lock(g_childrenMutex);
    int reaped = 0;
    for (auto it = g_children.begin(); it != g_children.end();) {
        int status = 0;
        // Each pid is asked for by itself, not with -1, so children started by other code keep
        // their status for that code. WNOHANG gives 0 for a child still running, which stays in
        // the set.
        const pid_t rc = ::waitpid(*it, &status, WNOHANG);
        if (rc == *it || (rc < 0 && errno == ECHILD)) {
            // Kept only while a caller might still ask (a handful of starts).
            if (g_ended.size() >= 64) g_ended.erase(g_ended.begin());
            // -1 stands for an unknown status: ECHILD means the pid is no longer ours to wait for,
            // for example because it was collected elsewhere. It still leaves g_children and
            // counts as reaped. The map is ordered by pid, so at the limit the lowest pid makes
            // room.
            g_ended[*it] = rc == *it ? status : -1;
            it = g_children.erase(it);
            ++reaped;
        } else {
            ++it;
        }
    }
    return reaped;
}

}  // namespace ZORVA
