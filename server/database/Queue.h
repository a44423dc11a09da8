#pragma once
// A bounded first-in-first-out queue between a producer side and one worker.
// Each operation holds the queue's mutex for the copy alone; nobody waits on
// the queue, the worker polls it.
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace ZORVA {

template <typename T>
class Queue {
public:
    explicit Queue(int capacity) : capacity_(capacity) {}

    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // False, and the queue unchanged, when it already holds `capacity` items.
    bool Push(const T& item) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (capacity_ <= 0 || items_.size() >= static_cast<size_t>(capacity_)) return false;
        items_.push_back(item);
        return true;
    }

    // False when empty; otherwise the front item is moved out and removed.
    bool Pop(T& item) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (items_.empty()) return false;
        item = std::move(items_.front());
        items_.pop_front();
        return true;
    }

    // A hint only: the count may change right after the call.
    size_t Size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.size();
    }

    int Capacity() const { return capacity_; }

private:
    const int capacity_;
    std::deque<T> items_;
    mutable std::mutex mutex_;
};

}  // namespace ZORVA
