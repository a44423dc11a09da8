#pragma once
// A named lock that at most one process of the user holds at a time (the
// single-instance check of the server). It is an flock() on
// <runtime dir>/<name>.lock; the kernel releases it when the holder exits or
// dies, so a lock is never left stale.
#include <string>

namespace ZORVA {

class InstanceLock {
public:
    // `name` becomes a file name: it must be one plain path component.
    explicit InstanceLock(std::string name);
    ~InstanceLock();  // releases the lock when held
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class Outcome {
        kTaken,   // this object holds the lock (also when it already did)
        kHeld,    // another holder has it
        kFailed,  // the lock could not be tried (no folder, file unusable)
    };
    // Takes the lock without waiting. Only kHeld says that another process
    // holds it. An entry under the lock's name that is not a lock file of
    // ours (another user's file, a symbolic link, a folder) is removed and
    // made again, since the runtime folder is ours. For kFailed, `reason`
    // (when given) says why; for kTaken it tells of a replaced entry (empty
    // when there was none). Nothing is logged (the logger may not run yet).
    Outcome TryTake(std::string* reason = nullptr);
    // TryTake() == kTaken.
    bool TryLock();
    void Unlock();
    // Whether this object holds the lock.
    bool IsLocked() const;

    const std::string& Name() const { return name_; }
    // The lock file's path; "" when no usable runtime folder exists.
    std::string Path() const;

    // $XDG_RUNTIME_DIR when it is an absolute folder; else /tmp/zorva-<uid>,
    // created 0700 and accepted only when it is a real folder (not a symbolic
    // link) owned by this user and closed to others. "" when neither works.
    static std::string RuntimeDir();

private:
    std::string name_;
    int fd_ = -1;
};

}  // namespace ZORVA
