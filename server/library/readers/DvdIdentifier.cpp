#include "library/readers/DvdIdentifier.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <vector>

namespace ZORVA {

namespace {

constexpr size_t kControlBytes = 65536;
// Seconds from 1601-01-01 (the epoch of the disc identifier's times) to 1970-01-01.
constexpr uint64_t kEpochDifference = 11644473600ull;

struct DvdFileEntry {
    uint64_t creationTime = 0;  // 100-ns units since 1601
    uint32_t size = 0;          // low 32 bits of the file size
    std::string name;
};

class Crc64 {
public:
    Crc64() {
        for (uint64_t i = 0; i < 256; ++i) {
            uint64_t value = i;
            for (int round = 0; round < 8; ++round) value = (value >> 1) ^ ((value & 1) ? kPolynomial : 0);
            table_[i] = value;
        }
    }
    void Update(const void* data, size_t length) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < length; ++i) state_ = (state_ >> 8) ^ table_[(state_ ^ bytes[i]) & 0xFF];
    }
    void UpdateLittleEndian(uint64_t value, int byteCount) {
        for (int i = 0; i < byteCount; ++i) {
            const unsigned char byte = static_cast<unsigned char>(value >> (8 * i));
            Update(&byte, 1);
        }
    }
    uint64_t Value() const { return state_; }

private:
    static constexpr uint64_t kPolynomial = 0x92C64265D32139A4ull;
    std::array<uint64_t, 256> table_;
    uint64_t state_ = ~0ull;
};

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

bool EqualsIgnoringCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return i == a.size() && b[i] == '\0';
}

// The listing's error numbers, as the identifier's callers know them.
int ListingErrorNumber(int error) {
    switch (error) {
    case ENOENT: return 2;
    case EACCES:
    case EPERM: return 13;
    case ENOTDIR: return 20;
    default: return 0;
    }
}

// The names in a folder, without "." and ".."; false with errno on failure.
bool ListNames(int folderFd, std::vector<std::string>& names) {
    const int copy = ::dup(folderFd);
    if (copy < 0) return false;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        const int error = errno;
        ::close(copy);
        errno = error;
        return false;
    }
    ::rewinddir(dir);
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    errno = error;
    return error == 0;
}

// The entry of `names` that matches `wanted` without regard to case, the exact
// spelling first, then the first in byte order; empty when none does.
std::string FindName(std::vector<std::string> names, const char* wanted) {
    std::sort(names.begin(), names.end());
    std::string found;
    for (const std::string& name : names) {
        if (name == wanted) return name;
        if (found.empty() && EqualsIgnoringCase(name, wanted)) found = name;
    }
    return found;
}

uint64_t CreationTime(const struct statx& info) {
    // Where the file system keeps no birth time the modification time stands in,
    // so the identifier stays the same from one read to the next.
    const statx_timestamp& time = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    return (static_cast<uint64_t>(time.tv_sec) + kEpochDifference) * 10000000ull + time.tv_nsec / 100;
}

