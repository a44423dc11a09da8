#pragma once
// The "Value" texts of debug.conf options: items separated by ";", each
// split at its first "=" into a key and a value trimmed of white space;
// items without "=" are ignored.
#include <string>
#include <utility>
#include <vector>

namespace ZORVA {

std::vector<std::pair<std::string, std::string>> ParseDebugSettingsValue(const std::string& value);
// An optional sign and the leading decimal digits (0 when there are none),
// clamped to int.
int DebugSettingsNumber(const std::string& text);

}  // namespace ZORVA
