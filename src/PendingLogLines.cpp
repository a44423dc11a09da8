/*
 * Buffers log lines as NUL-terminated records and packs them into queue messages. Callers append
 * under the mutex in Add; Send, run by one thread at a time, swaps the buffer out and talks to the
 * queue without holding the mutex. Lines the queue refuses go back to the front. A thread
 * registered as reader changes how long Add waits when the buffer is full.
 */
#include "PendingLogLines.h"

#include <cstdio>
#include <cstring>

#include "LogQueue.h"

namespace ZORVA {

PendingLogLines::PendingLogLines(std::size_t maxMessageSize) : maxMessageSize(maxMessageSize) {}

void PendingLogLines::AppendLocked(const char* text, std::size_t size) {
    pending.append(text, size);
    pending.push_back('\0');
}

bool PendingLogLines::Add(const char* text, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    if (size > maxMessageSize) {
        size = maxMessageSize;
    }
    if (size == 0) {
        return true;
    }
    std::unique_lock<std::mutex> lock(mutex);
    // The extra 1 is the record's NUL: with 524200 bytes pending, a line of 87 bytes just reaches
    // 524288 and fits, one of 88 does not.
    auto fits = [&] { return pending.size() + size + 1 <= kMaxBytes; };
    auto drained = [&] { return reader != std::thread::id() && reader != std::this_thread::get_id(); };
    // While another thread is attached as reader this wait has no deadline; it ends when there is
    // room or the reader detaches. The reader's own appends skip it, as they would be waiting for
    // themselves.
    if (!fits() && drained()) {
        room.wait(lock, [&] { return fits() || !drained(); });
    }
    if (!fits()) {
        // Once a wait has timed out, later callers drop their line at once instead of each waiting
        // for a deadline; a line that fits, or a new reader, clears the flag.
        if (stalled || !room.wait_until(lock, deadline, fits)) {
            stalled = true;
            ++dropped;
            return false;
        }
    }
    stalled = false;
    AppendLocked(text, size);
    return true;
}

void PendingLogLines::AttachReader() {
    std::lock_guard<std::mutex> lock(mutex);
    reader = std::this_thread::get_id();
    stalled = false;
}

void PendingLogLines::DetachReader() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A thread that is no longer the registered reader must not clear its successor's entry.
        if (reader != std::this_thread::get_id()) {
            return;
        }
        reader = std::thread::id();
    }
    room.notify_all();
}

bool PendingLogLines::Empty() const {
    std::lock_guard<std::mutex> lock(mutex);
    return pending.empty();
}

void PendingLogLines::Send(LogQueue& queue) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (sending || (pending.empty() && dropped == 0)) {
            return;
        }
        // This flag, not the mutex, reserves outgoing and message for one thread during the
        // unlocked part.
        sending = true;
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (pending.empty()) {
                // The notice follows the buffered lines; if the queue refuses it, dropped keeps
                // its count for the next Send.
                if (dropped != 0) {
                    char notice[96];
                    const int length = std::snprintf(notice, sizeof(notice),
                                                     "[Logger] %u messages dropped: the log queue was full", dropped);
                    if (length > 0 && queue.TrySend(notice, static_cast<std::size_t>(length))) {
                        dropped = 0;
                    }
                }
                sending = false;
                return;
            }
            outgoing.swap(pending);
            pending.clear();
        }
        room.notify_all();

        // Whole records into messages: a record that would make a packed
        // message reach the full size starts the next one, and a line of
        // the full size (perhaps cut) travels alone.
        std::size_t at = 0;
        bool full = false;
        while (at < outgoing.size()) {
            message.clear();
            std::size_t next = at;
            std::size_t records = 0;
            while (next < outgoing.size()) {
                const std::size_t length = std::strlen(outgoing.data() + next);
                // With a limit of 10, lines of 4 and 4 bytes pack to 9, but 4 and 5 would reach 10
                // and are split.
                if (records > 0 && (length >= maxMessageSize || message.size() + 1 + length >= maxMessageSize)) {
                    break;
                }
                if (records > 0) {
                    message.push_back('\0');
                }
                message.append(outgoing, next, length);
                next += length + 1;
                ++records;
                if (length >= maxMessageSize) {
                    break;
                }
            }
            if (!queue.TrySend(message.data(), message.size())) {
                full = true;
                break;
            }
            at = next;
        }
        if (!full) {
            continue;
        }
        // What the queue did not take goes first when sending resumes.
        std::lock_guard<std::mutex> lock(mutex);
        outgoing.erase(0, at);
        outgoing.append(pending);
        pending.swap(outgoing);
        sending = false;
        return;
    }
}

}  // namespace ZORVA
