#pragma once
// Small helpers shared by the tests: private temporary folders, environment
// overrides and running outside tools (ffmpeg, convert, sqlite3) without a shell.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace ZORVA {
namespace test {

// Under AddressSanitizer or ThreadSanitizer the sanitizer's allocator takes
// the place of the C library's and counts memory of its own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif

// A fresh folder under /tmp (or under `parent`, created when missing: tests
// that need a folder on a real disk use the build tree, /tmp may be tmpfs),
// removed with everything in it when destroyed.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "zorva-test", const std::string& parent = "/tmp");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Path() + "/" + relative.
    std::string Join(const std::string& relative) const;

private:
    std::string path_;
};

// Sets an environment variable for the lifetime of the object and restores
// the previous value (or its absence) afterwards.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool hadValue_ = false;
    std::string oldValue_;
};

// A client connected to the Unix stream socket at `path` (close-on-exec);
// -1 when nothing listens there.
int ConnectToUnixSocket(const std::string& path);

// A sanitizer's options variable (ASAN_OPTIONS, LSAN_OPTIONS) with the leak
// check turned off after what it holds, while the object lives: for children
// whose leaks belong to the system libraries they load.
ScopedEnv WithoutLeakCheck(const std::string& variable);

// A temporary folder that is also the process's APPDATA while the object lives.
class TempAppData {
public:
    TempAppData() : env_("APPDATA", dir_.Path()), configEnv_("XDG_CONFIG_HOME", dir_.Join("config")) {}
    const std::string& Path() const { return dir_.Path(); }
    std::string Join(const std::string& relative) const { return dir_.Join(relative); }

private:
    TempDir dir_;
    ScopedEnv env_;
    // The desktop's per-user settings (logon entries) stay inside the folder too.
    ScopedEnv configEnv_;
};

struct CommandResult {
    int exitCode = -1;       // exit status, or -1 when the program could not run
    std::string output;      // standard output and standard error together
};

// Runs argv[0] (looked up on PATH) with the given arguments, no shell.
CommandResult RunCommand(const std::vector<std::string>& argv);

// Writes text to a file (creating or truncating it); returns false on failure.
bool WriteFile(const std::string& path, const std::string& content);
// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// This process's peak resident memory (VmHWM) in MiB, after resetting it to
// the current resident size when `reset`; -1 where the system cannot tell or
// reset it.
double PeakResidentMiB(bool reset);

// Polls `condition` every `step` until it holds (true) or `limit` has passed
// (false, after one last look).
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds step = std::chrono::milliseconds(5));

// Where the project's sources and build live (for shipped data files and programs).
std::string SourceDir();
std::string BinaryDir();

}  // namespace test
}  // namespace ZORVA
