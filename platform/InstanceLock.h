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

    // Takes the lock without waiting. True when this object holds it
    // (also when it already did); false when another holder has it or the
    // lock file cannot be opened (logged).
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
