#pragma once
// The front-end's log stream: the shared log stream that also copies every
// line to the debug console when one is attached. The console belongs to the
// UI thread, so lines of other threads wait in a queue that the frame loop
// empties at most every 100 ms.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "SharedLogStream.h"

namespace ZORVA {

class ConsoleOutput {
public:
    virtual ~ConsoleOutput() = default;
    virtual void WriteLine(const char* line) = 0;
};

class ConsoleStream : public SharedLogStream {
public:
    static constexpr size_t kMaxQueuedLines = 65535;
    static constexpr uint64_t kPumpIntervalMs = 100;

    // The creating thread becomes the console thread.
    explicit ConsoleStream(const std::string& name);
    ~ConsoleStream() override;

    void Write(const char* text) override;

    // Null detaches the console; queued lines stay for the next console.
    void SetConsole(ConsoleOutput* output);
    ConsoleOutput* GetConsole() const { return console_.load(); }

    // Once per frame on the console thread.
    void Pump(uint64_t now);

    size_t QueuedLines() const;

private:
    const std::thread::id consoleThread_;
    std::atomic<ConsoleOutput*> console_{nullptr};
    mutable std::mutex queueMutex_;
    std::deque<std::string> queue_;
    uint64_t nextPump_ = 0;
};

}  // namespace ZORVA
