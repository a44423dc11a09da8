#pragma once
// The process-wide logger. Every component reports through
//   Logger::Instance().Log(level, "[Tag] text %s", value.c_str());
// Outside text is passed as an argument, never as the format.
#include <atomic>
#include <cstdarg>
#include <string>

#include "LogStream.h"
#include "SharedLogStream.h"

namespace ZORVA {

// Lower is more severe. Messages above the logger's level are dropped.
enum LogLevel : int {
    LogLevelFatal = 0,
    LogLevelError = 1,
    LogLevelWarn = 2,
    LogLevelLog = 3,
    LogLevelDebug = 4,
    LogLevelTrace = 5,
};

class Logger {
public:
    static Logger& Instance();

    // printf-style; does nothing for a null format, with no stream, or when
    // `level` is above the logger's level. Messages longer than 8191 bytes
    // are cut.
    void Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void LogV(int level, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

    // Start-up code writes these directly; any thread may read them.
    std::atomic<int> level{LogLevelTrace};
    std::atomic<LogStream*> stream{nullptr};  // not owned

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

private:
    Logger() = default;
};

// "TRACE" 5, "DEBUG" 4, "LOG" 3, "WARN" 2, "ERROR" 1, "FATAL" 0, any case;
// anything else gives 3.
int ParseLogLevel(const std::string& name);

}  // namespace ZORVA
