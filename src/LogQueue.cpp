/*
 * Wraps a Boost.Interprocess message queue so that errors thrown by the library come back as null,
 * false, 0 or -1. Open and OpenOrCreate qualify the name, inspect the object under it, open the
 * queue and check that it is private before handing out a handle. Sending and receiving then go
 * through the Impl built there, which holds the queue and its message size limit.
 */
#include "LogQueue.h"

#include <algorithm>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/interprocess/permissions.hpp>
#include <exception>
#include <utility>

#include "platform/IpcName.h"

namespace ZORVA {

namespace bip = boost::interprocess;

struct LogQueue::Impl {
    // The limit is read from the opened queue, not from the caller's arguments, because
    // open_or_create keeps the sizes of a queue that already exists. queue must stay declared
    // before maxMessageSize: members are initialised in that order.
    template <typename... Args>
    explicit Impl(Args&&... args) : queue(std::forward<Args>(args)...), maxMessageSize(queue.get_max_msg_size()) {}

    bip::message_queue queue;
    std::size_t maxMessageSize;
};

namespace {

boost::posix_time::ptime Deadline(std::chrono::milliseconds timeout) {
    // Boost's timed calls take an absolute UTC time, not a duration. A negative timeout counts as
    // 0, so -5 ms gives a deadline of now.
    return boost::posix_time::microsec_clock::universal_time() +
           boost::posix_time::milliseconds(std::max<long long>(0, timeout.count()));
}

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
}

}  // namespace

LogQueue::LogQueue(std::unique_ptr<Impl> impl) : impl(std::move(impl)) {}

// Defaulted here because destroying the unique_ptr needs the complete Impl. Closing the handle
// leaves the named queue and its messages in place.
LogQueue::~LogQueue() = default;

std::shared_ptr<LogQueue> LogQueue::Open(const std::string& name, std::string* error) {
    std::string qualified = QualifyIpcName(name);
    // Boost trusts whatever stands under the name: an empty object makes it
    // wait for an initialisation that never comes. Look first.
    std::string reason;
    switch (InspectIpcObject(qualified, &reason)) {
        case IpcObjectState::kAbsent:
            SetError(error, "queue " + qualified + " does not exist");
            return nullptr;
        case IpcObjectState::kRefused:
            SetError(error, "queue refused: " + reason);
            return nullptr;
        case IpcObjectState::kUsable:
            break;
    }
    try {
        auto impl = std::make_unique<Impl>(bip::open_only, qualified.c_str());
        // Another user may have created an object under our name first; it
        // must never receive our messages.
        if (!IsPrivateIpcObject(qualified)) {
            SetError(error, "queue " + qualified + " is not private to this user");
            return nullptr;
        }
        return std::shared_ptr<LogQueue>(new LogQueue(std::move(impl)));
    } catch (const std::exception& e) {
        SetError(error, e.what());
    }
    return nullptr;
}

std::shared_ptr<LogQueue> LogQueue::OpenOrCreate(const std::string& name, std::size_t maxMessages,
                                                 std::size_t maxMessageSize, std::string* error) {
    std::string qualified = QualifyIpcName(name);
    std::string reason;
    // Unlike in Open, an absent object does not stop the call, since the queue is created below.
    if (InspectIpcObject(qualified, &reason) == IpcObjectState::kRefused) {
        SetError(error, "queue refused: " + reason);
        return nullptr;
    }
    try {
        auto impl = std::make_unique<Impl>(bip::open_or_create, qualified.c_str(), maxMessages,
                                           maxMessageSize, bip::permissions(kIpcObjectMode));
        if (!IsPrivateIpcObject(qualified)) {
            SetError(error, "queue " + qualified + " is not private to this user");
            return nullptr;
        }
        return std::shared_ptr<LogQueue>(new LogQueue(std::move(impl)));
    } catch (const std::exception& e) {
        SetError(error, e.what());
    }
    return nullptr;
}

bool LogQueue::Remove(const std::string& name) {
    const std::string qualified = QualifyIpcName(name);
    // Another user's object under our name is left alone (and then refused).
    std::string reason;
    // Refusal alone does not prevent removal: a refused object that belongs to this user is still
    // removed, which frees the name.
    if (InspectIpcObject(qualified, &reason) == IpcObjectState::kRefused && !IsOwnIpcObject(qualified)) {
        return false;
    }
    try {
        return bip::message_queue::remove(qualified.c_str());
    } catch (const std::exception&) {
        return false;
    }
}

std::size_t LogQueue::MaxMessageSize() const {
    return impl->maxMessageSize;
}

std::size_t LogQueue::MessageCount() const {
    try {
        return impl->queue.get_num_msg();
    } catch (const std::exception&) {
        return 0;
    }
}

bool LogQueue::TrySend(const char* data, std::size_t size) {
    try {
        // With a limit of 256, a 300-byte message goes out as its first 256 bytes and still gives
        // true. Both send methods use priority 0, so messages are received in the order they were
        // queued.
        return impl->queue.try_send(data, std::min(size, impl->maxMessageSize), 0);
    } catch (const std::exception&) {
        return false;
    }
}

bool LogQueue::TimedSend(const char* data, std::size_t size, std::chrono::milliseconds timeout) {
    try {
        return impl->queue.timed_send(data, std::min(size, impl->maxMessageSize), 0, Deadline(timeout));
    } catch (const std::exception&) {
        return false;
    }
}

long LogQueue::TryReceive(char* buffer, std::size_t bufferSize) {
    try {
        bip::message_queue::size_type received = 0;
        unsigned int priority = 0;
        // Boost throws when bufferSize is below the queue's message limit, even if the waiting
        // message would fit; that also ends in -1 and the message stays queued. An empty message
        // gives 0, so test for a negative result.
        if (impl->queue.try_receive(buffer, bufferSize, received, priority)) {
            return static_cast<long>(received);
        }
    } catch (const std::exception&) {
    }
    return -1;
}

long LogQueue::TimedReceive(char* buffer, std::size_t bufferSize, std::chrono::milliseconds timeout) {
    try {
        bip::message_queue::size_type received = 0;
        unsigned int priority = 0;
        if (impl->queue.timed_receive(buffer, bufferSize, received, priority, Deadline(timeout))) {
            return static_cast<long>(received);
        }
    } catch (const std::exception&) {
    }
    return -1;
}

}  // namespace ZORVA
