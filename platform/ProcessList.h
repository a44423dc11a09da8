#pragma once
// Finding and starting the media server from its local clients (the
// front-end, the tray controller).
//
// "The server runs" means: a process of this user holds the server's
// single-instance lock file in this user's runtime folder, and its program is
// ZMediaServer. The holder is found in /proc/locks by the lock file's device
// and inode; the lock is never taken to test it (that would make a starting
// server think another one runs). Only when /proc/locks cannot be read does a
// process of that name count by itself.
#include <sys/types.h>

#include <string>
#include <vector>

namespace ZORVA {

// The media server's single-instance lock (InstanceLock name) and program.
constexpr const char* kServerInstanceLockName = "2cb36360-77a4-11df-93f2-0800200c9a66";
constexpr const char* kServerProgramName = "ZMediaServer";

// One line of /proc/locks that holds a lock (waiters, marked "->", hold none).
struct LockHolderLine {
    pid_t pid = 0;
    unsigned major = 0;  // device numbers, written in hex
    unsigned minor = 0;
    unsigned long long inode = 0;
};

class ProcessList {
public:
    // Reads "1: FLOCK  ADVISORY  WRITE 1234 00:2a:5678 0 EOF" (also POSIX and
    // OFDLCK lines); false for waiters and lines that do not parse.
    static bool ParseLocksLine(const std::string& line, LockHolderLine& out);

    static bool IsServerRunning();
    // The running server's process id, 0 when none runs.
    static pid_t FindServer();

    // Whether a process of this user whose program is `program` holds an
    // flock or POSIX lock on the file `lockPath`. False when the file does not
    // exist. With /proc/locks unreadable: whether any process of `program`
    // runs for this user.
    static bool IsLockHeldByProgram(const std::string& lockPath, const std::string& program);
    // The holder's process id, 0 when there is none.
    static pid_t FindLockHolder(const std::string& lockPath, const std::string& program);

    // Process ids of this user whose /proc/PID/exe basename is `program`
    // (" (deleted)" after a rebuild ignored); zombies are skipped.
    static std::vector<pid_t> FindByProgram(const std::string& program);

    // The basename of a process's program, "" when unknown (gone, another
    // user's). A " (deleted)" suffix is removed.
    static std::string ProgramName(pid_t pid);

    // Starts `program` (an absolute path) with `args` after argv[0] and does
    // not wait for it: a session of its own, standard streams on /dev/null,
    // no inherited descriptors beyond those. Returns the child's pid, or -1
    // with `error` set. The child is reaped by ReapChildren.
    // With `errorOutput`, standard error goes to that file instead (created
    // 0600 or emptied), so that the caller can read why the program ended.
    static pid_t SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                               std::string* error = nullptr, const std::string& errorOutput = std::string());

    // Collects every child started by SpawnDetached that has ended; returns
    // how many were collected.
    static int ReapChildren();
    // Once `pid` (started by SpawnDetached) has been collected: true, once,
    // with its wait status (WIFEXITED and the like); false before.
    static bool TakeExitStatus(pid_t pid, int& status);

    ProcessList() = delete;
};

}  // namespace ZORVA
