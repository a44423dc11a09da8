/*
 * Answers two questions about a Linux desktop: what system is running, and how to hand a link or
 * path to its handler. The description joins the distribution name parsed from os-release with the
 * kernel data from uname. Opening a target runs in a fixed order: the target is validated and
 * turned into one argument, the handler name is copied out under a mutex, the handler is spawned
 * detached from our session, and a background thread collects its exit status. The handler name is
 * the state that calls share.
 */
#include "platform/SystemInfo.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "Logger.h"

extern char** environ;

namespace ZORVA {

namespace {

// Undoes the shell-style quoting os-release allows: "double" with backslash
// escapes, 'single' taken literally, or a bare word.
std::string UnquoteOsReleaseValue(const std::string& raw) {
    std::string value;
    if (raw.empty()) return value;
    if (raw[0] == '"') {
        // Stops at the first unescaped quote, so "a\"b" yields a"b and text after the closing
        // quote is dropped. Without a closing quote the rest of the line is taken.
        for (size_t i = 1; i < raw.size() && raw[i] != '"'; ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
            value.push_back(raw[i]);
        }
        return value;
    }
    if (raw[0] == '\'') {
        size_t end = raw.find('\'', 1);
        // The second argument is a length: for 'abc' the closing quote is at 4, so 3 characters
        // are taken from index 1.
        return raw.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    size_t end = raw.find_last_not_of(" \t\r");
    return raw.substr(0, end == std::string::npos ? 0 : end + 1);
}

std::string ReadOsRelease() {
    // /etc/os-release may be missing on minimal systems; the vendor copy is
    // the documented fallback.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path);
        // Only a file that cannot be opened leads to the next path; an empty first file still ends
        // the search.
        if (!in) continue;
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }
    return std::string();
}

bool Is64BitMachine(const std::string& machine) {
    // x86_64, aarch64, ppc64le, s390x, riscv64, loongarch64, mips64, ia64...
    return machine.find("64") != std::string::npos || machine == "s390x";
}

std::mutex& OpenCommandMutex() {
    static std::mutex mutex;
    return mutex;
}

// Hands out a reference to the shared string, so callers hold OpenCommandMutex for as long as they
// use it.
std::string& OpenCommand() {
    static std::string command = "xdg-open";
    return command;
}

bool IsHttpUrl(const std::string& target) {
    size_t colon = target.find("://");
    if (colon == std::string::npos) return false;
    std::string scheme = target.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https") return false;
    size_t hostStart = colon + 3;
    if (hostStart >= target.size() || target[hostStart] == '/') return false;
    // A URL has no spaces or control characters; such text is not a link.
    for (char c : target) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) return false;
    }
    return true;
}

}  // namespace

std::string SystemInfo::OsNameFromOsRelease(const std::string& content) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        size_t equals = line.find('=', start);
        if (equals == std::string::npos) continue;
        // Splits at the first '=', so the value may contain more of them. A repeated key keeps its
        // last value.
        fields[line.substr(start, equals - start)] = UnquoteOsReleaseValue(line.substr(equals + 1));
    }
    // Indexing the map creates missing keys as empty strings, so an absent field and an empty one
    // are treated alike.
    if (!fields["PRETTY_NAME"].empty()) return fields["PRETTY_NAME"];
    std::string name = fields["NAME"];
    if (!name.empty() && !fields["VERSION"].empty()) name += " " + fields["VERSION"];
    return name;
}

bool SystemInfo::DescribeOs(std::string& description, int& category, std::string& error) {
    category = 0;
    struct utsname uts;
    if (uname(&uts) != 0) {
        error = std::strerror(errno);
        return false;
    }
    std::string name = OsNameFromOsRelease(ReadOsRelease());
    if (name.empty()) name = uts.sysname;
    description = name + " (kernel " + uts.release + "), " + (Is64BitMachine(uts.machine) ? "64-bit" : "32-bit");
    category = kCurrentSystemCategory;
    return true;
}

bool SystemInfo::ResolveOpenTarget(const std::string& target, std::string& argument) {
    if (target.empty()) return false;
    if (IsHttpUrl(target)) {
        argument = target;
        return true;
    }
    // A web URL that failed the checks above also ends here and is never tried as a path.
    if (target.find("://") != std::string::npos) return false;  // file:, ftp:, custom handlers
    char resolved[PATH_MAX];
    if (!realpath(target.c_str(), resolved)) return false;  // also: does not exist
    argument = resolved;
    return true;
}

void SystemInfo::SetOpenCommand(const std::string& program) {
    std::lock_guard<std::mutex> lock(OpenCommandMutex());
    OpenCommand() = program;
}

std::string SystemInfo::GetOpenCommand() {
    std::lock_guard<std::mutex> lock(OpenCommandMutex());
    return OpenCommand();
}

bool SystemInfo::OpenInDesktop(const std::string& target) {
    std::string argument;
    if (!ResolveOpenTarget(target, argument)) {
        // The target itself may carry a token in its query: not logged.
        Logger::Instance().Log(LogLevelError, "[ZORVA::ShellOpen] refused: not an http(s) URL or an existing path");
        return false;
    }
    // A private copy keeps c_str() valid through the spawn even if another thread changes the
    // command.
    const std::string program = GetOpenCommand();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The browser may outlive us by hours; it must not hold our locks, log
    // files or sockets open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    // The child would otherwise inherit the signals blocked in the calling thread.
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default for the
    // handler.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
    pid_t pid = -1;
    // The error comes back as the return value, not in errno. No shell is involved, so characters
    // such as '&' in a URL reach the handler unchanged.
    int rc = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        Logger::Instance().Log(LogLevelError, "[ZORVA::ShellOpen] cannot start %s: %s", program.c_str(), std::strerror(rc));
        return false;
    }

    // The handler may run as long as the browser does; reap it without making
    // the caller (often the UI thread) wait.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    // Success means the handler was started; its exit status is discarded.
    return true;
}

}  // namespace ZORVA
