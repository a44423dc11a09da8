#pragma once
#include <cstddef>
#include <string>

namespace ZORVA {

// A log file that survives failed writes. Lines are collected and written
// with Flush; the file is opened for appending and created private (0600).
// When a write fails (disk full, file-size limit, file gone) the lines it
// held are counted as lost and the file is closed; the next Flush opens it
// again and, once writing works, first writes "[Logger] N log lines lost".
// Used from one thread at a time.
class LogFile {
public:
    explicit LogFile(std::string path);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens (creating) the file now; false when it cannot be opened.
    bool Open();
    // Adds "[stamp]: text" and `ending` (the line end).
    void AddLine(const std::string& stamp, const char* text, std::size_t size, const char* ending);
    // Writes what was added. False when something was lost.
    bool Flush();

    const std::string& Path() const { return path_; }
    // Lines lost and not yet reported in the file.
    unsigned long LostLines() const { return lost_; }

private:
    std::string path_;
    int fd_ = -1;
    std::string buffer_;
    unsigned long lost_ = 0;
    // The file ends inside a line cut short by a failed write.
    bool midLine_ = false;
};

}  // namespace ZORVA
