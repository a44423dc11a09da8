#pragma once
// Text from outside (request paths, header values, replies of other servers)
// goes into log lines only through LogText: control characters become visible
// escapes, so a value can neither forge a log line nor hide one, and very long
// values are cut.
#include <cstddef>
#include <string>

namespace ZORVA {

// "\n" -> "\\n", "\r" -> "\\r", "\t" -> "\\t", other bytes below 0x20 and
// 0x7f -> "\\xHH", "\\" -> "\\\\"; at most maxLength bytes of the input are
// used, " ..." marks a cut.
std::string LogText(const std::string& text, size_t maxLength = 1024);
std::string LogText(const char* text, size_t maxLength = 1024);  // null gives "(null)"

}  // namespace ZORVA
