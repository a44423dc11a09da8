#include "platform/WatchFolder_Linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <system_error>

#include "Logger.h"
#include "platform/LocationType.h"

namespace ZORVA {
namespace {

using Clock = std::chrono::steady_clock;

// Creations, deletions and renames of files and folders, and files closed
// after writing (one event per write, where every single write would only
// fill the queue), so that a file changed in place is read again.
constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                 IN_MOVE_SELF | IN_CLOSE_WRITE | IN_ONLYDIR | IN_EXCL_UNLINK;

// The two halves of a rename are queued one after the other but may be split
// across two reads; an unmatched IN_MOVED_FROM is a move out of the tree only
// when its partner has not come within this time.
constexpr auto kMovePairWait = std::chrono::milliseconds(20);

// A root that disappeared (deleted, renamed, unmounted) is looked for again
// with a back-off, so a remounted drive is followed again.
constexpr auto kReattachFirst = std::chrono::seconds(1);
constexpr auto kReattachLongest = std::chrono::seconds(8);

// Reading stops after this many buffers so other watches and the stop
// request get their turn during a flood.
constexpr int kReadsPerRound = 16;

constexpr auto kSettleAge = std::chrono::seconds(2);
constexpr size_t kReadinessPruneAt = 4096;
constexpr auto kReadinessForgetAfter = std::chrono::minutes(10);

// Paths are outside text: control characters must not reach the log raw.
std::string ForLog(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char hex[8];
                    std::snprintf(hex, sizeof(hex), "\\x%02x", c);
                    out += hex;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

std::string JoinRelative(const std::string& parent, const std::string& name) {
    return parent.empty() ? name : parent + "/" + name;
}

// Whole components: "a/bc" is not below "a/b".
bool IsSameOrBelow(const std::string& path, const std::string& folder) {
    if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) {
        return false;
    }
    return path.size() == folder.size() || path[folder.size()] == '/';
}

std::string RealPathOf(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// The mount points strictly below `realRoot`, relative to it.
std::set<std::string> MountsBelow(const std::string& realRoot, const std::set<std::string>& points) {
    std::set<std::string> below;
    const size_t skip = realRoot == "/" ? 1 : realRoot.size() + 1;
    for (const std::string& point : points) {
        if (point.size() > realRoot.size() && IsSameOrBelow(point, realRoot == "/" ? "" : realRoot)) {
            below.insert(point.substr(skip));
        }
    }
    return below;
}

long ReadInotifyLimit(const char* name) {
    std::ifstream in(std::string("/proc/sys/fs/inotify/") + name);
    long value = -1;
    if (!(in >> value)) {
        return -1;
    }
    return value;
}

int64_t ToNanoseconds(const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// True when some program holds the file open for writing, as far as the
// kernel tells: it refuses a read lease then. Where leases are not available
// (not the owner without CAP_LEASE, some network file systems) there is no
// signal and the answer is false. The file is opened for reading only.
bool HeldOpenForWriting(const std::string& path) {
    // O_NONBLOCK: a file under someone's write lease fails at once instead of
    // waiting for the lease to be broken.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return true;  // unreadable now, or a write lease: not importable yet
    }
    bool busy = false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        busy = true;
    } else if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    } else if (errno == EAGAIN) {
        busy = true;
    }
    ::close(fd);
    return busy;
}

}  // namespace

struct CWatchFolder_Linux::Watch {
    int id = 0;
    std::string root;  // as given to AddWatch
    bool recursive = true;
    std::atomic<bool> removed{false};  // set under the watcher's mutex

    // From publication on, only the notification thread touches these.
    int fd = -1;  // the inotify instance
    int rootWd = -1;
    std::map<int, std::string> dirs;  // kernel watch -> folder path relative to the root
    bool attached = false;            // the root is watched
    dev_t device = 0;                 // of the root when it was attached
    bool rootUnmounted = false;       // IN_UNMOUNT came for the root
    bool unmounted = false;           // waits for a file system at the root's path
    dev_t deviceWhenGone = 0;         // at the root's path when it went away, 0 none
    std::atomic<bool> available{false};  // `attached`, for other threads
    std::string realRoot;             // the root with its links resolved, as the mount table names it
    // Mount points strictly below the root (relative paths) as last read, and
    // those whose disk went away and has not come back.
    std::set<std::string> mountsBelow;
    std::set<std::string> awayMounts;
    Clock::time_point nextAttach;
    Clock::duration attachDelay = kReattachFirst;
    bool limitLogged = false;

