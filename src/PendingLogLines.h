#pragma once
// The log lines of one process on their way into its shared log queue.
//
// A logging thread only appends its line here (a short copy under a mutex)
// and, when no other thread is sending, sends what has gathered: several
// lines per queue message, so the queue's lock is taken once per message
// instead of once per line. Sending never waits for room in the queue: what
// does not fit stays here, first in line, and goes with the next send (the
// next log call, or the log server after it has drained the queue). A caller
// waits only when this buffer itself is full, and only while lines go on
// moving (into the queue, or out of it to its reader): a queue that moves
// nothing for a bounded time counts as one nobody drains.
//
// Message format: lines are separated by a NUL byte, which no C text holds;
// a message without one is a single line, as every other sender of the queue
// writes it. A packed message stays below the queue's message size, so a
// message of the full size is always one line that may have been cut.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace ZORVA {

class LogQueue;

class PendingLogLines {
public:
    // Bytes of lines held at most before callers wait for room.
    static constexpr std::size_t kMaxBytes = 512 * 1024;

    // `maxMessageSize`: the queue's message size; a line is cut to it.
    explicit PendingLogLines(std::size_t maxMessageSize);

    // Appends the first maxMessageSize bytes of the text (an empty text is
    // nothing to log). While the buffer is full the caller waits for room
    // for as long as a message goes into or out of the queue at least every
    // `patience`; false when none moved for that long: the line is dropped
    // and counted. After such a drop, appends stop waiting until a line fits
    // again.
    bool Add(const char* text, std::size_t size, std::chrono::milliseconds patience);

    // The queue's reader took a message: writers waiting for room go on
    // waiting, however slowly a busy machine lets the reader go.
    void NoteReaderProgress() { readerProgress.fetch_add(1, std::memory_order_relaxed); }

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
    std::atomic<std::uint64_t> readerProgress{0};  // messages taken by the reader or sent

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
