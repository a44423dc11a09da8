#include "Logger.h"

#include "LogTexts.h"

#include <cstring>

#include <cctype>
#include <cstdio>

namespace ZORVA {

namespace {

std::atomic<int> g_errorEchoLevel{-1};

void Echo(int messageLevel, const char* text) {
    if (messageLevel > g_errorEchoLevel.load(std::memory_order_relaxed)) {
        return;
    }
    // Leading line ends and blanks of the log's layout mean nothing here.
    while (*text == '\n' || *text == ' ') {
        ++text;
    }
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == ' ')) {
        --length;
    }
    std::fprintf(stderr, "%.*s\n", static_cast<int>(length), text);
}

}  // namespace

void SetLogErrorEcho(int level) {
    g_errorEchoLevel.store(level, std::memory_order_relaxed);
}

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
    // Values in log texts come from outside (file names, tags, replies). A control
    // character there must not rewrite the console or forge a log line, so each one
    // is shown as \xNN; a line break stays a break but the next line is indented,
    // which no real log line is.
    const char* scan = buffer;
    while (*scan != '\0' && (static_cast<unsigned char>(*scan) >= 0x20 || *scan == '\t') && *scan != 0x7f) {
        ++scan;
    }
    if (*scan == '\0') {  // nothing to escape: the common case, no copy
        out->Write(buffer);
        Echo(messageLevel, buffer);
        return;
    }
    char safe[8192];
    size_t used = 0;
    const size_t room = sizeof(safe) - 1;
    for (const char* p = buffer; *p != '\0' && used < room; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            if (p[1] == '\0') break;  // a trailing line end adds nothing
            if (used + 5 > room) break;
            std::memcpy(safe + used, "\n    ", 5);
            used += 5;
        } else if (c == '\t' || (c >= 0x20 && c != 0x7f)) {
            safe[used++] = static_cast<char>(c);
        } else {
            if (used + 4 > room) break;
            std::snprintf(safe + used, 5, "\\x%02x", c);
            used += 4;
        }
    }
    safe[used] = '\0';
    out->Write(safe);
    Echo(messageLevel, safe);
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