    struct PendingMove {
        bool active = false;
        uint32_t cookie = 0;
        std::string path;
        bool isDir = false;
        Clock::time_point deadline;
    } pendingMove;

    std::string FullPath(const std::string& relative) const {
        return relative.empty() ? root : root + "/" + relative;
    }
};

IWatchFolder* CreateWatchFolder() {
    return new CWatchFolder_Linux();
}

CWatchFolder_Linux::CWatchFolder_Linux() = default;

CWatchFolder_Linux::~CWatchFolder_Linux() {
    Shutdown();
}

bool CWatchFolder_Linux::Init(WatchFolderCallback callback, void* userData) {
    std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
    std::lock_guard<std::mutex> lock(mutex_);
    if (initialized_) {
        return true;
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        Logger::Instance().Log(LogLevelError, "[WatchFolder] Cannot create the wake-up descriptor: %s",
                               std::strerror(errno));
        return false;
    }
    callback_ = callback;
    userData_ = userData;
    stopping_ = false;
    stopRequested_ = false;
    // Mounts and unmounts show as POLLPRI on the mount table; without it a
    // remounted disk is still found by the reattachment's back-off.
    mountsFd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    mountPoints_ = LocationType::MountPoints();
    try {
        thread_ = std::thread(&CWatchFolder_Linux::Run, this);
    } catch (const std::system_error& e) {
        Logger::Instance().Log(LogLevelError, "[WatchFolder] Cannot start the notification thread: %s", e.what());
        ::close(wakeFd_);
        wakeFd_ = -1;
        if (mountsFd_ >= 0) ::close(mountsFd_);
        mountsFd_ = -1;
        callback_ = nullptr;
        userData_ = nullptr;
        return false;
    }
    threadId_ = thread_.get_id();
    initialized_ = true;
    return true;
}

void CWatchFolder_Linux::Shutdown() {
    std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!initialized_) {
        return;
    }
    stopping_ = true;
    stopRequested_ = true;
    WakeThread();
    if (std::this_thread::get_id() == threadId_) {
        // The thread cannot join itself. It stops after this callback; the
        // next Shutdown from another thread (or the destructor) joins it.
        Logger::Instance().Log(LogLevelError, "[WatchFolder] Shutdown called from the change callback");
        return;
    }
    lock.unlock();
    thread_.join();  // also waits for a callback that is running
    lock.lock();

    for (auto& entry : watches_) {
        entry.second->removed = true;
        retired_.push_back(entry.second);
    }
    watches_.clear();
    for (auto& watch : retired_) {
        if (watch->fd >= 0) {
            ::close(watch->fd);
            watch->fd = -1;
        }
    }
    retired_.clear();
    ::close(wakeFd_);
    wakeFd_ = -1;
    if (mountsFd_ >= 0) ::close(mountsFd_);
    mountsFd_ = -1;
    callback_ = nullptr;
    userData_ = nullptr;
    deliveringId_ = 0;
    threadId_ = std::thread::id();
    ++generation_;
    stopping_ = false;
    stopRequested_ = false;
    initialized_ = false;
}

void CWatchFolder_Linux::WakeThread() {
    if (wakeFd_ < 0) {
        return;
    }
    const uint64_t one = 1;
    // A full counter already means "wake up"; nothing to handle.
    ssize_t ignored = ::write(wakeFd_, &one, sizeof(one));
    (void)ignored;
}

