#pragma once
#include <cstddef>
#include <ctime>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "LogFile.h"
#include "LogQueue.h"
#include "SharedLogStream.h"
#include "Thread.h"

namespace ZORVA {

// Drains a shared log queue into a log file (LogFile: failed writes cost
// only their lines) and/or an ostream; with neither, to standard output
// without time stamps. Each step takes every waiting message; an idle step
// waits for the next message, and a stop ends that wait at once. On its way
// out it prints what is still queued; the queue itself stays.
class SharedLogStream::LogServerThread : public ThreadFunc {
public:
    static constexpr int kIdleWaitMs = 200;

    // `filePath` may be empty (no file).
    LogServerThread(const std::string& queueName, std::ostream* target, const std::string& filePath = "");
    ~LogServerThread() override;

    // Opens or creates the queue now, so that senders find it before the
    // thread runs. OnStart calls it too; the queue is opened once.
    bool Open();

    // The lines the stream still holds: sent on into the queue after every
    // drain, so that lines a full queue turned back never wait for the next
    // log call. Set before the thread starts.
    void SetPendingLines(std::shared_ptr<PendingLogLines> lines);

    void Stop() override;
    void OnStart() override;
    void Step() override;
    void OnStop() override;

    const std::string& GetQueueName() const { return queueName; }

private:
    std::shared_ptr<LogQueue> CurrentQueue();
    // Receives and prints up to `limit` waiting messages; returns how many.
    std::size_t Drain(LogQueue& source, std::size_t limit);
    // A message of several lines (NUL-separated) prints each of them.
    void Print(const char* message, std::size_t size);
    void PrintLine(const char* line, std::size_t size);
    // Sends the stream's pending lines into the queue.
    void SendPending(LogQueue& queue);
    void PrintNotice(const std::string& text);
    void Flush();
    const std::string& TimeStamp();

    const std::string queueName;
    std::ostream* const target;  // not owned; may be null
    std::unique_ptr<LogFile> file;  // may be null
    std::shared_ptr<PendingLogLines> pendingLines;  // may be null
    const std::size_t maxMessages = SharedLogStream::kMaxMessages;
    const std::size_t maxMessageSize = SharedLogStream::kMaxMessageSize;

    std::mutex queueMutex;  // guards queue (Stop reads it from another thread)
    std::shared_ptr<LogQueue> queue;

    // Used on the server thread only.
    std::vector<char> buffer;
    std::time_t stampSecond = -1;
    std::string stamp;
};

}  // namespace ZORVA
