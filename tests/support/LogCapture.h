#pragma once
// Collects what the process logger writes while the object lives, for tests
// that check the messages a component reports. Background threads may still
// be logging when a capture goes away: the logger writes to one forwarding
// stream that lives for the whole process, and a capture's destructor waits
// for a write in progress, so no message reaches a destroyed capture.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "LogStream.h"

namespace ZORVA {
namespace test {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void Write(const char* text);

    std::vector<std::string> Lines() const;
    // The number of messages that contain `needle`.
    int Count(const std::string& needle) const;
    bool Contains(const std::string& needle) const { return Count(needle) > 0; }
    void Clear();
    // Called with each message right after it is kept, on the thread that
    // logs it, before that thread goes on: a test can act at the very moment
    // a component reports something. The hook runs inside the logger's
    // write and must not log itself.
    void OnMessage(std::function<void(const std::string&)> hook);

private:
    mutable std::mutex linesMutex;
    std::vector<std::string> lines;
    std::function<void(const std::string&)> onMessage;
};

}  // namespace test
}  // namespace ZORVA