int CWatchFolder_Linux::AddWatch(const std::string& path, bool recursive) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!initialized_ || stopping_) {
            return 0;
        }
        for (const auto& entry : watches_) {
            if (entry.second->root == path) {
                return entry.first;
            }
        }
    }
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        Logger::Instance().Log(LogLevelWarn, "[WatchFolder] Cannot watch '%s': not a folder", ForLog(path).c_str());
        return 0;
    }
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        if (errno == EMFILE) {
            Logger::Instance().Log(LogLevelError,
                                   "[WatchFolder] The inotify instance limit is reached "
                                   "(fs.inotify.max_user_instances = %ld): '%s' is not watched. Raise the "
                                   "limit, for example: sysctl fs.inotify.max_user_instances=512",
                                   ReadInotifyLimit("max_user_instances"), ForLog(path).c_str());
        } else {
            Logger::Instance().Log(LogLevelError, "[WatchFolder] Cannot watch '%s': inotify_init1: %s",
                                   ForLog(path).c_str(), std::strerror(errno));
        }
        return 0;
    }
    auto watch = std::make_shared<Watch>();
    watch->root = path;
    watch->recursive = recursive;
    watch->fd = fd;
    watch->device = st.st_dev;
    watch->realRoot = RealPathOf(path);
    watch->mountsBelow = MountsBelow(watch->realRoot, LocationType::MountPoints());
    // Before publication: the notification thread does not know this watch yet.
    WatchTree(*watch, watch->dirs, "", false);
    if (watch->dirs.empty()) {
        ::close(fd);
        return 0;  // AddKernelWatch logged why
    }
    watch->attached = true;
    watch->available = true;

    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialized_ || stopping_) {
        ::close(fd);
        return 0;
    }
    for (const auto& entry : watches_) {
        if (entry.second->root == path) {  // added by another thread meanwhile
            ::close(fd);
            return entry.first;
        }
    }
    watch->id = nextId_++;
    watches_[watch->id] = watch;
    ++generation_;
    WakeThread();
    return watch->id;
}

void CWatchFolder_Linux::RemoveWatch(int id) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = watches_.find(id);
    if (it == watches_.end()) {
        return;
    }
    std::shared_ptr<Watch> watch = it->second;
    watches_.erase(it);
    watch->removed = true;
    retired_.push_back(watch);
    ++generation_;
    WakeThread();
    if (std::this_thread::get_id() != threadId_) {
        delivered_.wait(lock, [&] { return deliveringId_ != id; });
    }
}

int CWatchFolder_Linux::FindWatchId(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : watches_) {
        if (entry.second->root == path) {
            return entry.first;
        }
    }
    return 0;
}

std::string CWatchFolder_Linux::GetWatchPath(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = watches_.find(id);
    return it == watches_.end() ? std::string() : it->second->root;
}

bool CWatchFolder_Linux::IsAttached(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = watches_.find(id);
    return it != watches_.end() && it->second->available.load();
}

void CWatchFolder_Linux::GetWatches(std::map<int, std::string>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    out.clear();
    for (const auto& entry : watches_) {
        out[entry.first] = entry.second->root;
    }
}

bool CWatchFolder_Linux::ShouldStop(const Watch& watch) const {
    return stopRequested_.load(std::memory_order_relaxed) || watch.removed.load(std::memory_order_relaxed);
}

void CWatchFolder_Linux::Deliver(Watch& watch, int action, const std::string& name) {
    WatchFolderCallback callback = nullptr;
    void* userData = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || watch.removed || callback_ == nullptr) {
            return;
        }
        deliveringId_ = watch.id;
        callback = callback_;
        userData = userData_;
    }
    try {
        callback(watch.id, action, watch.root, name, userData);
    } catch (const std::exception& e) {
        Logger::Instance().Log(LogLevelError, "[WatchFolder] The change callback failed: %s", ForLog(e.what()).c_str());
    } catch (...) {
        Logger::Instance().Log(LogLevelError, "[WatchFolder] The change callback failed");
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        deliveringId_ = 0;
    }
    delivered_.notify_all();
}

