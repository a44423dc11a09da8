#pragma once
// Delivers one player's messages and errors to its callback on a thread of
// its own, in the order they were posted. Each Open starts a new generation;
// what an older generation posted is dropped, and Cancel waits for a callback
// of an older generation that is still running.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "frontend/player/MediaPlayer.h"

namespace ZORVA {

class MessageDispatcher {
public:
    MessageDispatcher();
    // Stops the thread; pending messages are dropped.
    ~MessageDispatcher();

    MessageDispatcher(const MessageDispatcher&) = delete;
    MessageDispatcher& operator=(const MessageDispatcher&) = delete;

    // Starts a new generation for `callback` and returns its number; pending
    // messages of older ones are dropped.
    uint64_t Begin(MediaPlayer::Callback* callback);
    // Drops everything pending and waits until no callback runs (unless called
    // from a callback itself); nothing posted before is delivered afterwards.
    void Cancel();

    void PostMessage(uint64_t generation, int type, int value);
    void PostError(uint64_t generation, int code, const std::string& text);

    // The callback of a live generation, null after Cancel or a newer Begin.
    MediaPlayer::Callback* CallbackOf(uint64_t generation);
    bool OnDispatchThread() const { return std::this_thread::get_id() == thread.get_id(); }

private:
    struct Item {
        uint64_t generation = 0;
        bool isError = false;
        int type = 0;
        int value = 0;
        std::string text;
    };

    void Run();
    void Post(Item item);

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Item> queue;
    uint64_t generation = 0;         // the live one; 0 = none
    uint64_t runningGeneration = 0;  // of the callback being delivered, 0 = none
    MediaPlayer::Callback* callback = nullptr;
    bool stopping = false;
    std::thread thread;
};

}  // namespace ZORVA
