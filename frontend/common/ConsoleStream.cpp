/*
 * Routes log text to an attached console by thread: Write calls it directly on the constructing
 * thread and queues text from other threads until Pump drains it. Either way the text also goes to
 * SharedLogStream.
 */
#include "frontend/common/ConsoleStream.h"

namespace ZORVA {

ConsoleStream::ConsoleStream(const std::string& name)
    : SharedLogStream(name), consoleThread_(std::this_thread::get_id()) {}

ConsoleStream::~ConsoleStream() = default;

void ConsoleStream::Write(const char* text) {
    if (!text) return;
    if (ConsoleOutput* console = console_.load()) {
        if (std::this_thread::get_id() == consoleThread_) {
            console->WriteLine(text);
        } else {
            std::lock_guard<std::mutex> lock(queueMutex_);
            // At 65535 waiting lines a new one is dropped for the console only; the shared log
            // below still gets it.
            if (queue_.size() < kMaxQueuedLines) queue_.emplace_back(text);
        }
    }
    SharedLogStream::Write(text);
}

void ConsoleStream::SetConsole(ConsoleOutput* output) { console_.store(output); }

void ConsoleStream::Pump(uint64_t now) {
    ConsoleOutput* console = console_.load();
    if (!console || now < nextPump_) return;
    nextPump_ = now + kPumpIntervalMs;
    for (;;) {
        // The lock covers only the removal, so writers are not held up while the console prints.
        std::string line;
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            if (queue_.empty()) break;
            line = std::move(queue_.front());
            queue_.pop_front();
        }
        console->WriteLine(line.c_str());
    }
}

size_t ConsoleStream::QueuedLines() const {
    std::lock_guard<std::mutex> lock(queueMutex_);
    return queue_.size();
}

}  // namespace ZORVA
