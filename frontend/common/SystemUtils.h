#pragma once
// The registry string functions the front-end uses for its start-at-logon
// entry, and path joining. Of the registry only the per-user Run key is
// backed on this platform, by the desktop's logon entries (LogonEntries):
// value name = entry name, value = the program the entry starts.
#include <string>

namespace ZORVA {

// The per-user Run key.
constexpr const char* kUserRunKey = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// "HKEY_CURRENT_USER" (tried first) or "HKEY_LOCAL_MACHINE" somewhere in
// `path`; the sub-key is the text after it and one separator character.
bool ParseRegistryPath(const std::string& path, std::string& rootKey, std::string& subKey);
bool RegistryReadString(const std::string& path, const std::string& valueName, std::string& text);
bool RegistryWriteString(const std::string& path, const std::string& valueName, const std::string& text);
bool RegistryDeleteValue(const std::string& path, const std::string& valueName);

// `folder` and `name` joined as file-system paths.
std::string PathJoin(const std::string& folder, const std::string& name);

}  // namespace ZORVA
