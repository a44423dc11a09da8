#include "FileHash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "FileSystem.h"

namespace ZORVA {

namespace {

constexpr size_t kBlockSize = 65536;

// Reads exactly `length` bytes at `offset`; false on an error or when the file
// ends early (it changed under us), so that a hash never covers bytes that were
// not really read.
bool ReadExactly(int fd, unsigned char* buffer, size_t length, off_t offset) {
    size_t done = 0;
    while (done < length) {
        ssize_t got = ::pread(fd, buffer + done, length - done, offset + static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

uint64_t ComputeFileHash(const std::string& path) {
    // Non-blocking, so that a named pipe in a media folder cannot stall the
    // caller; only regular files are hashed, never through a final link.
    FileDescriptor file(OpenRegularFileForReading(path));
    if (file.Get() < 0) return 0;

    struct stat info;
    if (::fstat(file.Get(), &info) != 0) return 0;
    const uint64_t size = static_cast<uint64_t>(info.st_size);

    // Two blocks side by side; a short file fills only the start of the first.
    std::vector<unsigned char> buffer(2 * kBlockSize, 0);
    const size_t head = size < kBlockSize ? static_cast<size_t>(size) : kBlockSize;
    if (!ReadExactly(file.Get(), buffer.data(), head, 0)) return 0;
    if (size >= kBlockSize &&
        !ReadExactly(file.Get(), buffer.data() + kBlockSize, kBlockSize,
                     static_cast<off_t>(size - kBlockSize))) {
        return 0;
    }

    uint64_t hash = size;
    for (size_t word = 0; word < buffer.size(); word += 8) {
        uint64_t value = 0;
        for (int byte = 7; byte >= 0; --byte) value = (value << 8) | buffer[word + byte];
        hash += value;
    }
    return hash;
}

}  // namespace ZORVA
