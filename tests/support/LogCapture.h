#pragma once
// Collects what the process logger writes while the object lives, for tests
// that check the messages a component reports.
#include <mutex>
#include <string>
#include <vector>

#include "LogStream.h"

namespace ZORVA {
namespace test {

class LogCapture : public LogStream {
public:
    LogCapture();
    ~LogCapture() override;

    void Write(const char* text) override;

    std::vector<std::string> Lines() const;
    // The number of messages that contain `needle`.
    int Count(const std::string& needle) const;
    bool Contains(const std::string& needle) const { return Count(needle) > 0; }
    void Clear();

private:
    LogStream* previous;
    mutable std::mutex linesMutex;
    std::vector<std::string> lines;
};

}  // namespace test
}  // namespace ZORVA
