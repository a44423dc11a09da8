#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace ZORVA {

// A handle on one of the calling user's named inter-process message queues
// (Boost.Interprocess, mode 0600, name qualified by the user id and data
// folder). An object found under the name is examined before the queue
// library sees it: one of another user, open to others, empty or not a
// regular file is refused. Every operation is safe from several threads and
// processes at once; none throws.
class LogQueue {
public:
    // The existing queue `name`; null when there is none or it is not the
    // user's own.
    static std::shared_ptr<LogQueue> Open(const std::string& name, std::string* error = nullptr);
    // Opens the queue or creates it with the given capacity.
    static std::shared_ptr<LogQueue> OpenOrCreate(const std::string& name, std::size_t maxMessages,
                                                  std::size_t maxMessageSize,
                                                  std::string* error = nullptr);
    // Removes the user's queue; an object of another user under the name is
    // left alone (false).
    static bool Remove(const std::string& name);

    ~LogQueue();
    LogQueue(const LogQueue&) = delete;
    LogQueue& operator=(const LogQueue&) = delete;

    std::size_t MaxMessageSize() const;
    std::size_t MessageCount() const;

    // Sizes above MaxMessageSize are cut to it. False when the queue stayed
    // full (or failed).
    bool TrySend(const char* data, std::size_t size);
    bool TimedSend(const char* data, std::size_t size, std::chrono::milliseconds timeout);

    // The size of the message received into buffer (which must hold
    // MaxMessageSize bytes), or -1 when none arrived.
    long TryReceive(char* buffer, std::size_t bufferSize);
    long TimedReceive(char* buffer, std::size_t bufferSize, std::chrono::milliseconds timeout);

private:
    struct Impl;
    explicit LogQueue(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};

}  // namespace ZORVA
