/*
 * Builds the per-user name of a shared memory object and examines what stands under such a name in
 * /dev/shm. The checks expect the finished name, so a plain name has to go through QualifyIpcName
 * first. Two of them answer yes or no from a single lstat, while InspectIpcObject opens the entry
 * and can also say why it is refused. Nothing here creates, changes or removes an object.
 */
#include "platform/IpcName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/UserDirs.h"

namespace ZORVA {

namespace {

// Boost.Interprocess keeps its named objects as POSIX shared memory, which
// Linux shows under /dev/shm.
std::string ShmPath(const std::string& qualifiedName) { return "/dev/shm/" + qualifiedName; }

// FNV-1a, 32 bits: short, stable across runs and builds.
std::string ShortHash(const std::string& text) {
    // The multiplication wraps modulo 2^32, which unsigned arithmetic guarantees. Changing either
    // constant changes every qualified name, so processes built before and after would no longer
    // find each other's objects.
    uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    // Eight digits and the terminating zero; %08x keeps leading zeros, so the hash part has a
    // fixed width.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash));
    return hex;
}

}  // namespace

std::string QualifyIpcName(const std::string& name) {
    std::string qualified = "zorva-" + std::to_string(static_cast<unsigned long>(geteuid())) + "-" +
                            ShortHash(UserDirs::DataHome()) + "-";
    // Works on bytes, so a two-byte UTF-8 letter becomes "__". Different names can meet: "a b" and
    // "a/b" both end in "a_b". Replacing '/' keeps the result a single path component.
    for (unsigned char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '_' || c == '-';
        qualified.push_back(plain ? static_cast<char>(c) : '_');
    }
    return qualified;
}

bool IsPrivateIpcObject(const std::string& qualifiedName) {
    struct stat info {};
    if (::lstat(ShmPath(qualifiedName).c_str(), &info) != 0) {
        return false;
    }
    // A symbolic link fails the first test because lstat describes the link itself. Mode 0600
    // passes the mask; 0640 leaves 040 and fails.
    return S_ISREG(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

bool IsOwnIpcObject(const std::string& qualifiedName) {
    struct stat info {};
    // The type is not tested, so a folder or a link owned by the user counts as well.
    return ::lstat(ShmPath(qualifiedName).c_str(), &info) == 0 && info.st_uid == geteuid();
}

IpcObjectState InspectIpcObject(const std::string& qualifiedName, std::string* reason) {
    auto refuse = [reason](const std::string& why) {
        if (reason != nullptr) *reason = why;
        return IpcObjectState::kRefused;
    };
    const std::string path = ShmPath(qualifiedName);
    // O_NONBLOCK: a FIFO planted under our name must not block the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // Only a missing entry counts as absent. O_NOFOLLOW makes a symbolic link fail with ELOOP,
        // so even a dangling one is refused.
        if (error == ENOENT) return IpcObjectState::kAbsent;
        return refuse(path + ": " + std::strerror(error));
    }
    struct stat info {};
    // The opened handle is examined, so every test below speaks of the same object even if the
    // name is given to another one meanwhile.
    const bool stated = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (!stated) return refuse(path + ": cannot be examined");
    if (!S_ISREG(info.st_mode)) return refuse(path + " is not a regular file");
    if (info.st_uid != geteuid()) {
        return refuse(path + " belongs to user " + std::to_string(static_cast<unsigned long>(info.st_uid)));
    }
    if ((info.st_mode & 077) != 0) return refuse(path + " is open to other users");
    // IsPrivateIpcObject accepts an empty object; this stricter check does not.
    if (info.st_size == 0) return refuse(path + " is empty");
    return IpcObjectState::kUsable;
}

}  // namespace ZORVA
