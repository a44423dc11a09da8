#include "LogServerThread.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <utility>

namespace ZORVA {

namespace {
// Lines are flushed at the end of every drained batch and at least this often.
constexpr std::size_t kFlushEvery = 256;
// Messages received between two sends of the stream's pending lines.
constexpr std::size_t kSendPendingEvery = 16;
// Bounds the final drain when senders keep logging while the server stops.
constexpr std::size_t kFinalDrainFactor = 4;
}  // namespace

SharedLogStream::LogServerThread::LogServerThread(const std::string& queueName, std::ostream* target,
                                                  const std::string& filePath)
    : queueName(queueName), target(target) {
    interval.store(0);  // a step itself waits for messages
    if (!filePath.empty()) {
        file = std::make_unique<LogFile>(filePath);
    }
}

SharedLogStream::LogServerThread::~LogServerThread() = default;

std::shared_ptr<LogQueue> SharedLogStream::LogServerThread::CurrentQueue() {
    std::lock_guard<std::mutex> lock(queueMutex);
    return queue;
}

bool SharedLogStream::LogServerThread::Open() {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (queue) {
        return true;
    }
    std::string error;
    queue = LogQueue::OpenOrCreate(queueName, maxMessages, maxMessageSize, &error);
    if (!queue) {
        // The logger may have no other way out: standard error says it once.
        std::fprintf(stderr, "ERROR: [Logger] cannot open the log queue %s: %s\n", queueName.c_str(),
                     error.c_str());
        std::fflush(stderr);
        PrintNotice("[Logger] cannot open the log queue " + queueName + ": " + error);
        return false;
    }
    return true;
}

void SharedLogStream::LogServerThread::Stop() {
    ThreadFunc::Stop();
    if (!IsStopRequested()) {
        return;  // not running: nothing to wake
    }
    // An empty message wakes a step that waits for messages; it prints nothing.
    if (auto current = CurrentQueue()) {
        current->TrySend("", 0);
    }
}

void SharedLogStream::LogServerThread::SetPendingLines(std::shared_ptr<PendingLogLines> lines) {
    pendingLines = std::move(lines);
}

void SharedLogStream::LogServerThread::SendPending(LogQueue& queue) {
    if (pendingLines) {
        pendingLines->Send(queue);
    }
}

void SharedLogStream::LogServerThread::OnStart() {
    // From here to the end of the final drain the stream's writers wait for
    // this thread instead of dropping their lines.
    if (Open() && pendingLines) {
        pendingLines->AttachReader();
    }
}

void SharedLogStream::LogServerThread::Step() {
    std::shared_ptr<LogQueue> current = CurrentQueue();
    if (!current) {
        WaitForStop(kIdleWaitMs);
        return;
    }
    buffer.resize(current->MaxMessageSize() + 1);
    long size = current->TimedReceive(buffer.data(), buffer.size(),
                                      std::chrono::milliseconds(kIdleWaitMs));
    if (size < 0) {
        SendPending(*current);
        return;
    }
    Print(buffer.data(), static_cast<std::size_t>(size));
    // Everything waiting goes out in this step, so senders rarely find the
    // queue full; a stop ends the batch and OnStop prints the rest.
    std::size_t printed = 1;
    while (!stop.load()) {
        if (Drain(*current, 1) == 0) {
            break;
        }
        ++printed;
        if (printed % kSendPendingEvery == 0) {
            // The room just made takes the lines the queue turned back, so
            // their writers do not wait for the end of the whole batch.
            SendPending(*current);
        }
        if (printed % kFlushEvery == 0) {
            Flush();
        }
    }
    Flush();
    SendPending(*current);
}

void SharedLogStream::LogServerThread::OnStop() {
    std::shared_ptr<LogQueue> current;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        current = std::move(queue);
    }
    if (current) {
        buffer.resize(current->MaxMessageSize() + 1);
        Drain(*current, maxMessages * kFinalDrainFactor);
        // Lines the queue turned back meanwhile follow, as far as the bound allows.
        for (std::size_t round = 0; round < kFinalDrainFactor; ++round) {
            SendPending(*current);
            if (Drain(*current, maxMessages) == 0) {
                break;
            }
        }
    }
    Flush();
    if (pendingLines) {
        pendingLines->DetachReader();
    }
}

std::size_t SharedLogStream::LogServerThread::Drain(LogQueue& source, std::size_t limit) {
    std::size_t count = 0;
    while (count < limit) {
        long size = source.TryReceive(buffer.data(), buffer.size());
        if (size < 0) {
            break;
        }
        Print(buffer.data(), static_cast<std::size_t>(size));
        ++count;
    }
    return count;
}

const std::string& SharedLogStream::LogServerThread::TimeStamp() {
    std::time_t now = std::time(nullptr);
    if (now != stampSecond) {
        std::tm local{};
        localtime_r(&now, &local);
        char text[32];
        std::size_t length = std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
        stamp.assign(text, length);
        stampSecond = now;
    }
    return stamp;
}

void SharedLogStream::LogServerThread::Print(const char* message, std::size_t size) {
    if (size == 0) {
        return;
    }
    if (std::memchr(message, '\0', size) != nullptr) {
        PendingLogLines::ForEachLine(message, size, [this](const char* line, std::size_t length) {
            PrintLine(line, length);
        });
        return;
    }
    PrintLine(message, size);
}

void SharedLogStream::LogServerThread::PrintLine(const char* message, std::size_t size) {
    // A message of the queue's full size may have been cut by its sender.
    const char* ending = size >= maxMessageSize ? " ...\n" : "\n";
    if (file) {
        file->AddLine(TimeStamp(), message, size, ending);
    }
    if (target != nullptr) {
        std::ostream& out = *target;
        out << '[' << TimeStamp() << "]: ";
        out.write(message, static_cast<std::streamsize>(size));
        out << ending;
        // A failed write must not silence the stream for good.
        if (!out) {
            out.clear();
        }
    } else if (!file) {
        std::cout.write(message, static_cast<std::streamsize>(size));
        std::cout << ending;
        if (!std::cout) {
            std::cout.clear();
        }
    }
}

void SharedLogStream::LogServerThread::PrintNotice(const std::string& text) {
    std::string line = text.substr(0, maxMessageSize - 1);
    Print(line.data(), line.size());
    Flush();
}

void SharedLogStream::LogServerThread::Flush() {
    if (file) {
        file->Flush();
    }
    std::ostream& out = target != nullptr ? *target : std::cout;
    if (target != nullptr || !file) {
        out.flush();
        if (!out) {
            out.clear();
        }
    }
}

}  // namespace ZORVA
