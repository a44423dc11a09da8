#include "SharedLogStream.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <utility>

#include "LogServerThread.h"
#include "Thread.h"

namespace ZORVA {

SharedLogStream::SharedLogStream(const std::string& name) : name(name) {}

SharedLogStream::SharedLogStream(const std::string& name, std::ostream* target)
    : LogStream(target), name(name) {}

SharedLogStream::SharedLogStream(const std::string& name, std::ostream& target)
    : LogStream(&target), name(name) {}

SharedLogStream::~SharedLogStream() = default;

std::shared_ptr<LogQueue> SharedLogStream::GetQueue() {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (!queue) {
        // Open only: the server creates the queue. Until then messages are dropped.
        queue = LogQueue::Open(name);
    }
    return queue;
}

void SharedLogStream::SetTargetFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(fileMutex);
    targetFile = path;
}

std::string SharedLogStream::GetTargetFile() const {
    std::lock_guard<std::mutex> lock(fileMutex);
    return targetFile;
}

void SharedLogStream::ReopenQueue() {
    std::lock_guard<std::mutex> lock(queueMutex);
    queue.reset();
    stalled.store(false);
}

void SharedLogStream::NoteDropped() {
    dropped.fetch_add(1, std::memory_order_relaxed);
}

bool SharedLogStream::AcquireTurn(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(turnMutex);
    if (!turnFree.wait_until(lock, deadline, [this] { return !turnTaken; })) {
        return false;
    }
    turnTaken = true;
    return true;
}

void SharedLogStream::ReleaseTurn() {
    {
        std::lock_guard<std::mutex> lock(turnMutex);
        turnTaken = false;
    }
    turnFree.notify_one();
}

void SharedLogStream::SetDirect(bool on) {
    std::lock_guard<std::mutex> lock(mutex);
    direct.store(on);
    if (!on) {
        directFile.reset();
    }
}

void SharedLogStream::WriteDirect(const char* text) {
    std::size_t size = std::strlen(text);
    const char* ending = "\n";
    if (size > kMaxMessageSize) {
        size = kMaxMessageSize;
        ending = " ...\n";
    }
    std::lock_guard<std::mutex> lock(mutex);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    const std::size_t stampLength = std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
    const std::string file = GetTargetFile();
    if (!directFile && !file.empty()) {
        directFile = std::make_unique<LogFile>(file);
    }
    if (directFile) {
        directFile->AddLine(std::string(stamp, stampLength), text, size, ending);
        directFile->Flush();
    }
    std::ostream* out = target.load();
    if (out != nullptr) {
        *out << '[' << stamp << "]: ";
        out->write(text, static_cast<std::streamsize>(size));
        *out << ending;
        out->flush();
        if (!*out) {
            out->clear();
        }
    } else if (!directFile) {
        std::cout.write(text, static_cast<std::streamsize>(size));
        std::cout << ending;
        std::cout.flush();
    }
}

void SharedLogStream::Write(const char* text) {
    if (text == nullptr) {
        return;
    }
    if (direct.load()) {
        WriteDirect(text);
        return;
    }
    std::shared_ptr<LogQueue> target = GetQueue();
    if (!target) {
        return;
    }
    std::size_t size = std::strlen(text);
    if (size > kMaxMessageSize) {
        size = kMaxMessageSize;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendTimeoutMs);
    if (!AcquireTurn(deadline)) {
        NoteDropped();
        return;
    }
    struct TurnGuard {
        SharedLogStream* self;
        ~TurnGuard() { self->ReleaseTurn(); }
    } turn{this};
    bool sent;
    if (stalled.load(std::memory_order_relaxed)) {
        // Nobody drained the queue lately: never wait, only take free room.
        sent = target->TrySend(text, size);
    } else {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        sent = target->TimedSend(text, size, left);
        if (!sent) {
            stalled.store(true, std::memory_order_relaxed);
        }
    }
    if (!sent) {
        NoteDropped();
        return;
    }
    stalled.store(false, std::memory_order_relaxed);
    unsigned lost = dropped.exchange(0, std::memory_order_relaxed);
    if (lost != 0) {
        char notice[96];
        int length = std::snprintf(notice, sizeof(notice),
                                   "[Logger] %u messages dropped: the log queue was full", lost);
        if (length > 0 && !target->TrySend(notice, static_cast<std::size_t>(length))) {
            dropped.fetch_add(lost, std::memory_order_relaxed);
        }
    }
}

bool SharedLogStream::RemoveQueue(const std::string& name) {
    return LogQueue::Remove(name);
}

namespace {

struct LogServerRegistry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Thread>> threads;
};

LogServerRegistry& Registry() {
    // Never destroyed: a server still running at exit must not be joined
    // while its target (often a static stream) is being torn down.
    static LogServerRegistry* registry = new LogServerRegistry;
    return *registry;
}

}  // namespace

bool StartLogServer(SharedLogStream* stream) {
    if (stream == nullptr) {
        return false;
    }
    LogServerRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    std::shared_ptr<Thread>& slot = registry.threads[stream->GetName()];
    if (slot) {
        // An earlier server of this name finishes before the new one writes
        // to what is likely the same target.
        slot->Stop();
    }
    auto worker = std::make_shared<SharedLogStream::LogServerThread>(stream->GetName(), stream->GetTarget(),
                                                                     stream->GetTargetFile());
    const bool opened = worker->Open();
    stream->SetDirect(!opened);
    if (!opened) {
        registry.threads.erase(stream->GetName());
        return false;
    }
    auto thread = std::make_shared<Thread>(std::shared_ptr<ThreadFunc>(worker));
    thread->SetName("LogServer " + stream->GetName());
    thread->Start();
    stream->ReopenQueue();
    slot = std::move(thread);
    return opened;
}

void StopLogServer(SharedLogStream* stream) {
    if (stream == nullptr) {
        return;
    }
    LogServerRegistry& registry = Registry();
    // Held while the server drains, so that a concurrent start of the same
    // stream waits for it.
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.threads.find(stream->GetName());
    if (it != registry.threads.end()) {
        it->second->Stop();
    }
}

}  // namespace ZORVA