// Reads up to `wanted` bytes of a control file into `buffer`; a status on failure.
int ReadControlFile(int videoTsFd, const std::string& name, size_t wanted, std::vector<unsigned char>& buffer,
                    size_t& got, int failureStatus, int& errorNumber) {
    // Never through a link, never waiting: a FIFO named like a control file
    // must not hold the importer (and with it the server's stop) for ever.
    Fd file(::openat(videoTsFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
    if (file.Get() < 0) {
        errorNumber = errno;
        return failureStatus;
    }
    struct stat info;
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        errorNumber = EINVAL;
        return failureStatus;
    }
    got = 0;
    while (got < wanted) {
        const ssize_t n = ::read(file.Get(), buffer.data() + got, wanted - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return failureStatus;
        got += static_cast<size_t>(n);
    }
    return kDvdIdSuccess;
}

int Compute(const char* folderUtf8, uint64_t& id, int& errorNumber) {
    if (!folderUtf8) {
        errorNumber = 2;
        return kDvdIdCannotList;
    }
    Fd folder(::open(folderUtf8, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) {
        errorNumber = ListingErrorNumber(errno);
        return kDvdIdCannotList;
    }

    // VIDEO_TS as it is usually spelt, else any spelling of it (discs copied
    // from a file system that ignores case may carry "video_ts").
    Fd videoTs(::openat(folder.Get(), "VIDEO_TS", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (videoTs.Get() < 0 && errno == ENOENT) {
        std::vector<std::string> names;
        if (!ListNames(folder.Get(), names)) {
            errorNumber = ListingErrorNumber(errno);
            return kDvdIdCannotList;
        }
        const std::string name = FindName(names, "VIDEO_TS");
        if (name.empty()) {
            errorNumber = 2;
            return kDvdIdCannotList;
        }
        videoTs.Reset(::openat(folder.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (videoTs.Get() < 0) {
        errorNumber = ListingErrorNumber(errno);
        return kDvdIdCannotList;
    }

    std::vector<std::string> names;
    if (!ListNames(videoTs.Get(), names)) {
        errorNumber = ListingErrorNumber(errno);
        return kDvdIdCannotList;
    }
    std::vector<DvdFileEntry> entries;
    entries.reserve(names.size());
    for (const std::string& name : names) {
        struct statx info;
        const unsigned mask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME;
        // A link counts as the file it names; a dangling one as itself.
        if (::statx(videoTs.Get(), name.c_str(), 0, mask, &info) != 0 &&
            ::statx(videoTs.Get(), name.c_str(), AT_SYMLINK_NOFOLLOW, mask, &info) != 0) {
            continue;  // removed while we listed
        }
        if (S_ISDIR(info.stx_mode)) continue;
        DvdFileEntry entry;
        entry.creationTime = CreationTime(info);
        entry.size = static_cast<uint32_t>(info.stx_size & 0xFFFFFFFFu);
        entry.name = name;
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(),
              [](const DvdFileEntry& a, const DvdFileEntry& b) { return a.name < b.name; });

    // The control files as listed (any spelling), as the folder test finds
    // them: regular files only, the usual spelling first. Unlisted ones are
    // still opened under their usual names and then contribute no bytes.
    auto control = [&](const char* wanted, std::string& name, size_t& size) {
        std::vector<std::string> fileNames;
        for (const DvdFileEntry& entry : entries) {
            struct stat info;
            if (EqualsIgnoringCase(entry.name, wanted) &&
                ::fstatat(videoTs.Get(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(info.st_mode)) {
                fileNames.push_back(entry.name);
            }
        }
        name = FindName(fileNames, wanted);
        size = 0;
        if (name.empty()) {
            name = wanted;
            return;
        }
        for (const DvdFileEntry& entry : entries) {
            if (entry.name == name) size = std::min<size_t>(entry.size, kControlBytes);
        }
    };
    std::string videoTsIfo, vtsIfo;
    size_t videoTsIfoSize = 0, vtsIfoSize = 0;
    control("VIDEO_TS.IFO", videoTsIfo, videoTsIfoSize);
    control("VTS_01_0.IFO", vtsIfo, vtsIfoSize);

    std::vector<unsigned char> buffer(kControlBytes);
    size_t videoTsIfoRead = 0;
    int status = ReadControlFile(videoTs.Get(), videoTsIfo, videoTsIfoSize, buffer, videoTsIfoRead,
                                 kDvdIdVideoTsIfoFailed, errorNumber);
    if (status != kDvdIdSuccess) return status;

    Crc64 crc;
    for (const DvdFileEntry& entry : entries) {
        crc.UpdateLittleEndian(entry.creationTime, 8);
        crc.UpdateLittleEndian(entry.size, 4);
        crc.Update(entry.name.c_str(), entry.name.size() + 1);
    }
    crc.Update(buffer.data(), videoTsIfoRead);

    size_t vtsIfoRead = 0;
    status = ReadControlFile(videoTs.Get(), vtsIfo, vtsIfoSize, buffer, vtsIfoRead, kDvdIdVtsIfoFailed,
                             errorNumber);
    if (status != kDvdIdSuccess) return status;
    crc.Update(buffer.data(), vtsIfoRead);

    id = crc.Value();
    return kDvdIdSuccess;
}

}  // namespace

int ComputeDvdId(const char* folderUtf8, uint64_t& id, int& errorNumber) {
    try {
        return Compute(folderUtf8, id, errorNumber);
    } catch (const std::bad_alloc&) {
        errorNumber = 0;
        return kDvdIdOutOfMemory;
    }
}

std::string FormatDvdId(uint64_t id) {
    char text[32];
    std::snprintf(text, sizeof(text), "%08" PRIx32 "|%08" PRIx32, static_cast<uint32_t>(id >> 32),
                  static_cast<uint32_t>(id & 0xFFFFFFFFu));
    return text;
}

}  // namespace ZORVA
