#pragma once
#include <atomic>
#include <mutex>
#include <ostream>

namespace ZORVA {

// Where the logger's formatted messages go. The base stream writes each
// message, time-stamped, to its target ostream (if any).
class LogStream {
public:
    LogStream() = default;
    explicit LogStream(std::ostream* target) : target(target) {}
    virtual ~LogStream() = default;

    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;

    // Writes "[YYYY-mm-dd HH:MM:SS]: text\n" to the target and flushes it.
    // Nothing for a null text or without a target.
    virtual void Write(const char* text);

    void SetTarget(std::ostream* out) { target.store(out); }
    std::ostream* GetTarget() const { return target.load(); }

    // Not owned; may be null.
    std::atomic<std::ostream*> target{nullptr};

protected:
    std::mutex mutex;  // serialises Write
};

}  // namespace ZORVA
