#include "support/LogCapture.h"

#include "Logger.h"

namespace ZORVA {
namespace test {

LogCapture::LogCapture() : previous(Logger::Instance().stream.exchange(this)) {}

LogCapture::~LogCapture() { Logger::Instance().stream.store(previous); }

void LogCapture::Write(const char* text) {
    if (text == nullptr) return;
    std::lock_guard<std::mutex> lock(linesMutex);
    lines.emplace_back(text);
}

std::vector<std::string> LogCapture::Lines() const {
    std::lock_guard<std::mutex> lock(linesMutex);
    return lines;
}

int LogCapture::Count(const std::string& needle) const {
    std::lock_guard<std::mutex> lock(linesMutex);
    int count = 0;
    for (const std::string& line : lines) {
        if (line.find(needle) != std::string::npos) ++count;
    }
    return count;
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> lock(linesMutex);
    lines.clear();
}

}  // namespace test
}  // namespace ZORVA
