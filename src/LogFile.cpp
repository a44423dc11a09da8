/*
 * Collects stamped log lines in memory and appends them to a file in batches. AddLine only fills
 * the buffer; Flush takes it over, opens the file if needed, puts a notice about earlier losses in
 * front and writes both. A failed batch is not kept for another try: its unwritten lines go into a
 * count that a later Flush reports.
 */
#include "LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

namespace ZORVA {

namespace {

std::string LocalTimeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, length);
}

// Bytes written before the first error (all of them on success).
std::size_t WriteSome(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace

LogFile::LogFile(std::string path) : path_(std::move(path)) {}

LogFile::~LogFile() {
    Flush();
    if (fd_ >= 0) ::close(fd_);
}

bool LogFile::Open() {
    if (fd_ >= 0) return true;
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    return fd_ >= 0;
}

void LogFile::AddLine(const std::string& stamp, const char* text, std::size_t size, const char* ending) {
    buffer_ += '[';
    buffer_ += stamp;
    buffer_ += "]: ";
    buffer_.append(text, size);
    buffer_ += ending;
}

bool LogFile::Flush() {
    if (buffer_.empty()) return true;
    std::string pending;
    // The buffer is emptied before anything can fail, so it does not keep growing while the file
    // stays unwritable.
    pending.swap(buffer_);
    if (!Open()) {
        lost_ += static_cast<unsigned long>(std::count(pending.begin(), pending.end(), '\n'));
        return false;
    }
    std::string notice;
    // Ends the cut line first, so that what follows starts on a line of its own.
    if (midLine_) notice += '\n';
    if (lost_ > 0) notice += "[" + LocalTimeStamp() + "]: [Logger] " + std::to_string(lost_) + " log lines lost\n";
    const std::string bytes = notice + pending;
    const std::size_t written = WriteSome(fd_, bytes);
    if (written == bytes.size()) {
        lost_ = 0;
        midLine_ = false;
        return true;
    }
    // The notice is not a line of the log: only the lines after it count.
    if (written >= notice.size()) lost_ = 0;
    // Example: a 40-byte notice and three 10-byte lines, 55 bytes written. The first line is out;
    // two line ends remain after byte 55, so lost_ becomes 2, the cut line included.
    const std::size_t from = std::max(written, notice.size());
    lost_ += static_cast<unsigned long>(std::count(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), '\n'));
    if (written > 0) midLine_ = bytes[written - 1] != '\n';
    // Opened afresh for the next line: the file may have been replaced or
    // its file system remounted meanwhile.
    ::close(fd_);
    fd_ = -1;
    return false;
}

}  // namespace ZORVA
