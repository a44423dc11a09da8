#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Logger.h"

namespace ZORVA {
namespace {

bool IsPlainComponent(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 200) return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// A folder that only this user can enter: a real folder (not a symbolic link)
// owned by us with no access for group or others. Checked on an opened handle
// so that nothing can be swapped in between the check and the use.
bool IsPrivateFolder(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    const bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
                    (st.st_mode & 077) == 0;
    close(fd);
    return ok;
}

}  // namespace

InstanceLock::InstanceLock(std::string name) : name_(std::move(name)) {}

InstanceLock::~InstanceLock() { Unlock(); }

std::string InstanceLock::RuntimeDir() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && xdg[0] == '/') {
        std::string dir(xdg);
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        struct stat st;
        if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
            return dir;
        }
    }

    // /tmp is shared by every user: another user may have put something under
    // our name first, so the folder is used only when it is provably ours.
    const std::string dir = "/tmp/zorva-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        Logger::Instance().Log(LogLevelError, "[InstanceLock] cannot create %s: %s", dir.c_str(),
                               std::strerror(errno));
        return std::string();
    }
    if (!IsPrivateFolder(dir)) {
        Logger::Instance().Log(LogLevelError,
                               "[InstanceLock] %s is not a private folder of this user",
                               dir.c_str());
        return std::string();
    }
    return dir;
}

std::string InstanceLock::Path() const {
    if (!IsPlainComponent(name_)) return std::string();
    const std::string dir = RuntimeDir();
    return dir.empty() ? dir : dir + "/" + name_ + ".lock";
}

bool InstanceLock::TryLock() { return TryTake() == Outcome::kTaken; }

namespace {

// Opens the lock file at `path`, creating it 0600. An entry that is not a
// regular file of this user is removed once and the file made again;
// `replaced` then says what was there.
int OpenLockFile(const std::string& path, std::string& reason, std::string& replaced) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_NONBLOCK: a FIFO under the name must not block the start.
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        std::string problem;
        if (fd >= 0) {
            struct stat st;
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
                if (attempt > 0) replaced = "replaced " + reason;
                return fd;
            }
            close(fd);
            problem = S_ISREG(st.st_mode) ? "owned by user " + std::to_string(st.st_uid) : "not a regular file";
        } else {
            problem = std::strerror(errno);
        }
        reason = "cannot open " + path + ": " + problem;
        if (attempt > 0) break;
        struct stat entry;
        if (lstat(path.c_str(), &entry) != 0) break;  // nothing there to replace
        const bool removed = S_ISDIR(entry.st_mode) ? rmdir(path.c_str()) == 0 : unlink(path.c_str()) == 0;
        if (!removed) {
            reason += " (cannot remove it: " + std::string(std::strerror(errno)) + ")";
            break;
        }
    }
    return -1;
}

}  // namespace

InstanceLock::Outcome InstanceLock::TryTake(std::string* reason) {
    auto fail = [reason](const std::string& why) {
        if (reason != nullptr) *reason = why;
        return Outcome::kFailed;
    };
    if (fd_ >= 0) return Outcome::kTaken;
    if (!IsPlainComponent(name_)) return fail("invalid lock name: " + name_);
    const std::string path = Path();
    if (path.empty()) return fail("no private runtime folder for the lock " + name_);

    // Close-on-exec: a child the holder starts must not keep the lock alive.
    std::string openError;
    std::string replaced;
    const int fd = OpenLockFile(path, openError, replaced);
    if (fd < 0) return fail(openError);
    if (reason != nullptr) *reason = replaced;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        if (error == EWOULDBLOCK) return Outcome::kHeld;
        return fail("cannot lock " + path + ": " + std::strerror(error));
    }
    // The holder's pid, for people looking at the file; the lock itself is
    // the flock, not the content.
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || write(fd, pid.data(), pid.size()) < 0) {
        // Harmless: the lock is held either way.
    }
    fd_ = fd;
    return Outcome::kTaken;
}

void InstanceLock::Unlock() {
    if (fd_ < 0) return;
    // The file stays: removing it would let a second process lock a new file
    // of the same name while a third still waits on the old one.
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
}

bool InstanceLock::IsLocked() const { return fd_ >= 0; }

}  // namespace ZORVA
