/*
 * Presents logon entries as registry values. Each registry function first checks the path with
 * ParseRegistryPath and IsUserRunKey, and only a path naming the per-user Run key reaches
 * LogonEntries; others return false. A path without a known root is logged by CheckPath, an
 * unbacked key only by RegistryReadString.
 */
#include "frontend/common/SystemUtils.h"

#include <boost/filesystem.hpp>

#include "Logger.h"
#include "platform/LogonEntries.h"

namespace ZORVA {

namespace {

constexpr const char* kCurrentUser = "HKEY_CURRENT_USER";
constexpr const char* kLocalMachine = "HKEY_LOCAL_MACHINE";
constexpr size_t kValueBufferBytes = 1024;

// Folds ASCII letters and turns "/" into "\", so sub-keys written with either separator compare
// equal.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '/') c = '\\';
    }
    return text;
}

// Whether `path` names a key this platform backs: the per-user Run key.
bool IsUserRunKey(const std::string& path) {
    std::string root, subKey;
    // The exact comparison works because ParseRegistryPath stores the constant itself; its search
    // for the root is case-sensitive, unlike the sub-key comparison.
    if (!ParseRegistryPath(path, root, subKey) || root != kCurrentUser) return false;
    std::string expectedRoot, expected;
    ParseRegistryPath(kUserRunKey, expectedRoot, expected);
    // Registry key names do not depend on case.
    return Lower(subKey) == Lower(expected);
}

bool CheckPath(const std::string& path) {
    std::string root, subKey;
    if (ParseRegistryPath(path, root, subKey)) return true;
    Logger::Instance().Log(LogLevelError, "Wrong registry key format for '%s'", path.c_str());
    return false;
}

}  // namespace

bool ParseRegistryPath(const std::string& path, std::string& rootKey, std::string& subKey) {
    for (const char* root : {kCurrentUser, kLocalMachine}) {
        const size_t at = path.find(root);
        if (at == std::string::npos) continue;
        // For "HKEY_CURRENT_USER\Software" the root is 17 characters long, so the sub-key starts
        // at 18.
        const size_t rest = at + std::char_traits<char>::length(root) + 1;
        rootKey = root;
        // A path that ends with the root gives an empty sub-key; substr would throw there, as rest
        // lies past the end.
        subKey = rest < path.size() ? path.substr(rest) : std::string();
        return true;
    }
    return false;
}

bool RegistryReadString(const std::string& path, const std::string& valueName, std::string& text) {
    if (!CheckPath(path)) return false;
    if (!IsUserRunKey(path)) {
        Logger::Instance().Log(LogLevelError, "Unable to find registry key '%s\\%s'", path.c_str(),
                               valueName.c_str());
        return false;
    }
    std::string program;
    if (!LogonEntries::Read(valueName, program)) return false;
    // The value is read into a buffer of a fixed size, terminator included.
    if (program.size() >= kValueBufferBytes) return false;
    text = program;
    return true;
}

bool RegistryWriteString(const std::string& path, const std::string& valueName, const std::string& text) {
    if (!CheckPath(path) || !IsUserRunKey(path)) return false;
    return LogonEntries::Write(valueName, text);
}

bool RegistryDeleteValue(const std::string& path, const std::string& valueName) {
    if (!CheckPath(path) || !IsUserRunKey(path)) return false;
    // Reading first makes the deletion of an entry that cannot be read return false without
    // calling Remove.
    std::string program;
    if (!LogonEntries::Read(valueName, program)) return false;
    return LogonEntries::Remove(valueName);
}

std::string PathJoin(const std::string& folder, const std::string& name) {
    return (boost::filesystem::path(folder) / boost::filesystem::path(name)).string();
}

}  // namespace ZORVA
