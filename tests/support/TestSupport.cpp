/*
 * Gives each test program surroundings of its own, and the tests a set of small tools that clean
 * up after themselves. A global object moves the home, cache and temporary folders into a private
 * folder before main() runs, and child processes inherit this through the environment. Temporary
 * folders and changed variables are undone by destructors, so the lifetime of an object decides
 * how long its effect lasts. The helpers that run programs, read or write files and poll report
 * failure through their return values; making a temporary folder throws instead.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ZORVA {
namespace test {

namespace {

// What a test program (or a library it drives) writes by default, its home,
// caches, runtime folder and temporary files, goes into a folder of its own
// that is removed when the program ends. Programs the tests start inherit it.
class ProgramFolders {
public:
    ProgramFolders() {
        // The marker is inherited: a program started by a test finds it set, keeps its parent's
        // folders and leaves root_ empty, so it has nothing to remove at its end.
        if (std::getenv(kMarker) != nullptr) return;
        root_ = std::make_unique<TempDir>("zorva-test-home");
        owner_ = ::getpid();
        for (const auto& [variable, folder] : {std::pair<const char*, const char*>{"HOME", "home"},
                                               {"XDG_CONFIG_HOME", "config"},
                                               {"XDG_DATA_HOME", "data"},
                                               {"XDG_CACHE_HOME", "cache"},
                                               {"XDG_RUNTIME_DIR", "run"},
                                               {"TMPDIR", "tmp"}}) {
            const std::string path = root_->Join(folder);
            ::mkdir(path.c_str(), 0700);
            ::setenv(variable, path.c_str(), 1);
        }
        ::setenv(kMarker, root_->Path().c_str(), 1);
    }
    ~ProgramFolders() {
        // A forked child that ends normally must not take its parent's folder.
        if (root_ && ::getpid() != owner_) root_.release();
    }

private:
    static constexpr const char* kMarker = "ZORVA_TEST_PROGRAM_FOLDER";
    std::unique_ptr<TempDir> root_;
    pid_t owner_ = 0;
};

// A global, so that the variables are set during static initialisation and the folder is removed
// after main() has returned.
ProgramFolders g_programFolders;

// Lets the owner enter and change every folder below `path`, so that a test
// that closed one leaves nothing behind.
void OpenUp(const std::filesystem::path& path) {
    std::error_code error;
    // The top folder comes first, as the iterator below has to list it. Further down each folder
    // is likewise opened before the iterator steps into it.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
    for (std::filesystem::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        // is_directory() follows links, so links are ruled out separately: changing permissions
        // through one would reach a folder outside the tree.
        if (it->is_directory(error) && !it->is_symlink(error)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
        }
    }
}

}  // namespace

TempDir::TempDir(const std::string& prefix, const std::string& parent) {
    std::error_code created;
    // A failure here is not reported by itself: mkdtemp then fails for want of the parent, and
    // that throws.
    std::filesystem::create_directories(parent, created);
    std::string pattern = parent + "/" + prefix + "-XXXXXX";
    // mkdtemp writes the name it chose over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    if (std::filesystem::remove_all(path_, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
    // A folder without owner permissions stops the first removal. They are added and the removal
    // is tried once more; its result is dropped, since a destructor must not throw.
    OpenUp(path_);
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Join(const std::string& relative) const { return path_ + "/" + relative; }

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv.
    // hadValue_ keeps an unset variable apart from an empty one.
    if (const char* old = std::getenv(name.c_str())) {
        hadValue_ = true;
        oldValue_ = old;
    }
    setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (hadValue_) {
        setenv(name_.c_str(), oldValue_.c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

int ConnectToUnixSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

ScopedEnv WithoutLeakCheck(const std::string& variable) {
    const char* options = std::getenv(variable.c_str());
    // "verbosity=1" becomes "verbosity=1:detect_leaks=0", and an unset variable becomes
    // ":detect_leaks=0". ScopedEnv cannot be copied; the result is built directly in the caller's
    // object.
    return ScopedEnv(variable, std::string(options != nullptr ? options : "") + ":detect_leaks=0");
}

CommandResult RunCommand(const std::vector<std::string>& argv) {
    CommandResult result;
    if (argv.empty()) return result;
    int pipeFds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copies made by dup2 as
    // 1 and 2 stay open there.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go before the reading starts, or read() would never see the end
    // of the output.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return result;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    // Waiting comes after the output is drained: a child blocked on a full pipe would never exit.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

double PeakResidentMiB(bool reset) {
    if (reset) {
        std::ofstream clear("/proc/self/clear_refs");
        // The flush sends the write out now, so that a refusal shows in the stream's state.
        if (!(clear << "5" << std::flush)) return -1;
    }
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The kernel gives the value in kB: "VmHWM:   20480 kB" yields 20480 / 1024 = 20.
        if (line.compare(0, 6, "VmHWM:") == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return -1;
}

bool WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << content;
    return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string SourceDir() { return ZORVA_SOURCE_DIR; }
std::string BinaryDir() { return ZORVA_BINARY_DIR; }

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds step) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // The condition may have side effects, such as taking a connection, so it is not called
        // again once it has returned true.
        if (std::chrono::steady_clock::now() > deadline) return condition();
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace test
}  // namespace ZORVA
