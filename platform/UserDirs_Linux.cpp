#include "platform/UserDirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "Logger.h"

namespace ZORVA {
namespace {

std::string StripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// mkdir -p with mode 0700 for the levels it creates; the XDG rules ask for
// private data folders.
void CreatePrivateFolders(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) == 0) return;
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        const std::string level = path.substr(0, pos);
        if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
            Logger::Instance().Log(LogLevelError, "[UserDirs] cannot create %s: errno %d",
                                   level.c_str(), errno);
            return;
        }
    }
}

}  // namespace

std::string UserDirs::HomeDir() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return StripTrailingSlashes(home);

    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return StripTrailingSlashes(found->pw_dir);
    }
    return std::string();
}

std::string UserDirs::DataHome() {
    std::string base;
    const char* appData = std::getenv("APPDATA");
    const char* xdgData = std::getenv("XDG_DATA_HOME");
    if (appData != nullptr && appData[0] != '\0') {
        // Kept as given: a Windows-style value is turned into the joined form
        // by the callers' path joining.
        base = appData;
        if (base[0] != '/') return base;
    } else if (xdgData != nullptr && xdgData[0] == '/') {
        // The XDG rules say a relative value is to be ignored.
        base = xdgData;
    } else {
        const std::string home = HomeDir();
        if (home.empty()) return std::string();
        base = (home == "/" ? std::string() : home) + "/.local/share";
    }
    base = StripTrailingSlashes(base);
    CreatePrivateFolders(base);
    return base;
}

}  // namespace ZORVA
