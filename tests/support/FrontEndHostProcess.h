#pragma once
// Whole front-end libraries in tests: the host program ZFrontEndHost run as
// a child with its output in a file, and the media server the front-end
// started beside it stopped again (header only, like FrontEndTest.h).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "platform/ProcessList.h"
#include "support/MediaServerProcess.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace test {

// ZFrontEndHost loading libZExtenderLib_<renderer>.so ("" = its default),
// `runs` times in a row, with its output in a file; the exit status once it
// ends.
class HostProcess {
public:
    explicit HostProcess(const std::string& output, const std::string& renderer = "", int runs = 1) {
        const std::string runCount = std::to_string(runs);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            const std::string program = BinaryDir() + "/ZFrontEndHost";
            if (renderer.empty())
                ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            else
                ::execl(program.c_str(), program.c_str(), renderer.c_str(), runCount.c_str(),
                        static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~HostProcess() {
        if (pid_ > 0 && status_ == kRunning) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    void Signal(int signal) { ::kill(pid_, signal); }
    // The exit code; -2 after a signal, -3 still running at the limit.
    int Wait(std::chrono::seconds limit) {
        WaitUntil(
            [&] {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
                return true;
            },
            limit, std::chrono::milliseconds(20));
        return status_;
    }

private:
    static constexpr int kRunning = -3;
    pid_t pid_ = -1;
    int status_ = kRunning;
};

// The path the PNG of frame number `frame` captured into `folder` gets.
inline std::string CapturedFramePath(const std::string& folder, int frame) {
    char name[64];
    std::snprintf(name, sizeof name, "/frame_%06d.png", frame);
    return folder + name;
}

// Has the front-end's next start capture the frames numbered `frames` into
// `folder` (each start reads debug.conf again).
inline void CaptureFramesOfNextStart(const std::string& folder, const std::vector<int>& frames) {
    std::string list;
    for (const int frame : frames) list += (list.empty() ? "" : ", ") + std::to_string(frame);
    const std::string debug =
        "{\"CaptureFrames\": {\"Use\": true, \"Value\": {\"frames\": [" + list + "], \"folder\": \"" + folder + "\"}}}";
    EXPECT_TRUE(WriteFile(JoinPath(GetConfDir("ZORVA"), "debug.conf"), debug));
}

// Has the front-end's next start capture frame number `frame` into `folder`;
// the path that frame's PNG gets.
inline std::string CaptureFrameOfNextStart(const std::string& folder, int frame) {
    CaptureFramesOfNextStart(folder, {frame});
    return CapturedFramePath(folder, frame);
}

// Stops the server that a front-end started in this home: asks it to stop
// once it answers, and waits until it has let go of its lock.
inline void StopServerOf(MediaServerHome& home) {
    const auto stopped = [] {
        ProcessList::ReapChildren();
        return !ProcessList::IsServerRunning();
    };
    if (stopped()) return;
    EXPECT_TRUE(WaitUntil(
        [&] { return stopped() || home.Get("/zorva/Controller/StopMediaServer", 2000).status == 200; },
        std::chrono::seconds(60), std::chrono::milliseconds(200)));
    EXPECT_TRUE(WaitUntil(stopped, std::chrono::seconds(30), std::chrono::milliseconds(20)));
}

}  // namespace test
}  // namespace ZORVA
