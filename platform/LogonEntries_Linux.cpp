// XDG autostart entries: <Folder>/<name>.desktop, a desktop entry whose Exec
// line starts the program. The program path is kept beside it, unquoted, in
// a key of our own, so that reading back never has to undo Exec quoting, and
// so that an entry some other program wrote under the same name is told apart.
#include "platform/LogonEntries.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "FileSystem.h"
#include "Logger.h"
#include "platform/UserDirs.h"

namespace ZORVA {

namespace {

constexpr const char* kProgramKey = "X-ZORVA-Program=";
constexpr size_t kMaxEntryBytes = 64 * 1024;

// One argument of an Exec line: always quoted; inside quotes ", `, $ and \ are
// escaped with a backslash, and a desktop file's string value escapes that
// backslash once more. A "%" would be a field code and is doubled.
std::string ExecArgument(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

std::string EntryPath(const std::string& name) {
    const std::string folder = LogonEntries::Folder();
    const std::string file = LogonEntries::FileName(name);
    if (folder.empty() || file.empty()) return std::string();
    return folder + "/" + file + ".desktop";
}

}  // namespace

std::string LogonEntries::Folder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        std::string folder = config;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder + "/autostart";
    }
    const std::string home = UserDirs::HomeDir();
    if (home.empty()) return std::string();
    return (home == "/" ? std::string() : home) + "/.config/autostart";
}

std::string LogonEntries::FileName(const std::string& name) {
    if (name.empty() || name[0] == '.') return std::string();
    for (char c : name) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.';
        if (!safe) return std::string();
    }
    return name;
}

bool LogonEntries::Read(const std::string& name, std::string& program) {
    const std::string path = EntryPath(name);
    std::string content;
    if (path.empty() || !ReadRegularFile(path, content, kMaxEntryBytes, true)) return false;
    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, std::char_traits<char>::length(kProgramKey), kProgramKey) != 0) continue;
        program = line.substr(std::char_traits<char>::length(kProgramKey));
        return !program.empty();
    }
    return false;
}

bool LogonEntries::Write(const std::string& name, const std::string& program) {
    const std::string path = EntryPath(name);
    if (path.empty() || program.empty() || program[0] != '/' ||
        program.find_first_of("\r\n", 0) != std::string::npos || program.find('\0') != std::string::npos) {
        Logger::Instance().Log(LogLevelError, "[LogonEntries] refused entry '%s'", name.c_str());
        return false;
    }
    // Someone else's entry of that name is not ours to replace.
    std::string existing;
    if (IsValidFile(path) && !Read(name, existing)) {
        Logger::Instance().Log(LogLevelError, "[LogonEntries] %s belongs to another program", path.c_str());
        return false;
    }
    if (!CreateDirectories(Folder())) return false;
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + ExecArgument(program) +
                        "\nTerminal=false\n" + kProgramKey + program + "\n";
    return WriteFileAtomic(path, entry, 0644);
}

bool LogonEntries::Remove(const std::string& name) {
    const std::string path = EntryPath(name);
    if (path.empty()) return false;
    std::string program;
    if (!Read(name, program)) return !IsValidFile(path);
    return std::remove(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace ZORVA
