/*
 * Hands each logger message to the captures alive at that moment. The first capture swaps one
 * forwarding stream into the logger, where it stays; after that, captures just join and leave its
 * list. The forwarder's mutex guards that list, while each capture's own mutex guards its lines
 * and hook.
 */
#include "support/LogCapture.h"

#include <algorithm>
#include <utility>

#include "Logger.h"

namespace ZORVA {
namespace test {

namespace {

// Installed once and never destroyed. Messages go to every live capture, or
// to the stream that was set before the first capture when none lives.
class ForwardingStream : public LogStream {
public:
    void Attach(LogCapture* capture) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!installed) {
            // The swap happens under the mutex, so a message arriving through the new stream waits
            // until previous and the list are set.
            previous = Logger::Instance().stream.exchange(this);
            installed = true;
        }
        captures.push_back(capture);
    }
    void Detach(LogCapture* capture) {
        std::lock_guard<std::mutex> lock(mutex);
        captures.erase(std::remove(captures.begin(), captures.end(), capture), captures.end());
    }
    void Write(const char* text) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (captures.empty()) {
            if (previous != nullptr) previous->Write(text);
            return;
        }
        // The mutex is held through the whole delivery, hooks included, so a hook that creates or
        // destroys a LogCapture would deadlock.
        for (LogCapture* capture : captures) capture->Write(text);
    }

private:
    std::mutex mutex;
    bool installed = false;
    LogStream* previous = nullptr;
    std::vector<LogCapture*> captures;
};

ForwardingStream& Forwarder() {
    static ForwardingStream* forwarder = new ForwardingStream;  // outlives every thread
    return *forwarder;
}

}  // namespace

LogCapture::LogCapture() { Forwarder().Attach(this); }

LogCapture::~LogCapture() { Forwarder().Detach(this); }

void LogCapture::Write(const char* text) {
    if (text == nullptr) return;
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lock(linesMutex);
        lines.emplace_back(text);
        // Copied under the lock and called after its release, so that a hook can call Lines,
        // Count, Clear or OnMessage on this capture.
        hook = onMessage;
    }
    if (hook) hook(text);
}

void LogCapture::OnMessage(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> lock(linesMutex);
    onMessage = std::move(hook);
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