int CWatchFolder_Linux::AddKernelWatch(Watch& watch, const std::string& relative, bool isRoot) {
    // Below the root symbolic links are never followed, so a link back up
    // the tree cannot make the walk loop. The root itself may be a link.
    const uint32_t mask = kFolderMask | (isRoot ? 0 : IN_DONT_FOLLOW);
    const std::string path = watch.FullPath(relative);
    int wd = ::inotify_add_watch(watch.fd, path.c_str(), mask);
    if (wd >= 0) {
        return wd;
    }
    const int error = errno;
    if (error == ENOSPC) {
        if (!watch.limitLogged) {
            watch.limitLogged = true;
            Logger::Instance().Log(LogLevelError,
                                   "[WatchFolder] The inotify watch limit is reached "
                                   "(fs.inotify.max_user_watches = %ld): changes in '%s' and other folders "
                                   "below '%s' will not be noticed. Raise the limit, for example: sysctl "
                                   "fs.inotify.max_user_watches=524288",
                                   ReadInotifyLimit("max_user_watches"), ForLog(path).c_str(),
                                   ForLog(watch.root).c_str());
        }
    } else if (isRoot || (error != ENOENT && error != ENOTDIR)) {
        // Below the root, ENOENT and ENOTDIR mean gone again or a link.
        Logger::Instance().Log(isRoot ? LogLevelWarn : LogLevelLog, "[WatchFolder] Cannot watch '%s': %s",
                               ForLog(path).c_str(), std::strerror(error));
    }
    return -1;
}

void CWatchFolder_Linux::WatchTree(Watch& watch, std::map<int, std::string>& dirs, const std::string& relative,
                                   bool report) {
    // Iterative, so a very deep tree cannot exhaust the stack.
    std::vector<std::string> stack{relative};
    while (!stack.empty() && !ShouldStop(watch)) {
        const std::string folder = std::move(stack.back());
        stack.pop_back();
        const bool isRoot = folder.empty();
        const int wd = AddKernelWatch(watch, folder, isRoot);
        if (wd < 0) {
            continue;
        }
        if (isRoot) {
            watch.rootWd = wd;
        }
        // The kernel gives one watch per folder: a known one means this folder
        // was reached before (a bind mount loop, or a rename not yet read),
        // and its contents were listed then.
        if (!dirs.emplace(wd, folder).second) {
            continue;
        }
        // A watch on the root alone lists the root only when reporting.
        if (!watch.recursive && !(report && isRoot)) {
            continue;
        }
        DIR* dir = ::opendir(watch.FullPath(folder).c_str());
        if (dir == nullptr) {
            // Renamed or deleted since its watch was added. Forgetting it
            // lets a rename that is still in the queue list it afresh under
            // its new name.
            const int error = errno;
            if (!isRoot && (error == ENOENT || error == ENOTDIR)) {
                ::inotify_rm_watch(watch.fd, wd);
                dirs.erase(wd);
            } else {
                Logger::Instance().Log(LogLevelWarn, "[WatchFolder] Cannot list '%s': %s",
                                       ForLog(watch.FullPath(folder)).c_str(), std::strerror(error));
            }
            continue;
        }
        std::vector<std::string> subfolders;
        while (struct dirent* entry = ::readdir(dir)) {
            if (ShouldStop(watch)) {
                break;
            }
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
                continue;
            }
            bool isDir = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st;
                isDir = ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            const std::string child = JoinRelative(folder, name);
            if (report) {
                Deliver(watch, WatchActionAdded, child);
            }
            if (isDir && watch.recursive) {
                subfolders.push_back(child);
            }
        }
        ::closedir(dir);
        stack.insert(stack.end(), subfolders.rbegin(), subfolders.rend());
    }
}

void CWatchFolder_Linux::FlushPendingMove(Watch& watch) {
    if (!watch.pendingMove.active) {
        return;
    }
    Watch::PendingMove move = std::move(watch.pendingMove);
    watch.pendingMove = Watch::PendingMove();
    if (move.isDir) {
        // Moved out of the tree: its kernel watches would otherwise follow it
        // and report changes of a folder that is no longer ours.
        for (auto it = watch.dirs.begin(); it != watch.dirs.end();) {
            if (IsSameOrBelow(it->second, move.path)) {
                ::inotify_rm_watch(watch.fd, it->first);
                it = watch.dirs.erase(it);
            } else {
                ++it;
            }
        }
    }
    Deliver(watch, WatchActionRemoved, move.path);
}

void CWatchFolder_Linux::Detach(Watch& watch) {
    for (const auto& entry : watch.dirs) {
        ::inotify_rm_watch(watch.fd, entry.first);
    }
    watch.dirs.clear();
    watch.rootWd = -1;
    watch.pendingMove = Watch::PendingMove();
    watch.attached = false;
    watch.available = false;
    watch.attachDelay = kReattachFirst;
    watch.nextAttach = Clock::now() + watch.attachDelay;
    Logger::Instance().Log(LogLevelLog, "[WatchFolder] '%s' has gone; it is watched again when it comes back",
                           ForLog(watch.root).c_str());
}

