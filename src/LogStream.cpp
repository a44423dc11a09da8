/*
 * Writes each message as one time-stamped line to the current target, under a lock that keeps the
 * lines of concurrent callers from mixing.
 */
#include "LogStream.h"

#include <ctime>

namespace ZORVA {

namespace {

// "%Y-%m-%d %H:%M:%S" of the current local time.
void FormatLocalTime(char (&out)[32]) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // strftime leaves the array's contents unspecified when it returns 0, so it becomes an empty
    // string.
    if (std::strftime(out, sizeof(out), "%Y-%m-%d %H:%M:%S", &local) == 0) {
        out[0] = '\0';
    }
}

}  // namespace

void LogStream::Write(const char* text) {
    if (text == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    std::ostream* out = target.load();
    if (out == nullptr) {
        return;
    }
    char stamp[32];
    FormatLocalTime(stamp);
    *out << '[' << stamp << "]: " << text << '\n';
    out->flush();
}

}  // namespace ZORVA
