#include "Logger.h"

#include <cctype>
#include <cstdio>

namespace ZORVA {

Logger& Logger::Instance() {
    static Logger instance;
    return instance;
}

void Logger::Log(int messageLevel, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(messageLevel, format, args);
    va_end(args);
}

void Logger::LogV(int messageLevel, const char* format, va_list args) {
    if (format == nullptr || messageLevel > level.load(std::memory_order_relaxed)) {
        return;
    }
    LogStream* out = stream.load(std::memory_order_acquire);
    if (out == nullptr) {
        return;
    }
    // On the caller's stack so that logging takes no lock and no allocation.
    char buffer[8192];
    int written = std::vsnprintf(buffer, sizeof(buffer), format, args);
    if (written < 0) {
        return;
    }
    out->Write(buffer);
}

int ParseLogLevel(const std::string& name) {
    std::string upper;
    upper.reserve(name.size());
    for (unsigned char c : name) {
        upper.push_back(static_cast<char>(std::toupper(c)));
    }
    static const struct {
        const char* name;
        int level;
    } kLevels[] = {
        {"TRACE", LogLevelTrace}, {"DEBUG", LogLevelDebug}, {"LOG", LogLevelLog},
        {"WARN", LogLevelWarn},   {"ERROR", LogLevelError}, {"FATAL", LogLevelFatal},
    };
    for (const auto& entry : kLevels) {
        if (upper == entry.name) {
            return entry.level;
        }
    }
    return LogLevelLog;
}

}  // namespace ZORVA
