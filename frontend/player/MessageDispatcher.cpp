/*
 * Carries messages from the posting threads to a callback through a queue and one worker thread.
 * Post appends an item under the mutex; Run takes it off and calls the callback with the mutex
 * released. An item whose generation is not the live one is dropped, both when posted and before
 * delivery. Run signals the end of a callback on the same condition variable that announces new
 * items, and Cancel waits for that.
 */
#include "frontend/player/MessageDispatcher.h"

#include <atomic>
#include <exception>
#include <utility>

#include "Logger.h"

namespace ZORVA {

// Started in the body, when the other members are ready, because Run uses them at once.
MessageDispatcher::MessageDispatcher() { thread = std::thread([this] { Run(); }); }

MessageDispatcher::~MessageDispatcher() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        queue.clear();
        generation = 0;
        callback = nullptr;
    }
    changed.notify_all();
    if (thread.joinable()) {
        if (OnDispatchThread()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

uint64_t MessageDispatcher::Begin(MediaPlayer::Callback* newCallback) {
    std::lock_guard<std::mutex> lock(mutex);
    // Shared by the dispatchers of the whole process, so players do not get equal numbers.
    // Counting starts at 1, as 0 stands for no generation.
    static std::atomic<uint64_t> counter{0};
    generation = ++counter;
    callback = newCallback;
    queue.clear();
    return generation;
}

void MessageDispatcher::Cancel() {
    std::unique_lock<std::mutex> lock(mutex);
    generation = 0;
    callback = nullptr;
    queue.clear();
    // A callback that cancels would wait for its own end here.
    if (OnDispatchThread()) return;
    changed.wait(lock, [this] { return runningGeneration == 0; });
}

MediaPlayer::Callback* MessageDispatcher::CallbackOf(uint64_t of) {
    std::lock_guard<std::mutex> lock(mutex);
    return of != 0 && of == generation ? callback : nullptr;
}

void MessageDispatcher::PostMessage(uint64_t of, int type, int value) {
    Item item;
    item.generation = of;
    item.type = type;
    item.value = value;
    Post(std::move(item));
}

void MessageDispatcher::PostError(uint64_t of, int code, const std::string& text) {
    Item item;
    item.generation = of;
    item.isError = true;
    item.value = code;
    item.text = text;
    Post(std::move(item));
}

void MessageDispatcher::Post(Item item) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping || item.generation == 0 || item.generation != generation) return;
        queue.push_back(std::move(item));
    }
    changed.notify_all();
}

void MessageDispatcher::Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return stopping || !queue.empty(); });
        if (stopping) return;
        Item item = std::move(queue.front());
        queue.pop_front();
        if (item.generation != generation || callback == nullptr) continue;
        MediaPlayer::Callback* target = callback;
        // Set before the mutex is released, so a Cancel arriving during the callback sees it and
        // waits. The callback itself may post messages, as the mutex is free.
        runningGeneration = item.generation;
        lock.unlock();
        try {
            if (item.isError) {
                target->OnError(item.value, item.text);
            } else {
                target->OnMessage(item.type, item.value);
            }
        } catch (const std::exception& e) {
            Logger::Instance().Log(LogLevelError, "[MediaPlayer] A message receiver threw: %s", e.what());
        } catch (...) {
            Logger::Instance().Log(LogLevelError, "[MediaPlayer] A message receiver threw an unknown exception");
        }
        lock.lock();
        runningGeneration = 0;
        changed.notify_all();
    }
}

}  // namespace ZORVA
