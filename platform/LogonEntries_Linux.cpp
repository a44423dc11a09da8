// XDG autostart entries: <Folder>/<name>.desktop, a desktop entry whose Exec
// line starts the program. The program path is kept beside it, unquoted (a
// plain string value), in a key of our own, so that reading back never has to
// undo Exec quoting, and so that an entry some other program wrote under the
// same name is told apart.
#include "platform/LogonEntries.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "FileSystem.h"
#include "Logger.h"
#include "Utils.h"
#include "platform/UserDirs.h"

namespace ZORVA {

namespace {

constexpr const char* kProgramKey = "X-ZORVA-Program=";
constexpr size_t kMaxEntryBytes = 64 * 1024;

// A desktop entry's string value: a backslash is written twice and a tab as
// "\t". Line breaks and other control characters have no place in a path
// we write (refused before).
std::string StringValue(const std::string& text) {
    std::string value;
    for (char c : text) {
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '\t') {
            value += "\\t";
        } else {
            value += c;
        }
    }
    return value;
}

// The reverse, for values we wrote; an escape we never write is kept as it
// stands.
std::string FromStringValue(const std::string& value) {
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const char next = value[i + 1];
        if (next == '\\') {
            text += '\\';
        } else if (next == 't') {
            text += '\t';
        } else if (next == 's') {
            text += ' ';
        } else {
            text += value[i];
            continue;
        }
        ++i;
    }
    return text;
}

// One argument of an Exec line, before the string-value escaping: always
// quoted, and inside the quotes ", `, $ and \ carry a backslash. A "%" would
// start a field code and is written "%%".
std::string ExecArgument(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

// The program an Exec line names first is looked up as written, before any
// "%%" is undone (GLib's loader, systemd's autostart generator): a path with
// a "%" is started through env, which takes it as its argument, undone.
constexpr const char* kEnv = "/usr/bin/env";

std::string ExecLine(const std::string& program) {
    const std::string argument = ExecArgument(program);
    return program.find('%') == std::string::npos ? argument : std::string(kEnv) + " " + argument;
}

// Whether `program` can be written into an entry so that the desktop starts
// exactly that file: an absolute path in UTF-8 without control characters
// other than tabs, and without a "=" where env takes it (env would read it as
// a variable to set).
bool Expressible(const std::string& program) {
    if (program.empty() || program[0] != '/' || !IsValidUtf8(program)) return false;
    if (program.find('%') != std::string::npos && program.find('=') != std::string::npos) return false;
    for (unsigned char c : program) {
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    }
    return true;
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
        program = FromStringValue(line.substr(std::char_traits<char>::length(kProgramKey)));
        return !program.empty();
    }
    return false;
}

bool LogonEntries::Write(const std::string& name, const std::string& program) {
    const std::string path = EntryPath(name);
    if (path.empty()) {
        Logger::Instance().Log(LogLevelError, "[LogonEntries] refused entry '%s'", name.c_str());
        return false;
    }
    if (!Expressible(program)) {
        Logger::Instance().Log(LogLevelError,
                               "[LogonEntries] refused entry '%s': a desktop entry cannot start the program '%s' "
                               "(not an absolute UTF-8 path, a line break or control character in it, "
                               "or both '%%' and '=')",
                               name.c_str(), program.c_str());
        return false;
    }
    // Someone else's entry of that name is not ours to replace.
    std::string existing;
    if (IsValidFile(path) && !Read(name, existing)) {
        Logger::Instance().Log(LogLevelError, "[LogonEntries] %s belongs to another program", path.c_str());
        return false;
    }
    if (!CreateDirectories(Folder())) return false;
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + StringValue(ExecLine(program)) +
                        "\nTerminal=false\n" + kProgramKey + StringValue(program) + "\n";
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
