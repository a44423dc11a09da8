#pragma once
// Files that are not what a reader expects: a FIFO nobody writes, a link to
// /dev/zero, a regular file larger than the reader allows. A reader that
// waits on such a file is released by a writer on the FIFO after a generous
// deadline, and the case fails (header only, like FrontEndTest.h).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZORVA {
namespace test {

inline void MakeFifo(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

inline void MakeLinkToDevZero(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::create_symlink("/dev/zero", path);
}

// A sparse regular file of `bytes` bytes (no disk space used).
inline void MakeLargeFile(const std::string& path, off_t bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::ftruncate(fd, bytes), 0);
    ::close(fd);
}

// Runs `read` with a deadline; a reader still waiting then is released by a
// writer on the FIFO (if `fifo` names one), and the case fails.
template <typename Result>
Result WithinDeadline(const std::string& fifo, const std::function<Result()>& read,
                      std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::future<Result> result = std::async(std::launch::async, read);
    if (result.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "a reader waited on " << fifo;
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    return result.get();
}

// For waits that must stay on the calling thread (a view's end runs on the
// UI thread): unless Done comes within `limit`, each FIFO is opened for
// writing, which lets a reader blocked in its open go, so a failing case ends
// with its failures instead of hanging; Rescued then says so.
class FifoRescue {
public:
    FifoRescue(std::vector<std::string> fifos, std::chrono::seconds limit) : fifos_(std::move(fifos)) {
        thread_ = std::thread([this, limit] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (changed_.wait_for(lock, limit, [this] { return done_; })) return;
            rescued_ = true;
            for (const std::string& fifo : fifos_) {
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
        });
    }
    ~FifoRescue() { Done(); }
    FifoRescue(const FifoRescue&) = delete;
    FifoRescue& operator=(const FifoRescue&) = delete;
    void Done() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    bool Rescued() const { return rescued_; }

private:
    std::vector<std::string> fifos_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::atomic<bool> rescued_{false};
    std::thread thread_;
};

}  // namespace test
}  // namespace ZORVA
