/*
 * Passes log lines to a named shared queue, or writes them itself in direct mode. Write picks the
 * path: normally it adds the line to the pending buffer and sends that to the queue, which it
 * tries to open on each call until it exists. StartLogServer runs a server thread for the stream's
 * name and turns direct mode on if that server cannot be opened. A registry keyed by name holds
 * these threads, and its mutex makes starts and stops follow one another.
 */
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

SharedLogStream::SharedLogStream(const std::string& name)
    : name(name), pending(std::make_shared<PendingLogLines>(kMaxMessageSize)) {}

SharedLogStream::SharedLogStream(const std::string& name, std::ostream* target)
    : LogStream(target), name(name), pending(std::make_shared<PendingLogLines>(kMaxMessageSize)) {}

SharedLogStream::SharedLogStream(const std::string& name, std::ostream& target)
    : LogStream(&target), name(name), pending(std::make_shared<PendingLogLines>(kMaxMessageSize)) {}

SharedLogStream::~SharedLogStream() = default;

std::shared_ptr<LogQueue> SharedLogStream::GetQueue() {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (!queue) {
        // Open only: the server creates the queue. Until then messages are dropped.
        queue = LogQueue::Open(name);
    }
    // The caller gets its own reference, so ReopenQueue can drop the member while a Write is still
    // using the queue.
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
}

void SharedLogStream::SetDirect(bool on) {
    // WriteDirect holds the same mutex, so the file is not closed in the middle of a line.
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
    // The file is opened at the first direct line and kept until SetDirect(false) drops it.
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
        // A stream in a failed state ignores later output, so the state is cleared to let the next
        // line try again.
        if (!*out) {
            out->clear();
        }
    } else if (!directFile) {
        // Standard output is the last resort, when there is neither a stream nor a file.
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendTimeoutMs);
    // The result is not checked: even when this line was dropped, Send can still move older lines
    // and report the drop.
    pending->Add(text, std::strlen(text), deadline);
    pending->Send(*target);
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
    // References to map elements stay valid, so slot can be filled at the end. For a new name this
    // leaves an empty entry, which the failure path erases.
    std::shared_ptr<Thread>& slot = registry.threads[stream->GetName()];
    if (slot) {
        // An earlier server of this name finishes before the new one writes
        // to what is likely the same target.
        slot->Stop();
    }
    auto worker = std::make_shared<SharedLogStream::LogServerThread>(stream->GetName(), stream->GetTarget(),
                                                                     stream->GetTargetFile());
    // The server also sends the lines its stream still holds, each time it
    // has made room in the queue.
    worker->SetPendingLines(stream->pending);
    const bool opened = worker->Open();
    // When the server cannot be opened the stream writes its own lines; a later successful start
    // switches it back.
    stream->SetDirect(!opened);
    if (!opened) {
        registry.threads.erase(stream->GetName());
        return false;
    }
    auto thread = std::make_shared<Thread>(std::shared_ptr<ThreadFunc>(worker));
    thread->SetName("LogServer " + stream->GetName());
    thread->Start();
    // Drops a handle that may belong to an earlier queue of this name; the next Write opens the
    // queue anew.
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
        // The stopped thread stays in the map; the next start of this name calls Stop on it again,
        // then replaces it.
        it->second->Stop();
    }
}

}  // namespace ZORVA