void CWatchFolder_Linux::MarkUnmounted(Watch& watch) {
    if (watch.attached) {
        Detach(watch);
    }
    watch.rootUnmounted = false;
    watch.unmounted = true;
    struct stat st;
    watch.deviceWhenGone = ::stat(watch.root.c_str(), &st) == 0 ? st.st_dev : 0;
    Logger::Instance().Log(LogLevelLog,
                           "[WatchFolder] The disk of '%s' is not mounted any more; it is watched again when it "
                           "is mounted",
                           ForLog(watch.root).c_str());
    Deliver(watch, WatchActionUnmounted, "");
}

void CWatchFolder_Linux::TryReattach(Watch& watch, Clock::time_point now, bool force) {
    if (watch.attached || (!force && now < watch.nextAttach)) {
        return;
    }
    struct stat st;
    // An unmounted root leaves the folder it was mounted on (or nothing):
    // that is not the root, until another file system lies at its path.
    if (::stat(watch.root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        !(watch.unmounted && st.st_dev == watch.deviceWhenGone)) {
        // Before the rescan is told, so that whoever scans on it finds the
        // root watched.
        watch.available = true;
        Deliver(watch, WatchActionRescan, "");
        std::map<int, std::string> fresh;
        WatchTree(watch, fresh, "", true);
        if (!fresh.empty()) {
            watch.dirs.swap(fresh);
            watch.attached = true;
            watch.device = st.st_dev;
            watch.unmounted = false;
            watch.realRoot = RealPathOf(watch.root);
            watch.mountsBelow = MountsBelow(watch.realRoot, mountPoints_);
            for (const std::string& mount : watch.mountsBelow) {
                watch.awayMounts.erase(mount);
            }
            Logger::Instance().Log(LogLevelLog, "[WatchFolder] '%s' is back and watched again",
                                   ForLog(watch.root).c_str());
            return;
        }
        watch.available = false;
    }
    watch.attachDelay = std::min<Clock::duration>(watch.attachDelay * 2, kReattachLongest);
    watch.nextAttach = now + watch.attachDelay;
}

void CWatchFolder_Linux::CheckMounts(Watch& watch, const std::set<std::string>& before,
                                     const std::set<std::string>& now) {
    if (!watch.attached) {
        TryReattach(watch, Clock::now(), true);
        return;
    }
    struct stat st;
    const bool there = ::stat(watch.root.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (there && st.st_dev == watch.device) {
        CheckMountsBelow(watch, now);
        return;
    }
    const std::string root = RealPathOf(watch.root);
    bool vanished = false;
    bool appeared = false;
    for (const std::string& point : before) {
        vanished = vanished || (now.count(point) == 0 && IsSameOrBelow(root, point));
    }
    for (const std::string& point : now) {
        appeared = appeared || (before.count(point) == 0 && IsSameOrBelow(root, point));
    }
    if (!there || (vanished && !appeared)) {
        // The mount that held the root went away (a bind mount leaves no
        // event of its own), or a mount above the root hides it.
        MarkUnmounted(watch);
        return;
    }
    // Another file system lies at the root's path now (mounted over it, or
    // the one below after an unmount that sent no event): follow what the
    // user sees there.
    Logger::Instance().Log(LogLevelLog, "[WatchFolder] Another disk is mounted at '%s'; watching it",
                           ForLog(watch.root).c_str());
    Detach(watch);
    TryReattach(watch, Clock::now(), true);
}

void CWatchFolder_Linux::CheckMountsBelow(Watch& watch, const std::set<std::string>& now) {
    const std::set<std::string> current = MountsBelow(watch.realRoot, now);
    for (const std::string& mount : watch.mountsBelow) {
        if (current.count(mount) == 0) {
            DiskBelowGone(watch, mount);
        }
    }
    for (const std::string& mount : current) {
        if (watch.mountsBelow.count(mount) == 0 && !ShouldStop(watch)) {
            DiskBelowMounted(watch, mount);
        }
    }
    watch.mountsBelow = current;
}

void CWatchFolder_Linux::DiskBelowGone(Watch& watch, const std::string& mount) {
    if (!watch.awayMounts.insert(mount).second) {
        return;  // its emptied mount point was deleted first
    }
    Logger::Instance().Log(LogLevelLog,
                           "[WatchFolder] The disk at '%s' is not mounted any more; its items are kept until it "
                           "is mounted again",
                           ForLog(watch.FullPath(mount)).c_str());
    Deliver(watch, WatchActionUnmounted, mount);
    // The kernel dropped the watches of the disk's folders. What lies at the
    // path now (the mount point it leaves) is watched, so that a folder made
    // there is seen.
    struct stat st;
    if (watch.recursive && ::lstat(watch.FullPath(mount).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        WatchTree(watch, watch.dirs, mount, true);
    }
}

void CWatchFolder_Linux::DiskBelowMounted(Watch& watch, const std::string& mount) {
    watch.awayMounts.erase(mount);
    if (!watch.recursive) {
        return;
    }
    Logger::Instance().Log(LogLevelLog, "[WatchFolder] A disk is mounted at '%s'; listing it",
                           ForLog(watch.FullPath(mount)).c_str());
    // The folder's watch, if any, is on the mount point the disk now covers:
    // the disk's own folders need watches of their own.
    Deliver(watch, WatchActionRescan, mount);
    WatchTree(watch, watch.dirs, mount, true);
}

bool CWatchFolder_Linux::HoldsMountPoint(Watch& watch, const std::string& folder) {
    bool holds = false;
    for (const std::set<std::string>* mounts : {&watch.mountsBelow, &watch.awayMounts}) {
        for (const std::string& mount : *mounts) {
            holds = holds || IsSameOrBelow(mount, folder);
        }
    }
    if (!holds) {
        return false;
    }
    // A mount point cannot be deleted while mounted: its disk went away
    // first, whether or not the mount table has been read since.
    const std::set<std::string> known = watch.mountsBelow;
    for (const std::string& mount : known) {
        if (IsSameOrBelow(mount, folder)) {
            DiskBelowGone(watch, mount);
        }
    }
    return true;
}

void CWatchFolder_Linux::Rescan(Watch& watch) {
    Logger::Instance().Log(LogLevelWarn,
                           "[WatchFolder] The event queue of '%s' overflowed (fs.inotify.max_queued_events = "
                           "%ld); listing the folder again",
                           ForLog(watch.root).c_str(), ReadInotifyLimit("max_queued_events"));
    FlushPendingMove(watch);
    if (!watch.attached) {
        return;  // the reattachment lists everything anyway
    }
    Deliver(watch, WatchActionRescan, "");
    // Creations, deletions and renames of folders may be among the lost
    // events, so the map is built anew; watches on folders no longer found
    // are dropped.
    std::map<int, std::string> fresh;
    WatchTree(watch, fresh, "", true);
    if (ShouldStop(watch)) {
        return;
    }
    for (const auto& entry : watch.dirs) {
        if (fresh.find(entry.first) == fresh.end()) {
            ::inotify_rm_watch(watch.fd, entry.first);
        }
    }
    watch.dirs.swap(fresh);
    if (watch.dirs.find(watch.rootWd) == watch.dirs.end()) {
        Detach(watch);
    }
}

void CWatchFolder_Linux::HandleEvent(Watch& watch, int wd, uint32_t mask, uint32_t cookie, const std::string& name) {
    if (mask & IN_Q_OVERFLOW) {
        Rescan(watch);
        return;
    }
    Watch::PendingMove& move = watch.pendingMove;
    const bool completesMove = (mask & IN_MOVED_TO) && move.active && move.cookie == cookie;
    if (move.active && !completesMove) {
        FlushPendingMove(watch);
    }
    auto it = watch.dirs.find(wd);
    if (it == watch.dirs.end()) {
        return;  // a folder no longer watched: its last events
    }
    if (mask & IN_IGNORED) {
        const bool wasRoot = wd == watch.rootWd;
        watch.dirs.erase(it);
        if (wasRoot && watch.rootUnmounted) {
            MarkUnmounted(watch);
        } else if (wasRoot) {
            Detach(watch);  // deleted or moved away
        }
        return;
    }
    if ((mask & IN_UNMOUNT) && wd == watch.rootWd) {
        watch.rootUnmounted = true;  // IN_IGNORED follows
        return;
    }
    if (mask & IN_MOVE_SELF) {
        // A folder below the root was handled by its rename; the root moved
        // away means our path names nothing now.
        if (wd == watch.rootWd) {
            Detach(watch);
        }
        return;
    }
    if ((mask & (IN_DELETE_SELF | IN_UNMOUNT)) || name.empty()) {
        return;  // IN_IGNORED follows
    }
    const std::string path = JoinRelative(it->second, name);
    const bool isDir = (mask & IN_ISDIR) != 0;
    if (mask & IN_CREATE) {
        Deliver(watch, WatchActionAdded, path);
        if (isDir && watch.recursive) {
            // Entries made before this watch took effect raise no event:
            // listing the folder after adding its watch reports them.
            WatchTree(watch, watch.dirs, path, true);
        }
    } else if (mask & IN_DELETE) {
        // An automounter removes the folder it mounted a disk on once the
        // disk has gone: the disk's items are not deleted with it.
        if (!(isDir && HoldsMountPoint(watch, path))) {
            Deliver(watch, WatchActionRemoved, path);
        }
    } else if (mask & IN_MOVED_FROM) {
        move.active = true;
        move.cookie = cookie;
        move.path = path;
        move.isDir = isDir;
        move.deadline = Clock::now() + kMovePairWait;
    } else if (mask & IN_MOVED_TO) {
        if (completesMove) {
            const std::string from = std::move(move.path);
            move = Watch::PendingMove();
            bool watched = false;
            if (isDir) {
                for (auto& entry : watch.dirs) {
                    if (IsSameOrBelow(entry.second, from)) {
                        watched = watched || entry.second == from;
                        entry.second = path + entry.second.substr(from.size());
                    }
                }
            }
            Deliver(watch, WatchActionOldName, from);
            Deliver(watch, WatchActionNewName, path);
            if (isDir && watch.recursive && !watched) {
                // Renamed before its watch could be added under the old name
                // (made and renamed at once): it is new to us.
                WatchTree(watch, watch.dirs, path, true);
            }
        } else {
            Deliver(watch, WatchActionAdded, path);  // moved in from outside
            if (isDir && watch.recursive) {
                WatchTree(watch, watch.dirs, path, true);
            }
        }
    } else if ((mask & IN_CLOSE_WRITE) && !isDir) {
        Deliver(watch, WatchActionModified, path);
    }
}

void CWatchFolder_Linux::ReadEvents(Watch& watch) {
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (int round = 0; round < kReadsPerRound && !ShouldStop(watch); ++round) {
        const ssize_t length = ::read(watch.fd, buffer, sizeof(buffer));
        if (length < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                Logger::Instance().Log(LogLevelError, "[WatchFolder] Reading the events of '%s' failed: %s",
                                       ForLog(watch.root).c_str(), std::strerror(errno));
            }
            return;
        }
        if (length == 0) {
            return;
        }
        for (const char* p = buffer; p < buffer + length;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(p);
            const std::string name = event->len > 0 ? std::string(event->name, ::strnlen(event->name, event->len))
                                                    : std::string();
            HandleEvent(watch, event->wd, event->mask, event->cookie, name);
            if (ShouldStop(watch)) {
                return;
            }
            p += sizeof(struct inotify_event) + event->len;
        }
    }
}

void CWatchFolder_Linux::Run() {
    std::vector<std::shared_ptr<Watch>> active;
    uint64_t seenGeneration = ~uint64_t(0);
    std::vector<struct pollfd> fds;
    std::vector<Watch*> polled;
    for (;;) {
        std::vector<std::shared_ptr<Watch>> retired;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                break;
            }
            if (seenGeneration != generation_) {
                active.clear();
                for (const auto& entry : watches_) {
                    active.push_back(entry.second);
                }
                seenGeneration = generation_;
            }
            retired.swap(retired_);
        }
        for (auto& watch : retired) {
            if (watch->fd >= 0) {
                ::close(watch->fd);
                watch->fd = -1;
            }
        }
        retired.clear();

        fds.clear();
        polled.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        // Always the second entry; -1 is skipped by poll.
        fds.push_back({mountsFd_, POLLPRI, 0});
        const Clock::time_point now = Clock::now();
        Clock::time_point wakeAt = Clock::time_point::max();
        for (const auto& watch : active) {
            fds.push_back({watch->fd, POLLIN, 0});
            polled.push_back(watch.get());
            if (watch->pendingMove.active) {
                wakeAt = std::min(wakeAt, watch->pendingMove.deadline);
            }
            if (!watch->attached) {
                wakeAt = std::min(wakeAt, watch->nextAttach);
            }
        }
        int timeout = -1;
        if (wakeAt != Clock::time_point::max()) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now).count();
            timeout = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(wait + 1, 60000)));
        }
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR) {
            Logger::Instance().Log(LogLevelError, "[WatchFolder] poll failed: %s", std::strerror(errno));
        }
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            uint64_t count;
            ssize_t ignored = ::read(wakeFd_, &count, sizeof(count));
            (void)ignored;
        }
        bool mountsChanged = false;
        std::set<std::string> mountsBefore;
        if (ready > 0 && (fds[1].revents & (POLLPRI | POLLERR))) {
            // Reading the table to its end arms the next notification.
            char table[4096];
            ::lseek(mountsFd_, 0, SEEK_SET);
            while (::read(mountsFd_, table, sizeof(table)) > 0) {
            }
            mountsChanged = true;
            mountsBefore.swap(mountPoints_);
            mountPoints_ = LocationType::MountPoints();
        }
        if (ready > 0) {
            for (size_t i = 2; i < fds.size(); ++i) {
                if ((fds[i].revents & POLLIN) && !ShouldStop(*polled[i - 2])) {
                    ReadEvents(*polled[i - 2]);
                }
            }
        }
        const Clock::time_point after = Clock::now();
        for (Watch* watch : polled) {
            if (ShouldStop(*watch)) {
                continue;
            }
            if (watch->pendingMove.active && watch->pendingMove.deadline <= after) {
                FlushPendingMove(*watch);
            }
            if (mountsChanged) {
                CheckMounts(*watch, mountsBefore, mountPoints_);
            } else {
                TryReattach(*watch, after);
            }
        }
    }
}

