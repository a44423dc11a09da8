#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "LogFile.h"
#include "LogQueue.h"
#include "LogStream.h"
#include "PendingLogLines.h"

namespace ZORVA {

// A log stream that hands each message to a named per-user message queue;
// a log-server thread (StartLogServer) drains the queue into the stream's
// target, or to standard output when there is none. Callers never wait for
// the file or the queue: their lines gather in the process's pending lines
// (PendingLogLines), which go into the queue several to a message. A caller
// waits only while that buffer is full, and only while the log server goes
// on draining (the message is dropped when it took nothing for a bounded
// time).
class SharedLogStream : public LogStream {
public:
    class LogServerThread;  // LogServerThread.h

    static constexpr std::size_t kMaxMessages = 1000;
    static constexpr std::size_t kMaxMessageSize = 4096;

    explicit SharedLogStream(const std::string& name);
    SharedLogStream(const std::string& name, std::ostream* target);
    SharedLogStream(const std::string& name, std::ostream& target);
    ~SharedLogStream() override;

    // Queues the first 4096 bytes of text. When no queue of this name
    // exists, or the queue stays full too long, the message is dropped.
    // After StartLogServer could not open the queue, the text is written
    // straight to the target file and target instead.
    void Write(const char* text) override;

    const std::string& GetName() const { return name; }

    // The log server writes to this file (appending, created 0600, reopened
    // after a failed write) and also to the target when there is one. Set
    // before StartLogServer; empty means no file.
    void SetTargetFile(const std::string& path);
    std::string GetTargetFile() const;

    // Forgets the queue handle this stream holds so that the next Write
    // opens the queue afresh (after a server (re)created it).
    void ReopenQueue();

    // Removes the named queue of the calling user. The programs never do
    // this (messages wait for the next server); tests clean up with it.
    static bool RemoveQueue(const std::string& name);

    // The longest a Write waits for room in a full buffer while nothing
    // moves through the queue before it drops the message (a busy machine
    // may leave the log server without a turn for a good part of a second).
    // After one such drop, writes stop waiting until a line fits again, so a
    // queue nobody drains costs one wait.
    static constexpr int kSendTimeoutMs = 1000;

private:
    std::shared_ptr<LogQueue> GetQueue();

    std::string name;

    mutable std::mutex fileMutex;  // guards targetFile
    std::string targetFile;

    // Without a usable queue the stream writes itself (under LogStream::mutex).
    friend bool StartLogServer(SharedLogStream* stream);
    void SetDirect(bool on);
    void WriteDirect(const char* text);
    std::atomic<bool> direct{false};
    std::unique_ptr<LogFile> directFile;  // guarded by LogStream::mutex

    std::mutex queueMutex;            // guards queue
    std::shared_ptr<LogQueue> queue;  // opened queue, shared with in-flight writes

    // This process's lines on their way into the queue; shared with the
    // log-server thread, which sends them on when it has made room.
    std::shared_ptr<PendingLogLines> pending;
};

// Starts (or restarts) the log-server thread of the stream: creates the
// stream's queue at once, so nothing logged after this call is lost, and
// keeps the thread in a process-wide registry under the stream's name.
// False (null does nothing and gives false) when the queue could not be
// opened or created: messages written to the stream are then lost, and the
// reason has gone to standard error.
bool StartLogServer(SharedLogStream* stream);

// Stops the stream's log-server thread; it prints every message still in
// the queue before it ends. Null or an unknown stream does nothing.
void StopLogServer(SharedLogStream* stream);

}  // namespace ZORVA
