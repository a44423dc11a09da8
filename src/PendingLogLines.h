#pragma once
// The log lines of one process on their way into its shared log queue.
//
// A logging thread only appends its line here (a short copy under a mutex)
// and, when no other thread is sending, sends what has gathered: several
// lines per queue message, so the queue's lock is taken once per message
// instead of once per line. Sending never waits for room in the queue: what
// does not fit stays here, first in line, and goes with the next send (the
// next log call, or the log server after it has drained the queue). A caller
// waits only when this buffer itself is full: as long as it takes while this
// process's log server drains the queue (a slow disk or a starved server
// thread costs time, never lines), and for a bounded time when nobody does
// (a queue left behind by a stopped server must not hang every logger).
//
// Message format: lines are separated by a NUL byte, which no C text holds;
// a message without one is a single line, as every other sender of the queue
// writes it. A packed message stays below the queue's message size, so a
// message of the full size is always one line that may have been cut.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace ZORVA {

class LogQueue;

class PendingLogLines {
public:
    // Bytes of lines held at most before callers wait for room.
    static constexpr std::size_t kMaxBytes = 512 * 1024;

    // `maxMessageSize`: the queue's message size; a line is cut to it.
    explicit PendingLogLines(std::size_t maxMessageSize);

    // Appends the first maxMessageSize bytes of the text (an empty text is
    // nothing to log). While a reader is attached (from another thread than
    // the caller's), a full buffer is waited out. Without one: false when the
    // buffer stayed full until the deadline; the line is dropped and counted,
    // and after such a drop appends stop waiting until a line fits again.
    bool Add(const char* text, std::size_t size, std::chrono::steady_clock::time_point deadline);

    // The calling thread drains the queue these lines go to and sends them
    // on (the log server, from its start to the end of its final drain).
    // Its own lines never wait for it.
    void AttachReader();
    // The calling thread no longer drains: waiting writers fall back to the
    // bounded wait.
    void DetachReader();

    // Sends what is pending into the queue without waiting for room. Returns
    // at once when another thread is sending (that one takes these lines
    // too). Lines dropped since the last send are reported by a line of
    // their own once the queue takes lines again.
    void Send(LogQueue& queue);

    bool Empty() const;

    // Splits a received message into its lines; calls line(text, size) for
    // each non-empty one.
    template <typename Line>
    static void ForEachLine(const char* message, std::size_t size, Line line);

private:
    // Appends one record (line and its NUL) to `pending`. Mutex held.
    void AppendLocked(const char* text, std::size_t size);

    const std::size_t maxMessageSize;

    mutable std::mutex mutex;
    std::condition_variable room;
    std::string pending;      // records: line bytes, then NUL; guarded by mutex
    bool sending = false;     // guarded by mutex
    bool stalled = false;     // the last wait for room timed out; guarded by mutex
    unsigned dropped = 0;     // lines dropped since the last report; guarded by mutex
    std::thread::id reader;   // the attached reader, or none; guarded by mutex

    // Used by the sending thread only.
    std::string outgoing;
    std::string message;
};

template <typename Line>
void PendingLogLines::ForEachLine(const char* message, std::size_t size, Line line) {
    std::size_t start = 0;
    while (start < size) {
        std::size_t end = start;
        while (end < size && message[end] != '\0') {
            ++end;
        }
        if (end > start) {
            line(message + start, end - start);
        }
        start = end + 1;
    }
}

}  // namespace ZORVA