bool CWatchFolder_Linux::IsFileReady(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::lock_guard<std::mutex> lock(readyMutex_);
        readiness_.erase(path);
        return false;
    }
    const Clock::time_point now = Clock::now();
    FileState current;
    current.size = static_cast<int64_t>(st.st_size);
    current.mtimeNs = ToNanoseconds(st.st_mtim);
    current.inode = static_cast<uint64_t>(st.st_ino);
    current.device = static_cast<uint64_t>(st.st_dev);
    current.firstSeen = now;
    current.lastChecked = now;
    {
        std::lock_guard<std::mutex> lock(readyMutex_);
        auto it = readiness_.find(path);
        if (it == readiness_.end() || it->second.size != current.size || it->second.mtimeNs != current.mtimeNs ||
            it->second.inode != current.inode || it->second.device != current.device) {
            // Entries of files nobody asks about any more; at most once a
            // minute, so a long pending list does not pay for it per call.
            if (readiness_.size() >= kReadinessPruneAt && now - lastPrune_ >= std::chrono::minutes(1)) {
                lastPrune_ = now;
                for (auto old = readiness_.begin(); old != readiness_.end();) {
                    old = now - old->second.lastChecked > kReadinessForgetAfter ? readiness_.erase(old) : std::next(old);
                }
            }
            readiness_[path] = current;
            return false;
        }
        it->second.lastChecked = now;
        // Age by the file's own time, or, for a time in the future (a wrong
        // clock on a network share), by how long we have seen it unchanged.
        const auto seenUnchanged = now - it->second.firstSeen;
        const auto sinceModified = std::chrono::system_clock::now().time_since_epoch() -
                                   std::chrono::nanoseconds(current.mtimeNs);
        if (seenUnchanged < kSettleAge && sinceModified < kSettleAge) {
            return false;
        }
    }
    if (HeldOpenForWriting(path)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(readyMutex_);
    readiness_.erase(path);
    return true;
}

}  // namespace ZORVA
